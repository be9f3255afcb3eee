/*
 * Renders a stretch of the song into one or more audio writers while drawing a progress bar.
 * renderSong wraps renderOutputs, which checks each output's rate and length, opens every writer,
 * runs the engine silently to the start tick, then renders tick by tick, passing each block's
 * in-range frames through gain, the optional meter and every writer before committing them all.
 * ProgressBar gets the tick and the written-frame fraction after each tick, and stoppedOrFailed
 * ends the bar's line and turns a pending stop signal or a failure into the error text.
 */
#include "app/song_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "app/audio_writer.h"
#include "app/memory_check.h"
#include "app/sample_scale.h"
#include "app/stop_signals.h"
#include "format/song_info.h"

namespace sp {

namespace {

constexpr int ProgressStars = 60;
// Terminal progress is redrawn at most this often, in stars' worth of song.
constexpr int TerminalRedrawsPerStar = 4;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// " Rendering WAV [": the bar's start, with the format's label.
std::string barStart(const char* label) { return std::string(" Rendering ") + label + " ["; }

// The bar on a console: the 60 stars of the WAV render, byte for byte, or on
// a terminal the same bar redrawn with percent and time left.
class ProgressBar {
 public:
  ProgressBar(ProgressStyle style, std::FILE* console, const char* label)
      : style_(style), console_(console), label_(label) {}

  void begin() {
    if (style_ == ProgressStyle::Stars) {
      const std::string start = barStart(label_);
      std::fputs(start.c_str(), console_);
      for (int i = 0; i < ProgressStars; ++i) std::fputs(".", console_);
      // The carriage return and the reprinted start put the cursor back on the first dot, so each
      // star printed later overwrites a dot in place.
      std::fputs("]\r", console_);
      std::fputs(start.c_str(), console_);
      std::fflush(console_);
    } else if (style_ == ProgressStyle::Terminal) {
      // An empty bar with the percent only: a negative time left prints no estimate.
      redraw(0, 0.0, -1);
    }
    start_ = Clock::now();
  }

  // After tick `tick` of `ticks` (the stars) and `fraction` of the frames.
  void update(long long tick, long long ticks, double fraction) {
    if (style_ == ProgressStyle::None || ticks <= 0) return;
    // Maps the tick onto 0..60 stars: tick 30 of 120 gives 30 x 60 / 120 = 15.
    const int q = int(tick * ProgressStars / ticks);
    if (style_ == ProgressStyle::Stars) {
      if (stars_ < q) {
        std::fputs("*", console_);
        std::fflush(console_);
        stars_ = q;
      }
      return;
    }
    // Terminal redraws happen only when the frame fraction crosses one of 240 steps (60 stars x
    // 4), so a long render does not flood the terminal.
    const int step = int(fraction * ProgressStars * TerminalRedrawsPerStar);
    if (step == lastStep_) return;
    lastStep_ = step;
    // stars_ never goes down, so the bar does not shrink when the tick count and the frame
    // fraction disagree.
    stars_ = std::max(stars_, q);
    const double elapsed = secondsSince(start_);
    // Time left extrapolates the rate so far: 20 s elapsed at fraction 0.25 gives 20 x 0.75 / 0.25
    // = 60 s; with no frames written yet it is -1.
    redraw(stars_, fraction, fraction > 0 ? elapsed * (1 - fraction) / fraction : -1);
  }

  // complete is false on a stop or a failure, so only the line is ended; true draws the full bar
  // and a blank line.
  void end(bool complete) {
    if (style_ == ProgressStyle::None) return;
    if (!complete) {
      std::fputs("\n", console_);  // ends the bar's line
    } else if (style_ == ProgressStyle::Stars) {
      std::fputs("*\n\n", console_);
    } else {
      std::fprintf(console_, "\r%s\n\n", terminalProgressLine(label_, ProgressStars, 1.0, 0).c_str());
    }
    std::fflush(console_);
  }

 private:
  void redraw(int stars, double fraction, double secondsLeft) {
    std::fprintf(console_, "\r%s", terminalProgressLine(label_, stars, fraction, secondsLeft).c_str());
    std::fflush(console_);
  }

  ProgressStyle style_;
  std::FILE* console_;
  const char* label_;
  int stars_ = 0;
  // Starts at -1 so that the first terminal update always redraws.
  int lastStep_ = -1;
  Clock::time_point start_;
};

}  // namespace

std::string terminalProgressLine(const char* label, int stars, double fraction, double secondsLeft) {
  stars = std::clamp(stars, 0, ProgressStars);
  std::string line =
      barStart(label) + std::string(size_t(stars), '*') + std::string(size_t(ProgressStars - stars), '.') + "]";
  char tail[48];
  // Percent is floored, so 99.9% shows 99 until the final line's 100.
  const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
  if (secondsLeft < 0) {
    std::snprintf(tail, sizeof tail, " %3d%%", percent);
  } else {
    const long long s = std::llround(secondsLeft);
    // Example: 425.4 s left rounds to 425 and prints as 7:05.
    std::snprintf(tail, sizeof tail, " %3d%% %3lld:%02lld left", percent, s / 60, s % 60);
  }
  return line + tail;
}

std::unique_ptr<Engine> makeRenderEngine(const SongLayout& song, int threads, const std::string& songName,
                                         std::string& error) {
  std::unique_ptr<Engine> engine;
  // The two stages catch bad_alloc separately, so the message names the one that ran short; a
  // failing setThreads suggests fewer threads.
  try {
    engine = std::make_unique<Engine>(song);
  } catch (const std::bad_alloc&) {
    error = songName + ": " + NotEnoughMemory + " to build the song's machines";
    return nullptr;
  }
  try {
    engine->setThreads(threads);
  } catch (const std::bad_alloc&) {
    error = songName + ": " + NotEnoughMemory + " to render with " + std::to_string(threads) +
            " threads (--threads 1 takes the least)";
    return nullptr;
  }
  return engine;
}

namespace {

bool renderOutputs(Engine& engine, const RenderRequest& request, RenderMeter* measure, RenderResult& result,
                   std::string& error) {
  const auto started = Clock::now();
  // Both ends are clamped so frames is never negative: a start below 0 becomes 0 and an end before
  // the start gives an empty stretch.
  const long long startFrame = std::max(request.startFrame, 0LL);
  const long long endFrame = std::max(request.endFrame, startFrame);
  const long long frames = endFrame - startFrame;
  std::FILE* console = request.console;

  std::vector<std::unique_ptr<AudioWriter>> writers;
  // The file a failure that belongs to no one file is reported for.
  const std::string firstPath = request.outputs.empty() ? "the render" : request.outputs.front().path;
  auto fail = [&](const std::string& path, const std::string& reason) {
    // A memory shortage is reported as such rather than as a write error; the path "-" stands for
    // standard output.
    if (reason == NotEnoughMemory)
      error = std::string(NotEnoughMemory) + " to render" + (path.empty() ? "" : " into " + path);
    else error = path == "-" ? "write error on standard output: " + reason : "cannot write " + path + ": " + reason;
    return false;
  };
  // The bar's line ends before any message.
  ProgressBar bar(request.progress, console,
                  formatInfo(request.outputs.empty() ? AudioFormat::Wav16 : request.outputs.front().format).label);
  bool barShown = false;
  // For failures once writers may be open: a pending stop signal takes precedence over the reason,
  // and the message says whether any writer writes through, so the file already holds part of the
  // song.
  auto stoppedOrFailed = [&](const std::string& path, const std::string& reason) {
    if (barShown) bar.end(false);
    const int signal = StopSignals::pending();
    if (signal == 0) return fail(path, reason);
    bool through = false;
    for (const auto& w : writers) through = through || (w && w->writesThrough());
    error = "stopped by " + signalName(signal) +
            (through ? ": " + path + " got only part of the song" : ": " + path + " is left as it was");
    return false;
  };

  std::vector<int> rates;  // each file's
  // Every output's rate and length are checked before any writer is opened, so a bad output fails
  // with no file created.
  for (const RenderOutput& o : request.outputs) {
    std::string reason;
    const std::optional<int> rate = outputRateFor(o.format, o.rate, reason);
    if (!rate || !fitsFormat(o.format, frames, *rate, reason)) return fail(o.path, reason);
    rates.push_back(*rate);
  }
  if (!request.announce.empty()) {
    std::fputs(request.announce.c_str(), console);
    std::fflush(console);
  }
  bool needStems = false;
  for (size_t i = 0; i < request.outputs.size(); ++i) {
    const RenderOutput& o = request.outputs[i];
    std::string reason;
    auto w = openAudioWriter({o.path, o.format, frames, request.title, rates[i]}, reason);
    if (!w) return stoppedOrFailed(o.path, reason);
    writers.push_back(std::move(w));
    needStems = needStems || o.machine != 0;
  }

  // Machine 0 (the master) is never muted, and flags past the song's machine count are ignored.
  for (size_t m = 1; m < request.muted.size() && m < size_t(engine.song().machineCount()); ++m)
    engine.setMuted(int(m), request.muted[m]);
  const size_t blockFloats = size_t(engine.blockFrames()) * 2;
  std::vector<float> block(blockFloats);
  const long long totalTicks = engine.totalTicks();

  std::vector<float> stems;
  // One stereo block per machine, indexed by machine number, allocated only when some output asks
  // for a stem.
  if (needStems) stems.assign(size_t(engine.song().machineCount()) * blockFloats, 0.0f);

  // Everything is set up: the coders are to find room for what they take as they go.
  if (!memoryAvailable(RenderHeadroomBytes)) return fail(firstPath, NotEnoughMemory);
  bar.begin();
  barShown = true;
  // The silent run to the tick that holds the start: its ticks rendered and
  // dropped (no conversion, no measurement, no machine outputs captured), a
  // stop signal looked at after each.
  const int startTick = tickAfterFrames(engine.song(), 0, startFrame);
  while (engine.position() < startTick) {
    if (StopSignals::pending() != 0) return stoppedOrFailed(firstPath, "stopped by a signal");
    renderTick(engine, block.data(), [](int) { return true; });
    bar.update(engine.position() - 1, totalTicks, 0.0);
  }
  long long position = framesOfTicks(engine.song(), 0, engine.position());  // song frames rendered so far
  // Capture starts only after the silent run, so the stems hold blocks of the rendered stretch.
  if (needStems) engine.captureMachineOutputs(stems.data());
  long long written = 0;
  std::string reason, reasonPath;
  while (position < endFrame && engine.position() < totalTicks) {
    const bool ok = renderTick(engine, block.data(), [&](int n) {
      if (StopSignals::pending() != 0) {
        reason = "stopped by a signal";
        reasonPath = firstPath;
        return false;
      }
      // Each block covers song frames [position, position + n); only its overlap with [startFrame,
      // endFrame) is written. Example: position 1000, n 512, start 1200 gives skip 200 and count
      // 312.
      const long long from = std::max(position, startFrame), to = std::min(position + n, endFrame);
      if (to > from) {
        const int skip = int(from - position), count = int(to - from);
        float* mix = block.data() + 2 * skip;
        // The gain scales the mix in place before the meter sees it, so the meter and the writers
        // get the same samples; stems are passed unscaled.
        applyGain(mix, 2 * count, request.gain);
        const int volume = engine.masterVolume();
        if (measure) measure->add(mix, count, volume);
        for (size_t i = 0; i < writers.size(); ++i) {
          const int m = request.outputs[i].machine;
          // A stem's frames sit at the same skip inside that machine's slice of stems.
          const float* source = m == 0 ? mix : stems.data() + size_t(m) * blockFloats + 2 * size_t(skip);
          if (!writers[i]->write(source, count, volume, reason)) {
            reasonPath = request.outputs[i].path;
            return false;
          }
        }
        written += count;
      }
      // position advances by the whole block, including frames outside the stretch.
      position += n;
      return true;
    });
    if (!ok) {
      // Capture is switched off on every exit after it was switched on, as stems is a buffer local
      // to this call.
      engine.captureMachineOutputs(nullptr);
      return stoppedOrFailed(reasonPath, reason);
    }
    bar.update(engine.position() - 1, totalTicks, frames > 0 ? double(written) / double(frames) : 1.0);
  }
  engine.captureMachineOutputs(nullptr);
  // A song whose ticks run out before endFrame leaves written short, which fails instead of
  // committing a short file.
  if (written != frames)
    return stoppedOrFailed(firstPath,
                           "the song rendered " + std::to_string(written) + " frames, not " + std::to_string(frames));
  // A signal that came during the last block is still honoured before anything is committed.
  if (StopSignals::pending() != 0) return stoppedOrFailed(firstPath, "stopped by a signal");
  for (size_t i = 0; i < writers.size(); ++i)
    if (!writers[i]->commit(reason)) return stoppedOrFailed(request.outputs[i].path, reason);
  bar.end(true);
  result.frames = written;
  result.seconds = secondsSince(started);
  return true;
}

}  // namespace

bool renderSong(Engine& engine, const RenderRequest& request, RenderMeter* measure, RenderResult& result,
                std::string& error) {
  // An allocation that fails (a coder's buffers, the stems') ends the render
  // as any failure does: the files written so far are dropped.
  try {
    return renderOutputs(engine, request, measure, result, error);
  } catch (const std::bad_alloc&) {
    // Capture is switched off here too, since the exception unwinds renderOutputs and frees its
    // stems buffer.
    engine.captureMachineOutputs(nullptr);
    error = std::string(NotEnoughMemory) + " to render";
    return false;
  }
}

}  // namespace sp
