#pragma once
// Runs a command line through the shell with its output in files: the exit
// status (-1 when it did not exit normally), standard output and error.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_files.h"

namespace sp::test {

struct CommandRun {
  int status = -1;
  std::string out, err;
};

inline CommandRun runCommand(const std::string& commandLine) {
  const TempDir dir;
  const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
  const int raw = std::system((commandLine + " >'" + outPath + "' 2>'" + errPath + "' </dev/null").c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(outPath), readText(errPath)};
}

}  // namespace sp::test
