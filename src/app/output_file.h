#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include <sys/types.h>

namespace sp {

// A file written under a temporary name beside its target and renamed into
// place by commit(); removed unless committed, so a failed write leaves no
// partial file and an old file of the target's name stays as it was.
class TempFile {
 public:
  explicit TempFile(const std::string& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // False when the temporary file could not be created (errno tells why).
  bool ok() const { return fd_ >= 0; }
  // Appends `bytes` bytes; false on a write error (errno tells why).
  bool write(const void* data, size_t bytes);
  // Writes at `offset`; false on an error.
  bool writeAt(off_t offset, const void* data, size_t bytes);
  // Flushes, closes and renames the file into place; false on an error.
  bool commit();

 private:
  std::string target_;
  std::string tempPath_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
};

// Writes `bytes` to `path` through a TempFile. On failure returns false and
// sets `error` to the reason.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace sp
