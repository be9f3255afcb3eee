/*
 * Renders a three-layer percussion voice. tick() copies row bytes into params_, and work() first
 * turns each nonzero trigger byte into a restarted layer (level, cleared times, per-frame steps),
 * then writes one mixed sample to both channels of every frame. The pitch sweeps are recomputed
 * every eighth frame from blended envelope curves, and a layer adds to the mix only while its
 * amplitude time is at most 1. The noise reader is shared with the engine: the noise layer and
 * then the mixed layer each draw once per frame while they sound.
 */
#include "machines/generators/drum_synth.h"

#include <cmath>
#include <limits>

#include "dsp/sample_rate.h"
#include "dsp/tables.h"

namespace sp {

namespace {

// Hz of one step of a frequency byte.
constexpr double FrequencyPerStep = 21.5;

// Per-frame envelope step of a time byte: 256 / byte / 44100; a byte of 0
// gives +infinity (the envelope is over after its first frame).
float envelopeStep(uint8_t timeByte) {
  if (timeByte == 0) return std::numeric_limits<float>::infinity();
  // Example: a time byte of 128 steps by 256 / 128 / 44100, about 4.535e-5 per frame, so the time
  // passes 1 after about 22050 frames.
  return float(256.0 / double(timeByte) / double(SampleRate));
}

// An envelope shape byte as envelopeBlend's blend: byte << 8.
uint32_t shape(uint8_t shapeByte) { return uint32_t(shapeByte) << 8; }

// A trigger byte of 255 gives level 1.0, and 128 gives about 0.502.
float level(uint8_t trigger) { return float(double(trigger) / 255.0); }

// Noise value 0..1 mapped to -1..1.
float bipolar(float noise) { return float((double(noise) - 0.5) * 2.0); }

// A layer's sample: level x (envelope x signal), each product rounded.
float layerSample(float level, float envelope, float signal) {
  return float(double(level) * double(float(double(envelope) * double(signal))));
}

float advance(float value, float step) { return float(double(value) + double(step)); }

float advancePhase(float phase, float frequency) {
  // The phase moves by frequency / 2 / 44100 cycles per frame, so a frequency byte of 20 (430 Hz)
  // sounds at 215 cycles per second.
  return float(double(phase) + double(frequency) * 0.5 / double(SampleRate));
}

}  // namespace

DrumSynth::DrumSynth(const MachineRecord& record, SynthContext& context)
    : tables_(context.tables), noise_(context.noise), rows_(record.rowCount, RowBytes, record.data) {}

void DrumSynth::tick() { applyRow(rows_.next(), params_); }

void DrumSynth::consumeTriggers() {
  // Setting the trigger byte back to 0 makes it fire once: a later row that keeps it with 255 does
  // not restart the layer.
  if (params_[ToneTrigger] != 0) {
    tone_.level = level(params_[ToneTrigger]);
    params_[ToneTrigger] = 0;
    tone_.phase = tone_.pitchTime = tone_.ampTime = 0.0f;
    tone_.pitchStep = envelopeStep(params_[TonePitchTime]);
    tone_.ampStep = envelopeStep(params_[ToneDecayTime]);
  }
  if (params_[MixedTrigger] != 0) {
    mixed_.level = level(params_[MixedTrigger]);
    params_[MixedTrigger] = 0;
    mixed_.phase = 0.0f;
    // The balance is latched only when the mixed layer is triggered, so a new MixedBalance byte
    // takes effect at the next trigger. 0.00390625 is 1/256: byte 128 gives 0.5.
    balance_ = float(double(params_[MixedBalance]) * 0.00390625);  // byte / 256
    mixed_.pitchTime = mixed_.ampTime = 0.0f;
    mixed_.pitchStep = envelopeStep(params_[MixedPitchTime]);
    mixed_.ampStep = envelopeStep(params_[MixedDecayTime]);
  }
  if (params_[NoiseTrigger] != 0) {
    noiseLayer_.level = level(params_[NoiseTrigger]);
    params_[NoiseTrigger] = 0;
    // The noise layer has no phase or pitch, only amplitude time.
    noiseLayer_.ampTime = 0.0f;
    noiseLayer_.ampStep = envelopeStep(params_[NoiseDecayTime]);
  }
}

bool DrumSynth::work(float* buffer, int frames) {
  consumeTriggers();

  // The tone's frequency is f1 plus the pitch curve times (f1 - f0). For example, sweep byte 40
  // and base byte 20 give f0 = 860, f1 = 430 and sweep = -430.
  const float f0 = float(double(params_[ToneSweepFrequency]) * FrequencyPerStep);
  const float f1 = float(double(params_[ToneBaseFrequency]) * FrequencyPerStep);
  const float sweep = float(double(f1) - double(f0));
  const float f6 = float(double(params_[MixedFrequency]) * FrequencyPerStep);
  const uint32_t tonePitchShape = shape(params_[TonePitchShape]);
  const uint32_t toneDecayShape = shape(params_[ToneDecayShape]);
  const uint32_t mixedPitchShape = shape(params_[MixedPitchShape]);
  const uint32_t mixedDecayShape = shape(params_[MixedDecayShape]);
  const uint32_t noiseDecayShape = shape(params_[NoiseDecayShape]);
  const double balance = double(balance_);

  // This stays false only when all three layers are past time 1 on every frame of the block.
  bool sounding = false;
  for (int k = 0; k < frames; ++k) {
    // The count restarts at 0 on each call, so a new block always refreshes on its first frame.
    // The frame fields carry the value between calls.
    if ((k & 7) == 0) {
      tone_.frequency = float(double(f1) + double(envelopeBlend(tables_, tonePitchShape, tone_.pitchTime)) * double(sweep));
      mixed_.frequency = float(double(envelopeBlend(tables_, mixedPitchShape, mixed_.pitchTime)) * double(f6));
    }

    double tone = 0.0;
    if (tone_.ampTime <= 1.0f) {
      const float w = waveLookup(tables_, tone_.phase);
      const float e = envelopeBlend(tables_, toneDecayShape, tone_.ampTime);
      tone = double(layerSample(tone_.level, e, w));
      sounding = true;
    }
    double noise = 0.0;
    if (noiseLayer_.ampTime <= 1.0f) {
      const float r = bipolar(noise_.next());
      const float e = envelopeBlend(tables_, noiseDecayShape, noiseLayer_.ampTime);
      noise = double(layerSample(noiseLayer_.level, e, r));
      sounding = true;
    }
    double mixed = 0.0;
    if (mixed_.ampTime <= 1.0f) {
      // The mixed layer draws after the noise layer, so one frame takes 0, 1 or 2 noise values,
      // depending on which layers sound.
      const float r = bipolar(noise_.next());
      const float w = waveLookup(tables_, mixed_.phase);
      const float m = float((1.0 - balance) * double(r) + balance * double(w));
      const float e = envelopeBlend(tables_, mixedDecayShape, mixed_.ampTime);
      mixed = double(layerSample(mixed_.level, e, m));
      sounding = true;
    }
    // The three layers are summed in double and rounded to float once, in the order noise, tone,
    // mixed.
    const float out = float((noise + tone) + mixed);
    buffer[2 * k] = out;
    buffer[2 * k + 1] = out;

    // Times and phases advance on every frame even for silent layers. With an infinite step, the
    // time stays infinite until the next trigger.
    tone_.pitchTime = advance(tone_.pitchTime, tone_.pitchStep);
    tone_.ampTime = advance(tone_.ampTime, tone_.ampStep);
    tone_.phase = advancePhase(tone_.phase, tone_.frequency);
    mixed_.pitchTime = advance(mixed_.pitchTime, mixed_.pitchStep);
    mixed_.ampTime = advance(mixed_.ampTime, mixed_.ampStep);
    mixed_.phase = advancePhase(mixed_.phase, mixed_.frequency);
    noiseLayer_.ampTime = advance(noiseLayer_.ampTime, noiseLayer_.ampStep);
  }
  return sounding;
}

}  // namespace sp
