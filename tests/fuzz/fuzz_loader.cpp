// libFuzzer target: any bytes as a song image must either be rejected with a
// SongImageError or load and render a few ticks without fault; as a song
// file (image, chunks, stored length), its parts and machine names must be
// refused with a SongImageError or read without fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "format/song_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    const sp::SongLayout song = sp::parseSongImage(sp::splitSongFile(bytes).image);
    (void)sp::songFileMachineNames(bytes, song);
  } catch (const sp::SongImageError&) {
  }
  try {
    const sp::SongLayout song = sp::parseSongImage(bytes);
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
