#pragma once
#include <string>

namespace sp {

// The signals that ask the program to stop: SIGINT (Ctrl-C), SIGTERM, SIGHUP
// and, during playback, SIGQUIT. While a StopSignals object lives they only
// record that they came: the program notices at its next check (a rendered
// block, a write, a pass of the display loop), cleans up and exits with
// stopExitStatus. A blocking write or open is interrupted by them. A broken
// pipe is reported as a write error instead of ending the program. The
// object installs process-wide handlers: make one at a time.
class StopSignals {
 public:
  explicit StopSignals(bool withQuit = false);
  ~StopSignals();  // puts the previous handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first stop signal that came while an object lived, 0 for none. Kept
  // after the object is gone, until the next one is made.
  static int pending();

 private:
  bool withQuit_;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", or "signal N".
std::string signalName(int signal);

// The exit status of a program stopped by `signal`: 128 + signal (130 for
// SIGINT, 143 for SIGTERM), as shells report it.
inline int stopExitStatus(int signal) { return 128 + signal; }

}  // namespace sp
