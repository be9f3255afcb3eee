#include "app/output_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp {

namespace {

// The error of the system call that just failed.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

TempFile::TempFile(const std::string& target) : target_(target) {
  const std::filesystem::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  tempPath_ = dir + "/." + p.filename().string() + ".XXXXXX";
  std::vector<char> name(tempPath_.begin(), tempPath_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) openError_ = lastError();
  if (fd_ >= 0) {
    created_ = true;
    tempPath_ = name.data();
    const mode_t mask = umask(0);  // a new file gets the usual permissions
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (created_ && !committed_) unlink(tempPath_.c_str());
}

std::error_code TempFile::write(const void* data, size_t bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    p += n;
    bytes -= size_t(n);
  }
  return {};
}

std::error_code TempFile::writeAt(off_t offset, const void* data, size_t bytes) {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  if (lseek(fd_, offset, SEEK_SET) != offset) return lastError();
  return write(data, bytes);
}

std::error_code TempFile::commit() {
  if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  std::error_code error;
  if (fsync(fd_) != 0) error = lastError();
  if (close(fd_) != 0 && !error) error = lastError();
  fd_ = -1;
  if (error) return error;
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) return lastError();
  committed_ = true;
  return {};
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  TempFile file(path.string());
  std::error_code e = file.openError();
  if (!e) e = file.write(bytes.data(), bytes.size());
  if (!e) e = file.commit();
  if (e) error = e.message();
  return !e;
}

}  // namespace sp
