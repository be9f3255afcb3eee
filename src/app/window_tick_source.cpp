#include "app/window_tick_source.h"

#include <algorithm>

#include "engine/song_info.h"

namespace sp {

std::unique_ptr<WindowProgram> prepareWindow(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                             int skipFrames, const std::atomic<bool>* cancel) {
  auto program = std::make_unique<WindowProgram>();
  program->image = std::move(image);
  program->engine = std::make_unique<Engine>(parseSongImage(*program->image));
  program->firstTick = window.firstTick;
  program->endTick = window.endTick;
  Engine& engine = *program->engine;
  program->songStartFrame = framesOfTicks(engine.song(), 0, window.firstTick);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  // As enterWindow, a tick at a time, so that a cancel is seen soon.
  for (size_t i = 1; i < window.muted.size(); ++i) engine.setMuted(int(i), window.muted[i]);
  engine.setThreads(window.threads);
  while (engine.position() < window.firstTick) {
    if (cancel && cancel->load()) return nullptr;
    renderTick(engine, block.data(), [](int) { return true; });
  }
  if (skipFrames > 0 && window.firstTick < window.endTick) {
    // Into the first tick: begun, its first frames rendered and dropped.
    engine.advanceTick();
    const int tickFrames = engine.samplesPerTick();
    const int skip = std::min(skipFrames, tickFrames - 1);
    for (int done = 0; done < skip;) {
      const int n = std::min(skip - done, engine.blockFrames());
      engine.renderBlock(block.data(), n);
      done += n;
    }
    program->firstTickFramesLeft = tickFrames - skip;
    program->songStartFrame += skip;
  }
  return program;
}

WindowTickSource::~WindowTickSource() {
  delete pending_.exchange(nullptr);
  delete retired_.exchange(nullptr);
}

bool WindowTickSource::offer(std::unique_ptr<WindowProgram>& program, bool now) {
  if (pending_.load() != nullptr) return false;
  pendingNow_.store(now);
  pending_.store(program.release());
  return true;
}

std::unique_ptr<WindowProgram> WindowTickSource::withdraw() {
  return std::unique_ptr<WindowProgram>(pending_.exchange(nullptr));
}

void WindowTickSource::collectRetired() { delete retired_.exchange(nullptr); }

void WindowTickSource::advanceTick() {
  tickFramesLeft_ = 0;
  const bool ended = !current_ || current_->engine->position() >= current_->endTick;
  // A waiting program starts when the window has ended or at once when asked
  // to, provided the program it replaces can be handed back.
  if (pending_.load() != nullptr && (ended || pendingNow_.load()) && retired_.load() == nullptr) {
    if (WindowProgram* next = pending_.exchange(nullptr)) {  // not withdrawn meanwhile
      retired_.store(current_.release());
      current_.reset(next);
      startFrame_.store(renderedFrames_);
      firstTick_.store(current_->firstTick);
      songStartFrame_.store(current_->songStartFrame);
      started_.fetch_add(1);
      // A program that starts inside a tick plays the rest of that tick first.
      tickFramesLeft_ = current_->firstTickFramesLeft;
    }
  }
  const bool playing = current_ && (tickFramesLeft_ > 0 || current_->engine->position() < current_->endTick);
  silent_.store(!playing);
  if (playing && tickFramesLeft_ == 0) current_->engine->advanceTick();
}

void WindowTickSource::renderBlock(float* out, int frames) {
  if (silent_.load()) std::fill_n(out, size_t(frames) * 2, 0.0f);
  else current_->engine->renderBlock(out, frames);
  renderedFrames_ += frames;
}

int WindowTickSource::samplesPerTick() const {
  if (silent_.load()) return SilentTickFrames;
  return tickFramesLeft_ > 0 ? tickFramesLeft_ : current_->engine->samplesPerTick();
}

int WindowTickSource::masterVolume() const { return silent_.load() ? 254 : current_->engine->masterVolume(); }

}  // namespace sp
