#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <termios.h>
#endif

#include "app/stop_signals.h"

namespace sp {

// The monitor line for a position of `ms` milliseconds (>= 0) and the free
// distance `freeFrames`: "%8d %s %5d\r" with 60 dots, one of them replaced by
// a star at place (ms / 40) mod 60.
std::string monitorLine(int ms, int freeFrames);

// The warning that playback fell behind by `frames` frames: "warning:
// playback cannot keep up: N ms of audio late".
std::string lateWarning(int frames);

// Prints `warning` as a line of its own on `errors` without leaving a broken
// monitor line on `display`: blanks the line last drawn (`lastLine`, which
// ends in '\r') first; the next monitor line is drawn on a clean line.
void printBesideMonitor(std::FILE* display, std::FILE* errors, const std::string& lastLine, const std::string& warning);

// Tells a lone Escape keystroke from the escape sequences that arrow keys,
// function keys and Alt combinations send (ESC followed at once by more
// bytes). Fed with the bytes read from a terminal.
class EscapeScanner {
 public:
  void feed(const uint8_t* bytes, size_t count);
  // True when the last byte fed was an ESC that nothing has followed yet:
  // a lone Escape, once no further byte arrives within a short wait.
  bool escapePending() const { return state_ == State::Escape; }

 private:
  enum class State { Text, Escape, ControlSequence, SingleShift };
  State state_ = State::Text;
};

// Console input while playing: watches standard input for Escape and takes
// SIGINT, SIGTERM, SIGHUP and SIGQUIT as a request to stop (StopSignals). On a terminal in the foreground it
// switches the terminal to non-canonical mode without echo, and restores it
// on destruction; from a pipe or file, any ESC byte asks to stop and the end
// of input does not. The object installs process-wide signal handlers: make
// one at a time. On Windows (console_input_windows.cpp) a console's Escape
// key events count, line input and echo are off while it lives, and the stop
// signals are the console's control events (Ctrl-C, Ctrl-Break, closing).
class ConsoleInput {
 public:
  explicit ConsoleInput(int fd = 0);
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;
  ~ConsoleInput();

  // True once Escape was pressed (or an ESC byte read) or a stop signal
  // arrived. Never blocks for more than a short wait after a lone ESC.
  bool stopRequested();
  // The stop signal that arrived (SIGINT ...), 0 for none.
  int stopSignal() const { return StopSignals::pending(); }

 private:
  bool readAvailable(int timeoutMs);

  int fd_;
  bool terminal_ = false;  // a terminal in raw mode, to be restored
  bool endOfInput_ = false;
  bool escapeSeen_ = false;
#ifdef _WIN32
  void* console_ = nullptr;  // the console's input handle, while its mode is changed
  unsigned long savedMode_ = 0;
  bool pipe_ = false;  // a pipe: read only what is there
#else
  termios saved_{};
#endif
  EscapeScanner scanner_;
  StopSignals stopSignals_;
};

}  // namespace sp
