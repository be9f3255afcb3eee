#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/random.h"
#include "dsp/sample_rate.h"
#include "dsp/state_archive.h"
#include "dsp/tables.h"
#include "engine/task_pool.h"
#include "format/engine_snapshot.h"
#include "format/song_image.h"
#include "format/tempo.h"
#include "machines/machine.h"

namespace sp {

// The running song: the machines, their mix buffers, tempo, position, random
// source and noise read position. One object owns all mutable playback state;
// it keeps views into the image, which must outlive it.
class Engine {
 public:
  // The longest block: two seconds. Ticks longer than that (slow tempos)
  // are rendered in several blocks.
  static constexpr int MaxBlockFrames = 2 * SampleRate;

  // Builds every machine in machine order and allocates the mix buffers,
  // each for one block of blockFrames(). `song` comes from parseSongImage.
  explicit Engine(const SongLayout& song, const Tables& tables = Tables::shared());
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Starts the next tick: every machine consumes its next row, the master row
  // at the current position sets volume and tempo, and the position grows by 1.
  void advanceTick();

  // Renders the next `frames` frames (1..blockFrames()) of the song into
  // `out` (2 x frames interleaved floats).
  //
  // Where a tick is split into blocks changes nothing for the effects (while
  // they get input in every block) and for a sampler without note offs. It
  // does change, as defined, the output of: the drum synth, which updates its
  // pitch every 8 frames counted from the start of each block; the poly synth,
  // whose voices notice the end of a note only at a block start (and move a
  // silent voice's LFO on in one step per block); the sampler, whose voice
  // stopped by a note off plays through the next block; and an effect that
  // runs only on input, which pauses in a block without any.
  //
  // With threads (setThreads), the machines whose inputs are ready run at
  // once and a poly synth's voices are split among them; each machine's
  // buffer sums its inputs in the order the plain form adds them, and each
  // machine draws the random numbers it would draw there (from a source
  // moved on by the draws of the machines before it), so the output has the
  // same bits with any number of threads.
  void renderBlock(float* out, int frames);

  // The same, in the plain form: machine after machine in processing order,
  // each adding its output into the buffers of its destinations. The
  // reference renderBlock is checked against; the only form for a song
  // whose processing order lists a machine twice or leaves one out, or has a
  // connection that does not run forward in it (outside the format, but
  // played as defined).
  void renderBlockPlain(float* out, int frames);

  // The most threads an engine renders with.
  static constexpr int MaxThreads = 64;
  // Renders with up to `threads` threads (1..MaxThreads, clamped): the one
  // calling renderBlock and threads - 1 workers the engine starts and owns,
  // stopped again by a later call or the destructor. Allocates: call
  // between blocks, not while one renders. Changes no output bit.
  void setThreads(int threads);
  // The threads renderBlock uses: 1 until setThreads asks for more, and for
  // a song that only the plain form plays; fewer than asked for when the
  // system refused to start more.
  int threads() const { return threads_; }

  // Mutes machine `index` (1..N-1), or unmutes it. A muted machine runs as
  // before, its state and random draws unchanged, but its connections carry
  // silence (the machines they lead to still count them as input, so these
  // run as before too). Without mutes the output is unchanged.
  void setMuted(int index, bool muted) { muted_[size_t(index)] = muted ? 1 : 0; }

  // Keeps a copy of each machine's block as it is mixed (its output before
  // the connection gains; silence when it did not run, produced nothing or
  // is muted)
  // in `outputs`: 2 x blockFrames() floats per machine, machine m at
  // m x 2 x blockFrames(), slot 0 (the master) left alone. nullptr stops it.
  // Changes nothing in the output.
  void captureMachineOutputs(float* outputs) { machineOutputs_ = outputs; }

  // --- Snapshots: the whole playback state (every machine's, the random
  // source and noise position, the position, tempo and master volume),
  // saved between blocks and restored into an engine of the same image, which
  // then renders what this one renders from there, bit for bit, with any
  // number of threads. Mutes, threads and captures are settings of each
  // engine, not part of its state.

  // Saves the state into `snapshot`, reusing its memory (allocates only when
  // it holds less than stateBytes(); never once it holds largestStateBytes()). Between blocks; at a tick boundary
  // (after a tick's last block) the snapshot stands for that tick position.
  void takeSnapshot(EngineSnapshot& snapshot);
  // Puts the state of `snapshot` in place. False, with `error` set and the
  // engine left as it was, when the snapshot is empty, of another song (the
  // image's size, hash or machine count differ) or its state does not fit
  // (another layout, or a value out of range). Allocates nothing.
  bool restore(const EngineSnapshot& snapshot, std::string& error);
  // Whether restore would take `snapshot`: the same checks, nothing changed.
  bool checkSnapshot(const EngineSnapshot& snapshot, std::string& error);
  // Bytes of the state now. They vary a little with the position (a chorus
  // keeps its whole ring only while a shallow depth can still read it).
  size_t stateBytes();
  // The most bytes the state can take, at any position: room for every
  // snapshot of this engine.
  size_t largestStateBytes();
  const SongIdentity& songIdentity() const { return identity_; }

  // The longest block this engine renders: the longest tick the song's tempo
  // reaches (longestTickFrames), at most MaxBlockFrames. Memory follows the
  // song: a song of short ticks gets short mix buffers.
  int blockFrames() const { return blockFrames_; }
  // Bytes of the mix buffers: one block of stereo floats per machine.
  size_t mixBufferBytes() const { return mixBuffers_.size() * sizeof(float); }

  int samplesPerTick() const { return samplesPerTick_; }
  int totalTicks() const { return song_.totalTicks; }
  int masterVolume() const { return masterVolume_; }
  int position() const { return position_; }
  int beatsPerMinute() const { return beatsPerMinute_; }
  int ticksPerBeat() const { return ticksPerBeat_; }
  const SongLayout& song() const { return song_; }
  // What the machines found wrong in their records while they were built
  // (waves that cannot be decoded, ...): one sentence naming the machine
  // each, for the caller to show.
  const std::vector<std::string>& warnings() const { return warnings_; }
  Machine* machine(int index) { return machines_[size_t(index)].get(); }
  // Puts another machine in slot `index` (1..N-1), keeping the slot's record
  // (type, active range) for the run rule; returns the machine it held. For
  // tests and tools.
  std::unique_ptr<Machine> setMachine(int index, std::unique_ptr<Machine> machine) {
    machines_[size_t(index)].swap(machine);
    largestStateBytes_ = 0;
    planThreads();
    return machine;
  }
  // The current block of machine `index` (2 x blockFrames() floats).
  const float* mixBuffer(int index) const { return mixBuffers_.data() + size_t(index) * bufferFloats_; }

 private:
  // Blocks shorter than this run on the calling thread alone.
  static constexpr int MinThreadedFrames = 64;
  // Memory the poly synths may take for working in parts, bytes.
  static constexpr size_t PartMemoryBudget = size_t(16) << 20;

  // When a machine runs in the block, as known before it: always, never (no
  // connection can bring it input), or when a connection brings signal.
  enum class RunRule : uint8_t { Never, Always, OnInput };

  float* buffer(int index) { return mixBuffers_.data() + size_t(index) * bufferFloats_; }
  // A generator inside its active range, or a machine that runs in every block.
  bool runsWithOrWithoutInput(int m) const;
  bool runsInBlock(int m) const;
  RunRule runRule(int m) const;

  // Checks whether the song suits mixing by pulling (every machine but the
  // master processed once, connections forward) and lists each machine's
  // inputs in the order the plain form adds them.
  void planMixing();
  // Readies the machines' parts and the task graph for threads_ threads.
  void planThreads();
  // Before a threaded block: run rules, parts, and each machine's random
  // source; false when a machine that draws random numbers runs only on
  // input (the block then runs on one thread).
  bool planThreadedBlock(int frames);
  // Sums the inputs of machine m into its buffer (the first writes, the
  // others add) or, when `sum` is false, only looks at them. Returns
  // whether a connection brought signal; `written` tells whether one wrote.
  bool gatherInputs(int m, size_t count, bool sum, bool& written);
  // Machine node k of the processing order in the current block.
  void runNode(int k);
  static void runTask(void* engine, int task);
  // Clears what is left of earlier blocks in the buffer of machine m.
  void clearBuffer(int m);
  // The state, in every direction of the archive.
  void exchangeState(StateArchive& archive);

  // Pulling: node k is processing position k (machine nodeMachine_[k]);
  // machine m's inputs are inputSource_/inputConnection_[inputStart_[m] ..
  // inputStart_[m + 1]).
  bool pullMixing_ = false;
  std::vector<int> nodeMachine_;
  std::vector<int> inputStart_;
  std::vector<int> inputSource_;
  std::vector<int> inputConnection_;
  // Per machine: how many leading floats of its buffer may be nonzero.
  std::vector<size_t> dirtyFloats_;
  // Per machine, in the current block: whether work() returned nonzero.
  std::unique_ptr<std::atomic<uint8_t>[]> produced_;

  // Threads: the pool, each node's prepared parts, the tasks (the parts of
  // the split nodes first, then one per node), and per block each node's
  // run rule, whether it is worked in parts and its random source.
  int threads_ = 1;
  std::unique_ptr<TaskPool> pool_;
  std::vector<int> nodeParts_;
  std::vector<int> partTaskNode_;
  std::vector<int> partTaskIndex_;
  std::vector<RunRule> nodeRule_;
  std::vector<uint8_t> nodeSplit_;
  std::vector<Random> nodeRandom_;
  Random blockEndRandom_;
  bool threadedBlock_ = false;
  int blockFrameCount_ = 0;

  SongLayout song_;
  SongIdentity identity_;
  size_t largestStateBytes_ = 0;  // 0 until measured
  std::vector<std::string> warnings_;
  const Tables& tables_;
  Random random_;
  NoiseReader noise_;
  SynthContext context_;
  std::vector<std::unique_ptr<Machine>> machines_;
  std::vector<float> connectionGains_;
  int blockFrames_ = 0;
  size_t bufferFloats_ = 0;  // one machine's mix buffer
  std::vector<float> mixBuffers_;
  std::vector<uint8_t> hasInput_;
  std::vector<uint8_t> muted_;
  float* machineOutputs_ = nullptr;  // captureMachineOutputs

  int beatsPerMinute_ = 0;
  int ticksPerBeat_ = 0;
  int samplesPerTick_ = 0;
  int masterVolume_ = 254;
  int position_ = 0;
};

// Starts the engine's next tick and renders all its frames into `block`
// (room for engine.blockFrames() stereo frames) in blocks of at most that
// many frames: a tick is longer only at tempos slower than two seconds a
// tick, and is then split every MaxBlockFrames frames. After each block,
// `consume(frames)` takes it; when that returns false the tick is left
// unfinished and renderTick returns false.
template <typename Consume>
bool renderTick(Engine& engine, float* block, Consume&& consume) {
  engine.advanceTick();
  for (int left = engine.samplesPerTick(); left > 0;) {
    const int frames = left < engine.blockFrames() ? left : engine.blockFrames();
    engine.renderBlock(block, frames);
    if (!consume(frames)) return false;
    left -= frames;
  }
  return true;
}

// renderTick a block at a time, for a caller that takes the song block by
// block (the real-time stream): starts the next tick when
// `framesLeftInTick` (frames of the current tick not yet rendered, 0 at
// first) is 0, renders the tick's next block into `block` where renderTick
// splits it, and counts it off. Returns the block's frames (1..blockFrames()).
inline int renderTickBlock(Engine& engine, float* block, int& framesLeftInTick) {
  if (framesLeftInTick <= 0) {
    engine.advanceTick();
    framesLeftInTick = engine.samplesPerTick();
  }
  const int frames = framesLeftInTick < engine.blockFrames() ? framesLeftInTick : engine.blockFrames();
  engine.renderBlock(block, frames);
  framesLeftInTick -= frames;
  return frames;
}

}  // namespace sp
