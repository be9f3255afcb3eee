/*
 * Generates the Markdown parameter tables of the format's documentation from the machines'
 * parameter lists and puts them into a document. withParameterTables copies the document line by
 * line. At each opening marker it reads the type names and drops every line up to the closing
 * marker. It then writes a table from parameterTable followed by the closing marker, so a document
 * that already holds tables has them refreshed rather than doubled. Each row's values column comes
 * from the parameter's range, value names and its byte scale's unit and formula.
 */
#include "authoring/param_reference.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "authoring/param_values.h"
#include "authoring/source_reader.h"
#include "machines/machine_params.h"

namespace sp {

namespace {

// Matched only at the very start of a line, and the type names follow on that same line.
constexpr const char* BlockStart = "<!-- parameters:";
// Must be the whole line, with nothing before or after it.
constexpr const char* BlockEnd = "<!-- end of parameters -->";

// The unit as a cell writes it.
const char* unitSymbol(ValueUnit unit) {
  switch (unit) {
    case ValueUnit::Level: return "% or dB";
    case ValueUnit::Time: return "ms";
    case ValueUnit::Frequency: return "Hz";
    case ValueUnit::Semitones: return "st";
    case ValueUnit::None: break;
  }
  return "";
}

std::string code(const std::string& text) { return "`" + text + "`"; }

// The values column: the range where it is not 0..254, the names of an
// enumeration, or the unit and its formula.
std::string valuesText(const ParamInfo& p) {
  if (p.kind == CellKind::Note) return "a note: `C-4`, `Db4`, `off`";
  if (p.kind == CellKind::Wave) return "0..waves−1";
  std::string out;
  // The range 0..254 goes unstated, so a parameter with that range, no names and no unit gets an
  // empty values column.
  if (p.min != 0 || p.max != 254) out = std::to_string(p.min) + ".." + std::to_string(p.max);
  // With the default range the names start straight after the colon, as ": `x`, `y`".
  if (!p.valueNames.empty()) {
    out += ":";
    for (size_t i = 0; i < p.valueNames.size(); ++i) out += std::string(i ? ", " : " ") + code(p.valueNames[i]);
  }
  const ByteScaleInfo& scale = byteScaleInfo(p.scale);
  if (scale.unit != ValueUnit::None)
    out += (out.empty() ? "" : "; ") + std::string(unitSymbol(scale.unit)) + ": " + scale.formula;
  return out;
}

std::string neutralText(const ParamInfo& p) {
  if (p.neutral[0] == '\0') return "";
  std::string out = code(p.neutral);
  if (p.neutralGives[0] != '\0') out += " (" + std::string(p.neutralGives) + ")";
  return out;
}

}  // namespace

std::string parameterTable(std::span<const int> types) {
  // With one type the type column is left out, in the header and the separator too.
  const bool typeColumn = types.size() > 1;
  std::string out = typeColumn ? "| type " : "";
  out += "| name | values | neutral | what 0 does | meaning |\n";
  out += typeColumn ? "|---" : "";
  out += "|---|---|---|---|---|\n";
  for (const int type : types) {
    const MachineParams* params = machineParams(type);
    // Type codes without a parameter list are skipped, giving no rows.
    if (!params) continue;
    bool first = true;
    for (const ParamInfo& p : params->list) {
      // The type's name fills its cell only on that type's first row; later rows leave it blank.
      if (typeColumn) out += std::string("| ") + (first ? params->typeName() : "") + " ";
      first = false;
      // "(per track)" needs both the parameter's flag and a type whose track rule is PerTrack.
      const bool repeats = p.perTrack && params->info().trackRule == TrackRule::PerTrack;
      out += "| " + code(p.name) + (repeats ? " (per track)" : "") + " | " + valuesText(p) + " | " + neutralText(p) + " | " +
             p.atZero + " | " + p.meaning + " |\n";
    }
  }
  return out;
}

std::string withParameterTables(const std::string& document) {
  std::istringstream in(document);
  std::string out;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    out += line + "\n";
    // rfind from position 0 tests for the marker as a prefix; any other line is copied unchanged.
    if (line.rfind(BlockStart, 0) != 0) continue;
    const size_t close = line.find("-->");
    if (close == std::string::npos) throw std::invalid_argument("line " + std::to_string(number) + ": '-->' is missing");
    std::vector<int> types;
    for (const std::string& word :
         splitWords(line.substr(std::string(BlockStart).size(), close - std::string(BlockStart).size()))) {
      const MachineParams* params = machineParamsByName(word);
      if (!params) throw std::invalid_argument("line " + std::to_string(number) + ": no machine type '" + word + "'");
      types.push_back(params->type);
    }
    const int start = number;
    bool closed = false;
    // The lines inside the block, the old table among them, are read and dropped.
    while (std::getline(in, line)) {
      ++number;
      if (line == BlockEnd) {
        closed = true;
        break;
      }
    }
    if (!closed)
      throw std::invalid_argument("line " + std::to_string(start) + ": the block does not end with '" + BlockEnd + "'");
    // The closing marker is written again after the new table, so the output still holds a block
    // that a later run can find.
    out += parameterTable(types) + BlockEnd + "\n";
  }
  return out;
}

}  // namespace sp
