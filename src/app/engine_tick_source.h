#pragma once
#include "app/sample_scale.h"
#include "audio/tick_source.h"
#include "engine/engine.h"

namespace sp {

// The engine as the stream thread's tick source: the song from the engine's
// position on, block by block as the file render splits its ticks, scaled
// by `gain` (an amplitude factor, as the render's; 1 changes nothing).
class EngineTickSource final : public TickSource {
 public:
  explicit EngineTickSource(Engine& engine, double gain = 1.0) : engine_(engine), gain_(gain) {}
  int renderNextBlock(float* out, long long, int& volume) override {
    const int frames = renderTickBlock(engine_, out, framesLeftInTick_);
    applyGain(out, 2 * frames, gain_);
    volume = engine_.masterVolume();
    return frames;
  }

 private:
  Engine& engine_;
  double gain_;
  int framesLeftInTick_ = 0;
};

}  // namespace sp
