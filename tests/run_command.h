#pragma once
// Runs a command line through the shell with its output in files: the exit
// status (-1 when it did not exit normally), standard output and error.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace sp::test {

struct CommandRun {
  int status = -1;
  std::string out, err;
};

inline CommandRun runCommand(const std::string& commandLine) {
  const std::string base = (std::filesystem::temp_directory_path() / ("songplayer-run-" + std::to_string(::getpid()))).string();
  const std::string outPath = base + ".out", errPath = base + ".err";
  const int raw = std::system((commandLine + " >'" + outPath + "' 2>'" + errPath + "' </dev/null").c_str());
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return text;
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(outPath), slurp(errPath)};
}

}  // namespace sp::test
