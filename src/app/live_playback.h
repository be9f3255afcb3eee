#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/song_image.h"
#include "engine/song_window.h"

namespace sp {

// A song image and the window of it to play.
struct WindowedSong {
  std::shared_ptr<const std::vector<uint8_t>> image;
  SongWindow window;      // what to play now
  SongWindow loopWindow;  // what a loop plays after it (usually the same)
};

// How songc play plays.
struct LivePlaybackOptions {
  std::string audioDevice;  // empty: the default device
  bool loop = false;        // play the window over and over, without a gap
  // Polled about four times a second with the bar being heard: a new song to
  // switch to at the next tick (songc play --watch), or nothing.
  std::function<std::optional<WindowedSong>(int heardBar)> reload;
};

// Real-time playback of song windows through the stream thread and the sound
// card, with the monitor line, until Escape or a stop signal, or until the
// window has been heard to its end (without a loop). The next program of a
// loop is prepared while the current one plays. Returns the exit status: 0,
// 1 when no output device can be opened, 128 + the signal after a stop
// signal (130 for Ctrl-C).
int playLive(WindowedSong song, const LivePlaybackOptions& options);

}  // namespace sp
