#pragma once
#include <atomic>
#include <cstdint>

#include "audio/sound_buffer.h"

namespace sp {

// The shortest and the longest latency the stream takes: 20 ms, and the
// whole looping buffer (two seconds, the default).
inline constexpr int MinLatencyFrames = StreamRate / 50;
inline constexpr int MaxLatencyFrames = StreamFrames;

// The counters that the stream thread and the main thread share. Each field
// is written by one side only (lastFreeFrames by both, stopFlag: 1 by the
// main thread, -1 by the stream thread).
struct StreamState {
  // `latency`: frames from a frame's write to its being heard, clamped to
  // MinLatencyFrames..MaxLatencyFrames. Playback starts with that much of
  // the buffer's cleared silence.
  explicit StreamState(int latency = MaxLatencyFrames)
      : latencyFrames(latency < MinLatencyFrames   ? MinLatencyFrames
                      : latency > MaxLatencyFrames ? MaxLatencyFrames
                                                   : latency),
        writeCursor(uint32_t(latencyFrames % StreamFrames)),
        framesWritten(-latencyFrames) {}

  // How far the write cursor keeps ahead of the play cursor, in frames; set
  // once, before the stream starts.
  const int latencyFrames;
  // Frame index in the stream buffer where the next fill starts, 0..StreamFrames-1.
  std::atomic<uint32_t> writeCursor;
  // Frames written so far minus the latency: with the free distance added,
  // the stream frame being heard (negative during the lead-in). The stream's
  // frames are the song's as played, seeks and loops included. 64 bits: 32
  // would run out after 13.5 hours of playback.
  std::atomic<int64_t> framesWritten;
  // Frames of the staged block (rendered and converted, see streamPass) not
  // yet written to the buffer.
  std::atomic<int> stagedFrames{0};
  // 1 while a fill or a cut updates framesWritten and writeCursor.
  std::atomic<int> fillActive{0};
  // The free distance of the latest freeFrames call, 0..StreamFrames-1.
  std::atomic<int> lastFreeFrames{0};
  // 0 running, 1 stop requested, -1 stopped.
  std::atomic<int> stopFlag{0};
  // Main thread: true asks the stream thread to stop the device (pause),
  // false to start it again. Stream thread: whether it has stopped it.
  std::atomic<bool> pauseRequested{false};
  std::atomic<bool> paused{false};
  // Cuts made (seeks: buffered frames dropped), and the frames they dropped.
  std::atomic<int> cuts{0};
  std::atomic<int64_t> framesDropped{0};
  // Frames the latest cut dropped that have not been written again: until
  // they are, a free distance up to MaxFillFrames plus these is no lateness.
  std::atomic<int> refillFrames{0};

  // Falling behind: a pass that finds the play cursor more than one second
  // (MaxFillFrames) ahead of where the write cursor should be writes
  // nothing, and the device goes on to play old audio. Such passes make an
  // episode, which ends once a whole buffer length has been written without
  // another; lateEpisodes counts the episodes, lateFramesAtStart is how far
  // behind (frames) the latest one began. Written by the stream thread.
  std::atomic<int> lateEpisodes{0};
  std::atomic<int> lateFramesAtStart{0};
  // Stream thread only: there was a late pass, and framesWritten at the
  // latest.
  std::atomic<bool> late{false};
  std::atomic<int64_t> lastLatePass{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// The most frames one fill writes: one second.
inline constexpr int MaxFillFrames = StreamFrames / 2;

// Free distance in frames from the write cursor `cursor` (0..StreamFrames-1)
// to where it should be: latencyFrames ahead of the play cursor (for the
// whole buffer's latency, the distance forward to the play cursor). Stores
// it (0..StreamFrames-1) in state.lastFreeFrames (and in *raw when given);
// returns it when it is at most MaxFillFrames (one second) plus
// state.refillFrames, 0 otherwise (the stream fell behind).
int freeFrames(StreamState& state, const SoundBuffer& buffer, uint32_t cursor, int* raw = nullptr);

// The stream frame being heard: framesWritten plus the free distance, or
// framesWritten alone while a fill or a cut moves the counters. Negative
// during the lead-in.
long long heardStreamFrame(StreamState& state, const SoundBuffer& buffer);

}  // namespace sp
