#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/render_options.h"

namespace sp {

inline constexpr const char* ProgramVersion = "0.1.0";

// What songplayer's command line asks for: what to hear and where to write
// it (RenderOptions, shared with songc), and the rest.
struct Options : RenderOptions {
  bool render = false;              // the render switch: an argument containing "-render" (see parseOptions)
  std::optional<std::string> song;  // SONG or --song FILE; "-": standard input
  bool quiet = false;               // -q / --quiet
  bool loop = false;                // --loop (real-time mode)
  bool once = false;                // --once (real-time mode): end after the song and its tails
  std::optional<int> latencyMs;     // --latency MS (real-time mode)
  bool measure = false;             // --measure (with --info)
  bool info = false;
  bool version = false;
  std::optional<std::string> audioDevice;  // --audio-device NAME
  bool listDevices = false;
  bool verbose = false;  // --verbose: the audio libraries' own messages too
};

// The threads to render with: --threads, or else defaultRenderThreads() for
// a render to a file and 1 for real-time playback.
int renderThreads(const Options& o, bool toFile);

// True when an argument is the render switch (see parseOptions).
bool selectsRenderMode(int argc, const char* const* argv);

// Result of parsing: the options, or an exit status with the text already
// printed (0 for --help, 2 for a usage error: two lines on standard error,
// what is wrong and where the help is).
struct ParseResult {
  Options options;
  std::optional<int> exitStatus;
};

// True when the options ask for a file: the render switch, -o or --stems.
inline bool rendersToFile(const Options& o) { return o.render || o.output || o.stems; }

// Parses songplayer's command line (argv[0] is the program's path). The
// render switch is argument 0 when it contains "-render", and every other
// argument that is not an option's value and contains "-render", unless it
// names an existing file (then it is the song: "my-render.img").
ParseResult parseOptions(int argc, const char* const* argv);

// The usage error `message`: printed as parseOptions prints one, exit status 2.
int usageError(const std::string& message);

}  // namespace sp
