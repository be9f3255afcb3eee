// Console input on a POSIX terminal, pipe or file.
#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "app/console.h"

namespace sp {

namespace {

constexpr uint8_t Esc = 0x1b;
// How long an ESC waits for the rest of a sequence before it counts as the
// Escape key. Terminals send a key's sequence in one burst.
constexpr int EscapeWaitMs = 30;

}  // namespace

ConsoleInput::ConsoleInput(int fd) : fd_(fd), stopSignals_(true) {
  // Only a terminal whose foreground we are: a background job touching the
  // terminal would be stopped by the system.
  if (isatty(fd_) && tcgetpgrp(fd_) == getpgrp() && tcgetattr(fd_, &saved_) == 0) {
    termios raw = saved_;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    terminal_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    if (!terminal_) endOfInput_ = true;  // leave a terminal we cannot set alone
  } else if (isatty(fd_)) {
    endOfInput_ = true;
  }
}

ConsoleInput::~ConsoleInput() {
  if (terminal_) tcsetattr(fd_, TCSANOW, &saved_);
}

bool ConsoleInput::readAvailable(int timeoutMs) {
  if (endOfInput_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return false;
  uint8_t bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (n <= 0) {
    // End of input (or an error): keep playing, stop watching.
    endOfInput_ = true;
    return false;
  }
  if (terminal_) {
    scanner_.feed(bytes, size_t(n));
  } else {
    for (ssize_t i = 0; i < n; ++i)
      if (bytes[i] == Esc) escapeSeen_ = true;
  }
  return true;
}

bool ConsoleInput::stopRequested() {
  if (StopSignals::pending() != 0 || escapeSeen_) return true;
  while (readAvailable(0)) {
  }
  if (terminal_ && scanner_.escapePending()) {
    // A lone ESC so far: the Escape key, unless the rest of a sequence follows.
    while (readAvailable(EscapeWaitMs)) {
    }
    if (scanner_.escapePending()) escapeSeen_ = true;
  }
  return escapeSeen_ || StopSignals::pending() != 0;
}

}  // namespace sp
