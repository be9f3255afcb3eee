// The exact-math functions against GNU MPFR: the stored constants, the fast
// path's error bound, special and hard arguments, random arguments over the
// ranges the engine uses, and the exact path from a low starting precision.
// The full sweep (every argument of the built-in song, 10^8 random ones per
// function, searched hard cases) is bench/exact_math_sweep.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/oscillator_table.h"
#include "mpfr_oracle.h"

namespace sp {
namespace {

using namespace exact_math_detail;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// The same float (both not-a-number counts as the same).
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b); }

// --- constants

// floor(v x 2^(32 words)) as words, most significant first, without the integer part.
std::vector<uint32_t> fractionWords(void (*constant)(mpfr_t), int words) {
  mpfr_t v;
  mpfr_init2(v, 32 * words + 128);
  constant(v);
  mpfr_frac(v, v, MPFR_RNDN);
  std::vector<uint32_t> out;
  for (int i = 0; i < words; ++i) {
    mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
    const unsigned long w = mpfr_get_ui(v, MPFR_RNDZ);
    out.push_back(uint32_t(w));
    mpfr_sub_ui(v, v, w, MPFR_RNDN);
  }
  mpfr_clear(v);
  return out;
}

void twoOverPi(mpfr_t v) {
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_ui_div(v, 2, v, MPFR_RNDN);
}
void halfPi(mpfr_t v) {
  mpfr_const_pi(v, MPFR_RNDN);
  mpfr_div_2ui(v, v, 1, MPFR_RNDN);
}
void ln2(mpfr_t v) { mpfr_const_log2(v, MPFR_RNDN); }

int significantBits(double v) { return 53 - std::countr_zero(std::bit_cast<uint64_t>(v) | (uint64_t(1) << 52)); }

TEST(ExactMath, StoredConstantsAreTheMpfrBits) {
  const auto check = [](std::span<const uint32_t> stored, void (*constant)(mpfr_t), const char* name) {
    const std::vector<uint32_t> want = fractionWords(constant, int(stored.size()));
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(stored[i], want[i]) << name << " word " << i;
  };
  check(twoOverPiWords(), twoOverPi, "2/pi");
  check(halfPiWords(), halfPi, "pi/2");
  check(ln2Words(), ln2, "ln 2");

  // The reduction pieces: 21 significant bits for the exact products, the
  // rest within 2^-103 of pi / 2.
  EXPECT_LE(significantBits(HalfPi1), 21);
  EXPECT_LE(significantBits(HalfPi2), 21);
  mpfr_t v, w;
  mpfr_inits2(400, v, w, static_cast<mpfr_ptr>(nullptr));
  halfPi(v);
  mpfr_sub_d(v, v, HalfPi1, MPFR_RNDN);
  mpfr_sub_d(v, v, HalfPi2, MPFR_RNDN);
  EXPECT_EQ(mpfr_get_d(v, MPFR_RNDN), HalfPi3);  // the rest, rounded
  mpfr_sub_d(v, v, HalfPi3, MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 0x1p-103);
  mpfr_const_pi(w, MPFR_RNDN);
  mpfr_ui_div(w, 1, w, MPFR_RNDN);
  EXPECT_EQ(mpfr_get_d(w, MPFR_RNDN), InvPi);
  EXPECT_EQ(InvPi * 2.0, TwoOverPi);
  mpfr_clears(v, w, static_cast<mpfr_ptr>(nullptr));
}

// --- the fast path's error bound (derived in docs/exact-math.md)

// max over |y| <= ymax of |p(y) - f(y)| / |f(y)| for the polynomial with
// coefficients `c`: p(y) = y (1 + z Q(z)) for the sine, 1 + z Q(z) for the
// cosine (z = y^2). Rigorous: with T the Taylor polynomial of Q's target
// (sin y / y - 1) / z or (cos y - 1) / z to degree 20 and D = Q - T, on each
// of `pieces` slices [za, zb] of z, |D| <= sum |D^(k)(za)| / k! (zb - za)^k
// (D is a polynomial), the Taylor tail is below zb^21 / 45! (or / 44!), and
// the relative error is below zb (|D| + tail) / g(zb) with g = sin y / y or
// cos y, which falls with z. MPFR works at 256 bits throughout.
double polynomialErrorBound(bool cosine, std::vector<double> c, double ymax, int pieces) {
  constexpr int Terms = 21;
  mpfr_t d[Terms], t, f, acc, bound, g, y;
  for (auto& v : d) mpfr_init2(v, 256);
  mpfr_inits2(256, t, f, acc, bound, g, y, static_cast<mpfr_ptr>(nullptr));
  c.resize(Terms, 0.0);
  for (int i = 0; i < Terms; ++i) {
    // T's coefficients: (-1)^(i+1) / (2i + 3)! (sine) or / (2i + 2)! (cosine).
    mpfr_fac_ui(f, cosine ? 2 * i + 2 : 2 * i + 3, MPFR_RNDN);
    mpfr_ui_div(t, 1, f, MPFR_RNDN);
    if (i % 2 == 0) mpfr_neg(t, t, MPFR_RNDN);
    mpfr_set_d(d[i], c[size_t(i)], MPFR_RNDN);
    mpfr_sub(d[i], d[i], t, MPFR_RNDN);
  }
  const double zmax = ymax * ymax;
  mpfr_set_zero(bound, 1);
  for (int p = 0; p < pieces; ++p) {
    const double za = zmax * p / pieces, zb = zmax * (p + 1) / pieces;
    mpfr_set_zero(acc, 1);
    for (int k = 0; k < Terms; ++k) {
      // D^(k)(za) / k! = sum over i >= k of d_i C(i, k) za^(i - k).
      mpfr_set_zero(t, 1);
      for (int i = Terms - 1; i >= k; --i) {
        mpfr_mul_d(t, t, za, MPFR_RNDN);
        mpz_t binomial;
        mpz_init(binomial);
        mpz_bin_uiui(binomial, unsigned(i), unsigned(k));
        mpfr_mul_z(f, d[i], binomial, MPFR_RNDN);
        mpz_clear(binomial);
        mpfr_add(t, t, f, MPFR_RNDN);
      }
      mpfr_abs(t, t, MPFR_RNDN);
      mpfr_set_d(f, zb - za, MPFR_RNDU);
      mpfr_pow_ui(f, f, unsigned(k), MPFR_RNDU);
      mpfr_mul(t, t, f, MPFR_RNDU);
      mpfr_add(acc, acc, t, MPFR_RNDU);
    }
    mpfr_set_d(t, zb, MPFR_RNDU);
    mpfr_pow_ui(t, t, Terms, MPFR_RNDU);
    mpfr_fac_ui(f, cosine ? 2 * Terms + 2 : 2 * Terms + 3, MPFR_RNDD);
    mpfr_div(t, t, f, MPFR_RNDU);
    mpfr_add(acc, acc, t, MPFR_RNDU);
    mpfr_mul_d(acc, acc, zb, MPFR_RNDU);
    mpfr_set_d(y, zb, MPFR_RNDU);
    mpfr_sqrt(y, y, MPFR_RNDU);
    if (cosine) {
      mpfr_cos(g, y, MPFR_RNDD);
    } else {
      mpfr_sin(g, y, MPFR_RNDD);
      mpfr_div(g, g, y, MPFR_RNDD);
    }
    mpfr_div(acc, acc, g, MPFR_RNDU);
    if (mpfr_cmp(acc, bound) > 0) mpfr_set(bound, acc, MPFR_RNDU);
  }
  const double result = mpfr_get_d(bound, MPFR_RNDU);
  for (auto& v : d) mpfr_clear(v);
  mpfr_clears(t, f, acc, bound, g, y, static_cast<mpfr_ptr>(nullptr));
  return result;
}

// A bound on a computed quantity: its largest magnitude and its largest
// error, over the whole input range (running error analysis, first and
// second order terms kept; u = 2^-53 per rounding).
struct Bounded {
  double magnitude, error;
};
constexpr double U = 0x1p-53;
Bounded exact(double v) { return {std::fabs(v), 0.0}; }
Bounded operator*(Bounded a, Bounded b) {
  const double m = a.magnitude * b.magnitude;
  const double e = a.magnitude * b.error + b.magnitude * a.error + a.error * b.error;
  return {m, e + U * (m + e)};
}
Bounded operator+(Bounded a, Bounded b) {
  const double m = a.magnitude + b.magnitude;
  const double e = a.error + b.error;
  return {m, e + U * (m + e)};
}

TEST(ExactMath, FastPathErrorBoundHolds) {
  constexpr double SineRange = 1.5709, CosineRange = 0.78544;
  // Polynomial against function, relative (the header states 2^-43.7 and 2^-43.6).
  const double sineFit = polynomialErrorBound(false, {S0, S1, S2, S3, S4, S5}, SineRange, 2048);
  const double cosineFit = polynomialErrorBound(true, {C0, C1, C2, C3, C4}, CosineRange, 2048);
  EXPECT_LT(sineFit, std::exp2(-43.69));
  EXPECT_LT(cosineFit, std::exp2(-43.6));

  // Evaluation, as the header's sinPolynomial and cosPolynomial compute,
  // relative to the polynomial's value (at least sin(1.5709) / 1.5709 times
  // y for the sine, cos(0.78544) for the cosine).
  const Bounded y = exact(SineRange);
  const Bounded z = y * y, z2 = z * z;
  const Bounded q = (exact(S0) + z * exact(S1)) + z2 * ((exact(S2) + z * exact(S3)) + z2 * (exact(S4) + z * exact(S5)));
  const Bounded factor = exact(1.0) + z * q;
  const double sineEvaluation = (factor.error + U * (1.0 + factor.error)) / (std::sin(SineRange) / SineRange);
  const Bounded yc = exact(CosineRange);
  const Bounded zc = yc * yc, zc2 = zc * zc;
  const Bounded qc = (exact(C0) + zc * exact(C1)) + zc2 * ((exact(C2) + zc * exact(C3)) + zc2 * exact(C4));
  const double cosineEvaluation = (exact(1.0) + zc * qc).error / std::cos(CosineRange);

  // Reduction: the last subtraction rounds (half an ulp of y); for the
  // cosine of |x| < 1 the first two may round too (2^-53 each, against a
  // cosine above cos(1)); n (below 2^32) times the product rounding and the
  // pieces' distance from pi / 2.
  const double sineReduction = U * SineRange / std::sin(SineRange) + 0x1p-52 / std::cos(1.0);
  const double cosineReduction = U * CosineRange / std::cos(CosineRange);
  const double perQuadrant = 0x1p-103 + U * HalfPi3;
  // In ulps of a result of at least 2^-20 (an ulp of at least 2^-72; a
  // relative error r is at most r x 2^53 ulps).
  const double absoluteUlps = 0x1p32 * perQuadrant / 0x1p-72;
  const double sineUlps = (sineFit + sineEvaluation + sineReduction) * 0x1p53 * 1.001 + absoluteUlps;
  const double cosineUlps = (cosineFit + cosineEvaluation + cosineReduction) * 0x1p53 * 1.001 + absoluteUlps;
  EXPECT_LT(sineUlps, 850.0) << "sine fast path";
  EXPECT_LT(cosineUlps, 850.0) << "cosine fast path";
  static_assert(850 < RoundingTolerance);
  EXPECT_EQ(std::bit_cast<uint64_t>(FastMinResult) >> 52, uint64_t(1023 - 20));
}

TEST(ExactMath, ReducedArgumentsStayInThePolynomialRange) {
  // The nearest multiple is found with a rounded quotient: off by one at
  // most, which the ranges 1.5709 and 0.78544 allow for up to 2^32.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200000; ++i) {
    const double x = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng), int(rng() % 33));
    const double t = x * InvPi + IntegerShifter;
    ASSERT_LE(std::fabs(reduce(x, (t - IntegerShifter) * 2.0)), 1.5709) << x;
    const double tc = (x * InvPi - 0.5) + IntegerShifter;
    ASSERT_LE(std::fabs(reduce(x, (tc - IntegerShifter) * 2.0 + 1.0)), 1.5709) << x;
    const double tq = x * TwoOverPi + IntegerShifter;
    ASSERT_LE(std::fabs(reduce(x, tq - IntegerShifter)), 0.78544) << x;
  }
}

// --- special and hard arguments, expected values by MPFR

struct SinCosCase {
  double x;
  float sin, cos;
};

void expectCase(double x, float wantSin, float wantCos) {
  EXPECT_TRUE(same(oracle::sinToFloat(x), wantSin)) << "table's sine " << x;
  EXPECT_TRUE(same(oracle::cosToFloat(x), wantCos)) << "table's cosine " << x;
  EXPECT_TRUE(same(sinToFloat(x), wantSin)) << "sinToFloat(" << std::hexfloat << x << ") = " << sinToFloat(x);
  EXPECT_TRUE(same(cosToFloat(x), wantCos)) << "cosToFloat(" << std::hexfloat << x << ") = " << cosToFloat(x);
  const SinCos sc = sinCosToFloat(x);
  EXPECT_TRUE(same(sc.sin, wantSin) && same(sc.cos, wantCos)) << "sinCosToFloat(" << std::hexfloat << x << ")";
  EXPECT_TRUE(same(exactSin(x), wantSin) && same(exactCos(x), wantCos)) << "exact path " << std::hexfloat << x;
}

TEST(ExactMath, SpecialArguments) {
  const SinCosCase cases[] = {
      {0.0, 0.0f, 1.0f},
      {-0.0, -0.0f, 1.0f},
      {0x1p-1074, 0.0f, 1.0f},  // subnormal in, zero out
      {-0x1p-1074, -0.0f, 1.0f},
      {0x1p-150, 0.0f, 1.0f},  // the midpoint 2^-150: the sine lies just below it
      {0x1.0000000000001p-150, 0x1p-149f, 1.0f},
      {0x1.8p-149, 0x1p-149f, 1.0f},
      {0x1.000001p-30, 0x1p-30f, 1.0f},  // a float midpoint: the sine rounds toward zero
      {-0x1.000001p-30, -0x1p-30f, 1.0f},
      {0x1.000001p-26, 0x1p-26f, 1.0f},
      {0x1.000001p-12, 0x1p-12f, 0x1.fffffep-1f},
      {0x1.921fb54442d18p+1, 0x1.1a6264p-53f, -0x1p+0f},          // pi rounded
      {0x1.921fb54442d18p+0, 0x1p+0f, 0x1.1a6264p-54f},           // pi / 2 rounded
      {0x1.fffffffffffffp+31, -0x1.d912e6p-2f, -0x1.c61612p-1f},  // the fast path's last double
      {0x1p+32, -0x1.d91302p-2f, -0x1.c6160ap-1f},
      {-0x1.0000000000001p+32, 0x1.d9133cp-2f, -0x1.c615fcp-1f},
      {1e22, -0x1.b453acp-1f, 0x1.0be2cep-1f},
      {0x1.fffffffffffffp+1023, 0x1.452fcap-8f, -0x1.fffe62p-1f},
      {-0x1p+1000, 0x1.460b8ap-3f, 0x1.f97852p-1f},
      {0x1.6ac5b262ca1ffp+849, 0x1p+0f, -0x1.14ae72p-61f},  // the double nearest a multiple of pi / 2
      {std::numeric_limits<double>::infinity(), NaN, NaN},
      {-std::numeric_limits<double>::infinity(), NaN, NaN},
      {std::numeric_limits<double>::quiet_NaN(), NaN, NaN},
  };
  for (const SinCosCase& c : cases) expectCase(c.x, c.sin, c.cos);
}

// Arguments whose sine or cosine lies within 2^-44 (relative) of a float
// midpoint, found by bench/exact_math_sweep's search: oscillator phases
// (doubles), and the closest float arguments of the LFO, chorus, filters.
TEST(ExactMath, HardArgumentsTakeTheExactPath) {
  const struct {
    double x;
    float want;
  } sines[] = {
      {0x1.ac7bb650ba517p+23, 0x1.f067e6p-1f},   // 2^-49.0 from a midpoint
      {0x1.dc22155f9e961p+28, 0x1.4ce36cp-7f},   // 2^-47.5
      {0x1.8cd38e82738bdp+28, -0x1.ff21d2p-1f},  // 2^-47.0
      {0x1.7b2df8646483ap+24, 0x1.3fd76ap-1f},   // 2^-46.6
      {0x1.3646864e50786p+28, -0x1.8a23dcp-3f},  // 2^-46.2
      {0x1.231ffd87ec88fp+26, 0x1.bbcf68p-4f},   // 2^-45.5
      {0x1.33333p+13, -0x1.63f4bap-2f},          // 2^-54.0, the closest float argument below 2^14
      {0x1.e35bc6p+7, 0x1.c5b4acp-3f},           // 2^-52.7
      {0x1.e7061ep-2, 0x1.d4de8ap-2f},           // 2^-51.6
      {0x1.515766p+12, 0x1.a35bc4p-3f},          // 2^-51.4
      {0x1.9eab2ep-4, 0x1.9df5f2p-4f},           // 2^-51.1
      {0x1.250bfep-11, 0x1.250bfep-11f},         // 2^-49.1
  };
  const struct {
    double x;
    float want;
  } cosines[] = {
      {0x1.20ffccp-7, 0x1.fffae8p-1f},   // 2^-53.1
      {0x1p-12, 0x1p+0f},                // 2^-52.6
      {0x1.a8872ap-11, 0x1.fffff6p-1f},  // 2^-52.0
      {0x1.bf4e1cp-3, 0x1.f3d62p-1f},    // 2^-50.0
      {0x1.544ce4p+0, 0x1.e9cb66p-3f},   // 2^-49.6
      {0x1.21497ep+1, -0x1.459d46p-1f},  // 2^-49.2
  };
  for (const auto& c : sines) {
    float fast;
    EXPECT_FALSE(fastSin(c.x, fast)) << "the fast path decided " << std::hexfloat << c.x;
    EXPECT_TRUE(same(oracle::sinToFloat(c.x), c.want)) << "table " << std::hexfloat << c.x;
    EXPECT_TRUE(same(sinToFloat(c.x), c.want)) << std::hexfloat << c.x << " gave " << sinToFloat(c.x);
    EXPECT_TRUE(same(sinCosToFloat(c.x).sin, c.want)) << std::hexfloat << c.x;
  }
  for (const auto& c : cosines) {
    float fast;
    EXPECT_FALSE(fastCos(c.x, fast)) << "the fast path decided " << std::hexfloat << c.x;
    EXPECT_TRUE(same(oracle::cosToFloat(c.x), c.want)) << "table " << std::hexfloat << c.x;
    EXPECT_TRUE(same(cosToFloat(c.x), c.want)) << std::hexfloat << c.x << " gave " << cosToFloat(c.x);
    EXPECT_TRUE(same(sinCosToFloat(c.x).cos, c.want)) << std::hexfloat << c.x;
  }
}

// --- random arguments over the ranges the engine uses

// Named argument ranges: each draws a double from `rng`.
struct ArgumentRange {
  const char* name;
  double (*draw)(std::mt19937_64&);
};

double uniform(std::mt19937_64& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

const ArgumentRange Ranges[] = {
    // Oscillators: phase (cycles, double, never wrapped) x 2 x 3.14f.
    {"oscillator phase", [](std::mt19937_64& r) { return uniform(r, 0.0, 1.0e5) * double(3.14f) * 2.0; }},
    {"long oscillator phase", [](std::mt19937_64& r) { return uniform(r, 0.0, 1.0e9) * double(3.14f) * 2.0; }},
    // LFO, chorus: phases rounded to float.
    {"float phase", [](std::mt19937_64& r) { return double(float(uniform(r, 0.0, 16384.0))); }},
    // Filters (w0, the state-variable filter's angle) and the wave table.
    {"float angle", [](std::mt19937_64& r) { return double(float(uniform(r, 0.0, 6.3))); }},
    {"small", [](std::mt19937_64& r) { return std::ldexp(uniform(r, -1.0, 1.0), -int(r() % 40)); }},
    {"beyond the fast path", [](std::mt19937_64& r) { return std::ldexp(uniform(r, -1.0, 1.0), 32 + int(r() % 990)); }},
    {"any double", [](std::mt19937_64& r) { return std::bit_cast<double>(r()); }},
};

TEST(ExactMath, RandomArgumentsMatchMpfr) {
  std::mt19937_64 rng(2024);
  for (const ArgumentRange& range : Ranges) {
    for (int i = 0; i < 1500; ++i) {
      const double x = range.draw(rng);
      const float s = oracle::sinToFloat(x), c = oracle::cosToFloat(x);
      ASSERT_TRUE(same(sinToFloat(x), s)) << range.name << ": sin " << std::hexfloat << x;
      ASSERT_TRUE(same(cosToFloat(x), c)) << range.name << ": cos " << std::hexfloat << x;
      const SinCos sc = sinCosToFloat(x);
      ASSERT_TRUE(same(sc.sin, s) && same(sc.cos, c)) << range.name << ": sinCos " << std::hexfloat << x;
    }
  }
}

TEST(ExactMath, ExactPathFromLowPrecisionMatchesMpfr) {
  // Started at 32 bits, the exact path must notice what it cannot decide and
  // widen until it can; the result is the same.
  std::mt19937_64 rng(77);
  int widened = 0;
  for (const ArgumentRange& range : Ranges) {
    for (int i = 0; i < 300; ++i) {
      const double x = range.draw(rng);
      int bits = 0;
      ASSERT_TRUE(same(exactSin(x, &bits, 32), oracle::sinToFloat(x))) << range.name << ": sin " << std::hexfloat << x;
      widened += bits > 32;
      ASSERT_TRUE(same(exactCos(x, &bits, 32), oracle::cosToFloat(x))) << range.name << ": cos " << std::hexfloat << x;
      const double e = uniform(rng, -160.0, 130.0);
      ASSERT_TRUE(same(exactExp2(e, &bits, 32), oracle::exp2ToFloat(e))) << "exp2 " << std::hexfloat << e;
    }
  }
  EXPECT_GT(widened, 100);
  int bits = 0;
  EXPECT_EQ(exactSin(0x1.33333p+13, &bits, 32), -0x1.63f4bap-2f);
  EXPECT_GE(bits, 64);  // 2^-54 from a midpoint
}

// --- 2^e for the note table

TEST(ExactMath, PowersOfTwo) {
  const struct {
    double e;
    float want;
  } cases[] = {
      {0.0, 1.0f},
      {-0.0, 1.0f},
      {0x1.555556p-4, 0x1.0f38fap+0f},  // float(1 / 12): the first semitone
      {-0x1.555556p-4, 0x1.e3437ep-1f},
      {0x1.02aaaap+4, 0x1.1f59a4p+16f},  // float(194 / 12): the note table's top
      {127.5, 0x1.6a09e6p+127f},
      {0x1.fffffffffffffp+6, Inf},  // rounds past the largest float
      {128.0, Inf},
      {-126.0, 0x1p-126f},
      {-126.5, 0x1.6a09e8p-127f},  // subnormal, rounded to 2^-149 steps
      {-149.0, 0x1p-149f},
      {-149.5, 0x1p-149f},
      {-150.0, 0.0f},  // the midpoint 2^-150: ties to even
      {-150.5, 0.0f},
      {0x1p-1074, 1.0f},
      {-0x1p-60, 1.0f},
      {1e300, Inf},
      {-1e300, 0.0f},
      {std::numeric_limits<double>::infinity(), Inf},
      {-std::numeric_limits<double>::infinity(), 0.0f},
      {std::numeric_limits<double>::quiet_NaN(), NaN},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(oracle::exp2ToFloat(c.e), c.want)) << "table " << c.e;
    EXPECT_TRUE(same(exp2ToFloat(c.e), c.want)) << "exp2ToFloat(" << std::hexfloat << c.e << ") = " << exp2ToFloat(c.e);
  }
  // Every exponent of the note table, and random ones around them.
  for (int n = -1; n <= 194; ++n) {
    const double e = double(float(double(n) / 12.0));
    ASSERT_TRUE(same(exp2ToFloat(e), oracle::exp2ToFloat(e))) << "semitone " << n;
  }
  std::mt19937_64 rng(12);
  for (int i = 0; i < 3000; ++i) {
    const double e = i % 2 ? double(float(uniform(rng, -2.0, 17.0))) : uniform(rng, -155.0, 130.0);
    ASSERT_TRUE(same(exp2ToFloat(e), oracle::exp2ToFloat(e))) << std::hexfloat << e;
  }
}

// --- the engine's own forms

TEST(ExactMath, OscillatorSineIsTheSineOfTheVoicePhase) {
  // A long note: p grows by a step a little above 440 Hz's.
  double p = 0.123;
  for (int i = 0; i < 20000; ++i, p += 0.0049886629 * 97.0 + 1e-7)
    ASSERT_TRUE(same(oscSine(p), oracle::sinToFloat(p * double(3.14f) * 2.0))) << p;
}

}  // namespace
}  // namespace sp
