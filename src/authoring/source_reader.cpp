#include "authoring/source_reader.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <utility>

#include "authoring/note_cell.h"
#include "engine/file_read.h"

namespace sp {

namespace {

int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = int(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  int bestDistance = 3;
  for (const std::string& c : candidates) {
    const int d = editDistance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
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
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

SourceReader::SourceReader(const std::string& text, const std::filesystem::path& path, SourceFileReader readFile)
    : path_(path), readFile_(std::move(readFile)), file_(path.string()) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines_.push_back(line);
  inputs_.push_back(path);
}

void SourceReader::fail(int line, const std::string& message) const { throw SongSourceError({file_, line, message}); }

void SourceReader::warn(int line, const std::string& message) { warnings_.push_back({file_, line, message}); }

int SourceReader::lineOf(const YAML::Node& n) { return n.Mark().line >= 0 ? n.Mark().line + 1 : 0; }

void SourceReader::checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const {
  requireMap(map, what);
  std::set<std::string> seen;
  for (const auto& item : map) {
    const std::string key = scalar(item.first, what);
    if (!seen.insert(key).second) fail(lineOf(item.first), std::string(what) + ": '" + key + "' is given twice");
    bool ok = false;
    std::vector<std::string> names;
    for (const char* k : known) {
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
  const std::string s = scalar(n, what);
  const WholeNumber number = parseWholeNumber(s, min < 0);
  if (number.status == WholeNumber::NotANumber) fail(lineOf(n), std::string(what) + ": '" + s + "' is not a whole number");
  const std::string range = " is out of range " + std::to_string(min) + ".." + std::to_string(max);
  if (number.status == WholeNumber::TooLarge) fail(lineOf(n), std::string(what) + " " + s + range);
  if (number.value < min || number.value > max) fail(lineOf(n), std::string(what) + " " + std::to_string(number.value) + range);
  return number.value;
}

bool SourceReader::isLiteralBlock(const YAML::Node& node) const {
  const YAML::Mark mark = node.Mark();
  return mark.line >= 0 && size_t(mark.line) < lines_.size() && size_t(mark.column) < lines_[size_t(mark.line)].size() &&
         lines_[size_t(mark.line)][size_t(mark.column)] == '|';
}

std::vector<uint8_t> SourceReader::readFile(const std::string& name, int line, const char* what) {
  const std::filesystem::path path = path_.parent_path() / name;
  std::vector<uint8_t> bytes;
  std::string error;
  const bool read = readFile_ ? readFile_(path, bytes, error) : readFileBytes(path, WaveFileLimit, bytes, error);
  if (!read) fail(line, std::string("cannot read ") + what + " '" + path.string() + "': " + error);
  inputs_.push_back(path);
  return bytes;
}

}  // namespace sp
