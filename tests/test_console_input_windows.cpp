// Console input on Windows from a pipe: an ESC byte asks to stop, other bytes
// and the end of input do not.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "app/console.h"

namespace sp {
namespace {

// A pipe whose read end is a C runtime descriptor, as standard input is.
class PipeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE read = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write_, nullptr, 0));
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    closeWriter();
    if (fd_ >= 0) _close(fd_);
  }
  void send(const std::string& bytes) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(write_, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
  }
  void closeWriter() {
    if (write_) CloseHandle(write_);
    write_ = nullptr;
  }
  int fd_ = -1;
  HANDLE write_ = nullptr;
};

TEST_F(PipeInput, AnEscByteStopsOtherBytesDoNot) {
  ConsoleInput input(fd_);
  EXPECT_FALSE(input.stopRequested());
  send("q [A\r\n");
  EXPECT_FALSE(input.stopRequested());
  send("x\x1b");
  EXPECT_TRUE(input.stopRequested());
  EXPECT_EQ(input.stopSignal(), 0);
}

TEST_F(PipeInput, EndOfInputDoesNotStop) {
  ConsoleInput input(fd_);
  send("abc");
  closeWriter();
  EXPECT_FALSE(input.stopRequested());
  EXPECT_FALSE(input.stopRequested());
}

}  // namespace
}  // namespace sp
