// libFuzzer target: any argument vector, given to songplayer's or songc's
// command line (the first byte picks which: even songplayer, odd songc; the
// rest are the arguments, separated by zero bytes), must parse into options
// or end in a usage error or the help, without a fault. The messages go to
// the closed standard output and error (the stage runs it with
// -close_fd_mask=3).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "songc_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool songc = (data[0] & 1) != 0;
  std::vector<std::string> words = {songc ? "songc" : "songplayer"};
  std::string word;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  if (size > 1) words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const int argc = int(words.size());
  if (songc) sp::parseSongcOptions(argc, argv.data());
  else sp::parseOptions(argc, argv.data());
  return 0;
}
