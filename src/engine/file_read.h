#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sp {

// Reads the whole file at `path` into `out`. On failure returns false and sets
// `error` to the reason ("it is a directory", or the system's reason for the
// failed open or read).
bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace sp
