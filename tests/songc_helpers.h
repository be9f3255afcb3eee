#pragma once
// Shared by the song source format and songc tests: the fixture directory.
#include <filesystem>

#include "test_files.h"

namespace sp::test {

inline std::filesystem::path songcFixtures() { return std::filesystem::path(SONGPLAYER_FIXTURES) / "songc"; }

}  // namespace sp::test
