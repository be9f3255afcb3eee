#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sp {

inline constexpr const char* ProgramVersion = "0.1.0";

// What the command line asks for.
struct Options {
  bool render = false;              // "-render" somewhere in the command line
  std::optional<std::string> song;  // --song FILE
  std::optional<std::string> output;  // -o / --output FILE
  bool info = false;
  bool version = false;
  std::optional<std::string> audioDevice;  // --audio-device NAME
  bool listDevices = false;
  bool verbose = false;  // --verbose: the audio libraries' own messages too
};

// The whole command line as one string: the program path and the arguments
// joined with spaces.
std::string joinCommandLine(int argc, const char* const* argv);

// The render switch: the case-sensitive substring "-render" anywhere in the
// whole command line, program path included.
bool selectsRenderMode(const std::string& commandLine);

// Result of parsing: the options, or an exit status with the text already
// printed (0 for --help, 2 for a usage error).
struct ParseResult {
  Options options;
  std::optional<int> exitStatus;
};

// Parses the conventional options beside the render switch. Arguments that
// carry "-render" (other than the value of an option) are the switch itself
// and are not parsed further.
ParseResult parseOptions(int argc, const char* const* argv);

}  // namespace sp
