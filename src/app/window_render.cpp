/*
 * Measures a song window without writing it: enterWindow places the engine, then each tick's
 * blocks are added to the summary until the engine reaches the window's end tick.
 */
#include "app/window_render.h"

#include <vector>

#include "app/stop_signals.h"

namespace sp {

bool renderWindow(Engine& engine, const SongWindow& window, RenderSummary& summary, std::string& error) {
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  auto stopped = [&] {
    const int signal = StopSignals::pending();
    if (signal != 0) error = "stopped by " + signalName(signal);
    return signal != 0;
  };
  enterWindow(engine, window, block.data());
  while (engine.position() < window.endTick) {
    const bool rendered = renderTick(engine, block.data(), [&](int frames) {
      if (stopped()) return false;
      summary.add(block.data(), frames, engine.masterVolume());
      return true;
    });
    if (!rendered) return false;
  }
  // A signal that arrives after the last block still turns a finished render into a failure.
  return !stopped();
}

}  // namespace sp
