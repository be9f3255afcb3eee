#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sp {

// The most bytes read from one kind of input file, and the kind's name for
// messages. A file larger than its limit is refused, whatever it is: a
// regular file by its size, a device or a pipe once that many bytes came.
struct FileLimit {
  const char* kind;  // e.g. "song image files"
  uint64_t bytes;
};

inline constexpr uint64_t MiB = uint64_t(1) << 20;
// Song image files: the built-in song's image is under 2 MB.
inline constexpr FileLimit SongImageFileLimit{"song image files", 64 * MiB};
// Song sources (YAML text): the built-in song's source is about 100 KB.
inline constexpr FileLimit SongSourceLimit{"song sources", 16 * MiB};
// Wave files and raw wave data named by a song source: 64 MiB holds over
// twelve minutes of 16-bit mono sound at 44100 Hz.
inline constexpr FileLimit WaveFileLimit{"wave files", 64 * MiB};

// The reason a file over `limit` is refused: "larger than 64 MiB, the limit
// for song image files".
std::string fileTooLarge(const FileLimit& limit);

// What a reader takes besides regular files.
enum class FileKinds {
  Any,          // also devices and pipes (/dev/stdin, a process substitution, a named pipe being written)
  RegularOnly,  // regular files only: a reader that must never wait (songc play --watch)
};

// Reads the whole file at `path` into `out`, at most `limit.bytes` bytes.
// The file is opened without waiting (a named pipe that nothing writes to
// is refused at once, never waited for); a pipe with a writer is read until
// the writer closes it. On failure returns false and sets `error` to the
// reason: "it is a directory", "it is not a regular file (a named pipe, a
// device or a socket)", "it is a named pipe that nothing writes to", the
// system's reason, "read error", or "larger than 64 MiB, the limit for song
// image files".
bool readFileBytes(const std::filesystem::path& path, const FileLimit& limit, std::vector<uint8_t>& out, std::string& error,
                   FileKinds kinds = FileKinds::Any);

}  // namespace sp
