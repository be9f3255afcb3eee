// libFuzzer target: any text as a song source must either be refused with a
// SongSourceError or compile to an image that the loader accepts.
//
// The compiler reads no file while fuzzing: the wave files a source names are
// served from memory, and only the fixture waves (tests/fixtures/songc/*.wav,
// read once at start-up) exist there, by their bare names beside the source.
// Any other name (a path elsewhere, "..", a directory) cannot be read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "authoring/song_source.h"
#include "format/song_image.h"

namespace {

namespace fs = std::filesystem;

// The directory the fuzzed sources pretend to live in; it need not exist.
const fs::path SourceDirectory = "/nonexistent/songs";

std::map<fs::path, std::vector<uint8_t>>& waves() {
  static std::map<fs::path, std::vector<uint8_t>> files;
  return files;
}

bool readWave(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error) {
  const auto it = waves().find(path.lexically_normal());
  if (it == waves().end() || path.parent_path() != SourceDirectory) {
    error = "not one of the fuzzer's wave files";
    return false;
  }
  bytes = it->second;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const auto& entry : fs::directory_iterator(fs::path(SONGPLAYER_FIXTURES) / "songc")) {
    if (entry.path().extension() != ".wav") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    waves()[SourceDirectory / entry.path().filename()] = {std::istreambuf_iterator<char>(in),
                                                          std::istreambuf_iterator<char>()};
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sp::CompiledSong song;
  try {
    song = sp::compileSongText(text, SourceDirectory / "song.yaml", readWave);
  } catch (const sp::SongSourceError&) {
    return 0;
  }
  // What the compiler accepts, the loader accepts: this throws (a finding) otherwise.
  sp::parseSongImage(std::span<const uint8_t>(song.image));
  return 0;
}
