#pragma once

namespace sp {

// Adding and subtracting 1.5 x 2^52 rounds a double of magnitude below 2^51
// to an integer, ties to even (the default rounding of the arithmetic).
inline constexpr double RoundingShifter = 0x1.8p52;

// The integer nearest to x (ties to even) for 0 <= x < 2^51, as std::nearbyint
// gives it in the default rounding mode, without a call into the C library.
// (A negative x that rounds to 0 would give +0 where nearbyint gives -0.)
inline double roundToEven(double x) { return (x + RoundingShifter) - RoundingShifter; }

}  // namespace sp
