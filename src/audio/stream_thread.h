#pragma once
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/stream_state.h"
#include "audio/tick_source.h"

namespace sp {

// The longest block a source renders: two seconds, the engine's longest.
inline constexpr int MaxStreamBlockFrames = StreamFrames;

// Frames right after the play cursor that a cut keeps while the device
// plays: what it may be reading at that moment (SDL takes 1024 frames at a
// time). About 46 ms.
inline constexpr int CutGuardFrames = 2048;

// The stream thread's working memory, allocated before it starts: the block
// as the source rendered it, and the same block converted to 16-bit, staged
// for writing. Its last StreamState::stagedFrames frames are still to be
// written. Stream thread only.
struct StreamBlock {
  std::vector<float> rendered = std::vector<float>(size_t(MaxStreamBlockFrames) * 2);
  std::vector<int16_t> staged = std::vector<int16_t>(size_t(MaxStreamBlockFrames) * 2);
  int frames = 0;  // the staged block's length
};

// One pass of the stream thread, without its pause:
//   - stops or starts the device as StreamState::pauseRequested asks;
//   - when the source starts a program at once, cuts: drops what is buffered
//     ahead of the play cursor (past CutGuardFrames, or all of it but a
//     frame while paused) and the staged frames, moving the write cursor and
//     framesWritten back together, so that the stream frame heard stays
//     where it was (the dropped frames are written again from the new
//     program: refillFrames);
//   - measures the free distance and fills it behind the play cursor from
//     the staged block, rendering and converting the source's next block
//     whenever the staged one is used up. Blocks are rendered whole, as the
//     source splits its ticks, whatever the free distance: the stream holds
//     the same frames as a render of the same program.
// Returns the frames written.
int streamPass(StreamState& state, SoundBuffer& buffer, TickSource& source, StreamBlock& block);

// The thread that keeps the looping buffer filled from the source, right
// behind the play cursor, one pass every 3 ms until stopped.
class StreamThread {
 public:
  StreamThread(StreamState& state, SoundBuffer& buffer, TickSource& source, StreamBlock& block)
      : state_(state), buffer_(buffer), source_(source), block_(block) {}
  StreamThread(const StreamThread&) = delete;
  StreamThread& operator=(const StreamThread&) = delete;
  ~StreamThread() { stop(); }

  // Starts the thread (which starts the buffer playing) and tries to give it
  // real-time scheduling; stays at normal priority when that is refused.
  void start();
  // Asks the thread to stop and waits until it has stopped the buffer.
  // Returns at once when the thread was never started or already stopped.
  void stop();
  // True when the thread got real-time scheduling.
  bool realTime() const { return realTime_; }
  // CPU time the thread has used so far, in seconds (0 when not running).
  double cpuSeconds() const;

 private:
  void run();

  StreamState& state_;
  SoundBuffer& buffer_;
  TickSource& source_;
  StreamBlock& block_;
  std::thread thread_;
  bool realTime_ = false;
};

}  // namespace sp
