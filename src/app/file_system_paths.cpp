/*
 * Splits a path at its last separator into its directory part and its final name.
 */
#include "app/file_system.h"

namespace sp::fs_ops {

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of(PathSeparators);
  if (slash == std::string::npos) return ".";
  // For "/a" the slash sits at index 0, and substr would give an empty string, so the root "/" is
  // returned instead.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of(PathSeparators);
  // A path ending in a separator, such as "dir/", yields an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace sp::fs_ops
