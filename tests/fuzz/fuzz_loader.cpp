// libFuzzer target: any bytes as a song image must either be rejected with a
// SongImageError or load and render a few ticks without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const sp::SongLayout song = sp::parseSongImage(std::span<const uint8_t>(data, size));
    sp::Engine engine(song);
    const int frames = std::min(64, engine.blockFrames());
    std::vector<float> out(2 * size_t(frames));
    for (int i = 0; i < 4; ++i) {
      engine.advanceTick();
      engine.renderBlock(out.data(), frames);
    }
  } catch (const sp::SongImageError&) {
  }
  return 0;
}
