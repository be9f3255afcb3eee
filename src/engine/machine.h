#pragma once
#include <cstdint>
#include <memory>
#include <span>

namespace sp {

class Random;
class NoiseReader;
struct Tables;

// A machine of the song: a generator or an effect. The sequencer calls tick()
// once per tick and work() for the frames of each block in which it runs.
class Machine {
 public:
  virtual ~Machine() = default;

  // Consumes the machine's next parameter row (nothing once the rows are used up).
  virtual void tick() = 0;

  // Processes the first 2 x `frames` floats of the interleaved stereo `buffer`
  // in place (an effect finds its summed input there, a generator zeros or the
  // signal of connections into it). `frames` is 1..88200, `amplitude` is 1.0
  // from the engine. Returns nonzero when the buffer carries signal to pass on.
  virtual int work(float* buffer, int frames, float amplitude) = 0;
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
};

// What machines draw on besides their record: the shared tables and the
// engine's random source and noise read position.
struct SynthContext {
  const Tables& tables;
  Random& random;
  NoiseReader& noise;
};

// Builds the machine for a record; null for the master and for type codes
// without a machine.
std::unique_ptr<Machine> createMachine(const MachineRecord& record, SynthContext& context);

}  // namespace sp
