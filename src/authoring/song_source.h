#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sp {

// A message about a place in a song source.
struct SourceMessage {
  std::string file;
  int line = 0;
  std::string message;

  // "FILE:LINE: message"
  std::string text() const;
};

// The mistakes in a song source (or in the files it names): at least one, at
// most MaxSourceErrors, in source order. what() is their text, one per line.
class SongSourceError : public std::runtime_error {
 public:
  explicit SongSourceError(SourceMessage where) : SongSourceError(std::vector<SourceMessage>{std::move(where)}) {}
  explicit SongSourceError(std::vector<SourceMessage> all);
  // The first mistake.
  const SourceMessage& where() const { return all_.front(); }
  const std::vector<SourceMessage>& all() const { return all_; }
  // The same as what(), whole: what() ends at a zero byte a source put in a name.
  const std::string& text() const { return text_; }

 private:
  std::vector<SourceMessage> all_;
  std::string text_;
};

// A source's mistakes are reported together, up to this many.
inline constexpr int MaxSourceErrors = 20;

// Reads a file that a song source names (its wave files): `path` is the name
// as the source gives it, joined to the source's directory. Fills `bytes`, or
// returns false and says why in `error`.
using SourceFileReader =
    std::function<bool(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error)>;

// How a source may reach the files it names.
struct CompileOptions {
  // Wave files may lie anywhere: absolute paths and paths that leave the
  // source's directory (after symbolic links are resolved) are accepted.
  bool allowOutsidePaths = false;
  // Reads the files the source names; empty: from the file system.
  SourceFileReader readFile;
  // Regular files only: a named pipe or a device given as the source or a
  // wave file is refused rather than read (songc play --watch reads them
  // again and again and must never wait for one).
  bool regularFilesOnly = false;
};

struct CompiledSong {
  std::vector<uint8_t> image;                 // the raw image, without its stored length
  std::vector<SourceMessage> warnings;        // connections whose signal is lost, machines that never run, ...
  std::vector<SourceMessage> notes;           // what was done to the sound files ("voice.wav: 24-bit ..., mixed to mono")
  std::vector<std::filesystem::path> inputs;  // the source and every wave file it read
  std::vector<std::string> machineNames;      // "master" and the source's names, in machine order
};

// Compiles a song source file into a song image. Wave files are looked up
// relative to the source's directory and must lie in it or below it unless
// `options` allow others. Throws SongSourceError.
CompiledSong compileSongFile(const std::filesystem::path& source, const CompileOptions& options = {});

// Compiles source text; `path` names it in messages and gives the directory
// for wave files, which the options' reader reads (by default from the file
// system). Throws SongSourceError.
CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path, const CompileOptions& options = {});
// The same with wave files read by `readFile` only.
CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path, const SourceFileReader& readFile);

}  // namespace sp
