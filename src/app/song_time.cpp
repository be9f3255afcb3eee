#include "app/song_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "dsp/sample_rate.h"
#include "engine/song_info.h"

namespace sp {

namespace {

constexpr int SecondsPerMinute = 60;
// Times past a day are refused: no song is that long.
constexpr double LongestTimeSeconds = 24.0 * 3600.0;

// A whole number of digits only.
std::optional<long long> parseCount(const std::string& s) {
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
  if (s.empty() || s.front() == '.' || s.back() == '.') return std::nullopt;
  int points = 0;
  for (const char c : s) {
    if (c == '.') ++points;
    else if (c < '0' || c > '9') return std::nullopt;
  }
  if (points > 1) return std::nullopt;
  return std::strtod(s.c_str(), nullptr);
}

}  // namespace

long long framesBeforeTick(const SongLayout& song, long long tick) { return framesOfTicks(song, 0, tick); }

std::optional<long long> parseSongTime(const std::string& text, const SongLayout& song, std::string& error) {
  const std::string what = "\"" + text + "\" is not a time (seconds, m:ss, or a bar and beat as b17 or b17:3)";
  if (!text.empty() && (text[0] == 'b' || text[0] == 'B')) {
    const std::string rest = text.substr(text.rfind("bar", 0) == 0 ? 3 : 1);
    const size_t colon = rest.find(':');
    const auto bar = parseCount(rest.substr(0, colon));
    const auto beat = colon == std::string::npos ? std::optional<long long>(1) : parseCount(rest.substr(colon + 1));
    if (!bar || !beat || *bar < 1 || *beat < 1 || *beat > BeatsPerBar) {
      error = "\"" + text + "\" is not a bar and beat (b17, or b17:3 with beats 1 to 4)";
      return std::nullopt;
    }
    const long long tick = barStartTick(song, int(*bar)) + (*beat - 1) * song.ticksPerBeat;
    return framesBeforeTick(song, tick);
  }
  // [[h:]m:]s with s a decimal below 60 when minutes stand before it.
  double seconds = 0;
  size_t begin = 0;
  int fields = 0;
  for (;;) {
    const size_t colon = text.find(':', begin);
    const std::string field = text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    if (colon == std::string::npos) {
      const auto s = parseDecimal(field);
      if (!s || (fields > 0 && *s >= SecondsPerMinute)) {
        error = what;
        return std::nullopt;
      }
      seconds = seconds * SecondsPerMinute + *s;
      break;
    }
    const auto n = parseCount(field);
    if (!n || fields >= 2 || (fields > 0 && *n >= SecondsPerMinute)) {
      error = what;
      return std::nullopt;
    }
    seconds = seconds * SecondsPerMinute + double(*n);
    ++fields;
    begin = colon + 1;
  }
  if (!(seconds <= LongestTimeSeconds)) {
    error = "\"" + text + "\" is longer than a day";
    return std::nullopt;
  }
  return std::llround(seconds * SampleRate);
}

BarBeat barBeatOfFrame(const SongLayout& song, long long frame) {
  const long long tick = tickAfterFrames(song, 0, std::max(frame, 0LL));
  const long long ticksPerBeat = std::max(song.ticksPerBeat, 1);
  return {barOfTick(song, tick), int(tick / ticksPerBeat % BeatsPerBar) + 1};
}

std::string formatDuration(long long frames) {
  const long long tenths = std::llround(double(frames) * 10.0 / SampleRate);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

namespace {
constexpr long long MsPerSecond = 1000;
}  // namespace

long long framesToMs(long long frames) { return frames * MsPerSecond / SampleRate; }

int songPositionMs(int clockMs, long long streamStartFrame, long long songStartFrame) {
  const long long ms = clockMs - framesToMs(streamStartFrame) + framesToMs(songStartFrame);
  return int(std::clamp(ms, 0LL, (long long)INT_MAX));
}

}  // namespace sp
