#pragma once
// JSON text for the C interfaces' answers.
#include <string>
#include <vector>

namespace sp {

// Appends `s` as a JSON string (quoted; quotes, backslashes and control
// characters escaped; other bytes as they are, so UTF-8 stays UTF-8).
void appendJsonString(std::string& out, const std::string& s);

// Appends `list` as a JSON array of strings.
void appendJsonStrings(std::string& out, const std::vector<std::string>& list);

}  // namespace sp
