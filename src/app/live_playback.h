#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/stream_state.h"
#include "engine/song_window.h"
#include "format/song_image.h"

namespace sp {

// A song image and the window of it to play.
struct WindowedSong {
  std::shared_ptr<const std::vector<uint8_t>> image;
  SongWindow window;      // what to play now
  SongWindow loopWindow;  // what a loop plays after it (usually the same); seeks stay within it
  // Frames into the first tick of `window` (of `loopWindow`) where playing
  // starts: a start time inside a tick. 0 for the tick's start.
  int skipFrames = 0;
  int loopSkipFrames = 0;
  // Without a loop: after the window's last tick the song's tails play on
  // until the output has been silent for a second, and then playback ends.
  bool playsTail = false;
};

// How the song is played live.
struct LivePlaybackOptions {
  std::string audioDevice;  // empty: the default device
  bool loop = false;        // play the loop window over and over, without a gap
  // What the "no audio output device" error suggests instead.
  std::string noDeviceAdvice = "use songc render to hear it as numbers or a WAV file";
  // Print what the engine found wrong in the song ("warning: " lines) before playing.
  bool engineWarnings = false;
  // Frames from a frame's being written to its being heard
  // (MinLatencyFrames..MaxLatencyFrames).
  int latencyFrames = MaxLatencyFrames;
  // Amplitude factor on the mix before the 16-bit conversion, as the render
  // applies it (1 changes nothing).
  double gain = 1.0;
  // Polled about four times a second with the bar being heard: a new song to
  // switch to at once (songc play --watch), or nothing.
  std::function<std::optional<WindowedSong>(int heardBar)> reload;
};

// Real-time playback of song windows through the stream thread and the sound
// card, with the status line showing the song's position (at most 25 times
// a second on a terminal, once a second elsewhere), until Escape or a stop
// signal, or until the window has been heard to its end (without a loop; a
// window that ends past the song's last tick, as songplayer's, plays on
// until stopped). Keys on a terminal: the left and right arrows seek 5
// seconds back and forth (with Shift 30), Home goes to the loop window's
// start, the space bar pauses and resumes. Seeks stay within the loop
// window; the sound of the new place starts right after what the device is
// playing (the buffered sound is dropped) once it has been prepared on a
// helper thread. The next pass of a loop is prepared on a helper thread too
// while the current one plays. Every program is prepared from the song's
// checkpoints (LivePrograms), which a background pass on a helper thread of
// its own fills while the song plays: a seek runs forward only from the
// checkpoint before its target, a loop's later passes restore its start, and
// a new version from `reload` keeps the checkpoints before its first changed
// tick. Returns the exit status: 0, 1 when no output
// device can be opened, 128 + the signal after a stop signal (130 for
// Ctrl-C).
int playLive(WindowedSong song, const LivePlaybackOptions& options);

}  // namespace sp
