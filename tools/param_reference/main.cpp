// param_reference: writes the parameter tables of the song format's
// documentation from the machines' parameter tables, in place:
//
//   param_reference docs/song-format.md
//
// Each block between "<!-- parameters: TYPE... -->" and "<!-- end of
// parameters -->" is replaced; the rest of the file stays as it is. The test
// SongFormatDocs checks that the committed file is what this writes.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "authoring/param_reference.h"
#include "format/file_read.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: param_reference FILE.md\n");
    return 2;
  }
  const std::string path = argv[1];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!sp::readFileBytes(path, sp::SongSourceLimit, bytes, error)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::string text;
  try {
    text = sp::withParameterTables(std::string(bytes.begin(), bytes.end()));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
    return 1;
  }
  sp::OutputFile out;
  if (!out.open(path, error) || !out.write(text.data(), text.size(), error) || !out.commit(error)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
