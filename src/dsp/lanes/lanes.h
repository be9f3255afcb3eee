#pragma once
// The lane types the kernels are written over. A kernel is a template over a
// lane type L and works on L::Doubles, L::Width values at once: a lane holds
// one frame, sample or voice and does exactly its float and double operations
// in their defined order, so every lane type gives the same bits
// (docs/kernels.md has the rules).
//
//   ScalarLanes   one value, plain double: the frame-by-frame forms
//   Lanes128      two doubles (four floats) a vector: SSE2 on x86, WebAssembly
//                 SIMD (-msimd128), NEON; the baseline everywhere
//   Avx2Lanes     four doubles (eight floats) a vector, on x86 processors
//                 with AVX2 (chosen at run time, dispatch.h)
//
// The vector types are the compiler's vector extensions: arithmetic and
// comparisons act lane by lane, a scalar operand stands for itself in every
// lane, so a kernel's arithmetic reads as the scalar form does. Only the
// loads, stores, conversions and selections differ between lane types.
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

// The processors with a run-time choice of instruction set: x86 with GCC's
// target attribute. An unoptimised build keeps the baseline (its calls
// between functions of different instruction sets would pass vectors in
// different registers). Clang keeps the baseline too: it refuses a kernel
// template that takes 256-bit vectors unless the template itself carries the
// AVX target, where GCC inlines it into the AVX2 entry first (the sanitizer
// builds, which use clang, so test the baseline kernels).
#if defined(__OPTIMIZE__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__) && \
    defined(__SSE2__)
#define SONGPLAYER_AVX2_LANES 1
#include <immintrin.h>
#endif

// WebAssembly SIMD (-msimd128): the conversions written with its own
// instructions (WasmSimdLanes below).
#if defined(__wasm_simd128__)
#define SONGPLAYER_WASM_SIMD_LANES 1
#include <wasm_simd128.h>
#endif

#define SONGPLAYER_LANE [[gnu::always_inline]] inline

namespace sp {

// One value at a time.
struct ScalarLanes {
  static constexpr int Width = 1;
  using Doubles = double;
  // One float a lane.
  using Singles = float;

  SONGPLAYER_LANE static Doubles splat(double x) { return x; }
  SONGPLAYER_LANE static Doubles load(const double* p) { return *p; }
  SONGPLAYER_LANE static void store(double* p, Doubles v) { *p = v; }
  // Width floats from p, widened.
  SONGPLAYER_LANE static Doubles loadFloats(const float* p) { return double(*p); }
  // Each lane rounded to float, stored at p.
  SONGPLAYER_LANE static void storeFloats(float* p, Doubles v) { *p = float(v); }
  // double(float(v)) in each lane.
  SONGPLAYER_LANE static Doubles roundToFloat(Doubles v) { return double(float(v)); }
  // Each lane rounded to float, kept as floats; and floats widened.
  SONGPLAYER_LANE static Singles toSingles(Doubles v) { return float(v); }
  SONGPLAYER_LANE static Doubles widen(Singles v) { return double(v); }
  // Width floats from p, as floats; Width floats stored at p.
  SONGPLAYER_LANE static Singles loadSingles(const float* p) { return *p; }
  SONGPLAYER_LANE static void storeSingles(float* p, Singles v) { *p = v; }
  // Width interleaved stereo frames from p, widened: left and right samples.
  SONGPLAYER_LANE static void loadFrames(const float* p, Doubles& left, Doubles& right) {
    left = double(p[0]);
    right = double(p[1]);
  }
  // Width stereo frames, each sample rounded to float, interleaved at p.
  SONGPLAYER_LANE static void storeFrames(float* p, Doubles left, Doubles right) {
    storeSingleFrames(p, float(left), float(right));
  }
  // Width stereo frames of floats, interleaved at p.
  SONGPLAYER_LANE static void storeSingleFrames(float* p, Singles left, Singles right) {
    p[0] = left;
    p[1] = right;
  }
  // Per lane: condition ? a : b, the condition a comparison of Doubles.
  SONGPLAYER_LANE static Doubles select(bool condition, Doubles a, Doubles b) { return condition ? a : b; }
  // Whether any lane's condition holds.
  SONGPLAYER_LANE static bool any(bool condition) { return condition; }
};

namespace lanes_detail {

// The vector types of Width doubles: the doubles, 64-bit masks (what a
// comparison of doubles gives), 2 x Width floats (a whole register), their
// 32-bit masks, and Width floats.
template <int Width>
struct VectorTypes;

template <>
struct VectorTypes<2> {
  using Doubles = double __attribute__((vector_size(16)));
  using Mask = int64_t __attribute__((vector_size(16)));
  using Floats = float __attribute__((vector_size(16)));
  using FloatMask = int32_t __attribute__((vector_size(16)));
  using HalfFloats = float __attribute__((vector_size(8)));
};

template <>
struct VectorTypes<4> {
  using Doubles = double __attribute__((vector_size(32)));
  using Mask = int64_t __attribute__((vector_size(32)));
  using Floats = float __attribute__((vector_size(32)));
  using FloatMask = int32_t __attribute__((vector_size(32)));
  using HalfFloats = float __attribute__((vector_size(16)));
};

}  // namespace lanes_detail

// Width doubles a vector in the compiler's vector extensions, every operation
// written for any instruction set (the compiler picks the instructions).
template <int W>
struct VectorLanes {
  static constexpr int Width = W;
  using Types = lanes_detail::VectorTypes<W>;
  using Doubles = typename Types::Doubles;
  using Mask = typename Types::Mask;
  // A whole register of floats (2 x Width) and its lane masks.
  using Floats = typename Types::Floats;
  using FloatMask = typename Types::FloatMask;
  using HalfFloats = typename Types::HalfFloats;
  // One float a lane.
  using Singles = HalfFloats;

  SONGPLAYER_LANE static Doubles splat(double x) {
    return [&]<int... I>(std::integer_sequence<int, I...>) { return Doubles{((void)I, x)...}; }
    (std::make_integer_sequence<int, W>{});
  }
  SONGPLAYER_LANE static Floats splatFloats(float x) {
    return [&]<int... I>(std::integer_sequence<int, I...>) { return Floats{((void)I, x)...}; }
    (std::make_integer_sequence<int, 2 * W>{});
  }
  SONGPLAYER_LANE static Doubles load(const double* p) {
    Doubles v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  SONGPLAYER_LANE static void store(double* p, Doubles v) { std::memcpy(p, &v, sizeof v); }
  SONGPLAYER_LANE static Floats loadWide(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  SONGPLAYER_LANE static void storeWide(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }
  SONGPLAYER_LANE static Doubles loadFloats(const float* p) {
    HalfFloats v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Doubles);
  }
  SONGPLAYER_LANE static void storeFloats(float* p, Doubles v) {
    const HalfFloats f = __builtin_convertvector(v, HalfFloats);
    std::memcpy(p, &f, sizeof f);
  }
  SONGPLAYER_LANE static Doubles roundToFloat(Doubles v) {
    return __builtin_convertvector(__builtin_convertvector(v, HalfFloats), Doubles);
  }
  SONGPLAYER_LANE static Singles toSingles(Doubles v) { return __builtin_convertvector(v, Singles); }
  SONGPLAYER_LANE static Doubles widen(Singles v) { return __builtin_convertvector(v, Doubles); }
  SONGPLAYER_LANE static Singles loadSingles(const float* p) {
    Singles v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  SONGPLAYER_LANE static void storeSingles(float* p, Singles v) { std::memcpy(p, &v, sizeof v); }
  SONGPLAYER_LANE static void loadFrames(const float* p, Doubles& left, Doubles& right) {
    const Floats v = loadWide(p);
    [&]<int... I>(std::integer_sequence<int, I...>) {
      left = __builtin_convertvector(__builtin_shufflevector(v, v, (2 * I)...), Doubles);
      right = __builtin_convertvector(__builtin_shufflevector(v, v, (2 * I + 1)...), Doubles);
    }
    (std::make_integer_sequence<int, W>{});
  }
  SONGPLAYER_LANE static void storeFrames(float* p, Doubles left, Doubles right) {
    storeSingleFrames(p, __builtin_convertvector(left, Singles), __builtin_convertvector(right, Singles));
  }
  SONGPLAYER_LANE static void storeSingleFrames(float* p, Singles left, Singles right) {
    storeWide(
        p, [&]<int... I>(std::integer_sequence<int, I...>) {
          return __builtin_shufflevector(left, right, ((I % 2) * W + I / 2)...);
        }(std::make_integer_sequence<int, 2 * W>{}));
  }
  SONGPLAYER_LANE static Doubles select(Mask condition, Doubles a, Doubles b) {
    return std::bit_cast<Doubles>((condition & std::bit_cast<Mask>(a)) | (~condition & std::bit_cast<Mask>(b)));
  }
  SONGPLAYER_LANE static bool any(Mask condition) {
    bool found = false;
    for (int l = 0; l < W; ++l) found |= condition[l] != 0;
    return found;
  }

  // --- Floats, 2 x Width a vector.
  // Two vectors of doubles rounded to one of floats: lo's lanes first.
  SONGPLAYER_LANE static Floats narrow(Doubles lo, Doubles hi) {
    const HalfFloats l = __builtin_convertvector(lo, HalfFloats);
    const HalfFloats h = __builtin_convertvector(hi, HalfFloats);
    return [&]<int... I>(std::integer_sequence<int, I...>) { return __builtin_shufflevector(l, h, I...); }
    (std::make_integer_sequence<int, 2 * W>{});
  }
  // The low or high half of a vector of floats, widened.
  SONGPLAYER_LANE static Doubles widenLow(Floats f) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
      return __builtin_convertvector(__builtin_shufflevector(f, f, I...), Doubles);
    }
    (std::make_integer_sequence<int, W>{});
  }
  SONGPLAYER_LANE static Doubles widenHigh(Floats f) {
    return [&]<int... I>(std::integer_sequence<int, I...>) {
      return __builtin_convertvector(__builtin_shufflevector(f, f, (W + I)...), Doubles);
    }
    (std::make_integer_sequence<int, W>{});
  }
  SONGPLAYER_LANE static Floats selectFloats(FloatMask m, Floats a, Floats b) {
    return std::bit_cast<Floats>((m & std::bit_cast<FloatMask>(a)) | (~m & std::bit_cast<FloatMask>(b)));
  }
  // floor(a) for a >= 0: below 2^23, adding and taking away 2^23 rounds a to
  // an integer (one less if that rounded up); from 2^23 up, floats are
  // integers.
  SONGPLAYER_LANE static Floats wholePart(Floats a) {
    constexpr float shifter = 0x1p23f;
    const Floats r = (a + shifter) - shifter;
    const Floats floor = selectFloats(r > a, r - 1.0f, r);
    return selectFloats(a < shifter, floor, a);
  }
};

#ifdef SONGPLAYER_WASM_SIMD_LANES
// Two doubles a vector with WebAssembly SIMD. Clang 14 converts a vector of
// doubles to floats lane by lane (extract, convert, insert; also where
// wasm_simd128.h's demotion meets a shuffle, which the optimiser folds into
// one wider conversion) and tests a mask the same way: here the vector
// instructions do it. The demotion rounds each lane to nearest, ties to
// even, as f32.demote_f64 does; written as one instruction of inline
// assembly (the name Clang 14's assembler knows) so that nothing folds it.
struct WasmSimdLanes : VectorLanes<2> {
  // Both lanes rounded to float, in the low half of a vector of floats.
  SONGPLAYER_LANE static Floats demote(Doubles v) {
    v128_t f;
    __asm__("local.get %1\n\tf32x4.demote_zero_f64x2\n\tlocal.set %0" : "=r"(f) : "r"(std::bit_cast<v128_t>(v)));
    return std::bit_cast<Floats>(f);
  }
  SONGPLAYER_LANE static Doubles promote(Floats f) {
    return std::bit_cast<Doubles>(wasm_f64x2_promote_low_f32x4(std::bit_cast<v128_t>(f)));
  }
  SONGPLAYER_LANE static HalfFloats lowHalf(Floats f) { return __builtin_shufflevector(f, f, 0, 1); }
  SONGPLAYER_LANE static void storeFloats(float* p, Doubles v) {
    wasm_v128_store64_lane(p, std::bit_cast<v128_t>(demote(v)), 0);
  }
  SONGPLAYER_LANE static Doubles roundToFloat(Doubles v) { return promote(demote(v)); }
  SONGPLAYER_LANE static Singles toSingles(Doubles v) { return lowHalf(demote(v)); }
  SONGPLAYER_LANE static Floats narrow(Doubles lo, Doubles hi) {
    const Floats l = demote(lo), h = demote(hi);
    return __builtin_shufflevector(l, h, 0, 1, 4, 5);
  }
  SONGPLAYER_LANE static void storeFrames(float* p, Doubles left, Doubles right) {
    const Floats l = demote(left), r = demote(right);
    storeWide(p, __builtin_shufflevector(l, r, 0, 4, 1, 5));
  }
  SONGPLAYER_LANE static bool any(Mask condition) { return wasm_v128_any_true(std::bit_cast<v128_t>(condition)); }
  SONGPLAYER_LANE static Floats wholePart(Floats a) {
    return std::bit_cast<Floats>(wasm_f32x4_floor(std::bit_cast<v128_t>(a)));
  }
};
// The baseline: WebAssembly SIMD.
using Lanes128 = WasmSimdLanes;
#else
// The baseline: SSE2 on x86, NEON on ARM, plain WebAssembly without SIMD.
using Lanes128 = VectorLanes<2>;
#endif

#ifdef SONGPLAYER_AVX2_LANES
// Four doubles a vector with the AVX2 instructions. The conversions between
// floats and doubles are written with the instructions themselves (g++ 12
// converts four floats to four doubles in two halves otherwise). These
// functions are compiled for AVX2 and are inlined only into a kernel's AVX2
// form (dispatch.h), never called from code for another instruction set.
struct Avx2Lanes : VectorLanes<4> {
  [[gnu::target("avx2")]] static Doubles loadFloats(const float* p) {
    return std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm_loadu_ps(p)));
  }
  [[gnu::target("avx2")]] static void storeFloats(float* p, Doubles v) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(std::bit_cast<__m256d>(v)));
  }
  [[gnu::target("avx2")]] static Doubles roundToFloat(Doubles v) {
    return std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm256_cvtpd_ps(std::bit_cast<__m256d>(v))));
  }
  [[gnu::target("avx2")]] static Singles toSingles(Doubles v) {
    return std::bit_cast<Singles>(_mm256_cvtpd_ps(std::bit_cast<__m256d>(v)));
  }
  [[gnu::target("avx2")]] static Doubles widen(Singles v) {
    return std::bit_cast<Doubles>(_mm256_cvtps_pd(std::bit_cast<__m128>(v)));
  }
  [[gnu::target("avx2")]] static Floats narrow(Doubles lo, Doubles hi) {
    return std::bit_cast<Floats>(
        _mm256_set_m128(_mm256_cvtpd_ps(std::bit_cast<__m256d>(hi)), _mm256_cvtpd_ps(std::bit_cast<__m256d>(lo))));
  }
  [[gnu::target("avx2")]] static Doubles widenLow(Floats f) {
    return std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm256_castps256_ps128(std::bit_cast<__m256>(f))));
  }
  [[gnu::target("avx2")]] static Doubles widenHigh(Floats f) {
    return std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm256_extractf128_ps(std::bit_cast<__m256>(f), 1)));
  }
  [[gnu::target("avx2")]] static void loadFrames(const float* p, Doubles& left, Doubles& right) {
    const __m256 v = _mm256_loadu_ps(p);
    // l0 r0 l1 r1 | l2 r2 l3 r3 -> l0 l1 l2 l3 | r0 r1 r2 r3
    const __m256 sorted = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    left = std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm256_castps256_ps128(sorted)));
    right = std::bit_cast<Doubles>(_mm256_cvtps_pd(_mm256_extractf128_ps(sorted, 1)));
  }
  [[gnu::target("avx2")]] static void storeFrames(float* p, Doubles left, Doubles right) {
    storeSingleFrames(p, toSingles(left), toSingles(right));
  }
  [[gnu::target("avx2")]] static void storeSingleFrames(float* p, Singles left, Singles right) {
    const __m256 sorted = _mm256_set_m128(std::bit_cast<__m128>(right), std::bit_cast<__m128>(left));
    _mm256_storeu_ps(p, _mm256_permutevar8x32_ps(sorted, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  [[gnu::target("avx2")]] static Floats wholePart(Floats a) {
    return std::bit_cast<Floats>(_mm256_round_ps(std::bit_cast<__m256>(a), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  }
};
#endif

// Runs step.template operator()<L>(i) for i = 0, L::Width, 2 L::Width, ...
// while a whole vector fits below n, then step.template
// operator()<ScalarLanes>(i) for each i left: every i below n once.
template <typename L, typename Step>
SONGPLAYER_LANE void forEachLane(int n, Step&& step) {
  int i = 0;
  if constexpr (L::Width > 1)
    for (; i + L::Width <= n; i += L::Width) step.template operator()<L>(i);
  for (; i < n; ++i) step.template operator()<ScalarLanes>(i);
}

}  // namespace sp
