/*
 * Turns --start and --end text (seconds, clock notation, or bar and beat) into frames from the
 * song's start, and frames back into bars, beats, durations and milliseconds for display.
 * parseSongTime passes seconds to parseSeconds, which checks each field with parseCount or
 * parseDecimal; bar positions go through barStartTick and framesBeforeTick, so the layout's tempo
 * changes are applied.
 */
#include "app/song_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dsp/sample_rate.h"
#include "format/song_info.h"

namespace sp {

namespace {

constexpr int SecondsPerMinute = 60;
// Times past a day are refused: no song is that long.
constexpr double LongestTimeSeconds = double(LongestRenderHours * 3600);

// A whole number of digits only.
std::optional<long long> parseCount(const std::string& s) {
  // The nine-digit cap keeps v below 10^9, so the sum cannot overflow.
  if (s.empty() || s.size() > 9) return std::nullopt;
  long long v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A non-negative decimal number: digits, optionally a point and digits.
std::optional<double> parseDecimal(const std::string& s) {
  // A point at either end is refused and no sign passes the digit check, so strtod only sees forms
  // such as 12 or 12.5, and negative times fail.
  if (s.empty() || s.front() == '.' || s.back() == '.') return std::nullopt;
  int points = 0;
  for (const char c : s) {
    if (c == '.') ++points;
    else if (c < '0' || c > '9') return std::nullopt;
  }
  if (points > 1) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

// Seconds as written: "90", "1.5s", "1500ms", or [[h:]m:]s with s a decimal
// below 60 when minutes stand before it ("1:30.25", "1:02:03").
std::optional<double> parseSeconds(const std::string& text) {
  // ms is tried before s, since text ending in ms also ends in s: 1500ms gives 1500 / 1000 = 1.5
  // s.
  for (const auto& [unit, perSecond] : {std::pair<std::string, double>{"ms", 1000.0}, {"s", 1.0}}) {
    if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0) continue;
    const auto value = parseDecimal(text.substr(0, text.size() - unit.size()));
    if (!value) return std::nullopt;
    return *value / perSecond;
  }
  double seconds = 0;
  size_t begin = 0;
  // Fields ending in a colon must be whole counts: at most two (hours, minutes), any after the
  // first below 60. Example: 1:02:03 gives 1, then 1 x 60 + 2 = 62, then 62 x 60 + 3 = 3723 s.
  for (int fields = 0;; ++fields) {
    const size_t colon = text.find(':', begin);
    const std::string field = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    if (colon == std::string::npos) {
      const auto s = parseDecimal(field);
      if (!s || (fields > 0 && *s >= SecondsPerMinute)) return std::nullopt;
      return seconds * SecondsPerMinute + *s;
    }
    const auto n = parseCount(field);
    if (!n || fields >= 2 || (fields > 0 && *n >= SecondsPerMinute)) return std::nullopt;
    seconds = seconds * SecondsPerMinute + double(*n);
    begin = colon + 1;
  }
}

}  // namespace

long long framesBeforeTick(const SongLayout& song, long long tick) { return framesOfTicks(song, 0, tick); }

std::optional<long long> parseSongTime(const std::string& text, const SongLayout& song, std::string& error) {
  const std::string what = "\"" + text +
                           "\" is not a time (seconds as 90, 1.5s or 1500ms, minutes as 1:30.25, or a bar "
                           "and beat as b17 or b17:3)";
  if (!text.empty() && (text[0] == 'b' || text[0] == 'B')) {
    // A leading "bar" is skipped whole, otherwise only the "b", so bar17 and b17 both mean bar 17;
    // with no colon the beat is 1.
    const std::string rest = text.substr(text.rfind("bar", 0) == 0 ? 3 : 1);
    const size_t colon = rest.find(':');
    const auto bar = parseCount(rest.substr(0, colon));
    const auto beat = colon == std::string::npos ? std::optional<long long>(1) : parseCount(rest.substr(colon + 1));
    if (bar && *bar == 0) {
      error = "\"" + text + "\": bars count from 1 (b1 is the song's start)";
      return std::nullopt;
    }
    if (!bar || !beat || *beat < 1 || *beat > BeatsPerBar) {
      error = "\"" + text + "\" is not a bar and beat (b17, or b17:3 with beats 1 to 4)";
      return std::nullopt;
    }
    // Example: b17:3 at 4 ticks per beat is the first tick of bar 17 plus 2 x 4 = 8 ticks.
    const long long tick = barStartTick(song, int(*bar)) + (*beat - 1) * song.ticksPerBeat;
    return framesBeforeTick(song, tick);
  }
  const auto seconds = parseSeconds(text);
  if (!seconds) {
    error = what;
    return std::nullopt;
  }
  // The negated form also refuses an infinite value that strtod gives for a very long digit
  // string.
  if (!(*seconds <= LongestTimeSeconds)) {
    error = "\"" + text + "\" is longer than a day";
    return std::nullopt;
  }
  return std::llround(*seconds * SampleRate);
}

BarBeat barBeatOfFrame(const SongLayout& song, long long frame) {
  const long long tick = tickAfterFrames(song, 0, std::max(frame, 0LL));
  const long long ticksPerBeat = std::max(song.ticksPerBeat, 1);
  // The beat counts whole beats from the song's start, wrapping every BeatsPerBar; ticksPerBeat is
  // held to at least 1 so the division is never by zero.
  return {barOfTick(song, tick), int(tick / ticksPerBeat % BeatsPerBar) + 1};
}

std::string formatDuration(long long frames) {
  constexpr long long TenthsPerHour = 36000, TenthsPerDay = 24 * TenthsPerHour;
  // Rounded to tenths first, so 239.96 s prints as 4:00.0, not 3:60.0.
  const long long tenths = std::llround(double(frames) * 10.0 / SampleRate);
  char text[48];
  if (tenths < TenthsPerHour)
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  else if (tenths < 2 * TenthsPerDay)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", tenths / TenthsPerHour, tenths / 600 % 60, tenths / 10 % 60,
                  tenths % 10);
  else std::snprintf(text, sizeof text, "%lld days", tenths / TenthsPerDay);
  return text;
}

std::string stretchText(const SongLayout& song, long long startFrame, long long endFrame) {
  // Ticks are clamped to the last one, so a frame at or past the song's end names an existing bar;
  // a song with no ticks counts as one.
  const long long lastTick = std::max(song.totalTicks, 1) - 1;
  const int firstBar = barOfTick(song, std::min<long long>(tickAfterFrames(song, 0, startFrame), lastTick));
  const int lastBar =
      barOfTick(song, std::min<long long>(tickAfterFrames(song, 0, std::max(endFrame - 1, startFrame)), lastTick));
  const int bars = barOfTick(song, lastTick);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", double(endFrame - startFrame) / double(SampleRate));
  return (firstBar == lastBar ? "bar " + std::to_string(firstBar)
                              : "bars " + std::to_string(firstBar) + "-" + std::to_string(lastBar)) +
         " of " + std::to_string(bars) + " (" + formatDuration(startFrame) + " to " + formatDuration(endFrame) + ", " +
         seconds + ")";
}

namespace {
constexpr long long MsPerSecond = 1000;
}  // namespace

long long framesToMs(long long frames) { return frames * MsPerSecond / SampleRate; }

int songPositionMs(int clockMs, long long streamStartFrame, long long songStartFrame) {
  // Example: a program starting 1000 ms into the stream at song point 5000 ms turns clock 3000
  // into 3000 - 1000 + 5000 = 7000 ms.
  const long long ms = clockMs - framesToMs(streamStartFrame) + framesToMs(songStartFrame);
  return int(std::clamp(ms, 0LL, (long long)INT_MAX));
}

}  // namespace sp
