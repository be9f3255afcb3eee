#include "app/playback_mode.h"

#include <cstdio>

namespace sp {

int runPlayback(const Options&, std::span<const uint8_t>, const std::string&) {
  std::fputs("error: real-time playback is not available in this build; use -render to write a WAV file\n", stderr);
  return 1;
}

}  // namespace sp
