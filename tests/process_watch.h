#pragma once
// Waiting for a child process without a time limit: the test wakes when a
// watched directory changes (inotify) or when the process ends (a pidfd), and
// looks again. Nothing here depends on how fast the machine is; ctest's
// TIMEOUT property is the only guard against a program that never gets there.
#include <functional>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace sp::test {

class ProcessWatch {
 public:
  // Watches the process `pid` (a child of this one) for its end.
  explicit ProcessWatch(pid_t pid)
      : pidfd_(int(syscall(SYS_pidfd_open, pid, 0))), inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
  ~ProcessWatch() {
    if (pidfd_ >= 0) close(pidfd_);
    if (inotify_ >= 0) close(inotify_);
  }
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // True when both the pidfd and the inotify instance could be made.
  bool ready() const { return pidfd_ >= 0 && inotify_ >= 0; }

  // Wakes waitUntil whenever a file in `directory` is made, written, closed
  // or renamed into it.
  bool watchDirectory(const std::string& directory) {
    return inotify_add_watch(inotify_, directory.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
  }

  // Waits until `done()` is true (looked at first, then after each change in
  // a watched directory): true. False when the process ended first (after
  // one more look, for what it did just before its end) or the watch could
  // not be made.
  bool waitUntil(const std::function<bool()>& done) {
    if (!ready()) return false;
    for (;;) {
      if (done()) return true;
      pollfd fds[2] = {{inotify_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;  // EINTR
      char events[4096];
      while (read(inotify_, events, sizeof events) > 0) {
      }
      if (fds[1].revents != 0) return done();
    }
  }

  // True once the process has ended (its status is still to be collected).
  bool ended() const {
    pollfd fd{pidfd_, POLLIN, 0};
    return pidfd_ >= 0 && poll(&fd, 1, 0) == 1;
  }

 private:
  int pidfd_;
  int inotify_;
};

}  // namespace sp::test
