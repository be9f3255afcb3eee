/*
 * Reads one song source and reports its mistakes by file and line. Failures are thrown as
 * SongSourceError; `attempt` in the class keeps them through keep until MaxSourceErrors, and
 * throwErrors sends them all at once in line order. The YAML checks pass scalars on to integer,
 * position or length, where the bar and beat forms depend on the tempo set beforehand. resolve and
 * readFile keep named files inside the source's directory unless the options allow otherwise, and
 * record each file read in the inputs. suggestion adds a "did you mean" hint to unknown-key
 * messages.
 */
#include "authoring/source_reader.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <utility>

#include "authoring/note_cell.h"
#include "authoring/song_position.h"
#include "format/file_read.h"

namespace sp {

namespace {

// Levenshtein distance that ignores case and keeps only one row of the table. For example, "Cutof"
// against "cutoff" gives 1, a single insertion.
int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1 before row[j-1] is overwritten, which the
    // substitution case needs.
    int diagonal = row[0];
    row[0] = int(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The three terms are deletion, insertion and substitution, where substitution is free when
      // the letters match.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  // Fewer than three edits away: the closest.
  std::string best;
  // Starting at 3 lets only distances 0, 1 and 2 win. Because the test is strict `<`, the first of
  // several equally close candidates stays the choice.
  int bestDistance = 3;
  for (const std::string& c : candidates) {
    const int d = editDistance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Example: "cutof" with candidate "cutoff" gives " (did you mean 'cutoff'?)".
  if (!best.empty()) return " (did you mean '" + best + "'?)";
  // Otherwise names that hold the word, or that the word holds, case aside:
  // "resonance" for "filterResonance", "filterCutoff" for "cutoff".
  constexpr size_t MaxShown = 3;
  // Both sides must be at least three characters, so a word like "a" or "x" does not match inside
  // every candidate.
  constexpr size_t ShortestPart = 3;
  const std::string w = lowerCase(word);
  std::vector<std::string> found;
  for (const std::string& c : candidates) {
    const std::string l = lowerCase(c);
    const bool related = (w.size() >= ShortestPart && l.find(w) != std::string::npos) ||
                         (l.size() >= ShortestPart && w.find(l) != std::string::npos);
    if (related) found.push_back(c);
  }
  // With no related names, or more than three, the hint would be empty or too vague, so nothing is
  // added.
  if (found.empty() || found.size() > MaxShown) return "";
  std::string list;
  for (size_t i = 0; i < found.size(); ++i)
    list += (i == 0 ? "'" : i + 1 == found.size() ? " or '" : ", '") + found[i] + "'";
  return " (did you mean " + list + "?)";
}

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool isIdentifier(std::string_view s) {
  // A leading '-' or digit is refused even though '-' and digits are allowed later: "x-1" passes,
  // "-x" and "1x" do not.
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

SourceReader::SourceReader(const std::string& text, const std::filesystem::path& path, const CompileOptions& options)
    : path_(path), file_(path.string()), options_(options) {
  std::istringstream in(text);
  // The raw lines are kept so that isLiteralBlock can look at the character a node starts at.
  for (std::string line; std::getline(in, line);) lines_.push_back(line);
  // The source itself is always the first input.
  inputs_.push_back(path);
}

// Throws at once. Only `attempt` turns this into a kept error and carries on.
void SourceReader::fail(int line, const std::string& message) const { throw SongSourceError({file_, line, message}); }

void SourceReader::warn(int line, const std::string& message) { warnings_.push_back({file_, line, message}); }
void SourceReader::note(int line, const std::string& message) { notes_.push_back({file_, line, message}); }

void SourceReader::keep(const SourceMessage& m) {
  errors_.push_back(m);
  // Once the limit is reached, stopped_ makes `attempt` rethrow this throw instead of keeping its
  // messages a second time.
  if (int(errors_.size()) < MaxSourceErrors) return;
  stopped_ = true;
  throwErrors();
}

void SourceReader::throwErrors() const {
  if (errors_.empty()) return;
  // The copy is sorted because the method is const. stable_sort keeps messages on the same line in
  // the order they were kept.
  std::vector<SourceMessage> sorted = errors_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SourceMessage& a, const SourceMessage& b) { return a.line < b.line; });
  if (int(sorted.size()) >= MaxSourceErrors)
    sorted.push_back({file_, 0, "stopped after " + std::to_string(MaxSourceErrors) + " errors"});
  throw SongSourceError(std::move(sorted));
}

// yaml-cpp marks are 0-based and -1 when a node has no position, hence +1 and 0.
int SourceReader::lineOf(const YAML::Node& n) { return n.Mark().line >= 0 ? n.Mark().line + 1 : 0; }

void SourceReader::checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const {
  requireMap(map, what);
  std::set<std::string> seen;
  for (const auto& item : map) {
    const std::string key = scalar(item.first, what);
    // A repeated key is reported before it is checked against the known names.
    if (!seen.insert(key).second) fail(lineOf(item.first), std::string(what) + ": '" + key + "' is given twice");
    bool ok = false;
    std::vector<std::string> names;
    for (const char* k : known) {
      // Every known name is gathered so that suggestion can offer the nearest ones.
      ok = ok || key == k;
      names.emplace_back(k);
    }
    if (!ok) fail(lineOf(item.first), std::string(what) + ": unknown key '" + key + "'" + suggestion(key, names));
  }
}

const YAML::Node& SourceReader::requireMap(const YAML::Node& n, const char* what) const {
  if (!n.IsMap()) fail(lineOf(n), std::string(what) + " must be a mapping (key: value lines)");
  return n;
}

std::string SourceReader::scalar(const YAML::Node& n, const char* what) const {
  if (!n.IsScalar()) fail(lineOf(n), std::string(what) + ": expected a single value");
  return n.Scalar();
}

long long SourceReader::integer(const YAML::Node& n, const char* what, long long min, long long max) const {
  return integer(scalar(n, what), lineOf(n), what, min, max);
}

long long SourceReader::integer(const std::string& s, int line, const std::string& what, long long min,
                                long long max) const {
  const std::string range = std::to_string(min) + ".." + std::to_string(max);
  const WholeNumber number = parseWholeNumber(s, true);
  // This runs before the range check so that "-5" where min >= 0 gets a message about being
  // negative.
  if (number.status == WholeNumber::Valid && number.value < 0 && min >= 0)
    fail(line, what + ": " + s + " is negative; the values are " + range);
  if (number.status == WholeNumber::NotANumber) fail(line, what + ": '" + s + "' is not a whole number");
  // For TooLarge the original text is shown, because value cannot hold the number.
  if (number.status == WholeNumber::TooLarge) fail(line, what + " " + s + " is out of range " + range);
  if (number.value < min || number.value > max)
    fail(line, what + " " + std::to_string(number.value) + " is out of range " + range);
  return number.value;
}

long long SourceReader::position(const YAML::Node& n, const char* what, long long min, long long max) const {
  return position(scalar(n, what), lineOf(n), what, min, max);
}

long long SourceReader::position(const std::string& text, int line, const std::string& what, long long min,
                                 long long max) const {
  const BarTicks bars = readBarPosition(text, tempo_.ticksPerBeat);
  // Text that is not in bar form is read as a plain number of ticks.
  if (bars.status == BarTicks::NotBars) return integer(text, line, what, min, max);
  if (bars.status == BarTicks::Invalid) fail(line, what + ": " + bars.message);
  if (bars.ticks < min || bars.ticks > max)
    fail(line, what + " " + text + " (tick " + std::to_string(bars.ticks) + ") is out of range " + std::to_string(min) +
                   ".." + std::to_string(max));
  return bars.ticks;
}

long long SourceReader::length(const YAML::Node& n, const char* what, long long min, long long max, int ticksPerUnit) const {
  const std::string text = scalar(n, what);
  const int line = lineOf(n);
  const BarTicks bars = readBarLength(text, tempo_.ticksPerBeat);
  if (bars.status == BarTicks::NotBars) return integer(text, line, what, min, max);
  if (bars.status == BarTicks::Invalid) fail(line, std::string(what) + ": " + bars.message);
  // Example: with ticksPerUnit 6, 96 ticks gives 16 rows, while 100 ticks fails (100 % 6 = 4).
  if (bars.ticks % ticksPerUnit != 0)
    fail(line, std::string(what) + ": " + text + " is " + std::to_string(bars.ticks) +
                   " ticks, not a whole number of rows of " + std::to_string(ticksPerUnit) + " ticks");
  const long long units = bars.ticks / ticksPerUnit;
  if (units < min || units > max)
    fail(line, std::string(what) + " " + text + " (" + std::to_string(units) + (ticksPerUnit > 1 ? " rows" : " ticks") +
                   ") is out of range " + std::to_string(min) + ".." + std::to_string(max));
  return units;
}

bool SourceReader::isLiteralBlock(const YAML::Node& node) const {
  const YAML::Mark mark = node.Mark();
  // Both the line and the column are bounds-checked before indexing. A literal block scalar's mark
  // sits on its '|' indicator.
  return mark.line >= 0 && size_t(mark.line) < lines_.size() && size_t(mark.column) < lines_[size_t(mark.line)].size() &&
         lines_[size_t(mark.line)][size_t(mark.column)] == '|';
}

std::filesystem::path SourceReader::resolve(const std::string& name, int line, const char* what) const {
  namespace fs = std::filesystem;
  const fs::path directory = path_.parent_path();
  const fs::path path = directory / name;
  // With outside paths allowed, the joined path is returned without any check.
  if (options_.allowOutsidePaths) return path;
  const std::string allow =
      ": a source reads only files in its own directory or below it (songc --allow-outside-paths reads any)";
  // Rooted names count as absolute: on Windows "/etc/x" (no drive) and "C:x"
  // (no root directory) are not is_absolute() but leave the directory all the same.
  const fs::path given(name);
  if (given.is_absolute() || given.has_root_name() || given.has_root_directory())
    fail(line, std::string(what) + " '" + name + "' is an absolute path" + allow);
  const std::string outside = std::string(what) + " '" + name + "' lies outside the source's directory" + allow;
  // A reader callback's files may not exist on disk, so only the name is judged: "a/../../x"
  // normalizes to "../x" and fails.
  if (options_.readFile) {
    // Files served by a reader: judged by their names alone.
    const fs::path normal = fs::path(name).lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") fail(line, outside);
    return path;
  }
  // Both made absolute first: a relative name of a file that does not exist
  // stays relative in weakly_canonical, and would never lie within `base`.
  std::error_code ec;
  // Both calls share ec. If the base fails, resolved is left empty and the error is reported next.
  const fs::path base = fs::weakly_canonical(fs::absolute(directory.empty() ? fs::path(".") : directory, ec), ec);
  const fs::path resolved = ec ? fs::path() : fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) fail(line, "cannot resolve " + std::string(what) + " '" + path.string() + "': " + ec.message());
  // Within `base`: the resolved path starts with every part of it.
  auto b = base.begin(), r = resolved.begin();
  // Every component of base must match the same component of resolved. An empty trailing
  // component, from a trailing separator, ends the loop. Example: base /songs passes
  // /songs/w/a.wav and fails /other/a.wav.
  for (; b != base.end() && !b->empty(); ++b, ++r)
    if (r == resolved.end() || *r != *b) fail(line, outside);
  return path;
}

std::vector<uint8_t> SourceReader::readFile(const std::string& name, int line, const char* what) {
  namespace fs = std::filesystem;
  const fs::path path = resolve(name, line, what);
  std::error_code ec;
  // Existence is checked only for disk reads. If exists itself reports an error, this message is
  // skipped and the read below reports it.
  if (!options_.readFile && !fs::exists(path, ec) && !ec) {
    const fs::path where = fs::absolute(path, ec).lexically_normal();
    // The absolute, normalized path is shown when it can be formed, and otherwise the joined path.
    fail(line, std::string(what) + " '" + name + "' does not exist (looked for " + (ec ? path : where).string() + ")");
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // A reader callback supplied in the options replaces disk reading entirely. Disk reads are
  // capped at WaveFileLimit bytes.
  const bool read = options_.readFile ? options_.readFile(path, bytes, error)
                                      : readFileBytes(path, WaveFileLimit, bytes, error,
                                                      options_.regularFilesOnly ? FileKinds::RegularOnly : FileKinds::Any);
  if (!read) fail(line, std::string("cannot read ") + what + " '" + path.string() + "': " + error);
  // Only files that were read successfully are recorded as inputs.
  inputs_.push_back(path);
  return bytes;
}

}  // namespace sp
