#include "app/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <thread>

#include "engine/engine.h"

namespace sp {

namespace {

// The options that take a value, as separate word or attached ("--song=F", "-oF").
constexpr const char* ValueOptions[] = {"--song",  "-o",      "--output",  "--audio-device", "--format",
                                        "--rate",  "--start", "--end",     "--solo",         "--mute",
                                        "--stems", "--gain",  "--threads", "--latency"};

bool takesValue(const std::string& arg) {
  for (const char* o : ValueOptions)
    if (arg == o) return true;
  return false;
}

bool carriesValue(const std::string& arg) {
  for (const std::string o : ValueOptions) {
    if (o.size() == 2 ? arg.size() > 2 && arg.rfind(o, 0) == 0 : arg.rfind(o + "=", 0) == 0) return true;
  }
  return false;
}

// Refuses an empty option value: a file or device name is never empty.
std::string notEmpty(const std::string& value) { return value.empty() ? "an empty value is not a name" : ""; }

}  // namespace

std::vector<bool> renderSwitchArguments(int argc, const char* const* argv) {
  std::vector<bool> switches(size_t(std::max(argc, 0)), false);
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (i > 0 && takesValue(a)) {
      ++i;  // the next argument is this option's value
      continue;
    }
    if (i > 0 && carriesValue(a)) continue;
    switches[size_t(i)] = a.find("-render") != std::string::npos;
  }
  return switches;
}

bool selectsRenderMode(int argc, const char* const* argv) {
  for (const bool s : renderSwitchArguments(argc, argv))
    if (s) return true;
  return false;
}

ParseResult parseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  const std::vector<bool> switches = renderSwitchArguments(argc, argv);
  o.render = std::find(switches.begin(), switches.end(), true) != switches.end();

  CLI::App app{
      "songplayer: synthesizes a song from its song image and plays it, or renders it to a file.\n"
      "Any argument containing \"-render\" (other than an option's value) selects render mode, and so\n"
      "do -o and --stems. Without a song the built-in song is played or rendered.\n"
      "TIME is seconds (90, 12.5), minutes:seconds (1:30.25) or a bar and beat: b17 or b17:3\n"
      "(bars of four beats from 1, at the song's starting tempo).",
      "songplayer"};
  // Options start with '-' everywhere: on Windows CLI11 would also take
  // "/name" for an option, and a path such as /songs/a.img is a file.
  app.allow_windows_style_options(false);
  std::string song, positional, output, device, format, rate, start, end, stems;
  app.add_option("SONG", positional, "Song image file to play or render; - reads it from standard input")->check(notEmpty);
  app.add_option("--song", song, "The song image file, as SONG")->check(notEmpty);
  app.add_option("-o,--output", output,
                 "File to render into (- for standard output); its extension picks the format: .wav, .flac, .ogg, "
                 ".opus, .mp3")
      ->check(notEmpty);
  app.add_option("--format", format,
                 "Output format: wav (16-bit), wav24, wavf (32-bit float, 1.0 = 16-bit full scale), flac, flac24, ogg "
                 "(Vorbis), opus (Ogg Opus, resampled to 48000 Hz), mp3 (LAME -V 2)")
      ->check(notEmpty);
  app.add_option("--rate", rate,
                 "Sample rate of the output files in Hz (48000, 48k, 96k; default 44100, the render's own, exact): "
                 "other rates are resampled (libsoxr, high quality)")
      ->check(notEmpty);
  app.add_option("--start", start, "Start the render or the playback at TIME (the song runs silently up to it)")
      ->check(notEmpty);
  app.add_option("--end", end, "End the render at TIME")->check(notEmpty);
  app.add_option("--solo", o.solo, "Hear only these machines (numbers as --info lists them) and their way to the master")
      ->delimiter(',');
  app.add_option("--mute", o.mute, "Silence these machines' output")->delimiter(',');
  app.add_option("--stems", stems,
                 "Render each machine's output (before the connection gains) and the master into files in DIR")
      ->check(notEmpty);
  app.add_option("--gain", o.gainDb, "Gain in dB on the mix before the conversion (0 leaves the output unchanged)")
      ->check(CLI::Range(-120.0, 60.0));
  int threads = 1;
  app.add_option("--threads", threads,
                 "Render with N threads (1 to 64; default: the processor's cores for a render, 1 in real time); "
                 "the output is the same with any number")
      ->check(CLI::Range(1, Engine::MaxThreads));
  app.add_flag("-q,--quiet", o.quiet, "No banner, progress bar or summary: only errors and warnings");
  app.add_flag("--loop", o.loop, "Real-time mode: play the song again when it ends, from the start (or from --start TIME)");
  app.add_flag("--once", o.once,
               "Real-time mode: end by itself once the song and its effects' tails are over (the output silent "
               "for a second)");
  int latency = 2000;
  app.add_option("--latency", latency,
                 "Real-time mode: play with MS milliseconds of latency (20 to 2000; default 2000): the time from "
                 "a key or a change to its being heard, and the room the playback has when the machine is busy")
      ->check(CLI::Range(20, 2000));
  app.add_flag("--info", o.info, "Print the song's tempo, length, machines and connections, then exit");
  app.add_flag("--measure", o.measure, "With --info: render the song and show each machine's peak level");
  app.add_flag("--version", o.version, "Print the version and exit");
  app.add_option("--audio-device", device, "Play through this audio output device")->check(notEmpty);
  app.add_flag("--list-devices", o.listDevices, "List the audio output devices and exit");
  app.add_flag("--verbose", o.verbose, "Show the audio libraries' own messages (SDL, ALSA) too");

  // Keep the render switch away from the parser; option values stay as given.
  std::vector<std::string> kept;
  for (int i = 1; i < argc; ++i)
    if (!switches[size_t(i)]) kept.emplace_back(argv[i]);
  std::vector<std::string> reversed(kept.rbegin(), kept.rend());  // the parser takes them last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    std::cout << app.help();
    result.exitStatus = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n\n" << app.help();
    result.exitStatus = 2;
    return result;
  }
  if (app.count("--song") && app.count("SONG")) {
    std::cerr << "error: the song is given twice (" << song << " and " << positional << ")\n";
    result.exitStatus = 2;
    return result;
  }
  if (app.count("--song")) o.song = song;
  if (app.count("SONG")) o.song = positional;
  if (app.count("--output")) o.output = output;
  if (app.count("--format")) o.format = format;
  if (app.count("--rate")) o.rate = rate;
  if (app.count("--start")) o.start = start;
  if (app.count("--end")) o.end = end;
  if (app.count("--stems")) o.stems = stems;
  if (app.count("--audio-device")) o.audioDevice = device;
  if (app.count("--threads")) o.threads = threads;
  if (app.count("--latency")) o.latencyMs = latency;
  return result;
}

int renderThreads(const Options& o, bool toFile) {
  if (o.threads) return *o.threads;
  if (!toFile) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(int(cores), 1, Engine::MaxThreads);
}

}  // namespace sp
