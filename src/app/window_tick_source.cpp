#include "app/window_tick_source.h"

#include <algorithm>

namespace sp {

std::unique_ptr<WindowProgram> prepareWindow(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window) {
  auto program = std::make_unique<WindowProgram>();
  program->image = std::move(image);
  program->engine = std::make_unique<Engine>(parseSongImage(*program->image));
  program->firstTick = window.firstTick;
  program->endTick = window.endTick;
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(*program->engine, window, block.data());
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

std::unique_ptr<WindowProgram> WindowTickSource::withdraw() { return std::unique_ptr<WindowProgram>(pending_.exchange(nullptr)); }

void WindowTickSource::collectRetired() { delete retired_.exchange(nullptr); }

void WindowTickSource::advanceTick() {
  const bool ended = !current_ || current_->engine->position() >= current_->endTick;
  // A waiting program starts when the window has ended or at once when asked
  // to, provided the program it replaces can be handed back.
  if (pending_.load() != nullptr && (ended || pendingNow_.load()) && retired_.load() == nullptr) {
    if (WindowProgram* next = pending_.exchange(nullptr)) {  // not withdrawn meanwhile
      retired_.store(current_.release());
      current_.reset(next);
      startFrame_.store(renderedFrames_);
      firstTick_.store(current_->firstTick);
      started_.fetch_add(1);
    }
  }
  const bool playing = current_ && current_->engine->position() < current_->endTick;
  silent_.store(!playing);
  if (playing) current_->engine->advanceTick();
}

void WindowTickSource::renderBlock(float* out, int frames) {
  if (silent_.load())
    std::fill_n(out, size_t(frames) * 2, 0.0f);
  else
    current_->engine->renderBlock(out, frames);
  renderedFrames_ += frames;
}

int WindowTickSource::samplesPerTick() const {
  return silent_.load() ? SilentTickFrames : current_->engine->samplesPerTick();
}

int WindowTickSource::masterVolume() const { return silent_.load() ? 254 : current_->engine->masterVolume(); }

}  // namespace sp
