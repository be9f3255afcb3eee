#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sp {

inline constexpr const char* ProgramVersion = "0.1.0";

// What the command line asks for.
struct Options {
  bool render = false;              // an argument (not an option value) contains "-render"
  std::optional<std::string> song;  // --song FILE
  std::optional<std::string> output;  // -o / --output FILE
  bool info = false;
  bool version = false;
  std::optional<std::string> audioDevice;  // --audio-device NAME
  bool listDevices = false;
  bool verbose = false;  // --verbose: the audio libraries' own messages too
};

// Which arguments are the render switch: argument 0 (the program path) and
// every argument that is not an option's value ("--song F", "--song=F",
// "-oF") and contains the case-sensitive substring "-render".
std::vector<bool> renderSwitchArguments(int argc, const char* const* argv);

// True when any argument is the render switch.
bool selectsRenderMode(int argc, const char* const* argv);

// Result of parsing: the options, or an exit status with the text already
// printed (0 for --help, 2 for a usage error).
struct ParseResult {
  Options options;
  std::optional<int> exitStatus;
};

// Parses the conventional options beside the render switch. Arguments that
// are the switch are not parsed further. An empty option value is a usage
// error.
ParseResult parseOptions(int argc, const char* const* argv);

}  // namespace sp
