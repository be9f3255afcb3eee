#pragma once
#include "audio/tick_source.h"
#include "engine/engine.h"

namespace sp {

// The engine as the stream thread's tick source.
class EngineTickSource final : public TickSource {
 public:
  explicit EngineTickSource(Engine& engine) : engine_(engine) {}
  void advanceTick() override { engine_.advanceTick(); }
  void renderBlock(float* out, int frames) override { engine_.renderBlock(out, frames); }
  int samplesPerTick() const override { return engine_.samplesPerTick(); }
  int masterVolume() const override { return engine_.masterVolume(); }

 private:
  Engine& engine_;
};

}  // namespace sp
