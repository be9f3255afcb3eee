#include "audio/stream_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sched.h>

#include "dsp/pcm16.h"

namespace sp {

int freeFrames(StreamState& state, const SoundBuffer& buffer, uint32_t cursor, int* raw) {
  const uint32_t play = buffer.playCursorBytes();
  const uint32_t frames = uint32_t(StreamFrames);
  // Forward to the play cursor, then on by the latency: where the cursor
  // should be lies that far behind the play cursor.
  const uint32_t toPlay = (play / BytesPerFrame - cursor + frames) % frames;
  const uint32_t d = (toPlay + uint32_t(state.latencyFrames)) % frames;
  state.lastFreeFrames.store(int(d));
  if (raw) *raw = int(d);
  return d <= uint32_t(MaxFillFrames + state.refillFrames.load()) ? int(d) : 0;
}

long long heardStreamFrame(StreamState& state, const SoundBuffer& buffer) {
  long long f = state.framesWritten.load();
  if (state.fillActive.load() == 0) f += freeFrames(state, buffer, state.writeCursor.load());
  return f;
}

namespace {

// Counts the episodes of falling behind (see StreamState).
void trackLateness(StreamState& state, int distance) {
  if (distance <= MaxFillFrames + state.refillFrames.load()) return;
  const int64_t written = state.framesWritten.load();
  if (!state.late.load() || written - state.lastLatePass.load() >= StreamFrames) {
    state.lateFramesAtStart.store(distance);
    state.lateEpisodes.fetch_add(1);
    state.late.store(true);
  }
  state.lastLatePass.store(written);
}

// Stops or starts the device as the main thread asks.
void followPauseRequest(StreamState& state, SoundBuffer& buffer) {
  const bool pause = state.pauseRequested.load();
  if (pause == state.paused.load()) return;
  if (pause) {
    buffer.stop();
    state.paused.store(true);
  } else {
    state.paused.store(!buffer.play());
  }
}

// Drops the staged frames and what is buffered ahead of the play cursor past
// the guard (see streamPass).
void cut(StreamState& state, const SoundBuffer& buffer, StreamBlock& block) {
  int distance = 0;
  freeFrames(state, buffer, state.writeCursor.load(), &distance);
  // Frames buffered ahead of the play cursor; none when it has passed the
  // write cursor (the stream fell behind).
  const int queued = distance <= state.latencyFrames ? state.latencyFrames - distance : 0;
  // While paused nothing is being read; one frame stays all the same, as a
  // free distance of the whole buffer would read as none.
  const int guard = state.paused.load() ? 1 : CutGuardFrames;
  const int dropped = queued > guard ? queued - guard : 0;
  state.fillActive.store(1);
  state.writeCursor.store((state.writeCursor.load() + uint32_t(StreamFrames - dropped)) % uint32_t(StreamFrames));
  state.framesWritten.fetch_sub(dropped);
  state.refillFrames.store(dropped);
  state.fillActive.store(0);
  state.stagedFrames.store(0);
  block.frames = 0;
  state.cuts.fetch_add(1);
  state.framesDropped.fetch_add(dropped);
}

// Renders the source's next block and converts it into the staging buffer.
// False when the source gave no frames.
bool stageNextBlock(StreamState& state, TickSource& source, StreamBlock& block) {
  int volume = 254;
  const long long streamFrame = state.framesWritten.load() + state.latencyFrames;
  const int frames = source.renderNextBlock(block.rendered.data(), streamFrame, volume);
  if (frames < 1 || frames > MaxStreamBlockFrames) return false;
  const float* in = block.rendered.data();
  int16_t* out = block.staged.data();
  for (size_t i = 0; i < size_t(frames) * 2; ++i) out[i] = convertToPcm16(in[i], volume);
  block.frames = frames;
  state.stagedFrames.store(frames);
  return true;
}

// Writes `frames` staged frames at the write cursor and moves the counters on.
void writeStaged(StreamState& state, SoundBuffer& buffer, StreamBlock& block, int frames) {
  const int16_t* from = block.staged.data() + size_t(block.frames - state.stagedFrames.load()) * 2;
  state.fillActive.store(1);
  const uint32_t cursor = state.writeCursor.load();
  LockedRegions regions;
  if (buffer.lock(cursor * BytesPerFrame, uint32_t(frames) * BytesPerFrame, regions)) {
    std::memcpy(regions.first, from, regions.firstBytes);
    if (regions.second) std::memcpy(regions.second, from + regions.firstBytes / 2, regions.secondBytes);
    buffer.unlock(regions);
  }
  // A refused lock loses the frames, but the counters move on as if they
  // had been written: they belong to the stream's timeline.
  state.framesWritten.fetch_add(frames);
  state.writeCursor.store((cursor + uint32_t(frames)) % uint32_t(StreamFrames));
  const int refill = state.refillFrames.load();
  if (refill > 0) state.refillFrames.store(refill > frames ? refill - frames : 0);
  state.fillActive.store(0);
  state.stagedFrames.fetch_sub(frames);
}

}  // namespace

int streamPass(StreamState& state, SoundBuffer& buffer, TickSource& source, StreamBlock& block) {
  followPauseRequest(state, buffer);
  if (source.startsProgramNow()) cut(state, buffer, block);
  int distance = 0;
  const int free = freeFrames(state, buffer, state.writeCursor.load(), &distance);
  trackLateness(state, distance);
  int written = 0;
  while (written < free) {
    if (state.stagedFrames.load() == 0 && !stageNextBlock(state, source, block)) break;
    const int chunk = std::min(free - written, state.stagedFrames.load());
    writeStaged(state, buffer, block, chunk);
    written += chunk;
  }
  return written;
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
    streamPass(state_, buffer_, source_, block_);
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
