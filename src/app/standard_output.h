#pragma once
#include <string>

namespace sp {

// Ends a program's output on standard output: flushes it (the C stream and
// std::cout) and reports any write that failed on it, as "error: write
// error on standard output: No space left on device" on standard error.
// Returns `status`, or 1 when `status` was 0 and the output did not arrive
// whole (a full disk, /dev/full, a closed descriptor).
int finishStandardOutput(int status);

// `text` as a message shows it: control characters other than line ends
// and tabs (a zero byte, an escape sequence from a song source's name)
// written as \xNN, so that a message is printed whole and cannot steer the
// terminal.
std::string printable(const std::string& text);

}  // namespace sp
