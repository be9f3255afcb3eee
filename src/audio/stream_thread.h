#pragma once
#include <thread>

#include "audio/sound_buffer.h"
#include "audio/stream_state.h"
#include "audio/tick_source.h"

namespace sp {

// The most frames one fill renders: the capacity of the scratch buffer.
inline constexpr int MaxFillFrames = StreamFrames / 2;

// One pass of the stream thread, without its pause: measures the free
// distance, renders at most to the end of the current tick into `scratch`
// (2 x MaxFillFrames floats), converts it into the buffer behind the play
// cursor (two regions across the wrap), and starts the next tick when the
// current one is used up. Returns the frames written.
int streamPass(StreamState& state, SoundBuffer& buffer, TickSource& source, float* scratch);

// The thread that keeps the looping buffer filled from the source, right
// behind the play cursor, one pass every 3 ms until stopped.
class StreamThread {
 public:
  StreamThread(StreamState& state, SoundBuffer& buffer, TickSource& source, float* scratch)
      : state_(state), buffer_(buffer), source_(source), scratch_(scratch) {}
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
  float* scratch_;
  std::thread thread_;
  bool realTime_ = false;
};

}  // namespace sp
