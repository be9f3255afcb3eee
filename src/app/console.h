#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <termios.h>
#endif

#include "app/stop_signals.h"

namespace sp {

// The monitor line for a position of `ms` milliseconds (>= 0) and the free
// distance `freeFrames`: "%8d %s %5d\r" with 60 dots, one of them replaced by
// a star at place (ms / 40) mod 60.
std::string monitorLine(int ms, int freeFrames);

// The status line while playing: the monitor line's position, star and free
// distance, then the bar and beat being heard and a note ("paused",
// "seeking", or empty), padded to a fixed width; ended by '\r' on a
// terminal (redrawn in place) or '\n' elsewhere (a line each).
std::string statusLine(int ms, int freeFrames, int bar, int beat, const std::string& note, bool terminal);

// How often the status line is drawn: at most every 40 ms (25 times a
// second) on a terminal, every second elsewhere (a log file).
class StatusPace {
 public:
  explicit StatusPace(bool terminal) : intervalMs_(terminal ? TerminalMs : LogMs) {}
  // True when a line is due at `nowMs` (a steady clock, in ms): at the first
  // call, and once the interval has passed since the last line that was due.
  bool due(long long nowMs);

  static constexpr int TerminalMs = 40;
  static constexpr int LogMs = 1000;

 private:
  int intervalMs_;
  long long lastMs_ = 0;
  bool drawn_ = false;
};

// The warning that playback fell behind by `frames` frames: "warning:
// playback cannot keep up: N ms of audio late".
std::string lateWarning(int frames);

// Prints `warning` as a line of its own on `errors` without leaving a broken
// monitor line on `display`: blanks the line last drawn (`lastLine`) first
// when it ends in '\r'; the next monitor line is drawn on a clean line.
void printBesideMonitor(std::FILE* display, std::FILE* errors, const std::string& lastLine, const std::string& warning);

// The keys playback listens to besides Escape: the arrows (with Shift), Home
// and the space bar.
enum class Key { Left, Right, ShiftLeft, ShiftRight, Home, Space };

// Reads the keys a terminal sends: a lone Escape keystroke, told from the
// escape sequences that arrow keys, function keys and Alt combinations send
// (ESC followed at once by more bytes); the sequences of the arrow keys
// (plain, with Shift, in either cursor mode) and of Home; and the space bar.
// Other bytes and sequences are skipped. Fed with the bytes read from a
// terminal.
class KeyScanner {
 public:
  void feed(const uint8_t* bytes, size_t count);
  // True when the last byte fed was an ESC that nothing has followed yet:
  // a lone Escape, once no further byte arrives within a short wait.
  bool escapePending() const { return state_ == State::Escape; }
  // The keys read so far, oldest first; they are taken.
  std::vector<Key> takeKeys();
  // Adds a key that a console reported as such (Windows' key events).
  void press(Key key) { keys_.push_back(key); }

 private:
  enum class State { Text, Escape, ControlSequence, SingleShift };
  // A control sequence's parameter bytes ("1;2") and final byte.
  void endControlSequence(uint8_t final);
  State state_ = State::Text;
  std::string parameters_;
  std::vector<Key> keys_;
};

// Console input while playing: watches standard input for Escape and the
// playback keys, and takes SIGINT, SIGTERM, SIGHUP and SIGQUIT as a request
// to stop (StopSignals). On a terminal in the foreground it switches the
// terminal to non-canonical mode without echo, and restores it on
// destruction; from a pipe or file, any ESC byte asks to stop, the end of
// input does not, and there are no other keys. The object installs process-wide signal handlers: make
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
  // The playback keys pressed since the last call (read by stopRequested),
  // oldest first.
  std::vector<Key> takeKeys() { return scanner_.takeKeys(); }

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
  KeyScanner scanner_;
  StopSignals stopSignals_;
};

}  // namespace sp
