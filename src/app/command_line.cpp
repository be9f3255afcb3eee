/*
 * Parses a program's argument words against its option list, and formats the options' help and the
 * usage-error text. parseArguments makes a Parser that walks the words once with a member index,
 * so option() can step over a value it takes from the next word. option() splits the name from any
 * attached value, checks the value against the option's ValueKind, refuses a repeat, and hands the
 * value to the option's take function through apply(). The first error ends the walk. An unknown
 * long name gets a suggestion from nearest(), which uses editDistance, and optionsHelp lays out
 * each entry with wrapped().
 */
#include "app/command_line.h"

#include <algorithm>

#include "app/standard_output.h"

namespace sp {

namespace {

// Help text starts at column 26 and wraps before column 79; an entry whose names reach past column
// 24 puts its text on the next line.
constexpr size_t HelpWidth = 79;
constexpr size_t HelpIndent = 26;
// An unknown option this close to a known one (edits: a letter added, left
// out or changed) is pointed to it.
constexpr size_t NearestNameEdits = 2;

// The edits that turn `a` into `b` (Levenshtein distance).
size_t editDistance(const std::string& a, const std::string& b) {
  // Keeps one row of the edit table: row[j] is the cost for a[0..i) against b[0..j), and
  // `diagonal` carries the previous row's j-1 entry; for example "--stem" against "--stems" gives
  // 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The smallest of deleting a letter, inserting one, or changing one (free when the letters
      // match).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

class Parser {
 public:
  Parser(const ArgumentRules& rules, std::span<const std::string> args) : rules_(rules), args_(args) {}

  ParsedArguments run() {
    bool optionsEnded = false;
    // The loop condition ends parsing at the first error, and option() may advance at_ past a
    // value word that it consumed.
    for (at_ = 0; at_ < args_.size() && result_.error.empty(); ++at_) {
      const std::string& word = args_[at_];
      if (word.empty()) {
        result_.error = "an empty argument (\"\"): a file name is never empty";
      } else if (optionsEnded || word == "-" || word[0] != '-') {
        if (optionsEnded || !rules_.special || !rules_.special(word)) result_.positionals.push_back(word);
      } else if (word == "--") {
        optionsEnded = true;
      } else if (known(word) || !rules_.special || !rules_.special(word)) {
        option(word);
      }
    }
    return result_;
  }

 private:
  void option(const std::string& word) {
    // A short name is the first two characters, so "-oout.wav" splits into "-o" and the attached
    // "out.wav"; "-" alone never reaches here, so a word has at least two characters.
    const bool isLong = word.size() > 1 && word[1] == '-';
    const size_t equals = isLong ? word.find('=') : std::string::npos;
    const std::string name = isLong ? word.substr(0, equals) : word.substr(0, 2);
    if (name == "--help" || name == "-h") {
      // Rejects "--help=x" and "-hx".
      if (equals != std::string::npos || (!isLong && word.size() > 2)) {
        result_.error = name + " takes no value";
        return;
      }
      result_.help = true;
      return;
    }
    const CommandOption* known = find(name, isLong);
    if (!known) {
      // For a short option the whole word is shown, attached value included; for a long one only
      // the name before '='.
      result_.error = "unknown option " + (isLong ? name : word) + nearest(name);
      return;
    }
    const std::string& shown = name;  // as the user wrote it: -o or --output
    if (known->kind == ValueKind::None) {
      if (equals != std::string::npos || (!isLong && word.size() > 2)) {
        result_.error = shown + " takes no value";
        return;
      }
      apply(*known, "", shown);
      return;
    }
    std::string value;
    // A value is attached when a long word has '=' or a short word has more than two characters,
    // so "--gain=-3" takes "-3" without the check against '-' below.
    if (equals != std::string::npos || (!isLong && word.size() > 2)) {
      // Attached: the value is what the user wrote after the name, whatever it begins with.
      value = isLong ? word.substr(equals + 1) : word.substr(2);
      // "--output=" leaves an empty value.
      if (value.empty()) {
        result_.error = shown + "=: an empty value (write " + shown + "=" + known->placeholder + ")";
        return;
      }
    } else {
      if (at_ + 1 >= args_.size()) {
        result_.error = shown + " needs a value (" + shown + " " + known->placeholder + ")";
        return;
      }
      // Pre-increment consumes the next word, so the loop's own increment skips past it.
      value = args_[++at_];
      if (value.empty()) {
        result_.error = shown + " \"\": an empty value (" + shown + " " + known->placeholder + ")";
        return;
      }
      // As a separate word, only a Number value may begin with '-'; "-" itself is allowed for
      // every kind.
      if (known->kind != ValueKind::Number && value[0] == '-' && value != "-") {
        result_.error = shown + " needs a value, not the option " + value + " (" + shown + " " + known->placeholder +
                        "; a name that begins with '-' is written ./" + value + ")";
        return;
      }
    }
    if (known->kind != ValueKind::List) {
      // given_ holds pointers into rules_.options, so a repeat is found by identity; List options
      // may repeat and collect every value.
      if (std::find(given_.begin(), given_.end(), known) != given_.end()) {
        result_.error = shown + " is given twice (once is enough; the second was " + value + ")";
        return;
      }
    }
    given_.push_back(known);
    apply(*known, value, shown);
  }

  void apply(const CommandOption& known, const std::string& value, const std::string& shown) {
    // An option without `take` accepts any value; an error reads like "--gain abc: message", and
    // for a flag "--flag: message".
    const std::string problem = known.take ? known.take(value) : "";
    if (!problem.empty()) result_.error = shown + (value.empty() ? "" : " " + value) + ": " + problem;
  }

  // True when `word` (beginning with '-') is an option of the rules, as
  // written: a long name alone or with "=VALUE", a short one alone or with
  // its value attached.
  bool known(const std::string& word) const {
    if (word.size() > 1 && word[1] == '-') {
      const std::string name = word.substr(0, word.find('='));
      return name == "--help" || find(name, true);
    }
    const CommandOption* known = find(word.substr(0, 2), false);
    // A short flag with attached characters ("-vx") does not count as known, so `special` is asked
    // about it first; "-hx" is not known either.
    return word == "-h" || (known && (word.size() == 2 || known->kind != ValueKind::None));
  }

  const CommandOption* find(const std::string& name, bool isLong) const {
    for (const CommandOption& o : rules_.options)
      if (isLong ? o.longName == name : (o.shortName != 0 && name.size() == 2 && name[1] == o.shortName)) return &o;
    return nullptr;
  }

  // ", did you mean --stems?" for the nearest long name within a few edits
  // of a long option's `name`.
  std::string nearest(const std::string& name) const {
    // Only long names get a suggestion.
    if (name.rfind("--", 0) != 0) return "";
    std::string best;
    // Starting one above the limit lets only distances of at most 2 qualify; the strict comparison
    // keeps the first of equally near names, and options without a long name are skipped.
    size_t bestEdits = NearestNameEdits + 1;
    for (const CommandOption& o : rules_.options) {
      const size_t edits = o.longName.empty() ? bestEdits : editDistance(name, o.longName);
      if (edits < bestEdits) {
        best = o.longName;
        bestEdits = edits;
      }
    }
    // "--help" is offered only when no option is within reach, e.g. "--hepl" is 2 edits from
    // "--help".
    if (best.empty() && editDistance(name, "--help") <= NearestNameEdits) best = "--help";
    return best.empty() ? "" : ", did you mean " + best + "?";
  }

  const ArgumentRules& rules_;
  std::span<const std::string> args_;
  size_t at_ = 0;
  ParsedArguments result_;
  std::vector<const CommandOption*> given_;
};

// `text` wrapped at spaces into lines of at most `width` - `indent`
// characters, each line after the first indented by `indent`.
std::string wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out, line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    // Greedy wrapping: a word moves to a new line when indent, line, space and word would pass
    // `width`; a word longer than the width stays whole on its own line.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = to + 1;
  }
  return out + line;
}

}  // namespace

ParsedArguments parseArguments(const ArgumentRules& rules, std::span<const std::string> args) {
  return Parser(rules, args).run();
}

std::string optionsHelp(std::span<const CommandOption> options) {
  std::string out;
  for (const CommandOption& o : options) {
    std::string names = "  ";
    // With no short name, four spaces keep the long names in one column: "  -o, --output FILE" and
    // "      --gain DB".
    if (o.shortName) names += std::string("-") + o.shortName + (o.longName.empty() ? "" : ", ");
    else names += "    ";
    names += o.longName;
    if (!o.placeholder.empty()) names += " " + o.placeholder;
    // More than 24 characters of names leave no two-space gap before column 26, so the text starts
    // on the next line.
    if (names.size() + 2 > HelpIndent) names += "\n" + std::string(HelpIndent, ' ');
    else names += std::string(HelpIndent - names.size(), ' ');
    out += names + wrapped(o.help, HelpIndent, HelpWidth) + "\n";
  }
  // The help entry is always listed last.
  out += "  -h, --help              This help\n";
  return out;
}

std::string usageErrorText(const std::string& program, const std::string& message) {
  // The message goes through printable() before it is written.
  return "error: " + printable(message) + "\nTry '" + program + " --help' for the options.\n";
}

// "a,b" gives two items; "", "a,,b" and "a," give false, and items pushed before the empty one
// remain in `items`.
bool splitList(const std::string& value, std::vector<std::string>& items) {
  size_t from = 0;
  for (;;) {
    const size_t comma = value.find(',', from);
    const std::string item = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (item.empty()) return false;
    items.push_back(item);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

}  // namespace sp
