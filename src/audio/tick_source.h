#pragma once

namespace sp {

// What the stream thread drives: the engine, or a stand-in in tests.
class TickSource {
 public:
  virtual ~TickSource() = default;
  // Starts the next tick.
  virtual void advanceTick() = 0;
  // Renders the next `frames` frames (1..44100) as 2 x frames interleaved floats.
  virtual void renderBlock(float* out, int frames) = 0;
  // Length of the current tick in frames (at least 1 once a tick has begun).
  virtual int samplesPerTick() const = 0;
  // Master volume byte 0..254 for the 16-bit conversion.
  virtual int masterVolume() const = 0;
};

}  // namespace sp
