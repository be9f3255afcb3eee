#pragma once

namespace sp {

// Ends a program's output on standard output: flushes it (the C stream and
// std::cout) and reports any write that failed on it, as "error: write
// error on standard output: No space left on device" on standard error.
// Returns `status`, or 1 when `status` was 0 and the output did not arrive
// whole (a full disk, /dev/full, a closed descriptor).
int finishStandardOutput(int status);

}  // namespace sp
