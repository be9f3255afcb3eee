// The monitor line and the console input: Escape against escape sequences,
// ESC bytes from a pipe, end of input, and the stop signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

TEST(EscapeScanner, OnlyALoneEscapeIsPending) {
  const std::pair<const char*, bool> cases[] = {
      {"\x1b", true},       {"a\x1b", true},     {"\x1b[A", false}, {"\x1bOP", false},
      {"\x1b[1;5C", false}, {"\x1bx", false},    {"\x1b[", false},  {"\x1b[A\x1b", true},
      {"\x1b\x1b", true},   {"\x1b[15~", false}, {"abc", false},    {"\x1bO", false},
  };
  for (auto [bytes, pending] : cases) {
    EscapeScanner scanner;
    scanner.feed(reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes));
    EXPECT_EQ(scanner.escapePending(), pending) << ::testing::PrintToString(std::string(bytes));
  }
  // A sequence split across reads is still a sequence.
  EscapeScanner scanner;
  scanner.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1);
  EXPECT_TRUE(scanner.escapePending());
  scanner.feed(reinterpret_cast<const uint8_t*>("[B"), 2);
  EXPECT_FALSE(scanner.escapePending());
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
