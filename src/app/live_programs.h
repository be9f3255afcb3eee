#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/window_tick_source.h"
#include "engine/seeker.h"
#include "engine/song_window.h"
#include "format/engine_snapshot.h"

namespace sp {

// The programs live playback plays (its first, a seek's, a loop's next
// pass), prepared from checkpoints instead of a silent run from the song's
// start: each restores the latest checkpoint at or before its first tick
// into an engine of its own and runs forward only from there. The
// checkpoints come from a background pass (fillSlice, called in bounded
// slices on a helper thread) and from the preparations' own runs; the
// loop's start is kept as a snapshot of its own, so that every pass after
// the first is ready without running anything.
//
// Every program plays the loop window's machines muted and its threads.
// Any thread may call any function; one mutex guards the checkpoints, held
// for one tick of the background pass at most, never for a preparation's
// forward run.
class LivePrograms {
 public:
  // The song in `image`, looped (or sought within) `loopWindow` from
  // `loopSkipFrames` into its first tick; `playsTail` as WindowProgram's.
  LivePrograms(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& loopWindow, int loopSkipFrames,
               bool playsTail, CheckpointSettings settings = {});
  LivePrograms(const LivePrograms&) = delete;
  LivePrograms& operator=(const LivePrograms&) = delete;

  const std::shared_ptr<const std::vector<uint8_t>>& image() const { return image_; }

  // The program that plays ticks firstTick..endTick-1 from `skipFrames`
  // into the first (as prepareWindow). Nothing when `cancel` is set
  // meanwhile.
  std::unique_ptr<WindowProgram> prepare(int firstTick, int endTick, int skipFrames,
                                         const std::atomic<bool>* cancel = nullptr);
  // The program that plays from the song's frame `frame` (clamped into the
  // loop window) to the loop window's end.
  std::unique_ptr<WindowProgram> prepareFrom(long long frame, const std::atomic<bool>* cancel = nullptr);
  // The loop window's next pass.
  std::unique_ptr<WindowProgram> nextPass(const std::atomic<bool>* cancel = nullptr);

  // The background pass: runs on for up to `maxFrames` frames (whole ticks,
  // at least one), leaving checkpoints. False once the song up to the loop
  // window's end is covered (nothing left to do).
  bool fillSlice(long long maxFrames);

  // Takes over the checkpoints of `earlier`, the programs of the version of
  // the song before an edit, for the ticks up to `lastTick` (the versions'
  // firstChangedTick): an edit late in the song is then heard after a run
  // from the last checkpoint before it. Nothing when the two mute other
  // machines. Call before this object is shared. Returns the checkpoints
  // taken over.
  int takeCheckpointsOf(LivePrograms& earlier, int lastTick);

  // The song's frames [0, coveredFrames()) are covered by checkpoints.
  long long coveredFrames();
  int checkpointCount();
  size_t checkpointBytes();

 private:
  std::shared_ptr<const std::vector<uint8_t>> image_;
  SongLayout layout_;
  SongWindow loopWindow_;
  int loopSkipFrames_ = 0;
  bool playsTail_ = false;
  long long fillEnd_ = 0;  // the song frame where the loop window ends

  std::mutex mutex_;
  Seeker seeker_;  // guarded by mutex_
  // The loop's first pass as prepared, kept (guarded by mutex_): the
  // engine's state where it starts playing, and the start block.
  EngineSnapshot loopStart_;
  std::vector<float> loopStartBlock_;
  int loopStartBlockFrames_ = 0;
  int loopFramesLeftInTick_ = 0;
  long long loopSongStartFrame_ = 0;
};

// The background pass over a song's checkpoints (LivePrograms::fillSlice)
// on a helper thread of its own: slices of one tick, each followed by a rest
// as long as it took, so that it takes at most about half a core and holds
// the checkpoints' lock for one tick at a time (a seek waits for one tick's
// rendering at most). Ends by itself once the song is covered, or when
// memory runs short.
class CheckpointFill {
 public:
  CheckpointFill() = default;
  CheckpointFill(const CheckpointFill&) = delete;
  CheckpointFill& operator=(const CheckpointFill&) = delete;
  ~CheckpointFill() { stop(); }

  // Starts the pass over `programs`' song, ending one under way.
  void start(std::shared_ptr<LivePrograms> programs);
  // Ends the pass and waits for its thread.
  void stop();

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sp
