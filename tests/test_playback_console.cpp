// The monitor line and the console input: Escape against escape sequences,
// ESC bytes from a pipe, end of input, and the stop signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/console.h"

namespace sp {
namespace {

std::string dotsWithStarAt(int place) {
  std::string line(60, '.');
  line[size_t(place)] = '*';
  return line;
}

TEST(MonitorLine, StarMovesEvery40MsAndWrapsEvery2400) {
  const std::pair<int, int> cases[] = {{0, 0}, {39, 0}, {40, 1}, {2399, 59}, {2400, 0}, {2440, 1}, {123456, 26}};
  for (auto [ms, place] : cases) {
    const std::string line = monitorLine(ms, 0);
    EXPECT_EQ(line.substr(9, 60), dotsWithStarAt(place)) << ms;
  }
  EXPECT_EQ(monitorLine(0, 0), "       0 " + dotsWithStarAt(0) + "     0\r");
  EXPECT_EQ(monitorLine(1234, 88199), "    1234 " + dotsWithStarAt(30) + " 88199\r");
  EXPECT_EQ(monitorLine(123456789, 5), "123456789 " + dotsWithStarAt(123456789 / 40 % 60) + "     5\r");
}

// Written to one terminal, the warning stands on a line of its own between
// monitor lines: the line drawn before it is blanked, none is left broken.
TEST(MonitorLine, AWarningBlanksTheLineAndStandsAlone) {
  EXPECT_EQ(lateWarning(44101), "warning: playback cannot keep up: 1000 ms of audio late");
  EXPECT_EQ(lateWarning(88199), "warning: playback cannot keep up: 2000 ms of audio late");

  char* text = nullptr;
  size_t size = 0;
  std::FILE* terminal = open_memstream(&text, &size);
  const std::string line = monitorLine(1234, 5);
  std::fputs(line.c_str(), terminal);
  printBesideMonitor(terminal, terminal, line, lateWarning(50000));
  std::fputs(monitorLine(1237, 5).c_str(), terminal);
  std::fclose(terminal);
  const std::string out(text, size);
  std::free(text);
  EXPECT_EQ(out, line + "\r" + std::string(line.size() - 1, ' ') + "\r" +
                     "warning: playback cannot keep up: 1134 ms of audio late\n" + monitorLine(1237, 5));
}

// The status line: the monitor line's fields, then bar:beat and a note,
// the same width whatever they say; a line of its own when not on a terminal.
TEST(StatusLine, MonitorFieldsThenBarBeatAndANote) {
  EXPECT_EQ(statusLine(1234, 5, 17, 3, "", true), monitorLine(1234, 5).substr(0, 75) + "     17:3        \r");
  EXPECT_EQ(statusLine(0, 0, 1, 1, "paused", false), monitorLine(0, 0).substr(0, 75) + "      1:1 paused \n");
  EXPECT_EQ(statusLine(0, 0, 123456, 4, "seeking", true).size(), statusLine(0, 0, 1, 1, "", true).size());
}

// At most one line every 40 ms on a terminal, one a second in a log;
// the first at once.
TEST(StatusPace, OneLineEvery40MsOnATerminalAndEverySecondInALog) {
  StatusPace terminal(true), log(false);
  int terminalLines = 0, logLines = 0;
  for (long long ms = 1000; ms < 11000; ms += 3) {
    terminalLines += terminal.due(ms);
    logLines += log.due(ms);
  }
  EXPECT_EQ(logLines, 10);
  // Every 41st or 42nd ms (the 3 ms steps land past 40): at least 25 x 10 s
  // / 1.05, at most 25 a second.
  EXPECT_LE(terminalLines, 250);
  EXPECT_GE(terminalLines, 238);
  StatusPace fresh(false);
  EXPECT_TRUE(fresh.due(-5));
  EXPECT_FALSE(fresh.due(-4));
}

TEST(KeyScanner, ALoneEscapeIsPendingAndTheKeysOfPlaybackAreRead) {
  struct Case {
    const char* bytes;
    bool pending;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"\x1b", true, {}},
      {"a\x1b", true, {}},
      {"\x1b[A", false, {}},  // up: not ours
      {"\x1bOP", false, {}},  // F1
      {"\x1bx", false, {}},   // Alt+x
      {"\x1b[", false, {}},
      {"\x1b[A\x1b", true, {}},
      {"\x1b\x1b", true, {}},
      {"\x1b[15~", false, {}},  // F5
      {"abc", false, {}},
      {"\x1bO", false, {}},
      {"\x1b[D\x1b[C", false, {Key::Left, Key::Right}},
      {"\x1bOD\x1bOC", false, {Key::Left, Key::Right}},  // the application cursor mode
      {"\x1b[1;2D\x1b[1;2C", false, {Key::ShiftLeft, Key::ShiftRight}},
      {"\x1b[1;5C\x1b[1;3D", false, {Key::Right, Key::Left}},  // Ctrl, Alt: the plain step
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~", false, {Key::Home, Key::Home, Key::Home, Key::Home}},
      {"\x1b[4~\x1b[2;2C", false, {}},  // End; not an arrow's parameters
      {" x ", false, {Key::Space, Key::Space}},
      {"\x1b \x1b[C", false, {Key::Right}},  // Alt+space, then right
  };
  for (const Case& c : cases) {
    KeyScanner scanner;
    scanner.feed(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes));
    EXPECT_EQ(scanner.escapePending(), c.pending) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(scanner.takeKeys(), c.keys) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(scanner.takeKeys().empty());
  }
  // A sequence split across reads is still a sequence.
  KeyScanner scanner;
  scanner.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1);
  EXPECT_TRUE(scanner.escapePending());
  scanner.feed(reinterpret_cast<const uint8_t*>("[1;"), 3);
  EXPECT_FALSE(scanner.escapePending());
  scanner.feed(reinterpret_cast<const uint8_t*>("2D"), 2);
  EXPECT_EQ(scanner.takeKeys(), std::vector<Key>{Key::ShiftLeft});
}

class PipeInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
  void TearDown() override {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  void send(const char* bytes) { ASSERT_EQ(write(fds[1], bytes, std::strlen(bytes)), ssize_t(std::strlen(bytes))); }
  int fds[2] = {-1, -1};
};

TEST_F(PipeInput, AnEscByteStopsOtherBytesDoNot) {
  ConsoleInput input(fds[0]);
  EXPECT_FALSE(input.stopRequested());
  send("abc\n[A");
  EXPECT_FALSE(input.stopRequested());
  send("x\x1b[A");  // from a pipe every ESC byte counts
  EXPECT_TRUE(input.stopRequested());
  EXPECT_TRUE(input.stopRequested());
}

TEST_F(PipeInput, EndOfInputDoesNotStop) {
  ConsoleInput input(fds[0]);
  send("q");
  close(fds[1]);
  fds[1] = -1;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(input.stopRequested());
}

TEST_F(PipeInput, StopSignalsStopAndTheHandlersAreRestored) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction before {};
    sigaction(signal, nullptr, &before);
    {
      ConsoleInput input(fds[0]);
      EXPECT_FALSE(input.stopRequested());
      std::raise(signal);
      EXPECT_TRUE(input.stopRequested());
      EXPECT_EQ(input.stopSignal(), signal);
    }
    struct sigaction after {};
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // A new console starts without the old request.
    ConsoleInput input(fds[0]);
    EXPECT_FALSE(input.stopRequested());
  }
}

}  // namespace
}  // namespace sp
