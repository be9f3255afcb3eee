// Stop requests on Windows: the console's control events, taken as the signal
// numbers the program reports. Ctrl-C is SIGINT, Ctrl-Break SIGBREAK, and
// closing the console window, logging off or shutting down SIGTERM. Windows
// has no SIGPIPE to ignore: a write to a closed pipe fails as an error.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "app/stop_signals.h"

namespace sp {

namespace {

// Set by the handler, which the system runs on a thread of its own.
std::atomic<int> firstStopSignal{0};

int signalOfEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // close, logoff, shutdown
  }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  int none = 0;
  firstStopSignal.compare_exchange_strong(none, signalOfEvent(event));
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this returns: waiting here lets
    // the program remove its temporary file and exit first (the system
    // allows a few seconds before it ends the process anyway).
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

StopSignals::StopSignals(bool withQuit) : withQuit_(withQuit) {
  firstStopSignal.store(0);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals() { SetConsoleCtrlHandler(onConsoleEvent, FALSE); }

int StopSignals::pending() { return firstStopSignal.load(); }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGBREAK: return "SIGBREAK";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace sp
