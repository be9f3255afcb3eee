#include "app/options.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace sp {

std::string joinCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    line += argv[i];
  }
  return line;
}

bool selectsRenderMode(const std::string& commandLine) { return commandLine.find("-render") != std::string::npos; }

ParseResult parseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  o.render = selectsRenderMode(joinCommandLine(argc, argv));

  CLI::App app{"songplayer: synthesizes a song from its song image and plays it, or renders it to a WAV file.\n"
               "Any argument containing \"-render\" selects render mode.",
               "songplayer"};
  std::string song, output, device;
  app.add_option("--song", song, "Play or render this song image file instead of the built-in song");
  app.add_option("-o,--output", output, "WAV file to write in render mode");
  app.add_flag("--info", o.info, "Print the song's tempo, length, machines and connections, then exit");
  app.add_flag("--version", o.version, "Print the version and exit");
  app.add_option("--audio-device", device, "Play through this audio output device");
  app.add_flag("--list-devices", o.listDevices, "List the audio output devices and exit");
  app.add_flag("--verbose", o.verbose, "Show the audio libraries' own messages (SDL, ALSA) too");

  // Keep the render switch away from the parser; option values stay as given.
  std::vector<std::string> kept;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--song" || a == "-o" || a == "--output" || a == "--audio-device";
    if (takesValue && i + 1 < argc) {
      kept.push_back(a);
      kept.emplace_back(argv[++i]);
    } else if (a.find("-render") == std::string::npos) {
      kept.push_back(a);
    }
  }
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
  if (!song.empty()) o.song = song;
  if (!output.empty()) o.output = output;
  if (!device.empty()) o.audioDevice = device;
  return result;
}

}  // namespace sp
