// The kernels that work with frames in vector lanes against their
// frame-by-frame forms: the biquad set-ups of a run of frames, four voices'
// filters stepped together, the reverb's runs; and the poly voice's unison
// copies. "/1" runs the lane kernel on the widest
// vector unit the processor has, "/0" on the baseline instruction set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_inputs.h"
#include "dsp/biquad.h"
#include "dsp/comb.h"
#include "dsp/lanes/biquad_chains.h"
#include "dsp/lanes/biquad_setup_run.h"
#include "dsp/lanes/reverb_run.h"
#include "dsp/lanes/simd_level.h"
#include "dsp/lanes/unison_mix.h"
#include "dsp/oscillator_table.h"
#include "format/song_image.h"
#include "machines/effects/reverb.h"

namespace {

constexpr int Calls = 4096;
constexpr int RunFrames = 32;  // the poly voice's run
constexpr int BlockFrames = sp::bench::TickFrames;

// Biquad::setup frame by frame (the reference).
void BM_BiquadSetupPlain(benchmark::State& state) {
  const std::vector<float> cutoff = sp::bench::cutoffSweep(Calls);
  sp::Biquad filter;
  for (auto _ : state) {
    float acc = 0.0f;
    for (float c : cutoff) {
      filter.setup(sp::Biquad::LowPass, c, 0.8f);
      acc += filter.b0;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["setups/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiquadSetupPlain);

// The same set-ups in runs of 32 frames.
void BM_BiquadSetupLanes(benchmark::State& state) {
  const std::vector<float> cutoff = sp::bench::cutoffSweep(Calls);
  const sp::ScopedSimdLevel level(state.range(0) != 0 ? sp::SimdLevel::Avx2 : sp::SimdLevel::Baseline);
  sp::BiquadCoefficientRun run;
  for (auto _ : state) {
    float acc = 0.0f;
    for (int i = 0; i < Calls; i += RunFrames) {
      sp::biquadSetupRun(sp::Biquad::LowPass, 0.8f, cutoff.data() + i, RunFrames, run);
      acc += run.b0[0];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["setups/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiquadSetupLanes)->Arg(0)->Arg(1);

// Four voices' stereo filters over a run of 32 frames whose coefficients
// change at every frame, as the poly voice runs them.
struct ChainInputs {
  ChainInputs() {
    const std::vector<float> cutoff = sp::bench::cutoffSweep(RunFrames * sp::BiquadChains::Chains);
    const std::vector<float> signal = sp::bench::stereoSignal(RunFrames * sp::BiquadChains::Chains);
    for (int c = 0; c < sp::BiquadChains::Chains; ++c)
      for (int i = 0; i < RunFrames; ++i) {
        sp::Biquad f;
        f.setup(sp::Biquad::LowPass, cutoff[size_t(c * RunFrames + i)], 0.8f);
        chains.b0[i][c] = f.b0;
        chains.b1[i][c] = f.b1;
        chains.b2[i][c] = f.b2;
        chains.a1[i][c] = f.a1;
        chains.a2[i][c] = f.a2;
        chains.left[i][c] = signal[size_t(2 * (c * RunFrames + i))];
        chains.right[i][c] = signal[size_t(2 * (c * RunFrames + i) + 1)];
      }
  }
  sp::BiquadChains chains{};
};

// The four voices one after the other, frame by frame (the reference).
void BM_BiquadChainsPlain(benchmark::State& state) {
  const ChainInputs in;
  sp::Biquad filters[sp::BiquadChains::Chains][2];
  for (auto _ : state) {
    float acc = 0.0f;
    for (int c = 0; c < sp::BiquadChains::Chains; ++c)
      for (int i = 0; i < RunFrames; ++i) {
        sp::Biquad& left = filters[c][0];
        left.b0 = in.chains.b0[i][c];
        left.b1 = in.chains.b1[i][c];
        left.b2 = in.chains.b2[i][c];
        left.a1 = in.chains.a1[i][c];
        left.a2 = in.chains.a2[i][c];
        filters[c][1].copyCoefficients(left);
        acc += left.process(in.chains.left[i][c]);
        acc += filters[c][1].process(in.chains.right[i][c]);
      }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * RunFrames * sp::BiquadChains::Chains, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiquadChainsPlain);

// The same four stepped together, voices in lanes.
void BM_BiquadChains(benchmark::State& state) {
  const ChainInputs in;
  sp::BiquadChains chains = in.chains;
  const sp::ScopedSimdLevel level(state.range(0) != 0 ? sp::SimdLevel::Avx2 : sp::SimdLevel::Baseline);
  for (auto _ : state) {
    std::memcpy(chains.left, in.chains.left, sizeof chains.left);
    std::memcpy(chains.right, in.chains.right, sizeof chains.right);
    sp::stepBiquadChains(chains, RunFrames);
    benchmark::DoNotOptimize(chains.left[RunFrames - 1][0]);
  }
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * RunFrames * sp::BiquadChains::Chains, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiquadChains)->Arg(0)->Arg(1);

// The bytes of the reverb benchmarked (one row).
const std::vector<uint8_t> ReverbRow = {200, 100, 200, 180, 0};

std::unique_ptr<sp::Reverb> reverb() {
  sp::MachineRecord record;
  record.type = sp::TypeReverb;
  record.rowCount = 1;
  record.data = ReverbRow;
  auto r = std::make_unique<sp::Reverb>(record);
  r->tick();
  return r;
}

template <typename Work>
void runReverb(benchmark::State& state, Work work) {
  const std::vector<float> input = sp::bench::stereoSignal(BlockFrames);
  std::vector<float> buffer(input.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), input.data(), input.size() * sizeof(float));
    work(buffer.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * BlockFrames, benchmark::Counter::kIsRate);
}

// The reverb frame by frame (the reference), one tick-sized block per iteration.
void BM_ReverbPlain(benchmark::State& state) {
  auto r = reverb();
  runReverb(state, [&](float* b) { r->workPlain(b, BlockFrames); });
}
BENCHMARK(BM_ReverbPlain);

// The reverb in runs of up to 558 frames.
void BM_ReverbRuns(benchmark::State& state) {
  std::vector<sp::Comb> combs;
  for (int length : sp::CombLengths) combs.emplace_back(length);
  sp::ReverbFactors f;
  f.dry = double(float(200.0 / 255.0));
  f.wet = double(float(100.0 / 255.0));
  f.feedback = double(float(200.0 / 255.0 * 0.25 + double(0.73f)));
  f.blend = double(float(180.0 / 255.0));
  f.keep = 1.0 - f.blend;
  const sp::ScopedSimdLevel level(state.range(0) != 0 ? sp::SimdLevel::Avx2 : sp::SimdLevel::Baseline);
  runReverb(state, [&](float* b) {
    for (int start = 0; start < BlockFrames; start += sp::ReverbRunFrames)
      sp::reverbRun(combs.data(), b + 2 * start, std::min(sp::ReverbRunFrames, BlockFrames - start), f);
  });
}
BENCHMARK(BM_ReverbRuns)->Arg(0)->Arg(1);

// The pad's unison copies (saw, saw and sine at the built-in song's levels
// and detune), one run of 32 frames per iteration, the phases carried on.
struct UnisonInputs {
  explicit UnisonInputs(int count) {
    chunk.frames = sp::UnisonChunk::MaxFrames;
    chunk.count = count;
    chunk.wave = {sp::OscSaw, sp::OscSaw, sp::OscSine};
    chunk.level = {double(float(200.0 / 255.0)), double(float(150.0 / 255.0)), double(float(120.0 / 255.0))};
    for (int j = 0; j < count; ++j) {
      detune[j] = double(j) * (110.0 / 255.0 * double(0.0002f)) / double(count);
      gainL[j] = j % 2 == 0 ? double(float(20.0 / 255.0 * 0.5)) : double(float(1.0 - 20.0 / 255.0 * 0.5));
      gainR[j] = double(float(1.0 - gainL[j]));
      for (int k = 0; k < 3; ++k) phases[size_t(k)][size_t(j)] = double(j * 3 + k) / 97.0;
    }
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < sp::UnisonChunk::MaxFrames; ++i)
        chunk.increment[k][i] = double(float(261.6 * (k == 1 ? 0.5 : k == 2 ? 2.0 : 1.0) * 0.5 / 44100.0));
    chunk.detune = detune;
    chunk.gainL = gainL;
    chunk.gainR = gainR;
    chunk.phases = &phases;
  }
  sp::UnisonChunk chunk;
  alignas(64) double detune[sp::UnisonChunk::MaxCopies] = {};
  alignas(64) double gainL[sp::UnisonChunk::MaxCopies] = {};
  alignas(64) double gainR[sp::UnisonChunk::MaxCopies] = {};
  std::array<std::array<double, sp::UnisonChunk::MaxCopies>, 3> phases{};
};

void runUnison(benchmark::State& state, int count) {
  UnisonInputs in(count);
  for (auto _ : state) {
    sp::mixUnison(in.chunk);
    benchmark::DoNotOptimize(in.chunk.sumL[0]);
    benchmark::ClobberMemory();
  }
  state.counters["copy-frames/s"] =
      benchmark::Counter(double(state.iterations()) * count * sp::UnisonChunk::MaxFrames, benchmark::Counter::kIsRate);
}

// In lanes: the instruction set (0 baseline, 1 the widest), the count.
void BM_UnisonLanes(benchmark::State& state) {
  const sp::ScopedSimdLevel level(state.range(0) != 0 ? sp::SimdLevel::Avx2 : sp::SimdLevel::Baseline);
  runUnison(state, int(state.range(1)));
}
BENCHMARK(BM_UnisonLanes)->Args({0, 6})->Args({1, 6})->Args({0, 24})->Args({1, 24});

}  // namespace
