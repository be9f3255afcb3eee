#pragma once
// The transcendental functions the engine needs, in the form it uses them:
// float(sin(x)), float(cos(x)) of a double x and float(2^e), each the exact
// mathematical value rounded to the nearest float (ties to even), the same
// bits on every platform and with no call into the C library.
//
// sin and cos have a fast path, inline: a reduction by multiples of pi / 2
// and one polynomial, with a proven bound on the error of the result. When no
// float midpoint lies within that bound of the result, its float is the
// correctly rounded value. Otherwise (about one call in 2^16), and for
// arguments outside the fast range, the exact path decides in wide
// fixed-point arithmetic. docs/exact-math.md derives the bounds and
// describes how the functions are checked.
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

namespace sp {

namespace exact_math_detail {

// The fast path takes |x| < 2^32; the exact path reduces larger arguments.
inline constexpr double FastLimit = 0x1p32;

// 1 / pi, and pi / 2 in three pieces: HalfPi1 and HalfPi2 have 21 significant
// bits, so n x HalfPi1 and n x HalfPi2 are exact for |n| < 2^32;
// |pi / 2 - (HalfPi1 + HalfPi2 + HalfPi3)| < 2^-103.
inline constexpr double InvPi = 0x1.45f306dc9c883p-2;
inline constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double HalfPi1 = 0x1.921fbp+0;
inline constexpr double HalfPi2 = 0x1.5110bp-22;
inline constexpr double HalfPi3 = 0x1.18469898cc517p-44;
// Adding and subtracting 1.5 x 2^52 rounds a double below 2^51 to an integer.
inline constexpr double IntegerShifter = 0x1.8p52;

// sin(y) ~ y + y^3 (S0 + S1 y^2 + ... + S5 y^10) for |y| <= 1.5709: a minimax
// fit of the relative error (Remez exchange in MPFR), at most 2^-43.7 with
// these double coefficients (the test FastPathErrorBoundHolds proves it).
inline constexpr double S0 = -0x1.5555555547112p-3;
inline constexpr double S1 = 0x1.1111110a546f7p-7;
inline constexpr double S2 = -0x1.a019fd58bcfe9p-13;
inline constexpr double S3 = 0x1.71dcf82b5f76ap-19;
inline constexpr double S4 = -0x1.ae03f1cf199ddp-26;
inline constexpr double S5 = 0x1.52db730d5b35p-33;

// cos(y) ~ 1 + y^2 (C0 + C1 y^2 + ... + C4 y^8) for |y| <= 0.78544 (the
// quadrants of sinCosToFloat), relative error at most 2^-43.6.
inline constexpr double C0 = -0x1.ffffffffe987dp-2;
inline constexpr double C1 = 0x1.55555545c359bp-5;
inline constexpr double C2 = -0x1.6c16b3478f3ebp-10;
inline constexpr double C3 = 0x1.a00eb90fad511p-16;
inline constexpr double C4 = -0x1.23c9617286079p-22;

// The fast result s is within 850 units in its last place (ulps) of the
// exact value whenever |s| >= 2^-20 (docs/exact-math.md derives the bound:
// the polynomial, its evaluation, the reduction). Then, if s lies more than
// RoundingTolerance ulps away from a float midpoint, float(s) is the
// correctly rounded result. The midpoints of a binade are the doubles whose
// 29 bits below the float's last place are 1000...0; about one result in
// 2^16 lies closer to one and takes the exact path.
inline constexpr double FastMinResult = 0x1p-20;
inline constexpr uint32_t BitsBelowFloat = 29;
inline constexpr uint32_t RoundingTolerance = 4096;

// sin(y) for |y| <= 1.5709, in double. Estrin's scheme (a shorter chain of
// dependent operations than Horner's), and y times a factor so that the
// result keeps the sign of a zero y.
inline double sinPolynomial(double y) {
  const double z = y * y;
  const double z2 = z * z;
  const double q = (S0 + z * S1) + z2 * ((S2 + z * S3) + z2 * (S4 + z * S5));
  return y * (1.0 + z * q);
}

// cos(y) for |y| <= 0.78544, in double.
inline double cosPolynomial(double y) {
  const double z = y * y;
  const double z2 = z * z;
  const double q = (C0 + z * C1) + z2 * ((C2 + z * C3) + z2 * C4);
  return 1.0 + z * q;
}

// x - n pi / 2 for |x| < 2^32 and n the nearest integer of the wanted parity
// to x / (pi / 2), off by at most one: |result| <= 1.5709 (0.78544 when n is
// the nearest integer of either parity).
inline double reduce(double x, double n) { return ((x - n * HalfPi1) - n * HalfPi2) - n * HalfPi3; }

// float(s) with the sign bit `sign` flipped in, if s decides it (see above).
inline bool roundFast(double s, uint64_t sign, float& out) {
  const uint64_t b = std::bit_cast<uint64_t>(s) ^ sign;
  constexpr uint32_t midpoint = uint32_t(1) << (BitsBelowFloat - 1);
  constexpr uint32_t below = (uint32_t(1) << BitsBelowFloat) - 1;
  const uint32_t fromMidpoint = (uint32_t(b) & below) - (midpoint - RoundingTolerance);  // unsigned
  out = float(std::bit_cast<double>(b));
  return (b << 1) >= (std::bit_cast<uint64_t>(FastMinResult) << 1) && fromMidpoint > 2 * RoundingTolerance;
}

// Fast path of sinToFloat: true and the result in `out` when it decides.
inline bool fastSin(double x, float& out) {
  if (!(std::fabs(x) < FastLimit)) return false;  // not-a-number included
  // sin(x) = (-1)^j sin(x - j pi), j = round(x / pi): t's last bit is j's.
  const double t = x * InvPi + IntegerShifter;
  const double n = (t - IntegerShifter) * 2.0;
  return roundFast(sinPolynomial(reduce(x, n)), std::bit_cast<uint64_t>(t) << 63, out);
}

// Fast path of cosToFloat.
inline bool fastCos(double x, float& out) {
  if (!(std::fabs(x) < FastLimit)) return false;
  // cos(x) = (-1)^(j + 1) sin(x - (j + 1/2) pi), j = round(x / pi - 1/2).
  const double t = (x * InvPi - 0.5) + IntegerShifter;
  const double n = (t - IntegerShifter) * 2.0 + 1.0;
  return roundFast(sinPolynomial(reduce(x, n)), ~std::bit_cast<uint64_t>(t) << 63, out);
}

// Fast path of sinCosToFloat, one reduction for both: which of the two it
// decides, in bit 0 (the sine) and bit 1 (the cosine).
inline unsigned fastSinCos(double x, float& sine, float& cosine) {
  if (!(std::fabs(x) < FastLimit)) return 0;
  // k = round(x / (pi / 2)), y = x - k pi / 2: sin(x) is sin y, cos y, -sin y,
  // -cos y and cos(x) is cos y, -sin y, -cos y, sin y for k mod 4 = 0..3.
  const double t = x * TwoOverPi + IntegerShifter;
  const double y = reduce(x, t - IntegerShifter);
  const uint64_t k = std::bit_cast<uint64_t>(t);
  const double s = sinPolynomial(y);
  const double c = cosPolynomial(y);
  const bool odd = (k & 1u) != 0;
  const bool sineOk = roundFast(odd ? c : s, (k & 2u) << 62, sine);
  const bool cosineOk = roundFast(odd ? s : c, ((k + 1u) & 2u) << 62, cosine);
  return unsigned(sineOk) | unsigned(cosineOk) << 1;
}

// The exact paths: correct for every double (see docs/exact-math.md for the
// one caveat beyond 2048 bits). They work in fixed point with `firstBits`
// fraction bits (a multiple of 32; only the tests start lower), doubling up
// to 2048 until the result is decided. `bits`, when given, receives the
// precision that decided (0 for arguments settled by a rule, -1 if none did).
float exactSin(double x, int* bits = nullptr, int firstBits = 128);
float exactCos(double x, int* bits = nullptr, int firstBits = 128);
float exactExp2(double e, int* bits = nullptr, int firstBits = 128);

// bench/exact_math_sweep builds its own copy of the engine with
// SONGPLAYER_EXACT_MATH_RECORDER defined, which hands every argument to the
// sweep's recorder; in the program itself the hook is empty.
enum class Function { Sin, Cos, SinCos, Exp2 };
#ifdef SONGPLAYER_EXACT_MATH_RECORDER
void recordArgument(Function f, double x);
#else
inline void recordArgument(Function, double) {}
#endif

// Words of 2 / pi, pi / 2 and ln 2 behind the binary point (2 / pi, ln 2) or
// after the integer word (pi / 2), most significant first; for the tests.
std::span<const uint32_t> twoOverPiWords();
std::span<const uint32_t> halfPiWords();
std::span<const uint32_t> ln2Words();

}  // namespace exact_math_detail

// float(sin(x)), correctly rounded, for any double x (radians; +-0 keeps its
// sign, infinities and not-a-number give not-a-number).
inline float sinToFloat(double x) {
  exact_math_detail::recordArgument(exact_math_detail::Function::Sin, x);
  float r;
  return exact_math_detail::fastSin(x, r) ? r : exact_math_detail::exactSin(x);
}

// float(cos(x)), correctly rounded, for any double x (radians).
inline float cosToFloat(double x) {
  exact_math_detail::recordArgument(exact_math_detail::Function::Cos, x);
  float r;
  return exact_math_detail::fastCos(x, r) ? r : exact_math_detail::exactCos(x);
}

struct SinCos {
  float sin;
  float cos;
};

// Both float(sin(x)) and float(cos(x)), correctly rounded.
inline SinCos sinCosToFloat(double x) {
  exact_math_detail::recordArgument(exact_math_detail::Function::SinCos, x);
  SinCos r;
  const unsigned decided = exact_math_detail::fastSinCos(x, r.sin, r.cos);
  if ((decided & 1u) == 0) r.sin = exact_math_detail::exactSin(x);
  if ((decided & 2u) == 0) r.cos = exact_math_detail::exactCos(x);
  return r;
}

// float(2^e), correctly rounded, for any double e (infinity above the float
// range, +0 below it, not-a-number for not-a-number).
inline float exp2ToFloat(double e) {
  exact_math_detail::recordArgument(exact_math_detail::Function::Exp2, e);
  return exact_math_detail::exactExp2(e);
}

}  // namespace sp
