#pragma once
// The command-line conventions both programs share: long options (--name
// VALUE, --name=VALUE), short ones (-o VALUE, -oVALUE), "--" before
// arguments that begin with '-', "-" as an argument of its own, and one
// message for each kind of mistake. The program lists its options; each
// value goes to the option's own function, which reads and checks it.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sp {

// What an option's value may look like before its own function reads it.
enum class ValueKind {
  None,    // a flag: no value
  Name,    // a name or a file: not empty; not beginning with '-' (other than "-" itself) when it is a word of its own
  Number,  // may begin with '-' (a negative number); not empty
  List,    // comma-separated items, none empty; the option may be given again to add more
};

// One option of a program. `take` receives the value (for a flag: "") and
// returns what is wrong with it, "" when it is fine; the message follows the
// option and its value ("--gain abc: " + message).
struct CommandOption {
  std::string longName;     // "--output"
  char shortName = 0;       // 'o' for -o; 0 for none
  std::string placeholder;  // "FILE" in the help; empty for a flag
  std::string help;         // one sentence or two
  ValueKind kind = ValueKind::None;
  std::function<std::string(const std::string& value)> take;
};

// The arguments that are not options, in order (the song, the source).
// `special` is asked first about each word that is not an option's value:
// true when the program takes it itself (songplayer's render switch).
struct ArgumentRules {
  std::span<const CommandOption> options;
  std::function<bool(const std::string& word)> special;
};

// What parsing found.
struct ParsedArguments {
  std::vector<std::string> positionals;
  bool help = false;  // -h or --help
  std::string error;  // the first mistake, one line without "error: "; empty when none
};

// Parses `args` (without the program's name): every option's value goes to
// its `take` in the order given; parsing stops at the first mistake.
// Mistakes: an unknown option (with the nearest known name when one is
// close), a value missing, empty, or (as a word of its own, where a name is
// taken) beginning with '-', a value given to a flag, an option without
// ValueKind::List given twice, an empty argument.
ParsedArguments parseArguments(const ArgumentRules& rules, std::span<const std::string> args);

// The options' help: one entry per option, "  -o, --output FILE" and the
// help text wrapped to 79 columns.
std::string optionsHelp(std::span<const CommandOption> options);

// The two lines of a usage error: "error: MESSAGE" and where the help is
// ("Try 'PROGRAM --help' for the options.").
std::string usageErrorText(const std::string& program, const std::string& message);

// The items of a list value "a,b,c"; false when one is empty.
bool splitList(const std::string& value, std::vector<std::string>& items);

}  // namespace sp
