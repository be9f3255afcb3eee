#include "app/song_input.h"

#include <algorithm>
#include <cctype>

#include <unistd.h>

#include "app/file_system.h"
#include "format/file_read.h"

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

std::string compileAdvice(const std::string& source) {
  // The name without its directory and extension, kept in UTF-8 (a path's
  // own stem() is wide on Windows).
  const size_t slash = source.find_last_of(fs_ops::PathSeparators);
  std::string stem = slash == std::string::npos ? source : source.substr(slash + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  const std::string image = stem + ".img";
  // The image's name would be the source's own: building would replace it.
  if (endsWith(source, "/" + image) || source == image) {
    const std::string renamed = source.substr(0, source.size() - 4) + ".yaml";
    return "name it .yaml and compile it:\n  mv " + source + " " + renamed + " && songc build " + renamed + " -o " + image;
  }
  return "compile it first:\n  songc build " + source + " -o " + image;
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
