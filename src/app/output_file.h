#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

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

  // Why the temporary file could not be created; empty when it was.
  std::error_code openError() const { return openError_; }
  // Appends `bytes` bytes; returns the error, empty on success.
  std::error_code write(const void* data, size_t bytes);
  // Writes at `offset`; returns the error, empty on success.
  std::error_code writeAt(off_t offset, const void* data, size_t bytes);
  // Flushes, closes and renames the file into place; returns the error,
  // empty on success. The file is closed either way.
  std::error_code commit();

 private:
  std::string target_;
  std::string tempPath_;
  std::error_code openError_;
  int fd_ = -1;
  bool created_ = false;
  bool committed_ = false;
};

// Writes `bytes` to `path` through a TempFile. On failure returns false and
// sets `error` to the reason.
bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace sp
