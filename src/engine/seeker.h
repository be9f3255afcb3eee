#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "format/engine_snapshot.h"

namespace sp {

// How a Seeker keeps checkpoints.
struct CheckpointSettings {
  // Song time between two checkpoints, seconds, while the memory budget
  // allows; 0 keeps only the one at the start.
  double spacingSeconds = 3.0;
  // The most memory the checkpoints may hold, bytes (their snapshots and the
  // spare snapshots kept for reuse); the one at the start is always kept.
  size_t memoryBudget = size_t(64) << 20;
};

// A song played from any frame, exactly: an engine, the block it rendered
// last (handed out frame by frame, so that a start inside a block gets that
// block's frames, rendered as a render renders them), and checkpoints
// (engine snapshots at tick boundaries, every few seconds of song time) left
// behind wherever the song has been rendered, played or run through. A seek
// restores the latest checkpoint at or before its target, unless the engine
// is already nearer, and runs forward silently from there.
//
// The checkpoints fit a memory budget: when a new one would exceed it, old
// ones are thinned (thinOne): the one whose removal leaves the smallest gap
// between its neighbours goes, the earliest of equals, never the first nor
// the last; so the checkpoints stay as evenly spread as the budget allows,
// the older stretches thinned first, and the spacing of new ones grows to
// the smallest gap left.
//
// One thread uses a Seeker at a time. Engine-layer only: no device, file or
// console.
class Seeker {
 public:
  // Plays `song` on an engine of its own. The image must outlive the Seeker.
  explicit Seeker(const SongLayout& song, CheckpointSettings settings = {});
  // Plays on `engine`, fresh (at tick 0, nothing rendered), which must
  // outlive the Seeker. Takes the checkpoint at the start.
  explicit Seeker(Engine& engine, CheckpointSettings settings = {});
  Seeker(const Seeker&) = delete;
  Seeker& operator=(const Seeker&) = delete;
  ~Seeker();

  Engine& engine() { return *engine_; }
  // Frames of the song (its ticks).
  long long length() const { return length_; }
  // The song frame of the next frame handed out.
  long long position() const { return position_; }
  // Goes on past the song's last tick (the tails of its effects, then what
  // the engine plays there) instead of ending there.
  void setPlaysOn(bool playsOn) { playsOn_ = playsOn; }
  // Mutes the machines whose entry is true (index 1..N-1; as
  // Engine::setMuted), unmuting the others. A muted machine's silence changes
  // the state of every machine downstream of it, so a change lets every
  // checkpoint go but the one at the start (snapshots do not hold the mutes)
  // and starts the background pass again; the playing engine goes on from
  // where it is, as a listener expects, but leaves no checkpoints until a
  // seek has restored it. Returns whether the mutes changed.
  bool setMuted(const std::vector<bool>& muted);

  // Frames handed out by next(): `count` stereo frames of interleaved floats
  // at `samples`, frames `blockOffset`.. of the engine's current block (of
  // `blockFrames` frames), all at master volume `masterVolume` (0..254).
  // `newBlock` when next() rendered that block: the engine's mix buffers
  // (Engine::mixBuffer) and captured outputs hold it.
  struct Frames {
    const float* samples = nullptr;
    int count = 0;
    int masterVolume = 0;
    int blockOffset = 0;
    int blockFrames = 0;
    bool newBlock = false;
  };
  // The next up to `maxFrames` (>= 1) frames: the rest of the current block
  // or, when it is used up, the start of the next one, rendered now (the
  // next tick begun at a tick's end, a checkpoint taken there when one is
  // due). No frames at the song's end (unless playing on).
  Frames next(int maxFrames);

  // Moves on `frames` frames without handing them out, rendering silently
  // (no conversion, no measurement) and leaving checkpoints; stops at the
  // song's end (unless playing on). Returns the frames moved on.
  long long skip(long long frames);
  // Moves to `frame` (clamped to 0..length): from the latest checkpoint at
  // or before it, or from where the engine is when that is nearer (at or
  // after the checkpoint, not beyond the target), then as skip(). Returns
  // the frames run silently.
  long long seek(long long frame);

  // --- Checkpoints.

  // The background pass: runs an engine of its own (built on first use,
  // freed when done) silently for up to `maxFrames` frames (whole ticks, at
  // least one) from where its previous call stopped (or from a later
  // checkpoint in the covered stretch), leaving checkpoints, without
  // touching the playing engine. Returns the frames covered now (length()
  // when the whole song is).
  long long fillCheckpoints(long long maxFrames);
  // The song's frames [0, coveredFrames()) are covered by checkpoints: some
  // run from the start or from a checkpoint has passed through them.
  long long coveredFrames() const { return covered_; }
  int checkpointCount() const { return int(checkpoints_.size()); }
  // Memory the checkpoints hold (spare snapshots included), bytes.
  size_t checkpointBytes() const { return bytesHeld_; }
  // The song time between checkpoints now taken, frames (grown by thinning).
  long long spacingFrames() const { return spacingFrames_; }
  // Checkpoint i (0..count-1, by frame): its frame and its snapshot.
  long long checkpointFrame(int i) const { return checkpoints_[size_t(i)].frame; }
  const EngineSnapshot& checkpoint(int i) const { return checkpoints_[size_t(i)].snapshot; }
  // Keeps a checkpoint taken elsewhere: another Seeker's (of another
  // thread or process) of the same song, which stands at a tick boundary.
  // False with `error` set when it is not of this song or does not fit its
  // engine. Within the budget, as those taken here.
  bool addCheckpoint(const EngineSnapshot& snapshot, std::string& error);

  // The index of the latest checkpoint at or before song frame `frame`.
  int latestCheckpoint(long long frame) const;
  // Another engine of this song, with the same mutes, run from one of these
  // checkpoints (a program prepared outside the Seeker) and standing at the
  // tick boundary at song frame `frame`: takes a checkpoint of it when one
  // is due there, so that its run leaves checkpoints behind as the Seeker's
  // own runs do.
  void passedBoundary(Engine& engine, long long frame);
  // Takes over the checkpoints of `earlier`, a Seeker of an earlier version
  // of this song, at ticks 1..`lastTick` (at most the versions'
  // firstChangedTick: the playback state there is the same for both), and
  // the stretch from the start they cover; none when the two mute other
  // machines (their checkpoints are of another mix). This Seeker holds only
  // its start checkpoint; `earlier` keeps the rest of its own. Returns the
  // checkpoints taken over.
  int takeCheckpointsOf(Seeker& earlier, int lastTick);

  // For a thread that must not allocate (real-time playback): sets aside
  // ahead of time, on the calling thread, spare snapshots for the whole
  // song's checkpoints (each of the engine's largest state, as many as the
  // budget holds), and from then on takes a checkpoint only into a spare,
  // leaving it out when none is left.
  void reserveCheckpoints();
  // Checkpoints left out for want of a spare (after reserveCheckpoints).
  int checkpointsLeftOut() const { return leftOut_; }
  // A new budget: thins (and lets spares go) at once down to it.
  void setMemoryBudget(size_t bytes);

 private:
  struct Checkpoint {
    long long frame = 0;
    EngineSnapshot snapshot;
  };

  Seeker(std::unique_ptr<Engine> owned, Engine* engine, CheckpointSettings settings);

  // Renders the playing engine's next block into block_; false at the end.
  bool renderNextBlock();
  // An engine at the tick boundary at song frame `frame`, about to begin the
  // next tick; `previous` is its last boundary (updated): extends the
  // covered stretch, takes a checkpoint when one is due.
  void passBoundary(Engine& engine, long long frame, long long& previous);
  bool checkpointDue(long long frame) const;
  void takeCheckpoint(Engine& engine, long long frame);
  // Removes one checkpoint as the class comment says; false when fewer than
  // three are kept.
  bool thinOne();
  // A snapshot to take `bytes` of state into: a spare that fits, else (when
  // allocating) memory within the budget, thinning for it. False when none
  // can be had.
  bool snapshotFor(size_t bytes, EngineSnapshot& into);
  void restoreInto(Engine& engine, const Checkpoint& checkpoint);
  // The latest checkpoint at or before `frame`.
  const Checkpoint& latestAtOrBefore(long long frame) const;

  std::unique_ptr<Engine> owned_;
  Engine* engine_;
  CheckpointSettings settings_;
  long long length_ = 0;
  bool playsOn_ = false;

  std::vector<float> block_;
  int blockFrames_ = 0;  // frames in block_
  int blockOffset_ = 0;  // frames of it handed out or skipped
  int blockVolume_ = 0;
  int tickFramesLeft_ = 0;  // frames of the current tick not yet rendered
  long long position_ = 0;
  long long previousBoundary_ = 0;  // the playing engine's last tick boundary
  std::vector<bool> muted_;         // per machine, the master's entry unused
  // muted_, or none muted while it is empty: one entry per machine.
  std::vector<bool> mutedMachines() const;
  // The playing engine's state mixes two choices of mutes (it played on
  // through a change): it leaves no checkpoints and a seek restores it.
  bool playingMixed_ = false;

  std::vector<Checkpoint> checkpoints_;  // by frame, the first at 0
  std::vector<EngineSnapshot> spares_;
  long long nominalSpacing_ = 0;
  long long spacingFrames_ = 0;
  size_t bytesHeld_ = 0;
  bool allocates_ = true;
  int leftOut_ = 0;
  long long covered_ = 0;

  // The background pass's engine, at tick boundary fillerFrame_.
  std::unique_ptr<Engine> filler_;
  long long fillerFrame_ = 0;
  long long fillerPrevious_ = 0;
  std::vector<float> fillerBlock_;
};

}  // namespace sp
