// The output files' file-system operations on Windows: C runtime file
// descriptors (binary mode, not inherited) and a few Win32 calls. Paths are
// UTF-8 and widened for the system. Differences from the POSIX side:
// - Symbolic links are not followed by name: the name given is the name
//   replaced (the system follows a link when the file is opened).
// - A temporary file is "locked" by being open: the C runtime opens files
//   without FILE_SHARE_DELETE, so no one can remove a file that a live
//   process holds, and a file left by a killed process can be removed.
// - No pipes are waited for: a device or pipe that cannot be opened at once
//   is an error.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "app/file_system.h"
#include "app/stop_signals.h"

namespace sp::fs_ops {

namespace {

constexpr const char* StoppedReason = "stopped by a signal";
// Names tried before a temporary file is given up.
constexpr int TemporaryNameAttempts = 100;
constexpr int TemporaryLetters = 6;
// The largest single write the C runtime takes (its count is an unsigned int).
constexpr size_t MaxWriteBytes = size_t(1) << 30;

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

std::string narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

std::string systemError(int err) { return std::strerror(err); }

// The system's text for a Win32 error code, without its final period.
std::string windowsError(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n > 0 ? std::string(text, n) : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && std::strchr("\r\n .", message.back())) message.pop_back();
  return message;
}

}  // namespace

bool resolveTarget(const std::string& path, std::string& resolved, PathKind& kind, std::string& error) {
  resolved = path;
  // Opened for no access at all, only to ask what it is (directories need
  // backup semantics to be opened).
  const HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      kind = PathKind::Missing;
      return true;
    }
    error = windowsError(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    kind = PathKind::Other;  // a console, NUL, a pipe
  } else if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    kind = PathKind::Directory;
  } else {
    kind = PathKind::Regular;
  }
  CloseHandle(h);
  return true;
}

Handle createTemporary(const std::string& directory, const std::string& prefix, const std::string& suffix, std::string& path,
                       std::string& error) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<size_t> letter(0, sizeof Letters - 2);
  for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    std::string name = directory + "/" + prefix;
    for (int i = 0; i < TemporaryLetters; ++i) name += Letters[letter(pick)];
    name += suffix;
    int fd = -1;
    const errno_t err = _wsopen_s(&fd, widen(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                  _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err == 0) {
      path = name;
      return fd;
    }
    if (err != EEXIST) {
      error = systemError(err);
      return NoHandle;
    }
  }
  error = "no free name for a temporary file";
  return NoHandle;
}

Handle openThrough(const std::string& path, std::string& error) {
  if (StopSignals::pending() != 0) {
    error = StoppedReason;
    return NoHandle;
  }
  int fd = -1;
  const errno_t err = _wsopen_s(&fd, widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
  if (err != 0) {
    error = systemError(err);
    return NoHandle;
  }
  return fd;
}

bool writeAll(Handle h, const void* data, size_t bytes, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    if (StopSignals::pending() != 0) {
      error = StoppedReason;
      return false;
    }
    const int n = _write(h, p, unsigned(std::min(bytes, MaxWriteBytes)));
    if (n < 0) {
      error = systemError(errno);
      return false;
    }
    p += n;
    bytes -= size_t(n);
  }
  return true;
}

void keepPermissionsOf(const std::string&, Handle) {
  // Nothing to copy: a Windows file has no POSIX permission bits, and the new
  // file inherits its directory's access rules, as the old one did.
}

Handle openStandardOutput(std::string& error) {
  const int fd = _dup(_fileno(stdout));
  if (fd < 0) {
    error = systemError(errno);
    return NoHandle;
  }
  _setmode(fd, _O_BINARY);  // no CR added before LF
  return fd;
}

bool writeAt(Handle h, unsigned long long offset, const void* data, size_t bytes, std::string& error) {
  // The C runtime has no pwrite: seek there and back, leaving the position
  // that writeAll appends at.
  const long long position = _telli64(h);
  if (position < 0 || offset > static_cast<unsigned long long>(LLONG_MAX) ||
      _lseeki64(h, static_cast<long long>(offset), SEEK_SET) < 0) {
    error = systemError(errno);
    return false;
  }
  const bool written = writeAll(h, data, bytes, error);
  if (_lseeki64(h, position, SEEK_SET) < 0 && written) {
    error = systemError(errno);
    return false;
  }
  return written;
}

bool isStandardOutputStream(const std::string& path) {
  // The console's own names, when standard output is the console.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_CHAR) return false;
  std::string name = path;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return name == "CON" || name == "CONOUT$";
}

bool syncAndClose(Handle h, bool sync, std::string& error) {
  const bool synced = !sync || _commit(h) == 0;
  const int syncError = errno;
  const bool closed = _close(h) == 0;
  if (!synced || !closed) {
    error = systemError(synced ? errno : syncError);
    return false;
  }
  return true;
}

void closeQuietly(Handle h) {
  if (h != NoHandle) _close(h);
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
  // One step, as rename(2) is on POSIX: the old file stays whole until the
  // new one takes its name.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = windowsError(GetLastError());
  return false;
}

void removeFile(const std::string& path) { DeleteFileW(widen(path).c_str()); }

void removeUnlockedFiles(const std::string& directory, const std::function<bool(const std::string& name)>& isOurs) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(widen(directory + "/*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> candidates;
  do {
    // Plain files only: no directories, no links.
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::string name = narrow(found.cFileName);
    if (isOurs(name)) candidates.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // A file that a live process holds open cannot be removed (a sharing
  // violation): only those left by a killed process go.
  for (const std::string& name : candidates) DeleteFileW(widen(directory + "/" + name).c_str());
}

}  // namespace sp::fs_ops
