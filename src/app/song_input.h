#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sp {

// True when `bytes`, which failed to load as a song image, look like a song
// source instead: the name ends in .yaml or .yml, or the start is text (no
// zero byte, no control characters other than tab and line ends) rather than
// an image's magic.
bool looksLikeSongSource(const std::string& name, std::span<const uint8_t> bytes);

// The advice after "this is a song source": how to compile `source` into an
// image, "compile it first:\n  songc build x.yaml -o x.img"; a source named
// x.img is to be renamed first, since building it into x.img would replace it.
std::string compileAdvice(const std::string& source);

// Reads a song image file from standard input, at most the song image limit.
// False with `error` set: "standard input is a terminal", "larger than ...",
// the system's reason.
bool readStandardInput(std::vector<uint8_t>& out, std::string& error);

}  // namespace sp
