#pragma once
// What the real-time benchmarks share: their command line (a song file, the
// built-in song without one, and one numeric option) and an audio output that
// plays into nothing (SDL's disk driver writing to /dev/null).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "audio/sdl_output.h"
#include "format/file_read.h"
#include "format/song_image.h"

namespace sp::bench {

// Reads `program`'s arguments: `option` followed by a number (kept in
// `value`), or a song file (read into `file`, viewed by `songFile`, which
// otherwise views the built-in song). False, having said why, when a file
// cannot be read.
inline bool readPlaybackArguments(int argc, char** argv, const char* program, const char* option, double& value,
                                  std::vector<uint8_t>& file, std::span<const uint8_t>& songFile) {
  songFile = builtinSongFile();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0 && i + 1 < argc) {
      value = std::atof(argv[++i]);
    } else {
      std::string error;
      if (!readFileBytes(argv[i], SongImageFileLimit, file, error)) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", program, argv[i], error.c_str());
        return false;
      }
      songFile = file;
    }
  }
  return true;
}

// Opens `output` on SDL's disk driver writing to /dev/null. False, having
// said why, when it cannot.
inline bool openSilentOutput(SdlOutput& output) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  std::string reason;
  if (!output.open("", reason)) {
    std::fprintf(stderr, "error: no audio output device (%s)\n", reason.c_str());
    return false;
  }
  return true;
}

}  // namespace sp::bench
