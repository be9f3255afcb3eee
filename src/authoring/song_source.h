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

// A mistake in a song source (or in a file it names).
class SongSourceError : public std::runtime_error {
 public:
  explicit SongSourceError(SourceMessage where) : std::runtime_error(where.text()), where_(std::move(where)) {}
  const SourceMessage& where() const { return where_; }

 private:
  SourceMessage where_;
};

struct CompiledSong {
  std::vector<uint8_t> image;             // the raw image, without its stored length
  std::vector<SourceMessage> warnings;    // connections whose signal is lost, machines that never run, ...
  std::vector<std::filesystem::path> inputs;  // the source and every wave file it read
  std::vector<std::string> machineNames;      // "master" and the source's names, in machine order
};

// Compiles a song source file into a song image. Wave files are looked up
// relative to the source's directory. Throws SongSourceError.
CompiledSong compileSongFile(const std::filesystem::path& source);

// Reads a file that a song source names (its wave files): `path` is the name
// as the source gives it, joined to the source's directory. Fills `bytes`, or
// returns false and says why in `error`.
using SourceFileReader =
    std::function<bool(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error)>;

// Compiles source text; `path` names it in messages and gives the directory
// for wave files, which `readFile` reads (by default from the file system).
// Throws SongSourceError.
CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path,
                             const SourceFileReader& readFile = {});

}  // namespace sp
