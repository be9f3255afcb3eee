#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/song_source.h"

namespace sp {

// A song source being edited while it plays (songc play --watch): compiled
// once, then compiled again whenever the source or one of its wave files
// changes. Changes are noticed by polling each file's modification time and
// size at every poll(), with no clock of its own: the caller polls as often
// as it likes (songc play: four times a second).
class LiveSource {
 public:
  LiveSource(std::filesystem::path source, CompileOptions options);

  // What a poll found.
  enum class Change {
    None,        // no file changed
    Recompiled,  // a file changed and the source compiled: song() is the new song
    Failed,      // a file changed and the source has mistakes: errors() says which; song() is the old song
  };
  // Compiles the source the first time; false with errors() set when it has
  // mistakes.
  bool start();
  // Looks at the files; compiles again when one changed since the last look.
  Change poll();

  // The last song that compiled, its warnings and inputs.
  const CompiledSong& song() const { return song_; }
  // The mistakes of the last failed compile, "FILE:LINE: message" lines.
  const std::string& errors() const { return errors_; }

 private:
  // A file's modification time and size, or none while it cannot be read.
  struct Stamp {
    std::optional<std::filesystem::file_time_type> time;
    std::optional<uintmax_t> size;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const std::filesystem::path& file);
  bool compile();

  std::filesystem::path source_;
  CompileOptions options_;
  CompiledSong song_;
  std::string errors_;
  // The files the last compile read (the source first), or only the source
  // while it has never compiled, with their stamps when it was compiled.
  std::vector<std::pair<std::filesystem::path, Stamp>> watched_;
};

}  // namespace sp
