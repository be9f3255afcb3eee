#include "dsp/exact_math.h"

#include <algorithm>
#include <array>
#include <limits>

namespace sp::exact_math_detail {

namespace {

// 2 / pi = sum of TwoOverPiBits[j] x 2^(-32 (j + 1)): 3200 bits, enough for the
// reduction of any double at the widest working precision.
constexpr std::array<uint32_t, 100> TwoOverPiBits = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0,
    0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4,
    0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f, 0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d,
    0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08, 0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d,
    0xa9e39161, 0x5ee61b08, 0x6599855f, 0x14a06840, 0x8dffd880, 0x4d732731, 0x06061556, 0xca73a8c9, 0x60e27bc0, 0x8c6b47c4,
    0x19c367cd, 0xdce8092a, 0x8359c476, 0x8b961ca6, 0xddaf44d1, 0x5719053e, 0xa5ff0705, 0x3f7e33e8, 0x32c2de4f, 0x98327dbb,
    0xc33d26ef, 0x6b1e5ef8, 0x9f3a1f35, 0xcaf27f1d, 0x87f12190, 0x7c7c246a, 0xfa6ed577, 0x2d30433b, 0x15c614b5, 0x9d19c3c2,
    0xc4ad414d, 0x2c5d000c, 0x467d862d, 0x71e39ac6, 0x9b006233, 0x7cd2b497, 0xa7b4d555, 0x37f63ed7, 0x1810a3fc, 0x764d2a9d,
    0x64abd770, 0xf87c6357, 0xb07ae715, 0x175649c0, 0xd9d63b38, 0x84a7cb23, 0x24778ad6, 0x23545ab9, 0x1f001b0a, 0xf1dfce19,
    0xff319f6a, 0x1e666157, 0x9947fbac, 0xd87f7eb7, 0x652289e8, 0x3260bfe6, 0xcdc4ef09, 0x366cd43f, 0x5dd7de16, 0xde3b5892,
};

// pi / 2 = 1 + sum of HalfPiBits[j] x 2^(-32 (j + 1)), 2048 bits.
constexpr std::array<uint32_t, 64> HalfPiBits = {
    0x921fb544, 0x42d18469, 0x898cc517, 0x01b839a2, 0x52049c11, 0x14cf98e8, 0x04177d4c, 0x76273644, 0xa29410f3, 0x1c6809bb,
    0xdf2a3367, 0x9a748636, 0x605614db, 0xe4be286e, 0x9fc26ada, 0xdaa3848b, 0xc90b6aec, 0xc4bcfd8d, 0xe89885d3, 0x4c6fdad6,
    0x17feb96d, 0xe80d6fdb, 0xdc70d7f6, 0xb5133f4b, 0x5d3e4822, 0xf8963fcc, 0x9250cca3, 0xd9c8b67b, 0x8400f971, 0x42c77e0b,
    0x31b4906c, 0x38aba734, 0xd22c7f51, 0xfa499ebf, 0x06caba47, 0xb9475b2c, 0x38c5e6ac, 0x410aa577, 0x3daa520e, 0xe12d2cda,
    0xce186a9c, 0x95793009, 0xe2e8d811, 0x943042f8, 0x6520bc8c, 0x5c6d9c77, 0xc73cee58, 0x301d0c07, 0x364f0745, 0xd80f451f,
    0x6b8abbe0, 0xde98a593, 0xbc5797ed, 0x2ab02e30, 0x732a92f9, 0xd52ad5ca, 0x2ba44c31, 0x31f40a20, 0x2ae51cb5, 0x1555885b,
    0x5a662e1a, 0x08a0f467, 0x50aa4357, 0xbe3974c9,
};

// ln 2 = sum of Ln2Bits[j] x 2^(-32 (j + 1)), 2048 bits.
constexpr std::array<uint32_t, 64> Ln2Bits = {
    0xb17217f7, 0xd1cf79ab, 0xc9e3b398, 0x03f2f6af, 0x40f34326, 0x7298b62d, 0x8a0d175b, 0x8baafa2b, 0xe7b87620, 0x6debac98,
    0x559552fb, 0x4afa1b10, 0xed2eae35, 0xc1382144, 0x27573b29, 0x1169b825, 0x3e96ca16, 0x224ae8c5, 0x1acbda11, 0x317c387e,
    0xb9ea9bc3, 0xb136603b, 0x256fa0ec, 0x7657f74b, 0x72ce87b1, 0x9d6548ca, 0xf5dfa6bd, 0x38303248, 0x655fa187, 0x2f20e3a2,
    0xda2d97c5, 0x0f3fd5c6, 0x07f4ca11, 0xfb5bfb90, 0x610d30f8, 0x8fe551a2, 0xee569d6d, 0xfc1efa15, 0x7d2e23de, 0x1400b396,
    0x17460775, 0xdb8990e5, 0xc943e732, 0xb479cd33, 0xcccc4e65, 0x9393514c, 0x4c1a1e0b, 0xd1d6095d, 0x25669b33, 0x3564a337,
    0x6a9c7f8a, 0x5e148e82, 0x074db601, 0x5cfe7aa3, 0x0c480a54, 0x17350d2c, 0x955d5179, 0xb1e17b9d, 0xae313cdb, 0x6c606cb1,
    0x078f735d, 0x1b2db31b, 0x5f50b518, 0x5064c18b,
};

// --- Wide fixed-point numbers: w[0] is the integer part, w[1..n] the
// fraction, most significant word first. Every operation truncates: its
// error is below one unit in the last place (ulp, 2^(-32 n)).

constexpr int MaxWords = 64;  // 2048 bits of fraction: the widest precision

struct Wide {
  int n = 0;  // fraction words
  std::array<uint32_t, MaxWords + 1> w{};
};

Wide wideConstant(int n, uint32_t integer, const std::array<uint32_t, 64>& fraction) {
  Wide r;
  r.n = n;
  r.w[0] = integer;
  std::copy_n(fraction.begin(), n, r.w.begin() + 1);
  return r;
}

bool isZero(const Wide& a) {
  for (int i = 0; i <= a.n; ++i)
    if (a.w[size_t(i)] != 0) return false;
  return true;
}

// a < b
bool less(const Wide& a, const Wide& b) {
  for (int i = 0; i <= a.n; ++i)
    if (a.w[size_t(i)] != b.w[size_t(i)]) return a.w[size_t(i)] < b.w[size_t(i)];
  return false;
}

void add(Wide& a, const Wide& b) {
  uint64_t carry = 0;
  for (int i = a.n; i >= 0; --i) {
    const uint64_t s = uint64_t(a.w[size_t(i)]) + b.w[size_t(i)] + carry;
    a.w[size_t(i)] = uint32_t(s);
    carry = s >> 32;
  }
}

// a - b, for a >= b.
void subtract(Wide& a, const Wide& b) {
  uint64_t borrow = 0;
  for (int i = a.n; i >= 0; --i) {
    const uint64_t d = uint64_t(a.w[size_t(i)]) - b.w[size_t(i)] - borrow;
    a.w[size_t(i)] = uint32_t(d);
    borrow = (d >> 32) & 1u;
  }
}

// The whole number v with n fraction words.
Wide wideInteger(int n, uint32_t v) {
  Wide r;
  r.n = n;
  r.w[0] = v;
  return r;
}

// `ulps` units in the last place as a number of the precision of `like`.
Wide ulps(const Wide& like, uint32_t count) {
  Wide r;
  r.n = like.n;
  r.w[size_t(like.n)] = count;
  return r;
}

// a x b, truncated (both below 2^16).
Wide multiply(const Wide& a, const Wide& b) {
  const int n = a.n;
  // Little-endian full product of the (n + 1)-word numbers.
  std::array<uint32_t, 2 * MaxWords + 2> p{};
  for (int i = 0; i <= n; ++i) {
    const uint64_t ai = a.w[size_t(n - i)];
    uint64_t carry = 0;
    for (int j = 0; j <= n; ++j) {
      const uint64_t t = ai * b.w[size_t(n - j)] + p[size_t(i + j)] + carry;
      p[size_t(i + j)] = uint32_t(t);
      carry = t >> 32;
    }
    p[size_t(i + n + 1)] = uint32_t(carry);
  }
  // The product has 2n fraction words; keep the top n.
  Wide r;
  r.n = n;
  for (int k = 0; k <= n; ++k) r.w[size_t(k)] = p[size_t(2 * n - k)];
  return r;
}

// a / d, truncated.
void divide(Wide& a, uint32_t d) {
  uint64_t rest = 0;
  for (int i = 0; i <= a.n; ++i) {
    const uint64_t cur = (rest << 32) | a.w[size_t(i)];
    a.w[size_t(i)] = uint32_t(cur / d);
    rest = cur % d;
  }
}

// The finite double 0 <= a < 2^32, truncated to the precision of n words.
Wide fromDouble(double a, int n) {
  Wide r;
  r.n = n;
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = int(bits >> 52);
  const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (biased != 0 ? uint64_t(1) << 52 : 0);
  const int lowExponent = (biased != 0 ? biased : 1) - 1075;
  for (int i = 0; i < 53; ++i) {
    if (((mantissa >> i) & 1u) == 0) continue;
    const int e = lowExponent + i;  // bit of weight 2^e
    if (e < -32 * n) continue;
    const int word = e >= 0 ? 0 : (31 - e) / 32;
    r.w[size_t(word)] |= uint32_t(1) << (e + 32 * word);
  }
  return r;
}

// Bit of weight 2^e of a (0 outside the number).
bool bitAt(const Wide& a, int e) {
  if (e > 31 || e < -32 * a.n) return false;
  const int word = e >= 0 ? 0 : (31 - e) / 32;
  return ((a.w[size_t(word)] >> (e + 32 * word)) & 1u) != 0;
}

// Whether a has a set bit of weight below 2^e.
bool anyBitBelow(const Wide& a, int e) {
  for (int i = a.n; i >= 0; --i) {
    const int lowest = i == 0 ? 0 : -32 * i;  // weight of the word's last bit
    if (lowest >= e) break;
    uint32_t v = a.w[size_t(i)];
    const int count = e - lowest;  // bits of the word below 2^e
    if (count < 32) v &= (uint32_t(1) << count) - 1u;
    if (v != 0) return true;
  }
  return false;
}

// a x 2^scale rounded to the nearest float, ties to even, with the sign.
float roundToFloat(const Wide& a, bool negative, int scale) {
  int lead = 0;
  bool found = false;
  for (int i = 0; i <= a.n && !found; ++i) {
    const uint32_t v = a.w[size_t(i)];
    if (v == 0) continue;
    lead = (31 - std::countl_zero(v)) - 32 * i;
    found = true;
  }
  if (!found) return negative ? -0.0f : 0.0f;
  // Weight of the float's last place: 24 bits, or the subnormal step 2^-149.
  const int last = std::max(lead + scale - 23, -149) - scale;
  uint32_t m = 0;
  for (int e = lead; e >= last; --e) m = (m << 1) | uint32_t(bitAt(a, e));
  if (bitAt(a, last - 1) && (anyBitBelow(a, last - 1) || (m & 1u) != 0)) ++m;
  const double unit = std::bit_cast<double>(uint64_t(last + scale + 1023) << 52);
  const float r = float(double(m) * unit);  // exact, or past the float range
  return negative ? -r : r;
}

// A result of the wide evaluation: |value| within `error` ulps, and its sign.
struct WideResult {
  Wide value;
  uint32_t error = 0;
  bool negative = false;
};

// The float both ends of value +- error round to, if they agree.
bool decide(const WideResult& r, int scale, float& out) {
  const Wide e = ulps(r.value, r.error);
  if (!less(e, r.value)) return false;
  Wide low = r.value;
  subtract(low, e);
  Wide high = r.value;
  add(high, e);
  out = roundToFloat(low, r.negative, scale);
  return out == roundToFloat(high, r.negative, scale);
}

// sin(y) (or cos(y)) for 0 <= y <= pi / 4 + small, error below 2 x terms + 4
// ulps (with y taken as exact); `terms` counts the series terms used.
Wide sineSeries(const Wide& y, bool cosine, int& terms) {
  const Wide y2 = multiply(y, y);
  Wide term = cosine ? wideInteger(y.n, 1) : y;  // the series' first term
  Wide sum = term;
  terms = 0;
  for (uint32_t k = 1;; ++k) {
    term = multiply(term, y2);
    divide(term, cosine ? (2 * k - 1) * (2 * k) : (2 * k) * (2 * k + 1));
    if (isZero(term)) break;
    ++terms;
    // The terms fall in size, so the partial sums stay positive.
    if ((k & 1u) != 0) subtract(sum, term);
    else add(sum, term);
  }
  return sum;
}

// sin(a) or cos(a) for finite a >= 2^-26 with n words of fraction.
//
// Reduction (Payne-Hanek): a = M 2^(32 q) with M < 2^85, and
// a x 2 / pi = M x sum of TwoOverPiBits[j] 2^(32 (q - j - 1)). Words j < q - 1
// add multiples of 4 (a whole number of turns) and are left out; the words
// up to j1 give the quarter turns mod 4 and F fraction words; the words
// after j1 add less than 2^(85 - 32 F) <= 2^-(32 n + 1).
WideResult wideSinCos(double a, bool cosine, int n) {
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = int(bits >> 52);
  const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (biased != 0 ? uint64_t(1) << 52 : 0);
  const int lowExponent = (biased != 0 ? biased : 1) - 1075;
  const int q = lowExponent >= 0 ? lowExponent / 32 : -((31 - lowExponent) / 32);
  const int shift = lowExponent - 32 * q;  // 0..31
  const uint64_t low = mantissa << shift;
  const uint64_t high = shift != 0 ? mantissa >> (64 - shift) : 0;
  const std::array<uint64_t, 3> m = {low & 0xFFFFFFFFu, low >> 32, high};

  const int fractionWords = (32 * n + 86 + 31) / 32;
  const int j1 = q - 1 + fractionWords;
  const int j0 = std::max(0, q - 1);
  // Little-endian product of M and the window TwoOverPiBits[j0..j1].
  std::array<uint32_t, 104> z{};
  const int windowWords = j1 - j0 + 1;
  for (int k = 0; k < windowWords; ++k) {
    const uint64_t w = TwoOverPiBits[size_t(j1 - k)];
    uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t t = w * m[size_t(i)] + z[size_t(k + i)] + carry;
      z[size_t(k + i)] = uint32_t(t);
      carry = t >> 32;
    }
    for (int i = k + 3; carry != 0 && i < int(z.size()); ++i) {
      const uint64_t t = uint64_t(z[size_t(i)]) + carry;
      z[size_t(i)] = uint32_t(t);
      carry = t >> 32;
    }
  }
  const uint32_t turns = fractionWords < windowWords + 3 ? z[size_t(fractionWords)] & 3u : 0u;
  Wide f;
  f.n = n;
  for (int i = 1; i <= n; ++i) f.w[size_t(i)] = z[size_t(fractionWords - i)];
  // The nearest quarter turn: f in [0, 1/2) stays, f in [1/2, 1) becomes 1 - f
  // (y negative) and counts one quarter turn more.
  const bool upper = (f.w[1] >> 31) != 0;
  const uint32_t quadrant = (turns + (upper ? 1u : 0u) + (cosine ? 1u : 0u)) & 3u;
  if (upper) {
    Wide one = wideInteger(n, 1);
    subtract(one, f);
    f = one;
  }
  // |y| = f x pi / 2, within 4 ulps (f within 1.5, pi / 2 within 1).
  const Wide y = multiply(f, wideConstant(n, 1, HalfPiBits));
  // cos(x) = sin(x + pi / 2): the quadrant already counts the extra quarter.
  // sin(k pi / 2 + y) = sin y, cos y, -sin y, -cos y for k = 0, 1, 2, 3.
  WideResult r;
  int terms = 0;
  r.value = sineSeries(y, (quadrant & 1u) != 0, terms);
  r.error = uint32_t(2 * terms + 16);
  r.negative = (quadrant & 2u) != 0;
  if ((quadrant & 1u) == 0 && upper) r.negative = !r.negative;
  return r;
}

// Below 2^-26, sin(x) and cos(x) round by a rule.
constexpr double TinyLimit = 0x1p-26;

float quietNaN() { return std::numeric_limits<float>::quiet_NaN(); }

float sinOrCos(double x, bool cosine, int* bits, int firstBits) {
  const double a = std::fabs(x);
  float result = 0.0f;
  WideResult r;
  for (int n = std::max(firstBits / 32, 1); n <= MaxWords; n *= 2) {
    r = wideSinCos(a, cosine, n);
    if (decide(r, 0, result)) {
      if (bits != nullptr) *bits = 32 * n;
      return (!cosine && x < 0) ? -result : result;
    }
  }
  // Not reached for any argument tried: a value within 2^-2000 of a float
  // midpoint. Take the nearest float of the widest result.
  if (bits != nullptr) *bits = -1;
  result = roundToFloat(r.value, r.negative, 0);
  return (!cosine && x < 0) ? -result : result;
}

}  // namespace

std::span<const uint32_t> twoOverPiWords() { return TwoOverPiBits; }
std::span<const uint32_t> halfPiWords() { return HalfPiBits; }
std::span<const uint32_t> ln2Words() { return Ln2Bits; }

float exactSin(double x, int* bits, int firstBits) {
  if (bits != nullptr) *bits = 0;
  if (x == 0.0) return float(x);  // first: a still LFO asks for sin(0) at every sample
  if (std::isnan(x)) return float(x);
  if (std::isinf(x)) return quietNaN();
  if (std::fabs(x) < TinyLimit) {
    // sin(x) lies strictly between x and the next double toward zero (x^3 / 6
    // is below half a step of x), so rounding to odd (x when its last bit is
    // odd, that next double otherwise) and then to float gives float(sin(x)).
    uint64_t b = std::bit_cast<uint64_t>(x);
    if ((b & 1u) == 0) --b;
    return float(std::bit_cast<double>(b));
  }
  return sinOrCos(x, false, bits, firstBits);
}

float exactCos(double x, int* bits, int firstBits) {
  if (bits != nullptr) *bits = 0;
  if (std::isnan(x)) return float(x);
  if (std::isinf(x)) return quietNaN();
  // 1 - x^2 / 2 < cos(x) <= 1, above the midpoint 1 - 2^-25 below 1.
  if (std::fabs(x) < TinyLimit) return 1.0f;
  return sinOrCos(x, true, bits, firstBits);
}

float exactExp2(double e, int* bits, int firstBits) {
  if (bits != nullptr) *bits = 0;
  if (std::isnan(e)) return float(e);
  if (e >= 128.0) return std::numeric_limits<float>::infinity();
  if (e <= -150.0) return 0.0f;  // at most 2^-150, the midpoint below 2^-149: ties to 0
  // 2^e = 2^k x 2^f with k the nearest integer and |f| <= 1/2, exact.
  const double k = (e + IntegerShifter) - IntegerShifter;
  const double f = e - k;
  const int scale = int(k);
  if (f == 0.0) {
    // A power of two, -149 <= k <= 127: a float.
    return float(std::bit_cast<double>(uint64_t(scale + 1023) << 52));
  }
  float result = 0.0f;
  WideResult r;
  for (int n = std::max(firstBits / 32, 1); n <= MaxWords; n *= 2) {
    // u = |f| ln 2 within 2 ulps; exp(+-u) = sum of (+-u)^k / k!, each term
    // within 2 ulps, the tail below the last; exp' <= 1.5 on the range.
    const Wide u = multiply(fromDouble(std::fabs(f), n), wideConstant(n, 0, Ln2Bits));
    Wide sum = wideInteger(n, 1);
    Wide term = sum;
    int terms = 0;
    for (uint32_t j = 1;; ++j) {
      term = multiply(term, u);
      divide(term, j);
      if (isZero(term)) break;
      ++terms;
      if (f < 0.0 && (j & 1u) != 0) subtract(sum, term);
      else add(sum, term);
    }
    r.value = sum;
    r.error = uint32_t(2 * terms + 16);
    if (decide(r, scale, result)) {
      if (bits != nullptr) *bits = 32 * n;
      return result;
    }
  }
  if (bits != nullptr) *bits = -1;
  return roundToFloat(r.value, false, scale);
}

}  // namespace sp::exact_math_detail
