#include "app/window_render.h"

#include <vector>

#include "app/stop_signals.h"
#include "app/wav_format.h"
#include "engine/song_info.h"

namespace sp {

bool renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, OutputFile* wav, std::string& error) {
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  std::vector<uint8_t> bytes(size_t(Engine::MaxBlockFrames) * WavFrameBytes);
  auto stopped = [&] {
    const int signal = StopSignals::pending();
    if (signal != 0) error = "stopped by " + signalName(signal);
    return signal != 0;
  };
  if (wav) {
    const long long frames = framesOfTicks(engine.song(), window.firstTick, window.endTick);
    const auto header = wavHeader(uint32_t(frames * WavFrameBytes));
    if (!wav->write(header.data(), header.size(), error)) {
      stopped();  // a stop interrupts the write: say so
      return false;
    }
  }
  enterWindow(engine, window, block.data());
  while (engine.position() < window.endTick) {
    const bool rendered = renderTick(engine, block.data(), [&](int frames) {
      if (stopped()) return false;
      const int volume = engine.masterVolume();
      summary.add(block.data(), frames, volume);
      if (!wav) return true;
      pcm16WavBytes(block.data(), size_t(frames), volume, bytes.data());
      return wav->write(bytes.data(), size_t(frames) * WavFrameBytes, error);
    });
    if (!rendered) {
      stopped();
      return false;
    }
  }
  return !stopped();
}

}  // namespace sp
