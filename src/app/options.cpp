/*
 * Turns songplayer's argv into Options. optionTable builds one CommandOption per option, each with
 * a callback bound by reference to a field of the Options it was made for. parseInto runs the
 * shared argument parser over argv, with a special-word rule that catches the render switch.
 * parseOptions then turns parse errors, --help and extra or doubled songs into an exit status,
 * printing the text itself, and takes the song from the positional argument. selectsRenderMode
 * repeats the same parse on a throwaway Options only to read its render flag.
 */
#include "app/options.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/command_line.h"

namespace sp {

namespace {

// Passed to usageErrorText so that every usage error names the program.
constexpr const char* ProgramName = "songplayer";

// Printed before the generated option list on --help; it states the render-switch and bar-range
// rules that parseInto and renderStretch apply.
constexpr const char* Synopsis =
    "Usage: songplayer [SONG] [OPTIONS]\n"
    "Synthesizes a song from its song image and plays it, or renders it to a file.\n"
    "Without a song the built-in song is played or rendered. Any argument containing\n"
    "\"-render\" (other than an option's value or an existing file's name) selects\n"
    "render mode, and so do -o and --stems. A bar range includes its last bar\n"
    "(--from 2 --to 3); a time is a point (--end b4 stops where bar 4 begins).\n"
    "\n"
    "Options:\n";

// The substring may sit anywhere, so "-render", "--render" and "x-render" all match.
bool containsSwitch(const std::string& word) { return word.find("-render") != std::string::npos; }

// A word that names an existing file (not a directory) is the song, whatever it contains.
bool namesAFile(const std::string& word) {
  // The error_code form of status does not throw: a missing or unreadable path sets ec, and the
  // word is then not a file.
  std::error_code ec;
  const auto status = std::filesystem::status(word, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// A flag's option: sets `target`.
CommandOption flag(const char* name, char shortName, const char* help, bool& target) {
  // ValueKind::None takes no value, so the callback ignores its string; an empty returned string
  // means success.
  return {name, shortName, "", help, ValueKind::None, [&target](const std::string&) {
            target = true;
            return std::string();
          }};
}

// A name's option: keeps the value in `target`.
CommandOption named(const char* name, const char* placeholder, const char* help, std::optional<std::string>& target) {
  // Short name 0: the option has only its long form.
  return {name, 0, placeholder, help, ValueKind::Name, [&target](const std::string& v) {
            target = v;
            return std::string();
          }};
}

// Every callback holds a reference into `o`, so the table is usable only while `o` lives;
// addRenderOptions puts the options shared with songc between --song and --quiet.
std::vector<CommandOption> optionTable(Options& o) {
  std::vector<CommandOption> table;
  table.push_back(named("--song", "FILE", "The song image file, as SONG (- reads it from standard input)", o.song));
  addRenderOptions(table, o, StretchOptions | MachineOptions | GainOption | FileOptions);
  table.push_back(flag("--quiet", 'q', "No banner, progress bar or summary: only errors and warnings", o.quiet));
  table.push_back(
      flag("--loop", 0, "Real-time mode: play the song again when it ends, from the start (or from --start)", o.loop));
  table.push_back(flag("--once", 0,
                       "Real-time mode: end by itself once the song and its effects' tails are over (the output silent "
                       "for a second)",
                       o.once));
  table.push_back({"--latency", 0, "MS",
                   "Real-time mode: play with MS milliseconds of latency (20 to 2000; default 2000): the time from a "
                   "key or a change to its being heard, and the room the playback has when the machine is busy",
                   ValueKind::Name, [&o](const std::string& v) -> std::string {
                     // parseWholeNumber takes digits only, within 20..2000: "1500" gives 1500,
                     // while "0", "2001" or "-5" leave latencyMs empty, and the empty value
                     // selects the error text.
                     o.latencyMs = parseWholeNumber(v, 20, 2000);
                     return o.latencyMs ? "" : "not a latency: give 20 to 2000 milliseconds";
                   }});
  table.push_back(flag("--info", 0, "Print the song's tempo, length, machines and connections, then exit", o.info));
  table.push_back(flag("--measure", 0, "With --info: render the song and show each machine's peak level", o.measure));
  table.push_back(
      named("--audio-device", "NAME", "Play through this audio output device (--list-devices names them)", o.audioDevice));
  table.push_back(flag("--list-devices", 0, "List the audio output devices and exit", o.listDevices));
  table.push_back(flag("--verbose", 0, "Show the audio libraries' own messages (SDL, ALSA) too", o.verbose));
  table.push_back(flag("--version", 0, "Print the version and exit", o.version));
  return table;
}

// Parses argv into `o` (through `table`, made for `o`).
ParsedArguments parseInto(int argc, const char* const* argv, Options& o, const std::vector<CommandOption>& table) {
  // argv[0] counts too: a program run under a name containing "-render" renders by default.
  o.render = argc > 0 && containsSwitch(argv[0]);
  ArgumentRules rules;
  rules.options = table;
  // Returning true consumes the word as the switch. containsSwitch is tested first, so word[0] is
  // read only from a word of seven or more characters; a word not starting with '-' that names an
  // existing file stays the song.
  rules.special = [&o](const std::string& word) {
    if (!containsSwitch(word) || (word[0] != '-' && namesAFile(word))) return false;
    o.render = true;
    return true;
  };
  // Drops argv[0]; std::min and std::max keep the range empty, not reversed, when argc is 0 or
  // negative.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
  return parseArguments(rules, args);
}

}  // namespace

int usageError(const std::string& message) {
  std::fputs(usageErrorText(ProgramName, message).c_str(), stderr);
  return 2;
}

ParseResult parseOptions(int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  // The table is built on result.options, so the callbacks write straight into the Options that is
  // returned.
  const std::vector<CommandOption> table = optionTable(o);
  const ParsedArguments parsed = parseInto(argc, argv, o, table);
  // A parse error is reported before help is looked at, so it wins even when help was also asked
  // for.
  if (!parsed.error.empty()) {
    result.exitStatus = usageError(parsed.error);
    return result;
  }
  if (parsed.help) {
    std::fputs(Synopsis, stdout);
    std::fputs(optionsHelp(table).c_str(), stdout);
    result.exitStatus = 0;
    return result;
  }
  // More than one positional is refused, and only the first two are named in the message.
  if (parsed.positionals.size() > 1) {
    result.exitStatus = usageError("one song at a time: " + parsed.positionals[0] + " and " + parsed.positionals[1] +
                                   " are both given as the song");
    return result;
  }
  if (!parsed.positionals.empty()) {
    // --song together with a positional SONG is refused rather than letting either one win.
    if (o.song) {
      result.exitStatus = usageError("the song is given twice (" + *o.song + " and " + parsed.positionals[0] + ")");
      return result;
    }
    o.song = parsed.positionals[0];
  }
  return result;
}

bool selectsRenderMode(int argc, const char* const* argv) {
  Options o;
  // Parses the whole line again only to read o.render; errors and everything else are discarded.
  parseInto(argc, argv, o, optionTable(o));
  return o.render;
}

int renderThreads(const Options& o, bool toFile) {
  // An explicit --threads wins; its callback already limited it to 1..Engine::MaxThreads.
  if (o.threads) return *o.threads;
  return toFile ? defaultRenderThreads() : 1;
}

}  // namespace sp
