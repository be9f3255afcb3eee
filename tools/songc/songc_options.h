#pragma once
// songc's command line: a command and its options.
#include <optional>
#include <string>

#include "app/render_options.h"

namespace sp {

enum class SongcCommand { None, Build, Render, Play, Dump, Graph, Info, Embed };

// What songc's command line asks for. The render options (-o, the stretch,
// the machines, the files) are songplayer's; `output` is also build's image,
// dump's directory and the other commands' file.
struct SongcOptions : RenderOptions {
  SongcCommand command = SongcCommand::None;
  std::string input;                       // the SOURCE or IMAGE
  std::optional<std::string> depfile;      // build --depfile FILE
  bool names = false;                      // build --names
  bool noNames = false;                    // build --no-names
  bool units = false;                      // dump --units
  bool allowOutsidePaths = false;          // --allow-outside-paths
  bool loop = false;                       // play --loop
  bool watch = false;                      // play --watch
  std::optional<int> latencyMs;            // play --latency MS (20..2000; default 2000)
  std::optional<std::string> audioDevice;  // play --audio-device NAME
};

// The result of parsing: the options, or an exit status with its text
// printed (0 for --help and --version, 2 for a usage error: what is wrong
// and where the help is, on standard error).
struct SongcParse {
  SongcOptions options;
  std::optional<int> exitStatus;
};

// Parses songc's command line (argv[0] is the program's path).
SongcParse parseSongcOptions(int argc, const char* const* argv);

// The usage error `message` of the command `command` (a SongcCommand's
// name, or "" for songc itself): printed as parseSongcOptions prints one,
// exit status 2.
int songcUsageError(const std::string& message, const std::string& command = "");

// The name of `command` on the command line: "build", ...
const char* commandName(SongcCommand command);

}  // namespace sp
