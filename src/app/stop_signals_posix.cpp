#include <atomic>
#include <csignal>

#include "app/stop_signals.h"

namespace sp {

namespace {

// Set by the handler, which can only reach a static; a lock-free atomic is
// safe to store from a signal handler.
std::atomic<int> firstStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int signal) {
  int none = 0;
  firstStopSignal.compare_exchange_strong(none, signal);
}

constexpr int StopSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int SignalCount = 4;
struct sigaction previous[SignalCount];
struct sigaction previousPipe;

}  // namespace

StopSignals::StopSignals(bool withQuit) : withQuit_(withQuit) {
  firstStopSignal.store(0);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking write or open returns EINTR
  for (int i = 0; i < SignalCount; ++i)
    if (withQuit_ || StopSignalNumbers[i] != SIGQUIT) sigaction(StopSignalNumbers[i], &action, &previous[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe);
}

StopSignals::~StopSignals() {
  for (int i = 0; i < SignalCount; ++i)
    if (withQuit_ || StopSignalNumbers[i] != SIGQUIT) sigaction(StopSignalNumbers[i], &previous[i], nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
}

int StopSignals::pending() { return firstStopSignal.load(); }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace sp
