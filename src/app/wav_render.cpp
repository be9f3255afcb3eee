#include "app/wav_render.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/output_file.h"
#include "dsp/pcm16.h"
#include "engine/byte_order.h"
#include "engine/song_info.h"

namespace sp {

namespace {

// The RIFF size counts the file after its first 8 bytes: the rest of the
// header and the data.
constexpr uint32_t RiffBytesBeyondData = WavHeaderBytes - 8;
constexpr uint32_t FormatChunkBytes = 16;
constexpr uint8_t PcmFormatTag = 1;
// The data size of the header written first; rewritten once all frames are written.
constexpr uint32_t ProvisionalDataBytes = 1344000;
// Progress bar: stars across the song.
constexpr int ProgressStars = 60;

}  // namespace

std::array<uint8_t, WavHeaderBytes> wavHeader(uint32_t dataBytes) {
  std::array<uint8_t, WavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  writeLe32(&h[4], dataBytes + RiffBytesBeyondData);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  writeLe32(&h[16], FormatChunkBytes);
  h[20] = PcmFormatTag;
  h[22] = WavChannels;
  writeLe32(&h[24], SampleRate);
  writeLe32(&h[28], WavBytesPerSecond);
  h[32] = WavFrameBytes;  // block align
  h[34] = WavBitsPerSample;
  std::memcpy(&h[36], "data", 4);
  writeLe32(&h[40], dataBytes);
  return h;
}

bool renderWav(Engine& engine, const std::string& path, std::FILE* console, std::string& error) {
  auto fail = [&](int err) {
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
  };
  const int totalTicks = engine.totalTicks();
  const long long frames = songFrames(engine.song());
  if (frames * WavFrameBytes > 0xFFFFFFFFLL - RiffBytesBeyondData) {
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
      const int volume = engine.masterVolume();
      for (size_t k = 0; k < size_t(n) * 2; ++k) {
        const uint16_t s = uint16_t(convertToPcm16(block[k], volume));
        bytes[2 * k] = uint8_t(s);
        bytes[2 * k + 1] = uint8_t(s >> 8);
      }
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
