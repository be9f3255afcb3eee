/*
 * Flushes standard output through both the C++ and the C stream and reports a failed write, and
 * escapes control bytes so messages print whole.
 */
#include "app/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace sp {

int finishStandardOutput(int status) {
  // Cleared first, so a reason left by an earlier call is not reported as the flush's.
  errno = 0;
  std::cout.flush();
  const bool streamFailed = !std::cout;
  const bool flushFailed = std::fflush(stdout) != 0;
  const int reason = errno;
  if (!streamFailed && !flushFailed && !std::ferror(stdout)) return status;
  std::string why = reason != 0 ? std::string(": ") + std::strerror(reason) : std::string();
  std::fprintf(stderr, "error: write error on standard output%s\n", why.c_str());
  return status == 0 ? 1 : status;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace sp
