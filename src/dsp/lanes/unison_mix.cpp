#include "dsp/lanes/unison_mix.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/lanes/dispatch.h"
#include "dsp/lanes/sine_lanes.h"
#include "dsp/oscillator_table.h"

namespace sp {

namespace {

// The unison kernel over a vector lane type L: a lane holds one copy or one
// frame and does exactly its float and double operations in the voice's
// order, or operations proven to give the same bits (see the waveforms).
template <typename L>
struct UnisonLanes {
  static constexpr int Lanes = L::Width;
  // Frames per waveform step: one vector of floats.
  static constexpr int Step = 2 * Lanes;
  using Doubles = typename L::Doubles;
  using Floats = typename L::Floats;
  using FloatMask = typename L::FloatMask;

  SONGPLAYER_LANE static Floats absolute(Floats x) { return std::bit_cast<Floats>(std::bit_cast<FloatMask>(x) & INT32_MAX); }

  // copysign(magnitude, sign) for a magnitude that is +0 or has the sign's
  // sign already (the sign bit only needs to be set).
  SONGPLAYER_LANE static Floats withSignOf(Floats magnitude, Floats sign) {
    return std::bit_cast<Floats>(std::bit_cast<FloatMask>(magnitude) | (std::bit_cast<FloatMask>(sign) & INT32_MIN));
  }

  // The waveforms take float(phase), a float x. phaseFraction(x) = fmod(x, 1)
  // and phaseModTwo(x) = fmod(x, 2) are exact and have no more significant
  // bits than x: computed in float they are the same values, and rounding
  // them to float changes nothing. For finite x (phases always are):
  // |x| - floor(|x|) and |x| - 2 floor(|x| / 2) are exact in float (|x| / 2
  // loses a bit only for subnormals, whose floor is 0 all the same), and carry
  // the sign of x (+0 becoming -0 for negative x) as fmod's results do.
  SONGPLAYER_LANE static Floats fraction(Floats x) {
    const Floats a = absolute(x);
    return withSignOf(a - L::wholePart(a), x);
  }

  SONGPLAYER_LANE static Floats modTwo(Floats x) {
    const Floats a = absolute(x);
    return withSignOf(a - L::wholePart(a * 0.5f) * 2.0f, x);
  }

  // float(phase) of the frames i .. i + Step - 1.
  SONGPLAYER_LANE static Floats roundedPhases(const double* phase) {
    return L::narrow(L::load(phase), L::load(phase + Lanes));
  }

  // The oscillator's value times its level, each rounded to float as the
  // voice defines: double(float(double(wave) x level)). Wave and level are
  // floats, their product is exact in double, so the single float product is
  // the same; likewise float(double(r) - 0.5) is r - 0.5f and float((double(a)
  // - 0.5) x 2.0) is (a - 0.5f) x 2.0f (a double result of one operation on
  // floats, rounded to float, is the float operation's result: 53 >= 2 x 24 +
  // 2), and float(2.0 - double(a)) for 1 < a <= 2 is exact.
  SONGPLAYER_LANE static Floats sawTimes(const double* phase, Floats level) {
    return (fraction(roundedPhases(phase)) - 0.5f) * level;
  }

  SONGPLAYER_LANE static Floats squareTimes(const double* phase, Floats level) {
    const FloatMask firstHalf = fraction(roundedPhases(phase)) < 0.5f;
    return L::selectFloats(firstHalf, level, -level);  // (+-1.0f x level) rounded: +-level
  }

  SONGPLAYER_LANE static Floats triangleTimes(const double* phase, Floats level) {
    const Floats a = modTwo(roundedPhases(phase));
    const Floats folded = L::selectFloats(a > 1.0f, 2.0f - a, a);
    return ((folded - 0.5f) * 2.0f) * level;
  }

  // Lanes vectors of Lanes copies' phases (rows[t]: frame t) stored copy by
  // copy: out[j x MaxFrames + t] = rows[t][j]. (A template so that only the
  // branch of this namespace's width is compiled.)
  template <typename V, int N>
  SONGPLAYER_LANE static void storeTransposed(const V (&rows)[N], double* out) {
    constexpr int stride = UnisonChunk::MaxFrames;
    if constexpr (N == 2) {
      L::store(out, __builtin_shufflevector(rows[0], rows[1], 0, 2));
      L::store(out + stride, __builtin_shufflevector(rows[0], rows[1], 1, 3));
    } else {
      static_assert(N == 4);
      const V t0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 2, 6);
      const V t1 = __builtin_shufflevector(rows[0], rows[1], 1, 5, 3, 7);
      const V t2 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 2, 6);
      const V t3 = __builtin_shufflevector(rows[2], rows[3], 1, 5, 3, 7);
      L::store(out, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
      L::store(out + stride, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
      L::store(out + 2 * stride, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
      L::store(out + 3 * stride, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
    }
  }

  // mix[i] += double(waveTimes(phase + i)) for the waveform `Wave` (saw,
  // square or triangle) and the frames i < frames, Step at a
  // time (frames a whole number of steps).
  template <int Wave>
  SONGPLAYER_LANE static void addWave(double* mix, const double* phase, int frames, float level) {
    const Floats l = L::splatFloats(level);
    for (int i = 0; i < frames; i += Step) {
      Floats v;
      if constexpr (Wave == OscSaw) v = sawTimes(phase + i, l);
      else if constexpr (Wave == OscSquare) v = squareTimes(phase + i, l);
      else v = triangleTimes(phase + i, l);
      L::store(mix + i, L::load(mix + i) + L::widenLow(v));
      L::store(mix + i + Lanes, L::load(mix + i + Lanes) + L::widenHigh(v));
    }
  }

  // The same for oscSine: the sines in lanes, then the exact path for the
  // values the fast path leaves open (of the first `frames`; those up to
  // `whole` are computed for the vectors' sake).
  SONGPLAYER_LANE static void addSine(double* mix, const double* phase, int frames, int whole, float level) {
    alignas(64) double argument[UnisonChunk::MaxFrames];
    alignas(64) float value[UnisonChunk::MaxFrames];
    alignas(64) bool decided[UnisonChunk::MaxFrames];
    for (int i = 0; i < whole; ++i) argument[i] = phase[i] * OscillatorPi * 2.0;
    for (int i = 0; i < frames; ++i) exact_math_detail::recordArgument(exact_math_detail::Function::Sin, argument[i]);
    for (int i = 0; i < whole; ++i) decided[i] = sine_lanes_detail::laneSin(argument[i], value[i]);
    // (A byte-wide reduction, which the compiler puts in vectors.)
    uint8_t allDecided = 1;
    for (int i = 0; i < frames; ++i) allDecided &= uint8_t(decided[i]);
    if (allDecided == 0) [[unlikely]] {
      for (int i = 0; i < frames; ++i)
        if (!decided[i]) value[i] = exact_math_detail::exactSin(argument[i]);
    }
    for (int i = 0; i < whole; ++i) mix[i] += double(value[i] * level);
  }

  // One copy's phase step: (increment + detune) + phase; the third
  // oscillator's sum has its operands the other way round.
  SONGPLAYER_LANE static Doubles advance(int oscillator, double increment, Doubles detune, Doubles phase) {
    return oscillator == 2 ? (detune + L::splat(increment)) + phase : (L::splat(increment) + detune) + phase;
  }

  SONGPLAYER_LANE static void mix(UnisonChunk& c) {
    using Chunk = UnisonChunk;
    const int n = c.frames;
    const int whole = (n + Step - 1) / Step * Step;  // frames rounded up to whole steps
    const int count = c.count;
    const int draws = c.noiseCount * count;
    auto& phases = *c.phases;
    // The first group starts the sums from zeros held in registers; with no
    // copies they stay zero.
    if (count == 0) {
      std::fill_n(c.sumL, n, 0.0f);
      std::fill_n(c.sumR, n, 0.0f);
    }

    for (int g = 0; g < count; g += Lanes) {
      const int groupCount = std::min(Lanes, count - g);
      // The phases of the group's copies at each frame: one copy per lane while
      // the chains advance, frame after frame, then stored copy by copy (frames
      // in lanes). Copies beyond the count are computed (the arrays hold 32
      // copies) but not stored back; the frames up to the whole step past the
      // last repeat its phase.
      alignas(64) double phase[3][Lanes][Chunk::MaxFrames];
      const Doubles d = L::load(c.detune + g);
      for (int k = 0; k < 3; ++k) {
        Doubles p = L::load(phases[size_t(k)].data() + g);
        const double* inc = c.increment[k];
        for (int i = 0; i < whole; i += Lanes) {
          Doubles rows[Lanes];
          for (int t = 0; t < Lanes; ++t) {
            rows[t] = p;
            if (i + t < n) p = advance(k, inc[i + t], d, p);
          }
          storeTransposed(rows, &phase[k][0][i]);
        }
        alignas(64) double last[Lanes];
        L::store(last, p);
        std::copy_n(last, groupCount, phases[size_t(k)].data() + g);
      }

      // ((0 + v1) + v2) + v3 per copy and frame, in double. An oscillator at
      // level 0 adds an exact zero and is skipped (noise has drawn all the same).
      alignas(64) double mix[Lanes][Chunk::MaxFrames];
      for (int jj = 0; jj < groupCount; ++jj) std::fill_n(mix[jj], whole, 0.0);
      for (int k = 0; k < 3; ++k) {
        const double level = c.level[size_t(k)];
        if (level == 0.0) continue;
        const float levelF = float(level);  // exact: the level is a float
        for (int jj = 0; jj < groupCount; ++jj) {
          const double* ph = phase[k][jj];
          double* m = mix[jj];
          switch (c.wave[size_t(k)]) {
            case OscNoise: {
              const uint16_t* draw = c.noise + (g + jj) * c.noiseCount + c.noiseRank[size_t(k)];
              for (int i = 0; i < n; ++i) m[i] += double(float(double(oscNoise(draw[i * draws])) * level));
              break;
            }
            case OscSine: addSine(m, ph, n, whole, levelF); break;
            case OscSaw: addWave<OscSaw>(m, ph, whole, levelF); break;
            case OscSquare: addWave<OscSquare>(m, ph, whole, levelF); break;
            case OscTriangle: addWave<OscTriangle>(m, ph, whole, levelF); break;
            default: break;
          }
        }
      }

      // The unison sums, copy after copy, frames in lanes.
      for (int i = 0; i < whole; i += Step) {
        Floats leftF = L::splatFloats(0.0f), rightF = L::splatFloats(0.0f);
        if (g > 0) {
          std::memcpy(&leftF, c.sumL + i, sizeof leftF);
          std::memcpy(&rightF, c.sumR + i, sizeof rightF);
        }
        Doubles left0 = L::widenLow(leftF), left1 = L::widenHigh(leftF);
        Doubles right0 = L::widenLow(rightF), right1 = L::widenHigh(rightF);
        for (int jj = 0; jj < groupCount; ++jj) {
          const double gl = c.gainL[g + jj], gr = c.gainR[g + jj];
          addUnisonCopy<L>(L::load(mix[jj] + i), gl, gr, left0, right0);
          addUnisonCopy<L>(L::load(mix[jj] + i + Lanes), gl, gr, left1, right1);
        }
        leftF = L::narrow(left0, left1);
        rightF = L::narrow(right0, right1);
        std::memcpy(c.sumL + i, &leftF, sizeof leftF);
        std::memcpy(c.sumR + i, &rightF, sizeof rightF);
      }
    }
  }
};

struct MixUnison {
  template <typename L>
  static void run(UnisonChunk* chunk) {
    UnisonLanes<L>::mix(*chunk);
  }
};

}  // namespace

void mixUnison(UnisonChunk& chunk) { runKernel<MixUnison>(&chunk); }

}  // namespace sp
