#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sp {

// Places and lengths in a song source written in bars and beats, as a
// musician counts them: a bar is four beats at the song's starting ticks per
// beat, bars and beats count from 1.
//
//   17:1      bar 17, its first beat (the tick (17 - 1) x 4 x ticksPerBeat)
//   17:3      its third beat
//   17:3+2    two ticks after its third beat
//   2 bars, 1 bar, 3 beats, 1 bar 2 beats, 2 beats 1 tick    a length
//
// Plain numbers (ticks, or a pattern's rows) are read by the caller.

inline constexpr int SourceBeatsPerBar = 4;

// The outcome of reading a place or a length: NotBars when `text` is not
// written in bars (a plain number, read as before), Valid with `ticks`, or
// Invalid with `message` saying what is wrong.
struct BarTicks {
  enum Status { NotBars, Valid, Invalid };
  Status status = NotBars;
  long long ticks = 0;
  std::string message;
};

// A place "BAR:BEAT" or "BAR:BEAT+TICKS" (BEAT 1..4, TICKS below a beat).
BarTicks readBarPosition(std::string_view text, int ticksPerBeat);
// A length "N bars", "N beats", "N ticks" or several of these in that order.
BarTicks readBarLength(std::string_view text, int ticksPerBeat);

// `tick` as a place: "17:1", "17:3", "17:3+2".
std::string barPositionText(long long tick, int ticksPerBeat);
// `ticks` as a length in whole bars and beats ("2 bars", "1 bar 2 beats",
// "3 beats"); nullopt when it is not a whole number of beats or is 0.
std::optional<std::string> barLengthText(long long ticks, int ticksPerBeat);

}  // namespace sp
