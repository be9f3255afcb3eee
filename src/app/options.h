#pragma once
#include <optional>
#include <string>
#include <vector>

namespace sp {

inline constexpr const char* ProgramVersion = "0.1.0";

// What the command line asks for.
struct Options {
  bool render = false;                // an argument (not an option value) contains "-render"
  std::optional<std::string> song;    // SONG or --song FILE; "-": standard input
  std::optional<std::string> output;  // -o / --output FILE; "-": standard output
  std::optional<std::string> format;  // --format NAME
  std::optional<std::string> rate;    // --rate HZ (parseOutputRate)
  std::optional<std::string> start;   // --start TIME
  std::optional<std::string> end;     // --end TIME
  std::vector<int> solo;              // --solo N[,M...]
  std::vector<int> mute;              // --mute N[,M...]
  std::optional<std::string> stems;   // --stems DIR
  double gainDb = 0;                  // --gain DB
  bool quiet = false;                 // -q / --quiet
  bool loop = false;                  // --loop (real-time mode)
  bool once = false;                  // --once (real-time mode): end after the song and its tails
  std::optional<int> latencyMs;       // --latency MS (real-time mode)
  bool measure = false;               // --measure (with --info)
  bool info = false;
  bool version = false;
  std::optional<std::string> audioDevice;  // --audio-device NAME
  bool listDevices = false;
  bool verbose = false;        // --verbose: the audio libraries' own messages too
  std::optional<int> threads;  // --threads N (1..64)
};

// The threads to render with: --threads, or else the processor's cores for
// a render to a file and 1 for real-time playback.
int renderThreads(const Options& o, bool toFile);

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

// True when the options ask for a file: the render switch, -o or --stems.
inline bool rendersToFile(const Options& o) { return o.render || o.output || o.stems; }

// Parses the conventional options beside the render switch. Arguments that
// are the switch are not parsed further. An empty option value is a usage
// error.
ParseResult parseOptions(int argc, const char* const* argv);

}  // namespace sp
