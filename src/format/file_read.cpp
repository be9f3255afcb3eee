#include "format/file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sp {

namespace {

constexpr size_t Chunk = size_t(1) << 16;

// An input opened for reading, and what it is.
struct Input {
  bool regular = false;
  bool namedPipe = false;  // a pipe with a name in a directory (mkfifo)
  bool directory = false;
  uint64_t size = 0;  // a regular file's
#ifdef _WIN32
  std::ifstream stream;
#else
  int fd = -1;
  ~Input() {
    if (fd >= 0) close(fd);
  }
#endif
};

#ifdef _WIN32

bool openInput(const std::filesystem::path& path, Input& in, std::string& error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  in.directory = std::filesystem::is_directory(status);
  in.regular = std::filesystem::is_regular_file(status);
  if (in.directory) return true;
  if (in.regular) in.size = std::filesystem::file_size(path, ec);
  in.stream.open(path, std::ios::binary);
  if (!in.stream) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

// Reads up to `bytes` bytes: the count, 0 at the end, -1 on an error.
long long readSome(Input& in, uint8_t* into, size_t bytes, bool) {
  in.stream.read(reinterpret_cast<char*>(into), std::streamsize(bytes));
  if (in.stream.bad()) return -1;
  return in.stream.gcount();
}

#else

// Opened without waiting: O_NONBLOCK makes open() return at once for a named
// pipe that no one writes to (a blocking open would wait for a writer).
bool openInput(const std::filesystem::path& path, Input& in, std::string& error) {
  in.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(in.fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  in.directory = S_ISDIR(st.st_mode);
  in.regular = S_ISREG(st.st_mode);
  // A named pipe: a pipe that has a name of its own in a directory (not
  // standard input's pipe, reached through a link in /dev or /proc).
  struct stat named {};
  in.namedPipe = S_ISFIFO(st.st_mode) && lstat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  in.size = in.regular ? uint64_t(st.st_size) : 0;
  return true;
}

// Reads up to `bytes` bytes: the count, 0 at the end, -1 on an error. The
// first read of a pipe is made without waiting: nothing to read and no
// writer (0) is the end; a writer that has not written yet (EAGAIN) is then
// waited for, with the descriptor made blocking.
long long readSome(Input& in, uint8_t* into, size_t bytes, bool first) {
  for (;;) {
    const ssize_t n = read(in.fd, into, bytes);
    if (n >= 0) {
      if (first) fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
      return n;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !first) return -1;
    fcntl(in.fd, F_SETFL, fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);
    first = false;
  }
}

#endif

}  // namespace

std::string fileTooLarge(const FileLimit& limit) {
  const std::string size =
      limit.bytes % MiB == 0 ? std::to_string(limit.bytes / MiB) + " MiB" : std::to_string(limit.bytes) + " bytes";
  return "larger than " + size + ", the limit for " + limit.kind;
}

bool readFileBytes(const std::filesystem::path& path, const FileLimit& limit, std::vector<uint8_t>& out, std::string& error,
                   FileKinds kinds) {
  out.clear();
  Input in;
  if (!openInput(path, in, error)) return false;
  if (in.directory) {
    error = "it is a directory";
    return false;
  }
  if (!in.regular && kinds == FileKinds::RegularOnly) {
    error = "it is not a regular file (a named pipe, a device or a socket)";
    return false;
  }
  if (in.regular && in.size > limit.bytes) {
    error = fileTooLarge(limit);
    return false;
  }
  // Room for all of it from the start: the bytes are never copied into a
  // larger buffer, so the peak stays at the limit (untouched room of an
  // endless input costs no memory). A regular file takes its size and one
  // byte more, which sees a file that grew; anything else (a device, a pipe)
  // is read up to one byte past the limit.
  const uint64_t room = in.regular ? in.size + 1 : limit.bytes + 1;
  out.reserve(size_t(room));
  for (bool first = true;; first = false) {
    const size_t at = out.size();
    // Up to the room made; a file that grew past its size goes on to the limit.
    const uint64_t end = at < room ? room : limit.bytes + 1;
    const size_t want = size_t(std::min<uint64_t>(Chunk, end - at));
    out.resize(at + want);
    const long long got = readSome(in, out.data() + at, want, first);
    out.resize(at + size_t(std::max(got, 0LL)));
    if (got < 0) {
      out.clear();
      error = "read error";
      return false;
    }
    if (out.size() > limit.bytes) {
      out.clear();
      error = fileTooLarge(limit);
      return false;
    }
    if (got == 0) break;
  }
  if (out.empty() && in.namedPipe) {
    error = "it is a named pipe that nothing writes to";
    return false;
  }
  return true;
}

}  // namespace sp
