#pragma once
// The few file-system operations that output files need, behind one small
// interface: file_system_posix.cpp implements them with POSIX calls,
// file_system_windows.cpp with the C runtime and Win32. Errors
// come back as the system's reason in words.
#include <cstddef>
#include <functional>
#include <string>

namespace sp::fs_ops {

// The characters that separate a path's parts: Windows takes '\\' too.
#ifdef _WIN32
inline constexpr const char* PathSeparators = "/\\";
#else
inline constexpr const char* PathSeparators = "/";
#endif

// The directory part of `path`: "." for a bare name, "/" for a name in the
// root directory (file_system_paths.cpp, the same on every system).
std::string directoryOf(const std::string& path);
// The last part of `path`, after its last separator.
std::string baseNameOf(const std::string& path);

// What a path names once symbolic links are followed.
enum class PathKind {
  Missing,    // nothing (yet): a new file
  Regular,    // a regular file
  Directory,  // a directory
  Other,      // a device, a named pipe or a socket: written through
};

// Follows symbolic links from `path` (a chain of at most 40) to the name
// that is finally written: `resolved` is that name, `kind` what it is now.
// A dangling link resolves to the missing name it points to; a path that
// names a device or a pipe (through links or not) resolves to itself. As
// Linux does with fs.protected_symlinks, a link in a sticky world-writable
// directory is followed only when it is the user's or the directory owner's.
// False with `error` set when the chain cannot be followed (a loop, a bad
// directory, such a link).
bool resolveTarget(const std::string& path, std::string& resolved, PathKind& kind, std::string& error);

// An open file: a small handle that the platform code understands.
using Handle = int;
inline constexpr Handle NoHandle = -1;

// Creates a new empty file `directory`/`prefix`XXXXXX`suffix` (XXXXXX: six
// random letters and digits), readable and writable as a new file of the
// user, and holds a lock on it while it is open, so that a later run can tell
// a live temporary file from one left by a killed process. Sets `path`.
Handle createTemporary(const std::string& directory, const std::string& prefix, const std::string& suffix, std::string& path,
                       std::string& error);

// Gives the new file `h` the permission bits (read, write, execute for
// user, group and others) and, where the system allows, the owner and group
// of the existing file `existing`, which it is about to replace: a private
// file stays private. Errors are ignored (the file keeps what it has).
void keepPermissionsOf(const std::string& existing, Handle h);

// Opens an existing device or named pipe for writing; waits for a pipe's
// reader, until a stop signal arrives (error "stopped by a signal").
Handle openThrough(const std::string& path, std::string& error);

// A handle of its own on the process's standard output (a duplicate: closing
// it leaves standard output open).
Handle openStandardOutput(std::string& error);

// Writes all `bytes` at byte `offset` of a regular file, leaving the
// position that writeAll uses unchanged. False on an error or a stop signal.
bool writeAt(Handle h, unsigned long long offset, const void* data, size_t bytes, std::string& error);

// Writes all `bytes`, waiting while a pipe is full; false on an error (e.g.
// "No space left on device") or when a stop signal arrived (error "stopped
// by a signal").
bool writeAll(Handle h, const void* data, size_t bytes, std::string& error);

// True when `path` names the pipe or device that standard output goes to
// (`/dev/stdout` piped into a player): written through, it must get nothing
// but the file.
bool isStandardOutputStream(const std::string& path);

// Flushes to the disk (when `sync`) and closes.
bool syncAndClose(Handle h, bool sync, std::string& error);
// Closes without reporting.
void closeQuietly(Handle h);

// Renames `from` over `to` in one step.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
// Removes the file `path` (a name only; errors are ignored).
void removeFile(const std::string& path);

// Removes the files in `directory` whose names `isOurs` accepts and that
// no live process holds locked: temporary files left by a killed run. Only
// regular files of the current user are touched.
void removeUnlockedFiles(const std::string& directory, const std::function<bool(const std::string& name)>& isOurs);

}  // namespace sp::fs_ops
