#include "engine/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace sp {

std::string fileTooLarge(const FileLimit& limit) {
  const std::string size =
      limit.bytes % MiB == 0 ? std::to_string(limit.bytes / MiB) + " MiB" : std::to_string(limit.bytes) + " bytes";
  return "larger than " + size + ", the limit for " + limit.kind;
}

bool readFileBytes(const std::filesystem::path& path, const FileLimit& limit, std::vector<uint8_t>& out,
                   std::string& error) {
  out.clear();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(status)) {
    error = "it is a directory";
    return false;
  }
  // A regular file tells its size; anything else (a device, a pipe) is read
  // up to one byte past the limit.
  // Room for all of it from the start: the bytes are never copied into a
  // larger buffer, so the peak stays at the limit (untouched room of an
  // endless input costs no memory).
  uint64_t room = limit.bytes + 1;
  if (std::filesystem::is_regular_file(status)) {
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > limit.bytes) {
      error = fileTooLarge(limit);
      return false;
    }
    if (!ec) room = size + 1;  // one more byte sees a file that grew
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  constexpr size_t Chunk = size_t(1) << 16;
  out.reserve(size_t(room));
  for (;;) {
    const size_t at = out.size();
    // Up to the room made; a file that grew past its size goes on to the limit.
    const uint64_t end = at < room ? room : limit.bytes + 1;
    const size_t want = size_t(std::min<uint64_t>(Chunk, end - at));
    out.resize(at + want);
    in.read(reinterpret_cast<char*>(out.data() + at), std::streamsize(want));
    out.resize(at + size_t(in.gcount()));
    if (out.size() > limit.bytes) {
      out.clear();
      error = fileTooLarge(limit);
      return false;
    }
    if (!in) break;
  }
  if (in.bad()) {
    out.clear();
    error = "read error";
    return false;
  }
  return true;
}

}  // namespace sp
