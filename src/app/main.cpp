// songplayer: synthesizes a song from its song image, live or into a WAV file.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "app/file_system.h"
#include "app/options.h"
#include "app/playback_mode.h"
#include "app/stop_signals.h"
#include "app/wav_render.h"
#include "audio/sdl_output.h"
#include "engine/engine.h"
#include "engine/file_read.h"
#include "engine/song_info.h"

namespace {

int run(int argc, char** argv) {
  const sp::ParseResult parsed = sp::parseOptions(argc, argv);
  if (parsed.exitStatus) return *parsed.exitStatus;
  const sp::Options& options = parsed.options;
  if (options.version) {
    std::printf("songplayer %s\n", sp::ProgramVersion);
    return 0;
  }
  sp::showAudioLibraryMessages(options.verbose);
  if (options.listDevices) return sp::listAudioDevices(stdout);

  // The song: the built-in one or a song image file.
  std::vector<uint8_t> fileBytes;
  std::span<const uint8_t> songFile;
  std::string songName = sp::BuiltinSongTitle;
  std::string wavName = sp::BuiltinWavName;
  if (options.song) {
    std::string error;
    if (!sp::readFileBytes(*options.song, sp::SongImageFileLimit, fileBytes, error)) {
      std::fprintf(stderr, "error: cannot read %s: %s\n", options.song->c_str(), error.c_str());
      return 1;
    }
    songFile = fileBytes;
    const std::filesystem::path p(*options.song);
    songName = p.filename().string();
    wavName = p.stem().string() + ".wav";
  } else {
    songFile = sp::builtinSongFile();
  }
  if (options.output) wavName = *options.output;
  const std::string source = options.song ? *options.song : std::string("built-in song");

  sp::SongLayout song;
  try {
    song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  } catch (const sp::SongImageError& e) {
    std::fprintf(stderr, "error: %s: %s\n", source.c_str(), e.what());
    return 1;
  }
  if (options.info) {
    std::printf("Song: %s\n%s", songName.c_str(), sp::describeSong(song).c_str());
    return 0;
  }

  // A render into the pipe or device that standard output goes to
  // (`-o /dev/stdout | player`) says everything else on standard error.
  std::FILE* const console = options.render && sp::fs_ops::isStandardOutputStream(wavName) ? stderr : stdout;
  std::fprintf(console, "songplayer %s - %s\n", sp::ProgramVersion, songName.c_str());
  if (!options.render) {
    std::fputs(" Use \"-render\" to write out a .WAV\n\n", stdout);
    std::fflush(stdout);
    return sp::runPlayback(options, song);
  }

  // Render mode needs no sound device: tables, song, mix buffers, then the file.
  std::unique_ptr<sp::Engine> engine;
  try {
    engine = std::make_unique<sp::Engine>(song);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: %s: not enough memory to build the song's machines\n", source.c_str());
    return 1;
  }
  sp::printWarnings(*engine, stderr);
  // From here a stop signal ends the render cleanly: no partial file.
  sp::StopSignals stopSignals;
  std::string error;
  if (!sp::renderWav(*engine, wavName, console, error)) {
    std::fflush(console);
    std::fprintf(stderr, "error: %s\n", error.c_str());
    const int signal = sp::StopSignals::pending();
    return signal != 0 ? sp::stopExitStatus(signal) : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
