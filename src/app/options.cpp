#include "app/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>

namespace sp {

namespace {

// The options that take a value, as separate word or attached ("--song=F", "-oF").
constexpr const char* ValueOptions[] = {"--song", "-o", "--output", "--audio-device"};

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

  CLI::App app{"songplayer: synthesizes a song from its song image and plays it, or renders it to a WAV file.\n"
               "Any argument containing \"-render\" (other than an option's value) selects render mode.",
               "songplayer"};
  std::string song, output, device;
  app.add_option("--song", song, "Play or render this song image file instead of the built-in song")->check(notEmpty);
  app.add_option("-o,--output", output, "WAV file to write in render mode")->check(notEmpty);
  app.add_flag("--info", o.info, "Print the song's tempo, length, machines and connections, then exit");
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
  if (app.count("--song")) o.song = song;
  if (app.count("--output")) o.output = output;
  if (app.count("--audio-device")) o.audioDevice = device;
  return result;
}

}  // namespace sp
