#include "app/song_input.h"

#include <algorithm>
#include <cctype>

#include <unistd.h>

#include "engine/file_read.h"

namespace sp {

namespace {

// How much of the start is looked at for text.
constexpr size_t TextProbeBytes = 4096;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool looksLikeSongSource(const std::string& name, std::span<const uint8_t> bytes) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (endsWith(lower, ".yaml") || endsWith(lower, ".yml")) return true;
  if (bytes.empty()) return false;
  const size_t n = std::min(bytes.size(), TextProbeBytes);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = bytes[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool readStandardInput(std::vector<uint8_t>& out, std::string& error) {
  if (isatty(STDIN_FILENO)) {
    error = "standard input is a terminal: pipe a song image into it (songplayer - < song.img)";
    return false;
  }
  if (!readFileBytes("/dev/stdin", SongImageFileLimit, out, error)) return false;
  if (out.empty()) {
    error = "nothing came on standard input";
    return false;
  }
  return true;
}

}  // namespace sp
