#include "audio/stream_thread.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <pthread.h>
#include <sched.h>

#include "dsp/pcm16.h"

namespace sp {

int freeFrames(StreamState& state, const SoundBuffer& buffer, uint32_t cursor, int* raw) {
  const uint32_t play = buffer.playCursorBytes();
  const uint32_t d = (play / BytesPerFrame - cursor + uint32_t(StreamFrames)) % uint32_t(StreamFrames);
  state.lastFreeFrames.store(int(d));
  if (raw) *raw = int(d);
  return d <= uint32_t(MaxFillFrames) ? int(d) : 0;
}

namespace {

void convertRegion(int16_t* out, uint32_t bytes, const float* in, int volume) {
  const uint32_t samples = bytes / 2;
  for (uint32_t i = 0; i < samples; ++i) out[i] = convertToPcm16(in[i], volume);
}

// Counts the episodes of falling behind (see StreamState).
void trackLateness(StreamState& state, int distance) {
  if (distance <= MaxFillFrames) return;
  const int64_t written = state.framesWritten.load();
  if (!state.late.load() || written - state.lastLatePass.load() >= StreamFrames) {
    state.lateFramesAtStart.store(distance);
    state.lateEpisodes.fetch_add(1);
    state.late.store(true);
  }
  state.lastLatePass.store(written);
}

}  // namespace

int streamPass(StreamState& state, SoundBuffer& buffer, TickSource& source, float* scratch) {
  int distance = 0;
  const int free = freeFrames(state, buffer, state.writeCursor.load(), &distance);
  trackLateness(state, distance);
  const int chunk = std::min(free, state.framesLeftInTick.load());
  if (chunk > 0) {
    source.renderBlock(scratch, chunk);
    state.fillActive.store(1);
    const uint32_t cursor = state.writeCursor.load();
    LockedRegions regions;
    if (buffer.lock(cursor * BytesPerFrame, uint32_t(chunk) * BytesPerFrame, regions)) {
      const int volume = source.masterVolume();
      convertRegion(regions.first, regions.firstBytes, scratch, volume);
      if (regions.second) convertRegion(regions.second, regions.secondBytes, scratch + regions.firstBytes / 2, volume);
      buffer.unlock(regions);
    }
    // A refused lock loses the chunk, but the counters move on as if it had
    // been written: the rendered frames belong to the song's timeline.
    state.framesWritten.fetch_add(chunk);
    state.writeCursor.store((cursor + uint32_t(chunk)) % uint32_t(StreamFrames));
    state.fillActive.store(0);
  }
  const int left = state.framesLeftInTick.load() - chunk;
  state.framesLeftInTick.store(left);
  if (left == 0) {
    source.advanceTick();
    state.framesLeftInTick.store(source.samplesPerTick());
  }
  return std::max(chunk, 0);
}

void StreamThread::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
  // Real-time scheduling when the system grants it; otherwise the thread
  // keeps the normal policy. A middle priority keeps it above ordinary work
  // without outranking the system's own real-time threads.
  for (const int policy : {SCHED_FIFO, SCHED_RR}) {
    sched_param param{};
    param.sched_priority = (sched_get_priority_min(policy) + sched_get_priority_max(policy)) / 2;
    if (pthread_setschedparam(thread_.native_handle(), policy, &param) == 0) {
      realTime_ = true;
      break;
    }
  }
}

void StreamThread::run() {
  if (!buffer_.play()) {
    state_.stopFlag.store(-1);
    return;
  }
  do {
    streamPass(state_, buffer_, source_, scratch_);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  } while (state_.stopFlag.load() == 0);
  buffer_.stop();
  state_.stopFlag.store(-1);
}

void StreamThread::stop() {
  if (!thread_.joinable()) return;
  // A thread that already ended (the device refused to play) has set -1:
  // the request must not overwrite it. The thread ends right after it has
  // set -1, so joining it is the wait.
  int running = 0;
  state_.stopFlag.compare_exchange_strong(running, 1);
  thread_.join();
}

double StreamThread::cpuSeconds() const {
  if (!thread_.joinable()) return 0.0;
  clockid_t clock;
  // native_handle() is not const; the handle itself is not changed.
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0) return 0.0;
  timespec ts{};
  if (clock_gettime(clock, &ts) != 0) return 0.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace sp
