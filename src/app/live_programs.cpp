/*
 * Prepares each program that live playback plays by restoring an engine from a stored state and
 * running it forward, while a helper thread extends the stored states across the song. prepareFrom
 * and nextPass both go through prepare. Under the mutex, prepare either restores the kept
 * loop-start snapshot and returns at once, or restores the Seeker's latest checkpoint for the
 * program's songStartFrame. The forward run then happens outside the lock, except at each tick
 * boundary, where the Seeker may record a new checkpoint. CheckpointFill drives fillSlice in
 * one-tick slices with a rest after each.
 */
#include "app/live_programs.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <new>
#include <string>

#include "format/song_info.h"

namespace sp {

LivePrograms::LivePrograms(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& loopWindow,
                           int loopSkipFrames, bool playsTail, CheckpointSettings settings)
    : image_(std::move(image)),
      layout_(parseSongImage(*image_)),
      loopWindow_(loopWindow),
      loopSkipFrames_(loopSkipFrames),
      playsTail_(playsTail),
      fillEnd_(framesOfTicks(layout_, 0, std::clamp(loopWindow.endTick, 0, std::max(layout_.totalTicks, 0)))),
      seeker_(layout_, settings) {
  // The Seeker renders with the loop window's machines muted, so its checkpoints match the engines
  // every program restores.
  seeker_.setMuted(loopWindow_.muted);
}

std::unique_ptr<WindowProgram> LivePrograms::prepare(int firstTick, int endTick, int skipFrames,
                                                     const std::atomic<bool>* cancel) {
  // A copy of the loop window keeps its muting and other settings; only the tick range is
  // replaced.
  SongWindow window = loopWindow_;
  window.firstTick = firstTick;
  window.endTick = endTick;
  std::unique_ptr<WindowProgram> program = newProgram(image_, layout_, window);
  program->playsTail = playsTail_;
  Engine& engine = *program->engine;
  // The kept snapshot is used only for an exact loop start; a seek into the first tick at another
  // offset runs from a checkpoint.
  const bool loopStart = firstTick == loopWindow_.firstTick && skipFrames == loopSkipFrames_;
  std::string error;
  long long checkpointFrame = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Fast path: the saved state and start block are copied in, and nothing is rendered.
    if (loopStart && !loopStart_.empty()) {
      const bool restored = engine.restore(loopStart_, error);
      assert(restored);  // taken from an engine of this song
      (void)restored;
      program->startBlock = loopStartBlock_;
      program->startBlockFrames = loopStartBlockFrames_;
      program->framesLeftInTick = loopFramesLeftInTick_;
      program->songStartFrame = loopSongStartFrame_;
      return program;
    }
    // Restoring happens under the lock because the background pass may be adding checkpoints to
    // the Seeker meanwhile.
    const int from = seeker_.latestCheckpoint(program->songStartFrame);
    const bool restored = engine.restore(seeker_.checkpoint(from), error);
    assert(restored);
    (void)restored;
    // Remembered so that each boundary callback can give the Seeker the song frame reached, this
    // frame plus the program's silentFrames.
    checkpointFrame = seeker_.checkpointFrame(from);
  }
  // On from the checkpoint, leaving checkpoints behind.
  const bool ran = runToFirstTick(*program, cancel, [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    seeker_.passedBoundary(engine, checkpointFrame + program->silentFrames);
  });
  // A cancelled run returns nothing and leaves no loop-start snapshot behind.
  if (!ran) return nullptr;
  // An empty window has no first tick to enter.
  if (skipFrames > 0 && firstTick < endTick) enterTick(*program, skipFrames);
  if (loopStart) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first preparation to get here stores the loop start; one that finishes later leaves
    // it unchanged. The snapshot is taken after enterTick, so it holds the state at the skip
    // point.
    if (loopStart_.empty()) {
      engine.takeSnapshot(loopStart_);
      loopStartBlock_ = program->startBlock;
      loopStartBlockFrames_ = program->startBlockFrames;
      loopFramesLeftInTick_ = program->framesLeftInTick;
      loopSongStartFrame_ = program->songStartFrame;
    }
  }
  return program;
}

std::unique_ptr<WindowProgram> LivePrograms::prepareFrom(long long frame, const std::atomic<bool>* cancel) {
  // Example: a loop starting at tick 2 with 100 skip frames gives first = frames of ticks 0..1 +
  // 100; a frame of 0 is clamped up to that.
  const long long first = framesOfTicks(layout_, 0, loopWindow_.firstTick) + loopSkipFrames_;
  // The max keeps the upper bound at or above the lower one, which std::clamp requires.
  const long long at = std::clamp(frame, first, std::max(first, fillEnd_));
  const int tick = tickAfterFrames(layout_, 0, at);
  const long long into = at - framesOfTicks(layout_, 0, tick);
  // The offset into the tick is capped to fit prepare's int.
  return prepare(tick, loopWindow_.endTick, int(std::min(into, (long long)INT_MAX)), cancel);
}

std::unique_ptr<WindowProgram> LivePrograms::nextPass(const std::atomic<bool>* cancel) {
  return prepare(loopWindow_.firstTick, loopWindow_.endTick, loopSkipFrames_, cancel);
}

bool LivePrograms::fillSlice(long long maxFrames) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns false when the song is already covered, or when this slice reaches fillEnd_.
  if (seeker_.coveredFrames() >= fillEnd_) return false;
  return seeker_.fillCheckpoints(maxFrames) < fillEnd_;
}

int LivePrograms::takeCheckpointsOf(LivePrograms& earlier, int lastTick) {
  // std::scoped_lock takes both mutexes without deadlocking against a call that locks them in the
  // other order.
  std::scoped_lock lock(mutex_, earlier.mutex_);
  return seeker_.takeCheckpointsOf(earlier.seeker_, lastTick);
}

long long LivePrograms::coveredFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seeker_.coveredFrames();
}

int LivePrograms::checkpointCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seeker_.checkpointCount();
}

size_t LivePrograms::checkpointBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count includes the loop-start snapshot as well as the Seeker's checkpoints.
  return seeker_.checkpointBytes() + loopStart_.bytes();
}

void CheckpointFill::start(std::shared_ptr<LivePrograms> programs) {
  // Any earlier pass is joined before the flag is reset, so it cannot miss its stop.
  stop();
  stop_.store(false);
  // The thread shares ownership of programs, so they outlive it. It also captures this, which the
  // destructor's stop() keeps valid until the join.
  thread_ = std::thread([this, programs = std::move(programs)] {
    using Clock = std::chrono::steady_clock;
    try {
      while (!stop_.load()) {
        const auto begun = Clock::now();
        if (!programs->fillSlice(1)) break;  // one tick
        // The rest after each slice is as long as the slice took, but at least 1 ms, so the pass
        // runs about half of the time.
        std::this_thread::sleep_for(std::max<Clock::duration>(Clock::now() - begun, std::chrono::milliseconds(1)));
      }
    } catch (const std::bad_alloc&) {
      // Memory ran short (a limit on the address space): the pass ends,
      // playback and seeks go on with the checkpoints kept so far.
    }
  });
}

void CheckpointFill::stop() {
  stop_.store(true);
  // The thread is joined only if one was started, so stop() is harmless before start() and when
  // called twice.
  if (thread_.joinable()) thread_.join();
}

}  // namespace sp
