/*
 * Converts between tick counts and bar-and-beat text, in both directions. The readers return
 * NotBars when the text is not written in bars at all, so that the caller can read it as a plain
 * number. For a place that means no colon; for a length, fewer than two words or a first word that
 * is not digits. Otherwise they return Invalid with a message showing the expected form. The
 * writers are the inverses: barPositionText handles any tick, and barLengthText handles only
 * whole, nonzero beats.
 */
#include "authoring/song_position.h"

#include <iterator>
#include <vector>

#include "authoring/source_reader.h"

namespace sp {

namespace {

// A count of digits only: "17", not "+17", "0x11" or "1.5".
std::optional<long long> digits(std::string_view text) {
  // Capping the text at nine digits keeps n below 10^9, so the loop cannot overflow. It also keeps
  // the later products of bars, beats and ticks within long long.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

BarTicks invalid(std::string message) { return {BarTicks::Invalid, 0, std::move(message)}; }

}  // namespace

BarTicks readBarPosition(std::string_view text, int ticksPerBeat) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string shown = "'" + std::string(text) + "'";
  const std::string form = ": write a bar and a beat, as 17:1 or 17:3 (or 17:3+2, two ticks after the beat)";
  // The '+' is searched for only after the colon. A '+' placed before the colon stays in the bar
  // text and fails digits().
  const size_t plus = text.find('+', colon);
  const auto bar = digits(text.substr(0, colon));
  const auto beat =
      digits(text.substr(colon + 1, plus == std::string_view::npos ? std::string_view::npos : plus - colon - 1));
  // Without a '+' there are zero extra ticks. An empty text after the '+' fails digits() and makes
  // the place invalid.
  const auto extra = plus == std::string_view::npos ? std::optional<long long>(0) : digits(text.substr(plus + 1));
  if (!bar || !beat || !extra) return invalid(shown + " is not a place in bars" + form);
  if (*bar < 1 || *beat < 1) return invalid(shown + ": bars and beats count from 1");
  // The suggested place carries surplus beats into bars: 17:6 suggests 18 + ... that is, bar 17 +
  // (6 - 1) / 4 = 18 and beat (6 - 1) % 4 + 1 = 2, so 18:2.
  if (*beat > SourceBeatsPerBar)
    return invalid(shown + ": a bar has " + std::to_string(SourceBeatsPerBar) + " beats (write " +
                   std::to_string(*bar + (*beat - 1) / SourceBeatsPerBar) + ":" +
                   std::to_string((*beat - 1) % SourceBeatsPerBar + 1) + " for the beat after these)");
  if (*extra >= ticksPerBeat)
    return invalid(shown + ": a beat has " + std::to_string(ticksPerBeat) + " ticks, so +" + std::to_string(*extra) +
                   " lies in another beat");
  // At 24 ticks per beat, 17:3+2 gives ((16 x 4) + (3 - 1)) x 24 + 2 = 66 x 24 + 2 = 1586.
  return {BarTicks::Valid, ((*bar - 1) * SourceBeatsPerBar + (*beat - 1)) * ticksPerBeat + *extra, ""};
}

BarTicks readBarLength(std::string_view text, int ticksPerBeat) {
  const std::vector<std::string> words = splitWords(text);
  if (words.size() < 2 || !digits(words[0])) return {};
  const std::string shown = "'" + std::string(text) + "'";
  struct Unit {
    const char* one;
    const char* many;
    long long ticks;
  };
  const Unit units[] = {
      {"bar", "bars", SourceBeatsPerBar * (long long)ticksPerBeat}, {"beat", "beats", ticksPerBeat}, {"tick", "ticks", 1}};
  long long ticks = 0;
  // The unit search starts at next, so units cannot go backwards or repeat. "1 beat 2 bars" and "2
  // bars 1 bar" both fail.
  size_t next = 0;  // units come in this order, each once
  for (size_t i = 0; i < words.size(); i += 2) {
    const auto n = digits(words[i]);
    // An odd word count, as in "2 bars 3", leaves a number without a unit and is rejected here.
    if (!n || i + 1 >= words.size()) return invalid(shown + " is not a length: write 2 bars, 3 beats or 1 bar 2 beats");
    size_t u = next;
    while (u < std::size(units) && words[i + 1] != units[u].one && words[i + 1] != units[u].many) ++u;
    if (u == std::size(units))
      return invalid(shown + ": '" + words[i + 1] + "' is not bars, beats or ticks (in that order)");
    // At 24 ticks per beat, "1 bar 2 beats" adds 96 and 48 for 144 ticks.
    ticks += *n * units[u].ticks;
    next = u + 1;
  }
  return {BarTicks::Valid, ticks, ""};
}

std::string barPositionText(long long tick, int ticksPerBeat) {
  // At 24 ticks per beat, tick 1586 gives 66 beats and 2 extra ticks. That is bar 66 / 4 + 1 = 17
  // and beat 66 % 4 + 1 = 3, written as 17:3+2.
  const long long beats = tick / ticksPerBeat, extra = tick % ticksPerBeat;
  std::string out = std::to_string(beats / SourceBeatsPerBar + 1) + ":" + std::to_string(beats % SourceBeatsPerBar + 1);
  if (extra != 0) out += "+" + std::to_string(extra);
  return out;
}

std::optional<std::string> barLengthText(long long ticks, int ticksPerBeat) {
  // At 24 ticks per beat, 144 ticks give 6 beats, written as "1 bar 2 beats". 48 ticks give just
  // "2 beats", and 30 ticks give nullopt.
  if (ticks <= 0 || ticks % ticksPerBeat != 0) return std::nullopt;
  const long long beats = ticks / ticksPerBeat, bars = beats / SourceBeatsPerBar, rest = beats % SourceBeatsPerBar;
  std::string out;
  if (bars > 0) out = std::to_string(bars) + (bars == 1 ? " bar" : " bars");
  if (rest > 0) out += (out.empty() ? "" : " ") + std::to_string(rest) + (rest == 1 ? " beat" : " beats");
  return out;
}

}  // namespace sp
