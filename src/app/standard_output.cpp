#include "app/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace sp {

int finishStandardOutput(int status) {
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

}  // namespace sp
