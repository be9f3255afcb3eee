#include "app/wav_render.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/output_file.h"
#include "app/stop_signals.h"
#include "format/song_info.h"

namespace sp {

namespace {

// Progress bar: stars across the song.
constexpr int ProgressStars = 60;

}  // namespace

bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error) {
  auto fail = [&](const std::string& reason) {
    error = "cannot write " + path + ": " + reason;
    return false;
  };
  const int totalTicks = engine.totalTicks();
  const long long frames = songFrames(engine.song());
  if (frames * WavFrameBytes > WavMaxDataBytes) return fail("the song is too long for a WAV file");

  std::fprintf(console, " Output file is to \"%s\"\n\n", path.c_str());
  std::fflush(console);
  OutputFile file;
  std::string reason;
  bool opened = false;
  auto stopped = [&] {
    const int signal = StopSignals::pending();
    if (signal == 0) return false;
    error =
        "stopped by " + signalName(signal) +
        (opened && file.writesThrough() ? ": " + path + " got only part of the song" : ": " + path + " is left as it was");
    return true;
  };
  // A pipe waits for its reader until a stop signal comes.
  if (!file.open(path, reason)) return stopped() ? false : fail(reason);
  opened = true;
  // A failed write: the stop signal that caused it, or the system's reason.
  auto failWrite = [&] {
    if (!stopped()) fail(reason);
    std::fputs("\n", console);  // ends the progress bar's line
    std::fflush(console);
    return false;
  };

  std::fputs(" Rendering WAV [", console);
  for (int i = 0; i < ProgressStars; ++i) std::fputs(".", console);
  std::fputs("]\r", console);
  std::fputs(" Rendering WAV [", console);
  std::fflush(console);

  // The song's length is known: the header has its final sizes from the
  // start, and the file is written in order (a pipe or a device takes it too).
  const auto header = wavHeader(uint32_t(frames * WavFrameBytes));
  if (!file.write(header.data(), header.size(), reason)) return failWrite();

  const size_t blockFrames = size_t(engine.blockFrames());
  std::vector<float> block(blockFrames * 2);
  std::vector<uint8_t> bytes(blockFrames * WavFrameBytes);
  long long totalFrames = 0;
  int starsShown = 0;
  for (int i = 0; i < totalTicks; ++i) {
    const bool written = renderTick(engine, block.data(), [&](int n) {
      if (StopSignals::pending() != 0) return false;
      pcm16WavBytes(block.data(), size_t(n), engine.masterVolume(), bytes.data());
      totalFrames += n;
      return file.write(bytes.data(), size_t(n) * WavFrameBytes, reason);
    });
    if (!written) return failWrite();
    const int q = int((long long)i * ProgressStars / totalTicks);
    if (starsShown < q) {
      std::fputs("*", console);
      std::fflush(console);
      starsShown = q;
    }
  }
  if (totalFrames != frames) {
    reason = "the song rendered " + std::to_string(totalFrames) + " frames, not " + std::to_string(frames);
    return failWrite();
  }
  if (StopSignals::pending() != 0) return failWrite();
  if (!file.commit(reason)) return failWrite();
  std::fputs("*\n\n", console);
  std::fflush(console);
  return true;
}

}  // namespace sp
