#pragma once
#include <atomic>
#include <cstdint>

#include "audio/sound_buffer.h"

namespace sp {

// The counters that the stream thread and the main thread share. Each field
// is written by one side only (lastFreeFrames by both, stopFlag: 1 by the
// main thread, -1 by the stream thread).
struct StreamState {
  // Frame index in the stream buffer where the next fill starts, 0..StreamFrames-1.
  std::atomic<uint32_t> writeCursor{0};
  // Frames written so far minus one buffer length: with the free distance
  // added, the song frame being heard (negative during the lead-in). 64 bits:
  // 32 would run out after 13.5 hours of playback.
  std::atomic<int64_t> framesWritten{-StreamFrames};
  // Frames of the current tick not yet rendered.
  std::atomic<int> framesLeftInTick{0};
  // 1 while a fill updates framesWritten and writeCursor.
  std::atomic<int> fillActive{0};
  // The raw free distance of the latest freeFrames call, 0..StreamFrames-1.
  std::atomic<int> lastFreeFrames{0};
  // 0 running, 1 stop requested, -1 stopped.
  std::atomic<int> stopFlag{0};

  // Falling behind: a pass that finds the play cursor more than one second
  // (MaxFillFrames) ahead of the write cursor writes nothing, and the device
  // goes on to play two-second-old audio. Such passes make an episode, which
  // ends once a whole buffer length has been written without another;
  // lateEpisodes counts the episodes, lateFramesAtStart is how far behind
  // (frames) the latest one began. Written by the stream thread.
  std::atomic<int> lateEpisodes{0};
  std::atomic<int> lateFramesAtStart{0};
  // Stream thread only: there was a late pass, and framesWritten at the
  // latest.
  std::atomic<bool> late{false};
  std::atomic<int64_t> lastLatePass{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// Free distance in frames from the write cursor `cursor` (0..StreamFrames-1)
// forward to the buffer's play cursor. Stores the raw distance (0..88199) in
// state.lastFreeFrames (and in *raw when given); returns it when it is at
// most 44100 frames (one second), 0 otherwise.
int freeFrames(StreamState& state, const SoundBuffer& buffer, uint32_t cursor, int* raw = nullptr);

}  // namespace sp
