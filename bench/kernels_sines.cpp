// The engine's sines per call: the oscillators' sine and the LFO step (the
// biquad set-up is in kernels_lanes.cpp, beside its lane form), over
// arguments like the ones a song produces; the exact-math
// functions alone, their exact path, and the C library's sine for comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/lfo.h"
#include "dsp/oscillator_table.h"
#include "dsp/random.h"

namespace {

constexpr int Calls = 4096;

// Oscillator phases in cycles, uniform in [0, range): a held note of a few
// hundred Hz reaches 10^5 cycles within minutes; 10^8 is a top-octave note
// held for a whole song.
std::vector<double> phases(double range) {
  sp::Random random(7);
  std::vector<double> p(Calls);
  for (double& v : p) v = (double(random.next()) * 32768.0 + double(random.next())) / 1073741824.0 * range;
  return p;
}

void BM_OscillatorSine(benchmark::State& state) {
  const std::vector<double> p = phases(double(state.range(0)));
  for (auto _ : state) {
    float acc = 0.0f;
    for (double v : p) acc += sp::oscSine(v);
    benchmark::DoNotOptimize(acc);
  }
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OscillatorSine)->Arg(100000)->Arg(100000000);

// One LFO sample: a sine of the phase rounded to float.
void BM_LfoNext(benchmark::State& state) {
  sp::Lfo lfo;
  lfo.setRate(100);
  lfo.phase = 1000.0;
  for (auto _ : state) {
    float acc = 0.0f;
    for (int i = 0; i < Calls; ++i) acc += lfo.next();
    benchmark::DoNotOptimize(acc);
  }
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LfoNext);

// The functions alone, over the oscillators' arguments (10^5 cycles).
template <float (*F)(double)>
void sineKernel(benchmark::State& state) {
  std::vector<double> x = phases(100000.0);
  for (double& v : x) v *= double(3.14f) * 2.0;
  for (auto _ : state) {
    float acc = 0.0f;
    for (double v : x) acc += F(v);
    benchmark::DoNotOptimize(acc);
  }
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()) * Calls, benchmark::Counter::kIsRate);
}
float librarySine(double x) { return float(std::sin(x)); }
float sinCosSum(double x) {
  const sp::SinCos sc = sp::sinCosToFloat(x);
  return sc.sin + sc.cos;
}
float exactPathSine(double x) { return sp::exact_math_detail::exactSin(x); }
BENCHMARK(sineKernel<sp::sinToFloat>)->Name("BM_SinToFloat");
BENCHMARK(sineKernel<sp::cosToFloat>)->Name("BM_CosToFloat");
BENCHMARK(sineKernel<sinCosSum>)->Name("BM_SinCosToFloat");
BENCHMARK(sineKernel<librarySine>)->Name("BM_LibrarySineToFloat");
BENCHMARK(sineKernel<exactPathSine>)->Name("BM_ExactPathSine");

}  // namespace
