/*
 * Parses songc's command line from one table of commands, which also feeds the command list, each
 * command's help and the checks on its argument and -o. parseSongcOptions takes the first argument
 * as the command, or as --help or --version, and builds that command's option table with
 * commandOptions. The table's entries write straight into the SongcOptions being returned, and
 * parseArguments runs them over the remaining arguments. It then insists on exactly one positional
 * argument, and on -o where the command's row requires it. Every early end prints its text and
 * sets exitStatus, so callers use the options only when exitStatus is empty.
 */
#include "songc_options.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"

namespace sp {

namespace {

constexpr const char* ProgramName = "songc";

// One row per command; the rows' order is the order of the command list in the overview.
struct CommandInfo {
  SongcCommand command;
  const char* name;
  const char* input;    // the argument's placeholder
  const char* summary;  // one line for the command list
  const char* output;   // -o's help; nullptr: the command takes no -o
  // When true, parseSongcOptions refuses the command without -o.
  bool outputRequired;
};

constexpr CommandInfo Commands[] = {
    {SongcCommand::Build, "build", "SOURCE", "Compile a song source (YAML) into a song image file",
     "The song image file to write (- for standard output)", true},
    {SongcCommand::Render, "render", "SOURCE",
     "Compile a song source and render it, or a stretch of it: peak, loudness and clipping, and the files asked for",
     nullptr, false},
    {SongcCommand::Play, "play", "SOURCE", "Compile a song source and play it, or a stretch of it, through the sound card",
     nullptr, false},
    {SongcCommand::Dump, "dump", "IMAGE", "Write a song image back as a song source and its wave files",
     "The directory for the source and its wave files (- writes a source without wave files to standard output)", true},
    {SongcCommand::Graph, "graph", "IMAGE", "Print the machine graph as Graphviz DOT (of an image, or of a source)",
     "Write the DOT text to FILE instead of standard output", false},
    {SongcCommand::Info, "info", "IMAGE", "Print the song's tempo, length, machines and connections", nullptr, false},
    {SongcCommand::Embed, "embed", "IMAGE", "Write the C++ source that builds a song image into songplayer",
     "The C++ source file to write (- for standard output)", true},
};

// The setter ignores its value and writes through a reference to target, so the options must
// outlive every use of the table. An empty returned string means the option was accepted; any
// other string is its error.
CommandOption flag(const char* name, const char* help, bool& target) {
  return {name, 0, "", help, ValueKind::None, [&target](const std::string&) {
            target = true;
            return std::string();
          }};
}

CommandOption named(const char* name, char shortName, const char* placeholder, const std::string& help,
                    std::optional<std::string>& target) {
  // Each value the parser passes on overwrites target, so a later occurrence replaces an earlier
  // one.
  return {name, shortName, placeholder, help, ValueKind::Name, [&target](const std::string& v) {
            target = v;
            return std::string();
          }};
}

std::vector<CommandOption> commandOptions(const CommandInfo& c, SongcOptions& o) {
  std::vector<CommandOption> table;
  const char* outside = "Read wave files anywhere, not only in the source's directory and below it";
  // render and play take songplayer's render options, render with gain and files and play without
  // them. The other commands get -o only when their row has help text for it.
  switch (c.command) {
    case SongcCommand::Render: addRenderOptions(table, o, StretchOptions | MachineOptions | GainOption | FileOptions); break;
    case SongcCommand::Play:
      addRenderOptions(table, o, StretchOptions | MachineOptions);
      table.push_back(flag("--loop", "Play the stretch over and over", o.loop));
      table.push_back(
          flag("--watch", "Compile again whenever the source or a wave file changes, and play on from that bar", o.watch));
      table.push_back({"--latency", 0, "MS", "Play with MS milliseconds of latency (20 to 2000; default 2000)",
                       ValueKind::Name, [&o](const std::string& v) -> std::string {
                         // An empty result from parseWholeNumber becomes the error text, and the
                         // bounds 20 and 2000 match the help.
                         o.latencyMs = parseWholeNumber(v, 20, 2000);
                         return o.latencyMs ? "" : "not a latency: give 20 to 2000 milliseconds";
                       }});
      table.push_back(
          named("--audio-device", 0, "NAME", "Output device (songplayer --list-devices names them)", o.audioDevice));
      break;
    default:
      if (c.output)
        table.push_back(named("--output", 'o', c.command == SongcCommand::Dump ? "DIR" : "FILE", c.output, o.output));
      break;
  }
  if (c.command == SongcCommand::Build) {
    table.push_back(
        named("--depfile", 0, "FILE", "Also write a make-style list of the files the image was built from", o.depfile));
    table.push_back(
        flag("--no-names", "Leave the machine names out of the image (for players older than the names chunk)", o.noNames));
    table.push_back(flag("--names", "Also write IMAGE.names.yaml with the machine names beside the image", o.names));
  }
  if (c.command == SongcCommand::Dump)
    table.push_back(flag(
        "--units", "Write values in Hz, ms, st, % and dB and places in bars and beats (17:1) where they read back exactly",
        o.units));
  // Only the commands that can compile a source take --allow-outside-paths; dump, info and embed
  // read images only.
  if (c.command == SongcCommand::Build || c.command == SongcCommand::Render || c.command == SongcCommand::Play ||
      c.command == SongcCommand::Graph)
    table.push_back(flag("--allow-outside-paths", outside, o.allowOutsidePaths));
  return table;
}

void printOverview() {
  std::printf(
      "Usage: songc COMMAND ARGUMENT [OPTIONS]\n"
      "Builds song images from song sources and takes them apart again.\n"
      "A bar range includes its last bar (--from 2 --to 3); a time is a point\n"
      "(--end b4 stops where bar 4 begins). - as a file is standard output.\n\nCommands:\n");
  // Name and placeholder are padded to seven characters each, so the summaries line up in one
  // column.
  for (const CommandInfo& c : Commands) std::printf("  %-7s %-7s %s\n", c.name, c.input, c.summary);
  std::printf("\n'songc COMMAND --help' shows a command's options; --version prints the version.\n");
}

}  // namespace

// The program part of the text is "songc" alone for an empty command, otherwise "songc build" and
// so on.
int songcUsageError(const std::string& message, const std::string& command) {
  std::fputs(usageErrorText(command.empty() ? ProgramName : std::string(ProgramName) + " " + command, message).c_str(),
             stderr);
  return 2;
}

const char* commandName(SongcCommand command) {
  for (const CommandInfo& c : Commands)
    if (c.command == command) return c.name;
  // SongcCommand::None has no row, so it gets "", which songcUsageError turns into plain "songc".
  return "";
}

SongcParse parseSongcOptions(int argc, const char* const* argv) {
  SongcParse result;
  SongcOptions& o = result.options;
  // argv[0] is skipped. min and max keep an argc of 0 or below from reading past argv or from
  // building a reversed range.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
  if (args.empty()) {
    result.exitStatus = songcUsageError("a command is needed: build, render, play, dump, graph, info or embed");
    return result;
  }
  // Help and version are recognized only as the first argument. After a command, --help goes to
  // parseArguments and prints that command's own help.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    printOverview();
    result.exitStatus = 0;
    return result;
  }
  if (args[0] == "--version") {
    std::printf("songc %s\n", ProgramVersion);
    result.exitStatus = 0;
    return result;
  }
  const auto c =
      std::find_if(std::begin(Commands), std::end(Commands), [&](const CommandInfo& info) { return args[0] == info.name; });
  if (c == std::end(Commands)) {
    // A leading option, as in "songc -o x build", gets "the command comes first"; any other
    // unknown word is named in the message.
    result.exitStatus =
        songcUsageError((args[0].rfind("-", 0) == 0 ? "the command comes first: " : "unknown command " + args[0] + "; ") +
                        std::string("the commands are build, render, play, dump, graph, info and embed"));
    return result;
  }
  o.command = c->command;
  const std::vector<CommandOption> table = commandOptions(*c, o);
  ArgumentRules rules;
  rules.options = table;
  const ParsedArguments parsed = parseArguments(rules, std::span(args).subspan(1));
  const std::string command = std::string("songc ") + c->name;
  // A parse error wins over --help given in the same line.
  if (!parsed.error.empty()) {
    result.exitStatus = songcUsageError(parsed.error, c->name);
    return result;
  }
  if (parsed.help) {
    std::printf("Usage: %s %s [OPTIONS]\n%s.\n\nOptions:\n%s", command.c_str(), c->input, c->summary,
                optionsHelp(table).c_str());
    result.exitStatus = 0;
    return result;
  }
  // For example "songc build a.yaml b.yaml" gives "songc build takes one SOURCE: a.yaml and b.yaml
  // are both given"; only the first two positionals are named.
  if (parsed.positionals.size() != 1) {
    result.exitStatus = songcUsageError(
        parsed.positionals.empty()
            ? command + " needs " + (c->input[0] == 'S' ? "a SOURCE (a song source file)" : "an IMAGE (a song image file)")
            : command + " takes one " + c->input + ": " + parsed.positionals[0] + " and " + parsed.positionals[1] +
                  " are both given",
        c->name);
    return result;
  }
  o.input = parsed.positionals[0];
  // The input is stored before this check. Rows with outputRequired false never fail here.
  if (c->outputRequired && !o.output) {
    result.exitStatus = songcUsageError(
        command + " needs -o " + (o.command == SongcCommand::Dump ? "DIR" : "FILE") + " (- for standard output)", c->name);
    return result;
  }
  return result;
}

}  // namespace sp
