#include "app/wav_render.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/output_file.h"
#include "engine/song_info.h"

namespace sp {

namespace {

// The data size of the header written first; rewritten once all frames are written.
constexpr uint32_t ProvisionalDataBytes = 1344000;
// Progress bar: stars across the song.
constexpr int ProgressStars = 60;

}  // namespace

bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error) {
  auto fail = [&](int err) {
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
  };
  const int totalTicks = engine.totalTicks();
  const long long frames = songFrames(engine.song());
  if (frames * WavFrameBytes > WavMaxDataBytes) {
    error = "cannot write " + path + ": the song is too long for a WAV file";
    return false;
  }

  std::fprintf(console, " Output file is to \"%s\"\n\n", path.c_str());
  std::fflush(console);
  TempFile file(path);
  if (!file.ok()) return fail(errno);

  std::fputs(" Rendering WAV [", console);
  for (int i = 0; i < ProgressStars; ++i) std::fputs(".", console);
  std::fputs("]\r", console);
  std::fputs(" Rendering WAV [", console);
  std::fflush(console);

  // Provisional sizes; rewritten once all frames are written.
  const auto provisional = wavHeader(ProvisionalDataBytes);
  if (!file.write(provisional.data(), provisional.size())) return fail(errno);

  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  std::vector<uint8_t> bytes(size_t(Engine::MaxBlockFrames) * WavFrameBytes);
  long long totalFrames = 0;
  int starsShown = 0;
  for (int i = 0; i < totalTicks; ++i) {
    const bool written = renderTick(engine, block.data(), [&](int n) {
      pcm16WavBytes(block.data(), size_t(n), engine.masterVolume(), bytes.data());
      totalFrames += n;
      return file.write(bytes.data(), size_t(n) * WavFrameBytes);
    });
    if (!written) return fail(errno);
    const int q = int((long long)i * ProgressStars / totalTicks);
    if (starsShown < q) {
      std::fputs("*", console);
      std::fflush(console);
      starsShown = q;
    }
  }

  const auto header = wavHeader(uint32_t(totalFrames * WavFrameBytes));
  if (!file.writeAt(0, header.data(), header.size())) return fail(errno);
  if (!file.commit()) return fail(errno);
  std::fputs("*\n\n", console);
  std::fflush(console);
  return true;
}

}  // namespace sp
