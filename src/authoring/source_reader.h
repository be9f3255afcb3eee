#pragma once
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/param_values.h"
#include "authoring/song_source.h"

namespace sp {

// " (did you mean 'x'?)" for the closest of `candidates` (fewer than three
// edits away, case aside), else for the few (at most three) that contain the
// word or that the word contains ("resonance": 'filterResonance'), or "".
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates);

// The words of `line`, split at white space.
std::vector<std::string> splitWords(std::string_view line);

// A letter or '_' first, then letters, digits, '_' and '-'.
bool isIdentifier(std::string_view s);

// Reads the nodes of one song source. A mistake becomes a SongSourceError
// naming the file and the line; `attempt` runs one part of the source and
// keeps its mistake, so that the reader goes on with the next part and
// reports up to MaxSourceErrors together. The warnings and the files read
// (the source first) are collected for the compiled song.
class SourceReader {
 public:
  SourceReader(const std::string& text, const std::filesystem::path& path, const CompileOptions& options = {});

  [[noreturn]] void fail(int line, const std::string& message) const;
  void warn(int line, const std::string& message);
  // A note of what was done, for the user to read (not a warning).
  void note(int line, const std::string& message);

  // Runs `step`; a mistake in it is kept and false returned. At the
  // MaxSourceErrors-th mistake every kept one is thrown at once.
  template <typename Step>
  bool attempt(Step&& step) {
    try {
      step();
      return true;
    } catch (const SongSourceError& e) {
      if (stopped_) throw;  // the last kept mistake: every one is on its way out
      for (const SourceMessage& m : e.all()) keep(m);
    } catch (const YAML::Exception& e) {  // a node used in a way the checks did not foresee
      keep({file_, e.mark.line >= 0 ? e.mark.line + 1 : 0, e.msg});
    }
    return false;
  }
  bool hasErrors() const { return !errors_.empty(); }
  // Throws the kept mistakes, if any, in line order.
  void throwErrors() const;

  void setTempo(SourceTempo tempo) { tempo_ = tempo; }
  const SourceTempo& tempo() const { return tempo_; }
  // 1-based line of a node; 0 when it has none.
  static int lineOf(const YAML::Node& n);

  // Checks the keys of a mapping against `known`; fails on other or repeated keys.
  void checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const;
  const YAML::Node& requireMap(const YAML::Node& n, const char* what) const;
  std::string scalar(const YAML::Node& n, const char* what) const;
  // A whole number min..max (decimal or 0x hex; a '-' where min < 0).
  long long integer(const YAML::Node& n, const char* what, long long min, long long max) const;
  // The same for a scalar's text at `line`.
  long long integer(const std::string& text, int line, const std::string& what, long long min, long long max) const;
  // A place in the song in ticks min..max: a whole number of ticks, or a bar
  // and beat ("17:1", "17:3+2"; song_position.h) at the song's tempo.
  long long position(const YAML::Node& n, const char* what, long long min, long long max) const;
  long long position(const std::string& text, int line, const std::string& what, long long min, long long max) const;
  // A length min..max in units of `ticksPerUnit` ticks (a pattern's rows):
  // a whole number of them, or bars and beats ("2 bars", "1 bar 2 beats")
  // that make a whole number of them.
  long long length(const YAML::Node& n, const char* what, long long min, long long max, int ticksPerUnit = 1) const;
  // True when the scalar `node` is written as a literal block ('|').
  bool isLiteralBlock(const YAML::Node& node) const;

  // Reads a file the source names, relative to the source's directory, and
  // records it among the inputs. `what` names it in messages ("wave file").
  // Unless the options allow it, the file must lie in the source's directory
  // or below it, symbolic links resolved.
  std::vector<uint8_t> readFile(const std::string& name, int line, const char* what);

  const std::string& file() const { return file_; }
  const std::vector<SourceMessage>& warnings() const { return warnings_; }
  const std::vector<SourceMessage>& notes() const { return notes_; }
  const std::vector<std::filesystem::path>& inputs() const { return inputs_; }

 private:
  void keep(const SourceMessage& m);
  // The path of a file the source names, checked against the options.
  std::filesystem::path resolve(const std::string& name, int line, const char* what) const;

  std::filesystem::path path_;
  std::string file_;
  CompileOptions options_;
  SourceTempo tempo_;
  std::vector<std::string> lines_;
  std::vector<SourceMessage> errors_;
  bool stopped_ = false;  // MaxSourceErrors were kept and thrown
  std::vector<SourceMessage> warnings_;
  std::vector<SourceMessage> notes_;
  std::vector<std::filesystem::path> inputs_;
};

}  // namespace sp
