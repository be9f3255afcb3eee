// songplayer: synthesizes a song from its song image, live or into a file.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/audio_format.h"
#include "app/builtin_song.h"
#include "app/file_system.h"
#include "app/machine_levels.h"
#include "app/options.h"
#include "app/playback_mode.h"
#include "app/render_outputs.h"
#include "app/render_report.h"
#include "app/sample_scale.h"
#include "app/song_input.h"
#include "app/song_render.h"
#include "app/song_time.h"
#include "app/standard_output.h"
#include "app/stop_signals.h"
#include "audio/audio_devices.h"
#include "engine/engine.h"
#include "engine/song_window.h"
#include "format/file_read.h"
#include "format/song_file.h"
#include "format/song_info.h"

namespace {

namespace fs = std::filesystem;

// A usage error found after parsing: the message and where the help is, exit status 2.
int usage(const std::string& message) { return sp::usageError(message); }

// The song to play: its file's bytes (or the built-in song's) and names.
struct SongInput {
  std::vector<uint8_t> fileBytes;
  // Views either the built-in song's bytes or fileBytes, so it dangles if fileBytes is reassigned
  // or resized.
  std::span<const uint8_t> file;
  std::string title;    // shown in the banner
  std::string source;   // for messages: the file name or "built-in song"
  // Stays empty for standard input; such a render has already been required to name -o or --stems.
  std::string wavName;  // the default output name
  bool known = false;   // the built-in song: its title is known
};

// Prints its own error, so a false return needs only exit status 1.
bool readSong(const sp::Options& options, SongInput& in) {
  if (!options.song) {
    in.file = sp::builtinSongFile();
    in.title = sp::BuiltinSongTitle;
    in.source = "built-in song";
    in.wavName = sp::BuiltinWavName;
    in.known = true;
    return true;
  }
  const std::string& name = *options.song;
  std::string error;
  // A name of "-" reads standard input with no size cap; a file is read up to SongImageFileLimit
  // bytes.
  const bool ok = name == "-" ? sp::readStandardInput(in.fileBytes, error)
                              : sp::readFileBytes(name, sp::SongImageFileLimit, in.fileBytes, error);
  if (!ok) {
    std::fprintf(stderr, "error: cannot read %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  in.file = in.fileBytes;
  if (name == "-") {
    in.title = in.source = "standard input";
  } else {
    const fs::path p(name);
    in.title = p.filename().string();
    in.source = name;
    in.wavName = p.stem().string() + ".wav";
  }
  return true;
}

// Returns the exit status. Options are checked before the song is read, so a usage error costs no
// file I/O. Then --info, real-time playback or the render runs.
int run(int argc, char** argv) {
  const sp::ParseResult parsed = sp::parseOptions(argc, argv);
  // Set when parsing already finished the job, as with help or a usage error.
  if (parsed.exitStatus) return *parsed.exitStatus;
  const sp::Options& options = parsed.options;
  if (options.version) {
    std::printf("songplayer %s\n", sp::ProgramVersion);
    return 0;
  }
  sp::showAudioLibraryMessages(options.verbose);
  if (options.listDevices) return sp::listAudioDevices(stdout);

  const bool render = sp::rendersToFile(options);
  // Audio on standard output: "-o -", or the pipe or device it goes to
  // ("-o /dev/stdout | player").
  const bool audioOnStdout =
      render && options.output && (*options.output == "-" || sp::fs_ops::isStandardOutputStream(*options.output));
  // With the audio on standard output, everything else goes to standard error.
  std::FILE* messages = audioOnStdout ? stderr : stdout;

  // Render options are checked before the song is read.
  std::vector<sp::RenderOutput> outputs;
  // With --stems and no -o there is no main output; otherwise one output, whose empty path later
  // becomes wavName.
  if (render) {
    if (options.song == std::string("-") && !options.output && !options.stems)
      return usage("a song read from standard input needs -o FILE (or --stems DIR) to render");
    if (!options.stems || options.output) {
      sp::RenderOutput o;
      std::string error;
      if (!sp::chooseRenderOutput(options.format, options.rate, options.output.value_or(""), o, error)) return usage(error);
      outputs.push_back(o);
    }
  } else {
    // Real-time playback plays on to the song's end (and beyond, or again).
    const char* renderOnly = options.format  ? "--format"
                             : options.rate  ? "--rate"
                             : options.end   ? "--end"
                             : options.toBar ? "--to"
                                             : nullptr;
    // --info still accepts these options, as it only describes the song.
    if (renderOnly && !options.info) return usage(std::string(renderOnly) + " is for rendering: add -render or -o FILE");
  }
  if (options.measure && !options.info) return usage("--measure goes with --info");
  // Each flag is paired with its name for the message.
  for (const auto& [given, name] : {std::pair{options.loop, "--loop"}, std::pair{options.once, "--once"},
                                    std::pair{options.latencyMs.has_value(), "--latency"}})
    if (given && render) return usage(std::string(name) + " is for real-time playback: leave out -render, -o and --stems");
  if (options.loop && options.once) return usage("--loop plays the song again and again, --once plays it once: choose one");

  SongInput input;
  if (!readSong(options, input)) return 1;
  sp::SongLayout song;
  std::vector<std::string> names;  // the machines' names, "master" first
  try {
    // Both the parse and the name lookup may throw SongImageError.
    song = sp::parseSongImage(sp::imageFromSongFile(input.file));
    names = sp::songFileMachineNames(input.file, song);
  } catch (const sp::SongImageError& e) {
    // A YAML source given by mistake gets compile advice instead of the parser's error.
    if (options.song && sp::looksLikeSongSource(*options.song, input.file)) {
      std::fprintf(stderr, "error: %s: this is a song source (YAML), not a song image; %s\n", input.source.c_str(),
                   sp::compileAdvice(*options.song == "-" ? "SOURCE.yaml" : *options.song).c_str());
      return 1;
    }
    std::fprintf(stderr, "error: %s: %s\n", input.source.c_str(), e.what());
    return 1;
  }
  std::string error;
  if (options.info) {
    std::printf("Song: %s\n%s", input.title.c_str(), sp::describeSong(song, names).c_str());
    if (options.measure) {
      // The same length check as a render, as --measure renders the whole song.
      if (!sp::checkRenderLength(input.source, sp::songFrames(song), error)) {
        std::fprintf(stderr, "error: --measure: %s\n", error.c_str());
        return 1;
      }
      sp::Engine engine(song);
      engine.setThreads(sp::renderThreads(options, true));
      std::fputs(sp::describePeaks(song, sp::measureMachinePeaks(engine)).c_str(), stdout);
    }
    return 0;
  }

  std::vector<int> solo, mute;
  if (!sp::machineIndices(options.solo, "--solo", song, names, solo, error) ||
      !sp::machineIndices(options.mute, "--mute", song, names, mute, error))
    return usage(error);
  // The solo and mute lists become one muted flag for each machine.
  const std::vector<bool> muted = sp::machinesMutedFor(song, solo, mute);
  const long long songLength = sp::songFrames(song);
  long long startFrame = 0, endFrame = songLength;
  if (!sp::renderStretch(options, song, startFrame, endFrame, error)) return usage(error);
  // Only a render is length-checked; real-time playback can run on indefinitely.
  if (render && !sp::checkRenderLength(input.source, endFrame, error)) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }

  // The banner goes to standard error when the audio takes standard output.
  if (!options.quiet) std::fprintf(messages, "songplayer %s - %s\n", sp::ProgramVersion, input.title.c_str());
  if (!render) {
    if (!options.quiet) {
      // Playback never writes audio to standard output, so these lines go there directly.
      std::fputs(" Use \"-render\" to write out a .WAV\n\n", stdout);
      // The song before the display line: title (when known), length, tempo.
      std::printf(" %s%s, %d beats per minute\n", input.known ? (input.title + ": ").c_str() : "",
                  sp::formatDuration(songLength).c_str(), song.beatsPerMinute);
    }
    // Flushed so the banner is printed before the playback's status line.
    std::fflush(stdout);
    return sp::runPlayback(options, sp::imageFromSongFile(input.file), song, muted, startFrame);
  }

  // Render mode needs no sound device: tables, song, mix buffers, then the files.
  const std::unique_ptr<sp::Engine> engine =
      sp::makeRenderEngine(song, sp::renderThreads(options, true), input.source, error);
  if (!engine) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  // The engine's warnings always go to standard error, away from any audio on standard output.
  sp::printWarnings(*engine, stderr);

  sp::RenderRequest request;
  request.startFrame = startFrame;
  request.endFrame = endFrame;
  request.gain = sp::gainFactor(options.gainDb);
  request.muted = muted;
  request.title = input.known ? input.title : "";
  // A main output without -o takes the song's default name, the file's stem with ".wav".
  if (!outputs.empty() && outputs.front().path.empty()) outputs.front().path = input.wavName;
  if (!outputs.empty()) request.announce = " Output file is to \"" + outputs.front().path + "\"\n\n";
  sp::StemDirectory stemDirectory;
  if (options.stems) {
    sp::RenderOutput like;
    // The format is chosen with an empty path as a template that every stem output copies.
    if (!sp::chooseRenderOutput(options.format, options.rate, "", like, error)) return usage(error);
    std::error_code ec;
    stemDirectory.create(*options.stems, ec);
    if (ec) {
      std::fprintf(stderr, "error: cannot create %s: %s\n", options.stems->c_str(), ec.message().c_str());
      return 1;
    }
    for (const sp::RenderOutput& stem : sp::stemOutputs(song, names, *options.stems, like)) outputs.push_back(stem);
    // The stems directory is announced only when no main output was.
    if (request.announce.empty()) request.announce = " Output files are in \"" + *options.stems + "\"\n\n";
  }
  if (options.quiet) request.announce.clear();
  request.outputs = outputs;
  request.console = messages;
  const bool terminal = isatty(fileno(messages)) != 0;
  // A non-terminal standard error carrying messages next to piped audio gets no progress; a
  // non-terminal standard output gets stars.
  request.progress = options.quiet   ? sp::ProgressStyle::None
                     : terminal      ? sp::ProgressStyle::Terminal
                     : audioOnStdout ? sp::ProgressStyle::None
                                     : sp::ProgressStyle::Stars;

  // From here a stop signal ends the render cleanly: no partial file.
  sp::StopSignals stopSignals;
  sp::RenderResult result;
  std::unique_ptr<sp::RenderReport> report;
  if (!options.quiet) report = std::make_unique<sp::RenderReport>();
  if (!sp::renderSong(*engine, request, report.get(), result, error)) {
    // A failed render leaves no stems directory behind if it stayed empty.
    stemDirectory.removeIfEmpty();
    std::fflush(messages);
    std::fprintf(stderr, "error: %s\n", error.c_str());
    const int signal = sp::StopSignals::pending();
    // A stop signal gives 128 + the signal; any other failure gives 1.
    return signal != 0 ? sp::stopExitStatus(signal) : 1;
  }
  if (report) {
    // The summary follows everything the render printed, on standard error.
    std::fflush(messages);
    std::fprintf(stderr, "%s\n", report->line(result.seconds).c_str());
    const std::string warning = report->clippingWarning(options.gainDb);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  }
  return 0;
}

}  // namespace

// Exceptions escaping run are reported with status 1; the status then passes through
// finishStandardOutput.
int main(int argc, char** argv) {
  int status = 1;
  try {
    status = run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "error: not enough memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
  }
  return sp::finishStandardOutput(status);
}
