// Effect machine kernels: frames per second of work() per machine type, one
// tick-sized block (2414 frames) per iteration on a steady test signal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_inputs.h"
#include "dsp/random.h"
#include "dsp/state_variable_filter.h"
#include "dsp/tables.h"
#include "format/song_image.h"
#include "machines/effects/filter_chain.h"
#include "machines/effects/stereo_filter.h"
#include "machines/machine.h"

namespace {

// Each block is one tick, 2414 frames; every frames/s counter below multiplies the iteration count
// by this.
constexpr int BlockFrames = sp::bench::TickFrames;

// Builds an effect from a single parameter row, using the shared tables for its synth context.
std::unique_ptr<sp::Machine> effect(int type, const std::vector<uint8_t>& row) {
  sp::MachineRecord record;
  record.type = type;
  record.rowCount = 1;
  record.data = row;  // one row: column-major equals row-major
  sp::Random random;
  sp::NoiseReader noise(sp::Tables::shared());
  sp::SynthContext context{sp::Tables::shared(), random, noise};
  auto machine = sp::createMachine(record, context);
  // One tick before returning, so every benchmark's first work() call comes after a tick.
  machine->tick();
  return machine;
}

// Times `work(machine, buffer)` on a fresh copy of the test signal per block.
template <class Work>
void runEffectWith(benchmark::State& state, sp::Machine& machine, Work work) {
  const std::vector<float> input = sp::bench::stereoSignal(BlockFrames);
  std::vector<float> buffer(input.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), input.data(), input.size() * sizeof(float));
    // DoNotOptimize keeps the call and its result, and ClobberMemory makes the buffer writes
    // count, so the work is not dropped as unused.
    benchmark::DoNotOptimize(work(machine, buffer.data()));
    benchmark::ClobberMemory();
  }
  // kIsRate divides by elapsed time: 1000 iterations in 0.1 s give 1000 × 2414 / 0.1 ≈ 24.1
  // million frames/s.
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * BlockFrames, benchmark::Counter::kIsRate);
}

// The same timing as runEffectWith, with the machine built from `row` here and driven through its
// virtual work().
void runEffect(benchmark::State& state, int type, std::vector<uint8_t> row) {
  auto machine = effect(type, row);
  const std::vector<float> input = sp::bench::stereoSignal(BlockFrames);
  std::vector<float> buffer(input.size());
  for (auto _ : state) {
    // Fresh input every block (the copy is a small part of the cost), so that
    // gains do not compound across iterations.
    std::memcpy(buffer.data(), input.data(), input.size() * sizeof(float));
    benchmark::DoNotOptimize(machine->work(buffer.data(), BlockFrames));
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * BlockFrames, benchmark::Counter::kIsRate);
}

// Each list is the machine's one row of parameter bytes, fixed so that runs can be compared.
void BM_Clipper(benchmark::State& s) { runEffect(s, sp::TypeClipper, {100, 200}); }
void BM_RatioShaper(benchmark::State& s) { runEffect(s, sp::TypeRatioShaper, {80, 4, 30}); }
void BM_Foldback(benchmark::State& s) { runEffect(s, sp::TypeFoldback, {120, 150, 127}); }
void BM_StereoFilter(benchmark::State& s) { runEffect(s, sp::TypeStereoFilter, {1, 60, 120}); }
void BM_FilterChain(benchmark::State& s) { runEffect(s, sp::TypeFilterChain, {60, 128, 200, 100, 50, 40, 80, 200, 30}); }
// The plain forms of the filter machines, sample after sample through
// StateVariableFilter::process.
void BM_StereoFilterPlain(benchmark::State& s) {
  auto m = effect(sp::TypeStereoFilter, {1, 60, 120});
  // The cast holds because the machine was created with TypeStereoFilter, and the row matches
  // BM_StereoFilter so the two timings compare one to one.
  runEffectWith(s, *m, [](sp::Machine& f, float* b) { return static_cast<sp::StereoFilter&>(f).workPlain(b, BlockFrames); });
}
void BM_FilterChainPlain(benchmark::State& s) {
  // Same row as BM_FilterChain, for the same one-to-one comparison.
  auto m = effect(sp::TypeFilterChain, {60, 128, 200, 100, 50, 40, 80, 200, 30});
  runEffectWith(s, *m, [](sp::Machine& f, float* b) { return static_cast<sp::FilterChain&>(f).workPlain(b, BlockFrames); });
}
void BM_StereoDelay(benchmark::State& s) { runEffect(s, sp::TypeStereoDelay, {200, 200, 150, 150, 37, 53, 0, 0, 180, 160}); }
void BM_Chorus(benchmark::State& s) { runEffect(s, sp::TypeChorus, {40, 120, 1}); }
void BM_Reverb(benchmark::State& s) { runEffect(s, sp::TypeReverb, {200, 100, 200, 180, 0}); }

// The bare filter step, per sample.
void BM_StateVariableFilter(benchmark::State& state) {
  // One filter reads the interleaved signal as a single stream, so each iteration makes 2 × 2414 =
  // 4828 process() calls.
  sp::StateVariableFilter svf;
  svf.setCoefficients(3000.0f, 0.4f);
  const std::vector<float> input = sp::bench::stereoSignal(BlockFrames);
  for (auto _ : state) {
    // Summing the outputs gives DoNotOptimize one value that depends on every step.
    float acc = 0.0f;
    for (float x : input) acc += svf.process(x, sp::SvfOutput::BandPass);
    benchmark::DoNotOptimize(acc);
  }
  // Counted in samples, not frames, since both channels pass through the one filter.
  state.counters["samples/s"] =
      benchmark::Counter(double(state.iterations()) * double(input.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Clipper);
BENCHMARK(BM_RatioShaper);
BENCHMARK(BM_Foldback);
BENCHMARK(BM_StereoFilter);
// Each plain form is registered right after its kernel, so the report shows them side by side.
BENCHMARK(BM_StereoFilterPlain);
BENCHMARK(BM_FilterChain);
BENCHMARK(BM_FilterChainPlain);
BENCHMARK(BM_StereoDelay);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_Reverb);
BENCHMARK(BM_StateVariableFilter);

}  // namespace
