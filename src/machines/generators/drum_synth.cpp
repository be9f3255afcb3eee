#include "machines/generators/drum_synth.h"

#include <cmath>
#include <limits>

#include "dsp/tables.h"

namespace sp {

namespace {

// Per-frame envelope step of a time byte: 256 / byte / 44100; a byte of 0
// gives +infinity (the envelope is over after its first frame).
float envelopeStep(uint8_t timeByte) {
  if (timeByte == 0) return std::numeric_limits<float>::infinity();
  return float(256.0 / double(timeByte) / 44100.0);
}

float level(uint8_t trigger) { return float(double(trigger) / 255.0); }

// Noise value 0..1 mapped to -1..1.
float bipolar(float noise) { return float((double(noise) - 0.5) * 2.0); }

// A layer's sample: level x (envelope x signal), each product rounded.
float layerSample(float level, float envelope, float signal) {
  return float(double(level) * double(float(double(envelope) * double(signal))));
}

float advance(float value, float step) { return float(double(value) + double(step)); }

float advancePhase(float phase, float frequency) {
  return float(double(phase) + double(frequency) * 0.5 / 44100.0);
}

}  // namespace

DrumSynth::DrumSynth(const MachineRecord& record, SynthContext& context)
    : tables_(context.tables), noise_(context.noise), rows_(record.rowCount, RowBytes, record.data) {}

void DrumSynth::tick() {
  applyRow(rows_.next(), params_);
}

void DrumSynth::consumeTriggers() {
  if (params_[14] != 0) {
    tone_.level = level(params_[14]);
    params_[14] = 0;
    tone_.phase = tone_.pitchTime = tone_.ampTime = 0.0f;
    tone_.pitchStep = envelopeStep(params_[2]);
    tone_.ampStep = envelopeStep(params_[4]);
  }
  if (params_[15] != 0) {
    mixed_.level = level(params_[15]);
    params_[15] = 0;
    mixed_.phase = 0.0f;
    balance_ = float(double(params_[7]) * 0.00390625);
    mixed_.pitchTime = mixed_.ampTime = 0.0f;
    mixed_.pitchStep = envelopeStep(params_[8]);
    mixed_.ampStep = envelopeStep(params_[10]);
  }
  if (params_[16] != 0) {
    noiseLayer_.level = level(params_[16]);
    params_[16] = 0;
    noiseLayer_.ampTime = 0.0f;
    noiseLayer_.ampStep = envelopeStep(params_[12]);
  }
}

int DrumSynth::work(float* buffer, int frames, float amplitude) {
  consumeTriggers();

  const float f0 = float(double(params_[0]) * 21.5);
  const float f1 = float(double(params_[1]) * 21.5);
  const float sweep = float(double(f1) - double(f0));
  const float f6 = float(double(params_[6]) * 21.5);
  const uint32_t tonePitchShape = uint32_t(params_[3]) << 8;
  const uint32_t toneDecayShape = uint32_t(params_[5]) << 8;
  const uint32_t mixedPitchShape = uint32_t(params_[9]) << 8;
  const uint32_t mixedDecayShape = uint32_t(params_[11]) << 8;
  const uint32_t noiseDecayShape = uint32_t(params_[13]) << 8;
  const double balance = balance_;

  bool sounding = false;
  for (int k = 0; k < frames; ++k) {
    if ((k & 7) == 0) {
      tone_.frequency =
          float(double(f1) + double(envelopeBlend(tables_, tonePitchShape, tone_.pitchTime)) * double(sweep));
      mixed_.frequency = float(double(envelopeBlend(tables_, mixedPitchShape, mixed_.pitchTime)) * double(f6));
    }

    double tone = 0.0;
    if (tone_.ampTime <= 1.0f) {
      const float w = waveLookup(tables_, tone_.phase);
      const float e = envelopeBlend(tables_, toneDecayShape, tone_.ampTime);
      tone = layerSample(tone_.level, e, w);
      sounding = true;
    }
    double noise = 0.0;
    if (noiseLayer_.ampTime <= 1.0f) {
      const float r = bipolar(noise_.next());
      const float e = envelopeBlend(tables_, noiseDecayShape, noiseLayer_.ampTime);
      noise = layerSample(noiseLayer_.level, e, r);
      sounding = true;
    }
    double mixed = 0.0;
    if (mixed_.ampTime <= 1.0f) {
      const float r = bipolar(noise_.next());
      const float w = waveLookup(tables_, mixed_.phase);
      const float m = float((1.0 - balance) * double(r) + balance * double(w));
      const float e = envelopeBlend(tables_, mixedDecayShape, mixed_.ampTime);
      mixed = layerSample(mixed_.level, e, m);
      sounding = true;
    }
    const float out = float(((noise + tone) + mixed) * double(amplitude));
    buffer[2 * k] = out;
    buffer[2 * k + 1] = out;

    tone_.pitchTime = advance(tone_.pitchTime, tone_.pitchStep);
    tone_.ampTime = advance(tone_.ampTime, tone_.ampStep);
    tone_.phase = advancePhase(tone_.phase, tone_.frequency);
    mixed_.pitchTime = advance(mixed_.pitchTime, mixed_.pitchStep);
    mixed_.ampTime = advance(mixed_.ampTime, mixed_.ampStep);
    mixed_.phase = advancePhase(mixed_.phase, mixed_.frequency);
    noiseLayer_.ampTime = advance(noiseLayer_.ampTime, noiseLayer_.ampStep);
  }
  return sounding ? 1 : 0;
}

}  // namespace sp
