#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/file_system.h"

namespace sp {

// The temporary file name for an output named `baseName` (no directory):
// ".NAME.XXXXXX.part", hidden, with NAME shortened (its start, "~" and a hash
// of the whole name) where the whole would not fit in 255 bytes. Returns the
// part before XXXXXX; the part after is TemporarySuffix.
std::string temporaryPrefix(const std::string& baseName);
inline constexpr const char* TemporarySuffix = ".part";
// True for a name that temporaryPrefix(baseName) + six letters or digits +
// TemporarySuffix makes: a temporary file of that output.
bool isTemporaryNameOf(const std::string& name, const std::string& baseName);

// One output file being written. A new name or a regular file is written
// under a temporary name beside it and renamed into place by commit(), so
// that a failure or a stop leaves the old file (or none) and no partial one
// (a replaced file keeps its permissions and, where allowed, its owner);
// a symbolic link is followed and the file it names replaced in the same way,
// the link kept. Anything else that exists, a device or a named pipe, is
// written through, in order, never seeked back to. A directory is refused.
// Temporary files that a killed run left for the same target (no live
// process holds them) are removed when the next one is made.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the target `path` and opens it for writing. False with `error`
  // set to the reason ("it is a directory", the system's reason).
  bool open(const std::string& path, std::string& error);
  // Opens the process's standard output, written through; path() is "-".
  bool openStandardOutput(std::string& error);
  // Appends `bytes` bytes. False with `error` set on a write error or a stop
  // signal ("No space left on device", "stopped by a signal").
  bool write(const void* data, size_t bytes, std::string& error);
  // Writes `bytes` bytes at byte `offset` of a file that is not written
  // through (false with `error` set otherwise): for formats whose coder goes
  // back to fill in a header. Leaves the position that write() appends at.
  bool writeAt(unsigned long long offset, const void* data, size_t bytes, std::string& error);
  // Flushes the file to the disk and closes it, still under its temporary
  // name (a device or pipe: closes it). False with `error` set.
  bool finish(std::string& error);
  // Finishes the file if need be and renames the temporary file into place.
  // False with `error` set.
  bool commit(std::string& error);
  // Drops an uncommitted file: removes the temporary file (a device or pipe
  // keeps what it got).
  void discard();

  // True when the output is written through (a device or a named pipe).
  bool writesThrough() const { return through_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;       // as given
  std::string target_;     // the name finally written, links followed
  std::string temporary_;  // the temporary file, empty when written through
  fs_ops::Handle handle_ = fs_ops::NoHandle;
  bool through_ = false;
  bool finished_ = false;
};

// Opens `file` on `path` ("-": standard output). False with `error` set.
bool openOutputPath(OutputFile& file, const std::string& path, std::string& error);

// One file and its whole content, for writeOutputs.
struct OutputContent {
  std::string path;
  std::span<const uint8_t> bytes;
};

// Writes several files as one: all or none ("-" is standard output). Every file is written in full
// (those under temporary names first, then those written through) before
// any is renamed into place, so a full disk, a bad name or a stop signal
// leaves none of them changed. False with `failedPath` set to the file that
// failed and `error` to the reason.
bool writeOutputs(std::span<const OutputContent> files, std::string& failedPath, std::string& error);

}  // namespace sp
