#pragma once
// Stand-ins for the stream tests: a looping buffer whose play cursor the test
// sets, a source that renders a known pattern, and a counter the test sets.
#include <cstdint>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/stream_ring.h"
#include "audio/tick_source.h"
#include "dsp/pcm16.h"

namespace sp::test {

// The looping buffer in memory; the play cursor moves only when the test says so.
class FakeSoundBuffer final : public SoundBuffer {
 public:
  uint32_t playCursorBytes() const override { return ring.playCursorBytes(); }
  bool lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) override {
    ++locks;
    if (refuseLock) return false;
    return ring.lock(offset, bytes, regions);
  }
  void unlock(const LockedRegions&) override { ring.unlock(); }
  bool play() override {
    playing = playAllowed;
    return playAllowed;
  }
  void stop() override { playing = false; }

  void setPlayFrame(uint32_t frame) { ring.setPlayCursorBytes(frame * BytesPerFrame); }
  int16_t left(int frame) const { return ring.samples()[2 * frame]; }
  int16_t right(int frame) const { return ring.samples()[2 * frame + 1]; }

  StreamRing ring;
  bool playAllowed = true;
  bool refuseLock = false;
  bool playing = false;
  int locks = 0;
};

// Song frame n: left ((n mod 16000) + 1) / 32768, right -(((n / 16000) mod 1000) + 1) / 2048,
// so that every frame of the first 16 million is different and none is silent.
// One block per tick of samplesPerTick frames.
class PatternSource final : public TickSource {
 public:
  explicit PatternSource(int samplesPerTick, int volume = 254) : samplesPerTick_(samplesPerTick), volume_(volume) {}

  static float leftValue(long long n) { return float(double(n % 16000 + 1) / 32768.0); }
  static float rightValue(long long n) { return float(-double((n / 16000) % 1000 + 1) / 2048.0); }
  int16_t expectedLeft(long long n) const { return convertToPcm16(leftValue(n), volume_); }
  int16_t expectedRight(long long n) const { return convertToPcm16(rightValue(n), volume_); }

  int renderNextBlock(float* out, long long streamFrame, int& volume) override {
    ++ticks;
    blockStreamFrames.push_back(streamFrame);
    for (int i = 0; i < samplesPerTick_; ++i) {
      out[2 * i] = leftValue(rendered + i);
      out[2 * i + 1] = rightValue(rendered + i);
    }
    rendered += samplesPerTick_;
    volume = volume_;
    return samplesPerTick_;
  }
  // A switch to a program heard at once, when the test asks for one.
  bool startsProgramNow() override {
    const bool now = switchNow;
    switchNow = false;
    return now;
  }

  int ticks = 0;
  long long rendered = 0;
  std::vector<long long> blockStreamFrames;  // each block's first frame on the stream
  bool switchNow = false;

 private:
  int samplesPerTick_;
  int volume_;
};

}  // namespace sp::test
