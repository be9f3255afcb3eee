#pragma once
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/song_source.h"

namespace sp {

// " (did you mean 'x'?)" for the closest of `candidates` (fewer than three
// edits away, case aside), or "".
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates);

// The words of `line`, split at white space.
std::vector<std::string> splitWords(std::string_view line);

// A letter or '_' first, then letters, digits, '_' and '-'.
bool isIdentifier(std::string_view s);

// Reads the nodes of one song source. Every mistake becomes a SongSourceError
// naming the file and the line; the warnings and the files read (the source
// first) are collected for the compiled song.
class SourceReader {
 public:
  // `readFile` reads the files the source names (empty: from the file system).
  SourceReader(const std::string& text, const std::filesystem::path& path, SourceFileReader readFile = {});

  [[noreturn]] void fail(int line, const std::string& message) const;
  void warn(int line, const std::string& message);
  // 1-based line of a node; 0 when it has none.
  static int lineOf(const YAML::Node& n);

  // Checks the keys of a mapping against `known`; fails on other or repeated keys.
  void checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const;
  const YAML::Node& requireMap(const YAML::Node& n, const char* what) const;
  std::string scalar(const YAML::Node& n, const char* what) const;
  // A whole number min..max (decimal or 0x hex; a '-' where min < 0).
  long long integer(const YAML::Node& n, const char* what, long long min, long long max) const;
  // True when the scalar `node` is written as a literal block ('|').
  bool isLiteralBlock(const YAML::Node& node) const;

  // Reads a file the source names, relative to the source's directory, and
  // records it among the inputs. `what` names it in messages ("wave file").
  std::vector<uint8_t> readFile(const std::string& name, int line, const char* what);

  const std::string& file() const { return file_; }
  const std::vector<SourceMessage>& warnings() const { return warnings_; }
  const std::vector<std::filesystem::path>& inputs() const { return inputs_; }

 private:
  std::filesystem::path path_;
  SourceFileReader readFile_;
  std::string file_;
  std::vector<std::string> lines_;
  std::vector<SourceMessage> warnings_;
  std::vector<std::filesystem::path> inputs_;
};

}  // namespace sp
