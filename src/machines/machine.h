#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sp {

class Random;
class NoiseReader;
class StateArchive;
struct Tables;

// A machine of the song: a generator or an effect. The sequencer calls tick()
// once per tick and work() for the frames of each block in which it runs.
class Machine {
 public:
  virtual ~Machine() = default;

  // Consumes the machine's next parameter row (nothing once the rows are used up).
  virtual void tick() = 0;

  // Carries every field of the machine's playback state (StateArchive): what
  // tick() and work() change, and what a later tick() or work() reads. Not
  // what the record fixes or what work() recomputes before reading it.
  virtual void exchangeState(StateArchive& archive) = 0;

  // Processes the first 2 x `frames` floats of the interleaved stereo `buffer`
  // in place (an effect finds its summed input there, a generator zeros or the
  // signal of connections into it). `frames` is 1..88200. Returns true when
  // the buffer carries signal to pass on.
  virtual bool work(float* buffer, int frames) = 0;

  // --- Work on several threads (Engine::setThreads). The defaults suit a
  // machine that draws no random numbers, reads no noise and works in one
  // piece; a machine that wraps another forwards all of these.

  // How many numbers the next work(`frames`) call will draw from the
  // engine's random source, told from the machine's state before the call.
  virtual uint64_t randomDraws(int /*frames*/) const { return 0; }
  // work() taking its random numbers from `random` instead of the engine's
  // source, which it leaves alone; `random` moves on by randomDraws(frames).
  virtual bool workWithRandom(float* buffer, int frames, Random& /*random*/) { return work(buffer, frames); }
  // True when work() reads the engine's noise position: such machines run
  // one after the other, in processing order.
  virtual bool readsNoise() const { return false; }
  // True when work() writes all 2 x frames floats of its buffer before it
  // reads any (it ignores the input of connections into it).
  virtual bool overwritesBuffer() const { return false; }

  // Readies the machine to split work() into up to `parts` (2..64) parts
  // that run at once, for blocks of up to `maxFrames` frames, taking the
  // memory that needs from `memoryBudget` (bytes, decreased) and allocating
  // it here. Returns how many parts it can use: 1 when it cannot split or
  // the budget is too small.
  virtual int prepareParts(int /*parts*/, int /*maxFrames*/, size_t& /*memoryBudget*/) { return 1; }
  // Before a block that the machine works in parts (a block in which it
  // runs): shares the block's work out among the parts, from the state
  // before the block; returns how many parts have work (1..prepared).
  virtual int planParts(int /*frames*/) { return 1; }
  // Part `part` (0..prepared-1) of the planned block, with the arguments of
  // work() and the random source as work() would find it (each part moves
  // on from there by itself). The parts of one block run at once.
  virtual void workPart(int /*part*/, float* /*buffer*/, int /*frames*/, const Random& /*random*/) {}
  // After all parts of the block: leaves the buffer as work() would have and
  // returns what it would have returned.
  virtual bool joinParts(float* /*buffer*/, int /*frames*/) { return false; }
};

// The format block of a sampler wave, decoded.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t averageBytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  uint16_t samplesPerBlock = 0;
};

// One wave entry of a sampler record.
struct WaveEntry {
  int waveIndex = 0;
  uint32_t compressedLength = 0;
  uint32_t decodedLength = 0;
  std::span<const uint8_t> sourceFormat;  // the 20 bytes of the format block
  WaveFormat format;                      // the same, decoded
  std::span<const uint8_t> payload;       // compressedLength bytes
};

// One machine's record in the song image, as the loader found it.
struct MachineRecord {
  int type = 0;
  int index = -1;  // the machine's number in the song (for messages); -1 when not known
  int startTick = 0;
  int endTick = 0;
  int rowCount = 0;
  int trackCount = 0;
  // Everything after the 7-byte head up to the end of the record: the
  // column-major parameter data, for the sampler preceded by its wave entries.
  std::span<const uint8_t> data;
  // The sampler's wave entries in record order (views into `data`), and the
  // offset in `data` where its parameter rows begin.
  std::vector<WaveEntry> waves;
  size_t rowsOffset = 0;

  // The column-major parameter data.
  std::span<const uint8_t> rows() const { return data.subspan(rowsOffset); }
};

// What machines draw on besides their record: the shared tables and the
// engine's random source and noise read position; and where a machine puts
// what it finds wrong in its record while it is built (one sentence naming
// the machine each; nowhere when null).
struct SynthContext {
  const Tables& tables;
  Random& random;
  NoiseReader& noise;
  std::vector<std::string>* warnings = nullptr;
};

}  // namespace sp
