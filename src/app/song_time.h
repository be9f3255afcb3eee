#pragma once
#include <optional>
#include <string>

#include "dsp/sample_rate.h"
#include "format/song_image.h"

namespace sp {

// The most of a song a render or a measurement covers, from the song's
// start: 24 hours. No real song comes near it; an image can ask for 2^31
// ticks (weeks of sound), which is refused before anything is rendered, and
// --end renders a part of it.
inline constexpr long long LongestRenderHours = 24;
inline constexpr long long LongestRenderFrames = LongestRenderHours * 3600 * SampleRate;

// A place in a song as --start and --end take it, turned into frames from
// the song's start:
//   seconds          "90", "12.5", "1.5s", and milliseconds "1500ms"
//   minutes:seconds  "1:30", "1:30.25", and hours:minutes:seconds "1:02:03"
//   bar and beat     "b17" (bar 17), "b17:3" (its third beat): bars of four
//                    beats at the song's starting ticks per beat, counted
//                    from 1, the frame where that tick starts (tempo changes
//                    of the master rows applied)
// Seconds are rounded to the nearest frame. Nothing with `error` set for a
// malformed or negative time, bar 0 ("bars count from 1") or a time past a
// day.
std::optional<long long> parseSongTime(const std::string& text, const SongLayout& song, std::string& error);

// Frames from the song's start to the start of tick `tick` (>= 0), the master
// rows' tempo changes applied.
long long framesBeforeTick(const SongLayout& song, long long tick);

// Whole milliseconds in `frames` frames (>= 0), rounded down.
long long framesToMs(long long frames);

// The song position the monitor line shows, in ms (never negative): the
// playback clock's position `clockMs` (ms of the stream heard, counted from
// the start of playback) inside the program that started at stream frame
// `streamStartFrame` with the song's frame `songStartFrame`. One program
// from the song's start gives `clockMs` itself.
int songPositionMs(int clockMs, long long streamStartFrame, long long songStartFrame);

// A place in a song as a musician counts it: the bar (from 1, as barOfTick
// counts them) and the beat in it (1..4).
struct BarBeat {
  int bar = 1;
  int beat = 1;
};

// The bar and beat of the tick that holds the song's frame `frame` (>= 0;
// past the song's end, those of its last tick + 1).
BarBeat barBeatOfFrame(const SongLayout& song, long long frame);

// "3:58.2" for a number of frames: minutes and seconds to a tenth; from an
// hour on "1:02:03.4", from two days on "1360 days".
std::string formatDuration(long long frames);

// The stretch [startFrame, endFrame) of `song` for a heading: the bars it
// touches, the song's bars, where it lies and how long it is: "bars 2-3 of
// 4 (0:02.0 to 0:06.0, 4.00 s)", "bar 2 of 4 (...)".
std::string stretchText(const SongLayout& song, long long startFrame, long long endFrame);

}  // namespace sp
