// The kernels that work with frames in vector lanes against their plain,
// frame-by-frame forms (the tests' references): the biquad set-ups of a run
// of frames and the reverb's runs. "/1" runs the lane kernel on the widest
// vector unit the processor has, "/0" on the baseline instruction set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_inputs.h"
#include "dsp/biquad.h"
#include "dsp/biquad_lanes.h"
#include "engine/song_image.h"
#include "machines/effects/comb.h"
#include "machines/effects/reverb.h"
#include "machines/effects/reverb_run.h"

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
  const auto setups = state.range(0) != 0 ? sp::biquadSetupLanes : sp::biquadSetupLanesBaseline;
  sp::BiquadCoefficientRun run;
  for (auto _ : state) {
    float acc = 0.0f;
    for (int i = 0; i < Calls; i += RunFrames) {
      setups(sp::Biquad::LowPass, 0.8f, cutoff.data() + i, RunFrames, run);
      acc += run.b0[0];
    }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["setups/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiquadSetupLanes)->Arg(0)->Arg(1);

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
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * BlockFrames, benchmark::Counter::kIsRate);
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
  const auto run = state.range(0) != 0 ? sp::reverbRun : sp::reverbRunBaseline;
  runReverb(state, [&](float* b) {
    for (int start = 0; start < BlockFrames; start += sp::ReverbRunFrames)
      run(combs.data(), b + 2 * start, std::min(sp::ReverbRunFrames, BlockFrames - start), f);
  });
}
BENCHMARK(BM_ReverbRuns)->Arg(0)->Arg(1);

}  // namespace
