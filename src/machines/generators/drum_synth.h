#pragma once
#include <array>
#include <cstdint>

#include "machines/machine.h"
#include "machines/param_rows.h"

namespace sp {

// Percussion generator (type 1), mono on both channels, from three layers
// that a row restarts with its trigger bytes: a tone (sine with a pitch sweep),
// noise, and a mixed layer (sine with its own sweep blended with noise). Each
// layer has a falling amplitude envelope; envelopes come from the blended
// envelope curves, sines from the sine table, noise from the engine's shared
// noise reader.
//
// Row bytes (17), as Param names them: frequencies in steps of 21.5 (the
// sine sounds at half of it), envelope times (a step of 256 / byte / 44100
// per frame) and shapes (byte << 8 blends the cubic into the root curve), the
// mixed layer's balance (byte / 256 of sine), and the three triggers (level
// 1..254, 0 none), which work() consumes.
class DrumSynth final : public Machine {
 public:
  enum Param {
    ToneSweepFrequency,
    ToneBaseFrequency,
    TonePitchTime,
    TonePitchShape,
    ToneDecayTime,
    ToneDecayShape,
    MixedFrequency,
    MixedBalance,
    MixedPitchTime,
    MixedPitchShape,
    MixedDecayTime,
    MixedDecayShape,
    NoiseDecayTime,
    NoiseDecayShape,
    ToneTrigger,
    MixedTrigger,
    NoiseTrigger,  // the track part
    ParamCount
  };
  static constexpr int RowBytes = ParamCount;

  DrumSynth(const MachineRecord& record, SynthContext& context);

  // Takes the next row: every byte other than 255 replaces the current one.
  void tick() override;

  // Consumes pending triggers, then overwrites `frames` stereo frames of
  // `buffer` with the mix. Returns true when any layer sounded (a layer never
  // triggered counts as sounding, at level 0).
  bool work(float* buffer, int frames) override;
  bool readsNoise() const override { return true; }
  bool overwritesBuffer() const override { return true; }
  void exchangeState(StateArchive& archive) override {
    archive.fields(rows_, params_, tone_, mixed_, noiseLayer_, balance_);
  }

 private:
  struct Layer {
    float level = 0.0f;
    float phase = 0.0f;  // cycles; tone and mixed layers
    float pitchTime = 0.0f;
    float pitchStep = 0.0f;
    float ampTime = 0.0f;  // the layer sounds while this is at most 1
    float ampStep = 0.0f;
    float frequency = 0.0f;  // swept frequency value, updated every 8 frames

    void exchangeState(StateArchive& archive) {
      archive.fields(level, phase, pitchTime, pitchStep, ampTime, ampStep, frequency);
    }
  };

  void consumeTriggers();

  const Tables& tables_;
  NoiseReader& noise_;
  ParamRows rows_;
  std::array<uint8_t, RowBytes> params_{};
  Layer tone_;
  Layer mixed_;
  Layer noiseLayer_;
  float balance_ = 0.0f;  // weight of the mixed layer's sine; noise gets 1 - balance
};

}  // namespace sp
