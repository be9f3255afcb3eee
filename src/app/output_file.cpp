#include "app/output_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sp {

TempFile::TempFile(const std::string& target) : target_(target) {
  const std::filesystem::path p(target);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  tempPath_ = dir + "/." + p.filename().string() + ".XXXXXX";
  std::vector<char> name(tempPath_.begin(), tempPath_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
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

bool TempFile::write(const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

bool TempFile::writeAt(off_t offset, const void* data, size_t bytes) {
  return lseek(fd_, offset, SEEK_SET) == offset && write(data, bytes);
}

bool TempFile::commit() {
  if (fsync(fd_) != 0 || close(fd_) != 0) {
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
  TempFile file(path.string());
  if (!file.ok() || !file.write(bytes.data(), bytes.size()) || !file.commit()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sp
