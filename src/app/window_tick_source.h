#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/tick_source.h"
#include "engine/engine.h"
#include "engine/song_window.h"

namespace sp {

// After a window that plays its tails: how long its output must have been
// silent (every sample 0 in 16 bits) for it to end, and the longest tail
// played whatever it holds (an effect that rings for ever).
inline constexpr int TailSilenceFrames = SampleRate;
inline constexpr long long MaxTailFrames = 60LL * SampleRate;

// A song window ready to play: the engine, already run silently to the
// window's first tick (and into it, for a start inside a tick), and the
// image its views point into.
struct WindowProgram {
  std::shared_ptr<const std::vector<uint8_t>> image;
  std::unique_ptr<Engine> engine;
  int firstTick = 0;
  // The window ends after this tick's frames (INT_MAX: never)...
  int endTick = 0;
  // ...or, with this set, once the output after them has been silent for
  // TailSilenceFrames (at the latest after MaxTailFrames).
  bool playsTail = false;
  // A start inside a tick: the rest of the block that holds the start (2 x
  // startBlockFrames floats), rendered in preparation as the render renders
  // that tick, and the frames of the tick after it. Empty and 0 for a start
  // at a tick's start.
  std::vector<float> startBlock;
  int startBlockFrames = 0;
  int framesLeftInTick = 0;
  // The song's frame (from its start) where the program starts playing.
  long long songStartFrame = 0;
  // The caller's number for the program, handed back with its start.
  int id = 0;
  // Frames its preparation rendered silently (from the song's start or a
  // checkpoint to where it starts playing).
  long long silentFrames = 0;
};

// A program for `window` (its ticks, mutes and threads) of `song`, the
// song in `image`, on a fresh engine: at tick 0, nothing rendered;
// songStartFrame is the frame where the window's first tick starts.
std::unique_ptr<WindowProgram> newProgram(std::shared_ptr<const std::vector<uint8_t>> image, const SongLayout& song,
                                          const SongWindow& window);

// Runs `program`'s engine silently from the tick it stands at to the
// program's first tick, a tick at a time so that `cancel`, when given and
// set meanwhile (by another thread), is seen soon; adds the frames to
// silentFrames and calls `afterTick()` after each tick. False when
// cancelled.
template <typename AfterTick>
bool runToFirstTick(WindowProgram& program, const std::atomic<bool>* cancel, AfterTick&& afterTick) {
  Engine& engine = *program.engine;
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  while (engine.position() < program.firstTick) {
    if (cancel && cancel->load()) return false;
    renderTick(engine, block.data(), [](int) { return true; });
    program.silentFrames += engine.samplesPerTick();
    afterTick();
  }
  return true;
}

// Builds the engine for `window` of the song in `image` and runs it silently
// to the window's first tick, and `skipFrames` frames into it (0 up to the
// tick's length - 1; more is taken as the whole tick's length - 1), the tick
// rendered in the blocks a render uses. Runs on the calling thread and takes
// as long as that stretch takes to render; `cancel`, when given and set
// meanwhile (by another thread), ends it early with nothing returned.
std::unique_ptr<WindowProgram> prepareWindow(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                             int skipFrames = 0, const std::atomic<bool>* cancel = nullptr);

// The program that plays `window` of the song in `image` from the song's
// frame `frame` (0..; the window's first tick and skip follow from it) to
// the window's end: prepareWindow from the tick that holds the frame.
std::unique_ptr<WindowProgram> prepareFrom(std::shared_ptr<const std::vector<uint8_t>> image, const SongWindow& window,
                                           long long frame, const std::atomic<bool>* cancel = nullptr);

// Moves a program whose engine stands at a tick's start (its position the
// window's first tick, nothing rendered of it) `skipFrames` frames into that
// tick, as prepareWindow does (songStartFrame follows).
void enterTick(WindowProgram& program, int skipFrames);

// The stream thread's tick source for live playback: plays one program's
// window at a time and takes the next program from the main thread without
// stopping the stream, at the end of the window (a loop's next pass) or at
// once (a seek, a new version of the song: the stream then drops what it
// has buffered). Between programs, or when none is offered, it plays
// silence. Every block is scaled by the gain (as the render scales it).
//
// The main thread offers programs and collects the retired ones; the stream
// thread takes and retires them, by handing pointers over, without
// allocating or freeing anything. One program can wait for the window's end
// and one to start at once, and a few retired ones wait to be collected.
class WindowTickSource final : public TickSource {
 public:
  explicit WindowTickSource(double gain = 1.0) : gain_(gain) {}
  ~WindowTickSource() override;

  // When an offered program starts.
  enum class Start { AfterWindow, Now };

  // Main thread. Offers `program`, to start when the current window has ended
  // or at once. False (and `program` kept by the caller) while another offer
  // of the same kind waits.
  bool offer(std::unique_ptr<WindowProgram>& program, Start when);
  // Main thread. True while an offer (of that kind, or any) waits.
  bool offerWaiting(Start when) const { return slot(when).load() != nullptr; }
  bool offerWaiting() const { return offerWaiting(Start::AfterWindow) || offerWaiting(Start::Now); }
  // Main thread. Takes back a waiting offer, if the stream thread has not
  // taken it yet.
  std::unique_ptr<WindowProgram> withdraw(Start when);
  // Main thread. Deletes a program the stream thread no longer plays.
  void collectRetired();

  // A program's start on the stream: its id and the stream frame of its
  // first frame.
  struct ProgramStart {
    int id = 0;
    long long streamFrame = 0;
  };
  // Main thread. How many programs have started; start number n (counted
  // from 0) as long as it is one of the latest StartsKept.
  int programsStarted() const { return started_.load(std::memory_order_acquire); }
  ProgramStart programStart(int n) const;
  static constexpr int StartsKept = 16;

  // True when the current program's window has ended (or none ever started)
  // and nothing waits: silence is playing, from stream frame endedAt() on.
  bool silent() const { return silent_.load(); }
  long long endedAt() const { return endedAt_.load(); }
  // Silent blocks played so far between programs (a program started before
  // and none was there when its window ended).
  int silentBlocks() const { return silentBlocks_.load(); }

  // Stream thread: the TickSource operations.
  int renderNextBlock(float* out, long long streamFrame, int& volume) override;
  bool startsProgramNow() override;

  // The length of a silent block, in frames.
  static constexpr int SilentTickFrames = 4410;

 private:
  std::atomic<WindowProgram*>& slot(Start when) { return when == Start::Now ? pendingNow_ : pendingNext_; }
  const std::atomic<WindowProgram*>& slot(Start when) const { return when == Start::Now ? pendingNow_ : pendingNext_; }
  // Stream thread: makes the program waiting in `from` the current one when
  // a retired slot is free; false (and nothing changed) otherwise.
  bool switchTo(std::atomic<WindowProgram*>& from);
  // Stream thread: whether the current program's window is over at a tick
  // boundary.
  bool windowOver() const;

  double gain_;
  std::atomic<WindowProgram*> pendingNext_{nullptr};
  std::atomic<WindowProgram*> pendingNow_{nullptr};
  // Retired programs waiting to be collected (the main thread collects
  // every few milliseconds: more than one switch in that time is rare).
  static constexpr int RetiredSlots = 4;
  std::array<std::atomic<WindowProgram*>, RetiredSlots> retired_{};
  std::array<std::atomic<int>, StartsKept> startIds_{};
  std::array<std::atomic<long long>, StartsKept> startFrames_{};
  std::atomic<int> started_{0};
  std::atomic<bool> silent_{true};
  std::atomic<long long> endedAt_{0};
  std::atomic<int> silentBlocks_{0};
  // Stream thread only: the program playing and where it stands.
  std::unique_ptr<WindowProgram> current_;
  bool startPending_ = false;  // its start not yet recorded
  int framesLeftInTick_ = 0;
  bool startBlockPlayed_ = true;    // (no program: nothing to play)
  long long tailFrames_ = 0;        // frames after the window's end
  long long silentTailFrames_ = 0;  // of them, the latest silent ones in a row
  bool over_ = true;                // the window has ended
};

}  // namespace sp
