#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/file_system.h"
#include "app/stop_signals.h"

namespace sp::fs_ops {

namespace {

// Symbolic links followed before giving up, as the system does.
constexpr int MaxLinkHops = 40;
// The longest wait for a pipe's reader or room before a stop signal is
// looked at again.
constexpr int WaitSliceMs = 50;
constexpr const char* StoppedReason = "stopped by a signal";

std::string systemError(int err) { return std::strerror(err); }

// Whether a link in a shared directory may be followed, by the rule Linux
// applies with fs.protected_symlinks: in a sticky, world-writable directory
// (/tmp) only a link of the follower or of the directory's owner. Another
// user's link there could otherwise aim our output at any file we can write.
bool mayFollow(const std::string& link, const struct stat& linkStat) {
  struct stat dir {};
  if (stat(directoryOf(link).c_str(), &dir) != 0) return true;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || linkStat.st_uid == geteuid() || linkStat.st_uid == dir.st_uid;
}

}  // namespace

bool resolveTarget(const std::string& path, std::string& resolved, PathKind& kind, std::string& error) {
  std::string current = path;
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = systemError(errno);
        return false;
      }
      // A link whose text is no path, such as /dev/stdout's "pipe:[1234]",
      // that the system still resolves to a device or a pipe: written
      // through by the name given.
      struct stat named {};
      if (hop > 0 && stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        resolved = path;
        kind = PathKind::Other;
        return true;
      }
      resolved = current;
      kind = PathKind::Missing;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = current;
      kind = S_ISREG(st.st_mode) ? PathKind::Regular : S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
      return true;
    }
    if (!mayFollow(current, st)) {
      error = "a symbolic link of another user in a shared directory is not followed";
      return false;
    }
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) {
      error = n < 0 ? systemError(errno) : "the symbolic link changed while it was read";
      return false;
    }
    const std::string link(target.data(), size_t(n));
    current = link.front() == '/' ? link : directoryOf(current) + "/" + link;
  }
  error = systemError(ELOOP);
  return false;
}

Handle createTemporary(const std::string& directory, const std::string& prefix, const std::string& suffix, std::string& path,
                       std::string& error) {
  for (;;) {
    std::string name = directory + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
      error = systemError(errno);
      return NoHandle;
    }
    path = buffer.data();
    // A new file gets the usual permissions, not mkstemp's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // The lock tells a live temporary file from a stale one. A cleaner that
    // took the lock first has removed the name: start again with a new one.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
      close(fd);
      continue;
    }
    return fd;
  }
}

void keepPermissionsOf(const std::string& existing, Handle h) {
  struct stat st {};
  if (stat(existing.c_str(), &st) != 0) return;
  // Owner and group first (only root may give a file away; a member may
  // still keep the group), then the bits: set-user-ID and the like are left
  // out.
  if (fchown(h, st.st_uid, st.st_gid) != 0) {
    const int groupKept = fchown(h, uid_t(-1), st.st_gid);
    (void)groupKept;
  }
  fchmod(h, st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

Handle openThrough(const std::string& path, std::string& error) {
  // Non-blocking, so that a stop signal is noticed however long a pipe waits
  // for its reader (open fails with ENXIO until one comes) or stays full.
  for (;;) {
    if (StopSignals::pending() != 0) {
      error = StoppedReason;
      return NoHandle;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) return fd;
    struct stat st {};
    if (errno == ENXIO && stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
      pollfd none{};
      poll(&none, 0, WaitSliceMs);  // no reader yet
      continue;
    }
    if (errno == EINTR) continue;
    error = systemError(errno);
    return NoHandle;
  }
}

bool writeAll(Handle h, const void* data, size_t bytes, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    if (StopSignals::pending() != 0) {
      error = StoppedReason;
      return false;
    }
    const ssize_t n = ::write(h, p, bytes);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{h, POLLOUT, 0};
        poll(&ready, 1, WaitSliceMs);  // a full pipe: wait for room
        continue;
      }
      if (errno == EINTR) continue;
      error = systemError(errno);
      return false;
    }
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

Handle openStandardOutput(std::string& error) {
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) error = systemError(errno);
  return fd < 0 ? NoHandle : fd;
}

bool writeAt(Handle h, unsigned long long offset, const void* data, size_t bytes, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    if (StopSignals::pending() != 0) {
      error = StoppedReason;
      return false;
    }
    const ssize_t n = ::pwrite(h, p, bytes, off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = systemError(errno);
      return false;
    }
    p += n;
    offset += size_t(n);
    bytes -= size_t(n);
  }
  return true;
}

bool syncAndClose(Handle h, bool sync, std::string& error) {
  const bool synced = !sync || fsync(h) == 0;
  const int syncError = errno;
  const bool closed = close(h) == 0;
  if (!synced || !closed) {
    error = systemError(synced ? errno : syncError);
    return false;
  }
  return true;
}

bool isStandardOutputStream(const std::string& path) {
  struct stat named {
  }, out{};
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && !S_ISREG(named.st_mode) &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

void closeQuietly(Handle h) {
  if (h != NoHandle) close(h);
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = systemError(errno);
  return false;
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void removeUnlockedFiles(const std::string& directory, const std::function<bool(const std::string& name)>& isOurs) {
  DIR* dir = opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir))
    if (isOurs(entry->d_name)) candidates.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : candidates) {
    const std::string path = directory + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Ours, not locked by a live writer, and still the file of that name.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      unlink(path.c_str());
    close(fd);
  }
}

}  // namespace sp::fs_ops
