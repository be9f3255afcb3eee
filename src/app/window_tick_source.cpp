/*
 * Builds window programs on the main thread and plays them on the stream thread. newProgram makes
 * a fresh engine with the window's mutes and threads. prepareWindow and prepareFrom run that
 * engine silently to the first tick and, through enterTick, part way into it, keeping the rest of
 * that block to play first. WindowTickSource passes programs between the threads only through
 * atomic pointer slots: offer fills a pending slot, switchTo moves it into current_ and parks the
 * old program in a retired slot, and collectRetired deletes it. renderNextBlock records each start
 * in a ring of StartsKept entries and plays silence once a window is over.
 */
#include "app/window_tick_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/sample_scale.h"
#include "dsp/pcm16.h"
#include "format/song_info.h"

namespace sp {

std::unique_ptr<WindowProgram> newProgram(std::shared_ptr<const std::vector<uint8_t>> image, const SongLayout& song,
                                          const SongWindow& window) {
  auto program = std::make_unique<WindowProgram>();
  program->image = std::move(image);
  program->engine = std::make_unique<Engine>(song);
  program->firstTick = window.firstTick;
  program->endTick = window.endTick;
  program->songStartFrame = framesOfTicks(song, 0, window.firstTick);
  Engine& engine = *program->engine;
  // The loop starts at 1, so muted[0] is never passed to the engine.
  for (size_t i = 1; i < window.muted.size(); ++i) engine.setMuted(int(i), window.muted[i]);
  engine.setThreads(window.threads);
  return program;
}

std::unique_ptr<WindowProgram> prepareWindow(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                             int skipFrames, const std::atomic<bool>* cancel) {
  const SongLayout song = parseSongImage(*image);
  std::unique_ptr<WindowProgram> program = newProgram(std::move(image), song, window);
  // There is no per-tick work during preparation; a cancel returns no program.
  if (!runToFirstTick(*program, cancel, [] {})) return nullptr;
  // An empty window (firstTick not below endTick) gets no skip, since it has no tick to enter.
  if (skipFrames > 0 && window.firstTick < window.endTick) enterTick(*program, skipFrames);
  return program;
}

std::unique_ptr<WindowProgram> prepareFrom(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                           long long frame, const std::atomic<bool>* cancel) {
  const SongLayout layout = parseSongImage(*image);
  SongWindow from = window;
  from.firstTick = tickAfterFrames(layout, 0, std::max(frame, 0LL));
  // A negative frame counts as 0. into is how far the frame lies past the start of the chosen
  // tick: frame 2500 with that tick starting at frame 2205 gives 295. It is capped at INT_MAX
  // here, and enterTick later clamps it to the tick's length.
  const long long into = std::max(frame, 0LL) - framesOfTicks(layout, 0, from.firstTick);
  return prepareWindow(std::move(image), from, int(std::min(into, (long long)INT_MAX)), cancel);
}

void enterTick(WindowProgram& program, int skipFrames) {
  Engine& engine = *program.engine;
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  int left = 0, skip = skipFrames;
  for (int done = 0;;) {
    // The tick's blocks as a render splits them, up to the one holding the start.
    const int frames = renderTickBlock(engine, block.data(), left);
    // The clamp happens once, on the first block. A skip of 5000 in a 4410-frame tick becomes
    // 4409, so some block always holds the start and the loop ends.
    if (done == 0) skip = std::clamp(skip, 0, engine.samplesPerTick() - 1);
    if (done + frames > skip) {
      // from is the start's offset inside this block. The block's frames from there on are kept
      // interleaved, two floats per frame, and left, the tick's frames not yet rendered, is saved
      // so the stream thread can continue the tick.
      const int from = skip - done;
      program.startBlockFrames = frames - from;
      program.startBlock.assign(block.begin() + 2 * from, block.begin() + 2 * frames);
      program.framesLeftInTick = left;
      break;
    }
    done += frames;
  }
  program.songStartFrame += skip;
  program.silentFrames += skip;
}

WindowTickSource::~WindowTickSource() {
  // Each slot is emptied by exchange before its program is deleted; deleting a null pointer does
  // nothing.
  delete pendingNext_.exchange(nullptr);
  delete pendingNow_.exchange(nullptr);
  for (auto& r : retired_) delete r.exchange(nullptr);
}

bool WindowTickSource::offer(std::unique_ptr<WindowProgram>& program, Start when) {
  std::atomic<WindowProgram*>& to = slot(when);
  // The load and the store are separate steps, so only the main thread may fill slots; the stream
  // thread only empties them.
  if (to.load() != nullptr) return false;
  to.store(program.release());
  return true;
}

std::unique_ptr<WindowProgram> WindowTickSource::withdraw(Start when) {
  return std::unique_ptr<WindowProgram>(slot(when).exchange(nullptr));
}

void WindowTickSource::collectRetired() {
  for (auto& r : retired_) delete r.exchange(nullptr);
}

WindowTickSource::ProgramStart WindowTickSource::programStart(int n) const {
  // This is the ring slot of start n: with 16 kept, start 20 reads slot 4, which overwrote start
  // 4's entry.
  const size_t k = size_t(n) % StartsKept;
  return {startIds_[k].load(), startFrames_[k].load()};
}

bool WindowTickSource::switchTo(std::atomic<WindowProgram*>& from) {
  // A free retired slot is found before the program is taken. With every slot full, the offer
  // keeps waiting for a later block and the old program is not lost.
  auto free = std::find_if(retired_.begin(), retired_.end(), [](const auto& r) { return r.load() == nullptr; });
  if (free == retired_.end()) return false;
  WindowProgram* next = from.exchange(nullptr);
  if (next == nullptr) return false;  // withdrawn meanwhile
  free->store(current_.release());
  current_.reset(next);
  startPending_ = true;
  // A program with no start block begins at a tick boundary, so its next block renders the tick
  // normally.
  startBlockPlayed_ = next->startBlockFrames == 0;
  framesLeftInTick_ = 0;
  tailFrames_ = silentTailFrames_ = 0;
  over_ = false;
  return true;
}

bool WindowTickSource::windowOver() const {
  if (!current_) return true;
  if (current_->engine->position() < current_->endTick) return false;
  if (!current_->playsTail) return true;
  return silentTailFrames_ >= TailSilenceFrames || tailFrames_ >= MaxTailFrames;
}

// A Now offer switches at any point, even in the middle of a tick.
bool WindowTickSource::startsProgramNow() { return pendingNow_.load() != nullptr && switchTo(pendingNow_); }

int WindowTickSource::renderNextBlock(float* out, long long streamFrame, int& volume) {
  // At a tick boundary: the window may be over, and a loop's next pass starts.
  if (framesLeftInTick_ == 0 && startBlockPlayed_) {
    // endedAt_ is stored once per window: the stream frame at the boundary where it ended.
    if (!over_ && windowOver()) {
      over_ = true;
      endedAt_.store(streamFrame);
    }
    // A waiting AfterWindow program starts only at a boundary after the window is over, so a
    // loop's next pass follows the last tick without a gap. If no retired slot is free, silence
    // plays until one is.
    if (over_ && pendingNext_.load() != nullptr) switchTo(pendingNext_);
  }
  if (startPending_) {
    // The entry is filled before started_ is released, so a reader that acquires the count also
    // sees its id and frame.
    const int n = started_.load(std::memory_order_relaxed);
    startIds_[size_t(n) % StartsKept].store(current_->id);
    startFrames_[size_t(n) % StartsKept].store(streamFrame);
    started_.store(n + 1, std::memory_order_release);
    startPending_ = false;
  }
  silent_.store(over_);
  if (over_) {
    // Silence before any program has started is not counted.
    if (current_) silentBlocks_.fetch_add(1);
    std::fill_n(out, size_t(SilentTickFrames) * 2, 0.0f);
    volume = 254;
    return SilentTickFrames;
  }
  WindowProgram& program = *current_;
  Engine& engine = *program.engine;
  int frames = 0;
  if (!startBlockPlayed_) {
    frames = program.startBlockFrames;
    std::memcpy(out, program.startBlock.data(), size_t(frames) * 2 * sizeof(float));
    framesLeftInTick_ = program.framesLeftInTick;
    startBlockPlayed_ = true;
  } else {
    frames = renderTickBlock(engine, out, framesLeftInTick_);
  }
  applyGain(out, 2 * frames, gain_);
  volume = engine.masterVolume();
  // Only ticks past endTick count as tail. Any non-zero 16-bit sample in a block resets the silent
  // run to 0.
  if (program.playsTail && engine.position() > program.endTick) {
    // A tick after the window: silent when every sample is 0 in 16 bits.
    bool silent = true;
    for (int i = 0; i < 2 * frames && silent; ++i) silent = convertToPcm16(out[i], volume) == 0;
    tailFrames_ += frames;
    silentTailFrames_ = silent ? silentTailFrames_ + frames : 0;
  }
  return frames;
}

}  // namespace sp
