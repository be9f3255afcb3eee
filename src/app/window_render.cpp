#include "app/window_render.h"

#include "app/wav_render.h"
#include "dsp/pcm16.h"

namespace sp {

void renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, std::vector<uint8_t>* wav) {
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  enterWindow(engine, window, block.data());
  const size_t start = wav ? wav->size() : 0;
  if (wav) wav->resize(start + WavHeaderBytes);
  while (engine.position() < window.endTick)
    renderTick(engine, block.data(), [&](int frames) {
      const int volume = engine.masterVolume();
      summary.add(block.data(), frames, volume);
      if (wav)
        for (size_t k = 0; k < size_t(frames) * WavChannels; ++k) {
          const uint16_t s = uint16_t(convertToPcm16(block[k], volume));
          wav->push_back(uint8_t(s));
          wav->push_back(uint8_t(s >> 8));
        }
      return true;
    });
  if (wav) {
    const auto header = wavHeader(uint32_t(wav->size() - start - WavHeaderBytes));
    std::copy(header.begin(), header.end(), wav->begin() + long(start));
  }
}

}  // namespace sp
