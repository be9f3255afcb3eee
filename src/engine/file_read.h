#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sp {

// Reads the whole file at `path` into `out`. On failure returns false and sets
// `error` to the reason ("it is a directory", the system's reason, or "read
// error").
bool readFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string& error);

}  // namespace sp
