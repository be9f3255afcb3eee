#pragma once
#include <span>
#include <string>

namespace sp {

// The parameter reference of the song format's documentation, written from
// the machines' parameter tables.

// A Markdown table of the parameters of the machine types `types` (type
// codes), one row per parameter: name, the values a source writes (range,
// names, unit and formula), the neutral value, what 0 does and what the byte
// does; with a first column naming the type when there are several.
std::string parameterTable(std::span<const int> types);

// `document` with every generated block replaced by its table: a block is a
// line "<!-- parameters: TYPE TYPE... -->" (type names as a source writes
// them), the lines it holds, and the line "<!-- end of parameters -->".
// Throws std::invalid_argument naming the line of a block that does not
// close or names an unknown type.
std::string withParameterTables(const std::string& document);

}  // namespace sp
