/*
 * Turns one machine entry of a song source into a grid of byte writes and then into rows.
 * readHead, or readMasterHead for the master, checks the head into the shared MachineDef; readType
 * must run before the track count, unchecked list and waves, which all ask m_.params. Body cells
 * are resolved by column or keyedColumn, converted by value, and stored by write into a flat grid:
 * each byte's value, plus the source line that set it, with 0 meaning unset. finishRows lays that
 * grid over rows of each parameter's empty byte, and warnAboutUnsetParams reads the same grid to
 * find parameters that nothing sets.
 */
#include "authoring/source_machine.h"

#include <algorithm>
#include <climits>
#include <map>

#include "authoring/note_cell.h"
#include "authoring/source_waves.h"
#include "format/song_file.h"
#include "machines/param_rows.h"

namespace sp {

// --- the head ------------------------------------------------------------------

void MachineReader::readHead(const YAML::Node& node) {
  // A machine entry takes these keys; the master's list below lacks name, type, start, end, tracks
  // and waves, because the master has no type or range of its own.
  source_.checkKeys(node, "machine",
                    {"name", "type", "start", "end", "tracks", "rows", "unchecked", "waves", "params", "patterns", "arrange",
                     "automation"});
  // The node is kept so that readBody can read the body later, once every machine's head, and so
  // every name, is known.
  m_.node = node;
  m_.line = SourceReader::lineOf(node);
  if (!node["name"]) source_.fail(m_.line, "machine: 'name' is missing");
  m_.name = source_.scalar(node["name"], "name");
  const int nameLine = SourceReader::lineOf(node["name"]);
  if (!isIdentifier(m_.name))
    source_.fail(nameLine,
                 "machine name '" + m_.name + "' must start with a letter and hold only letters, digits, '_' and '-'");
  if (m_.name == "master") source_.fail(nameLine, "the name 'master' belongs to the master");
  // size() counts bytes, so a name of multi-byte letters reaches the limit with fewer characters
  // than MaxMachineNameBytes.
  if (m_.name.size() > MaxMachineNameBytes)
    source_.fail(nameLine, "machine name '" + m_.name + "' is " + std::to_string(m_.name.size()) +
                               " characters long; at most " + std::to_string(MaxMachineNameBytes) + " fit");
  readType(node);
  // Start and end are song positions taken in 0..65535; without them the MachineDef defaults 0 and
  // 65535 stay.
  if (node["start"]) m_.startTick = int(source_.position(node["start"], "start", 0, 65535));
  if (node["end"]) m_.endTick = int(source_.position(node["end"], "end", 0, 65535));
  readTrackCount(node);
  // An explicit row count, 0..MaxRows, replaces the song length as the machine's write limit and
  // as its row count in finishRows.
  if (node["rows"]) m_.rows = int(source_.integer(node["rows"], "rows", 0, MaxRows));
  if (node["unchecked"]) readUnchecked(node["unchecked"], m_.params->typeName());
  if (node["waves"]) {
    // Only the Sampler type takes waves; a Wave cell's range in value() is sized from this list.
    if (m_.params->type != TypeSampler) source_.fail(SourceReader::lineOf(node["waves"]), "only a Sampler has waves");
    m_.waves = readWaves(source_, node["waves"]);
  }
}

void MachineReader::readMasterHead(const YAML::Node& node) {
  source_.checkKeys(node, "master", {"rows", "unchecked", "params", "patterns", "arrange", "automation"});
  m_.node = node;
  m_.line = SourceReader::lineOf(node);
  if (node["rows"]) m_.rows = int(source_.integer(node["rows"], "rows", 0, MaxRows));
  if (node["unchecked"]) readUnchecked(node["unchecked"], "the master");
}

void MachineReader::readType(const YAML::Node& node) {
  if (!node["type"]) source_.fail(m_.line, "machine '" + m_.name + "': 'type' is missing");
  const std::string type = source_.scalar(node["type"], "type");
  m_.params = machineParamsByName(type);
  if (m_.params) return;
  std::vector<std::string> names;
  const std::string list = machineTypeList();
  // The type list is read as words with a trailing comma stripped from each word, so "Sampler,"
  // becomes "Sampler" and can be offered by suggestion().
  for (const std::string& w : splitWords(list)) names.push_back(w.back() == ',' ? w.substr(0, w.size() - 1) : w);
  source_.fail(SourceReader::lineOf(node["type"]),
               "unknown machine type '" + type + "'" + suggestion(type, names) + "; the types are " + list);
}

void MachineReader::readTrackCount(const YAML::Node& node) {
  // Without 'tracks' the type's default count holds; a given count is read as 0..255 and then must
  // not exceed the type's maxTracks().
  m_.trackCount = m_.params->defaultTracks();
  if (!node["tracks"]) return;
  const YAML::Node& t = node["tracks"];
  m_.trackCount = int(source_.integer(t, "tracks", 0, 255));
  if (m_.trackCount > m_.params->maxTracks())
    source_.fail(SourceReader::lineOf(t), "too many tracks: a " + std::string(m_.params->typeName()) + " has at most " +
                                              std::to_string(m_.params->maxTracks()) + " tracks, not " +
                                              std::to_string(m_.trackCount));
}

void MachineReader::readUnchecked(const YAML::Node& list, const std::string& owner) {
  if (!list.IsSequence()) source_.fail(SourceReader::lineOf(list), "unchecked: expected a list of parameter names");
  for (const auto& item : list) {
    const std::string name = source_.scalar(item, "unchecked");
    // Each listed name must be a parameter of the type; value() then lets these parameters take
    // any byte 0..255.
    if (!m_.params->find(name)) source_.fail(SourceReader::lineOf(item), owner + " has no parameter '" + name + "'");
    m_.unchecked.insert(name);
  }
}

// --- cells and writes -------------------------------------------------------------

const ParamInfo& MachineReader::column(const std::string& text, int line, int* track) const {
  std::string name = text;
  *track = 0;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    name = text.substr(0, dot);
    const auto k = parseNumberCell(text.substr(dot + 1));
    // Rejects a missing track number ("vol."), a non-number, and a leading zero ("vol.02");
    // "vol.2" gives name "vol" and track 2.
    if (!k || text.size() == dot + 1 || (text[dot + 1] == '0' && text.size() > dot + 2))
      source_.fail(line, "'" + text + "': after the '.' comes a track number");
    *track = *k;
  }
  const ParamInfo* p = m_.params->find(name);
  if (!p) {
    std::vector<std::string> names;
    for (const ParamInfo& q : m_.params->list) names.emplace_back(q.name);
    source_.fail(line, std::string(m_.params->typeName()) + " '" + m_.name + "' has no parameter '" + name + "'" +
                           suggestion(name, names));
  }
  // A global parameter written with a track suffix is refused rather than having the suffix
  // ignored.
  if (!p->perTrack && dot != std::string::npos)
    source_.fail(line, "'" + name + "' is not a track parameter: write it without '." + text.substr(dot + 1) + "'");
  return *p;
}

void MachineReader::checkTrack(const ParamInfo& p, int track, int line) const {
  if (!p.perTrack) return;
  // The valid tracks are 0 up to addressableTracks(trackCount) - 1; with 4 tracks the message
  // names "tracks 0..3", and with none it says "no tracks".
  const int tracks = m_.params->addressableTracks(m_.trackCount);
  if (track >= tracks)
    source_.fail(line, "'" + std::string(p.name) + "' of track " + std::to_string(track) + ": " + m_.params->typeName() +
                           " '" + m_.name + "' has " +
                           (tracks == 0 ? std::string("no tracks") : "tracks 0.." + std::to_string(tracks - 1)));
}

int MachineReader::value(const ParamInfo& p, std::string_view text, int line) {
  const std::string shown(text);
  const std::string name = "'" + std::string(p.name) + "'";
  if (isEmptyCell(text)) source_.fail(line, name + ": an empty cell '" + shown + "' is not a value here");
  std::optional<int> v;
  // Notes take a note name first, then a bare byte; either way 0..255, so 255 is accepted here
  // without the unchecked widening.
  if (p.kind == CellKind::Note) {
    v = parseNoteName(text);
    if (!v) v = parseNumberCell(text);
    if (!v || *v > 255) source_.fail(line, "'" + shown + "' is not a note: write C-4, C#4, off, or a byte 0..255");
    return *v;
  }
  int min = p.min, max = p.max;
  // A wave cell indexes the machine's waves: with 3 waves max becomes 2, and with none it becomes
  // -1, below min, which gives the "no waves" range text.
  if (p.kind == CellKind::Wave) max = int(m_.waves.size()) - 1;
  // Musical values (names, units) are tried first within min..max capped at 254, so a unit value
  // can never produce 255.
  const MusicalValue musical = readMusicalValue(p, text, source_.tempo(), min, std::min(max, 254));
  if (musical.status == MusicalValue::Invalid) source_.fail(line, musical.message);
  if (musical.status == MusicalValue::Valid) {
    if (!musical.message.empty()) source_.warn(line, musical.message);
    return musical.byte;
  }
  // Widening for unchecked parameters applies only to bare numbers, after the musical reading has
  // used the checked range.
  if (m_.unchecked.count(p.name)) min = 0, max = 255;
  const std::string range = max < min ? "(the sampler has no waves)" : std::to_string(min) + ".." + std::to_string(max);
  v = parseNumberCell(text);
  // A bare number the bytes do not take: what it may have meant in the parameter's unit.
  const std::string meant = unitSuggestion(p, text, source_.tempo(), p.min, std::min(p.max, 254));
  if (!v) {
    const WholeNumber n = parseWholeNumber(text, true);
    // Distinguishes a parsable negative number such as "-3" from other text, to report it against
    // the range.
    if (n.status != WholeNumber::NotANumber && text[0] == '-')
      source_.fail(line, name + ": " + shown + " is negative; the values are " + range + meant);
    if (!meant.empty()) source_.fail(line, name + ": " + shown + " is not a byte (" + range + ")" + meant);
    std::string hint;
    if (!p.valueNames.empty()) {
      hint = "; write a byte or one of";
      for (size_t i = 0; i < p.valueNames.size(); ++i) hint += std::string(i ? ", " : " ") + p.valueNames[i];
    } else if (unitOf(p) != ValueUnit::None) {
      hint = std::string("; write a byte or a value in ") + unitName(unitOf(p));
    }
    source_.fail(line, name + ": '" + shown + "' is not a number" + hint);
  }
  if (*v < min || *v > max) {
    std::string message = name + " value " + shown + " is out of range " + range;
    // For a parameter whose empty byte is 255, writing 255 gets a hint to leave the cell empty
    // instead.
    if (*v == KeepByte && p.empty == KeepByte) message += "; 255 means 'no change': leave the cell empty";
    else message += meant;
    source_.fail(line, message);
  }
  return *v;
}

std::string MachineReader::endText() const {
  // Three cases: explicit rows ("the 64 rows of 'bass'"), a song longer than the 65535-row cap, or
  // the song's end.
  if (m_.rows) return "the " + std::to_string(m_.limit) + " rows of '" + m_.name + "'";
  if (m_.limit == MaxRows && songLength_ > MaxRows) return "the 65535 rows a machine holds";
  return "the end of the song (" + std::to_string(songLength_) + " ticks)";
}

std::optional<Write> MachineDef::writeAt(int tick, int byte) const {
  // The grid is row-major with rowBytes bytes per tick: with 5 bytes per row, tick 3 byte 2 is
  // index 17.
  const size_t at = size_t(tick) * size_t(params->rowBytes(trackCount)) + size_t(byte);
  // Ticks past the grown grid, and cells whose line is 0, count as not written.
  if (tick < 0 || at >= lines.size() || lines[at] == 0) return std::nullopt;
  return Write{values[at], lines[at]};
}

void MachineReader::write(int tick, const ParamInfo& p, int byte, int value, int line, const std::string& what) {
  // Every write must lie below m_.limit, which readBody set from 'rows' or the song length.
  if (tick < 0 || tick >= m_.limit) source_.fail(line, what + " at tick " + std::to_string(tick) + " is past " + endText());
  const size_t at = size_t(tick) * size_t(m_.params->rowBytes(m_.trackCount)) + size_t(byte);
  // The grid grows lazily to whole rows up to this tick, so only ticks up to the last write take
  // memory.
  if (at >= m_.lines.size()) {
    const size_t rowBytes = size_t(m_.params->rowBytes(m_.trackCount));
    m_.values.resize((size_t(tick) + 1) * rowBytes);
    m_.lines.resize((size_t(tick) + 1) * rowBytes);
  }
  if (m_.lines[at] != 0) {
    // The same value written again, from any line, is accepted silently; only a different value
    // conflicts, and the message cites the first writer's line.
    if (m_.values[at] == value) return;
    auto cell = [&](int v) { return p.kind == CellKind::Note ? formatNoteCell(v) : byteCell(p, v); };
    source_.fail(line, what + " at tick " + std::to_string(tick) + " sets " + cell(value) + ", but line " +
                           std::to_string(m_.lines[at]) + " already set " + cell(m_.values[at]));
  }
  m_.values[at] = uint8_t(value);
  m_.lines[at] = std::max(line, 1);
  // For effects, finishRows sizes the rows from this: the last written tick plus one.
  m_.lastWritten = std::max(m_.lastWritten, tick);
}

void MachineReader::writeAtStart(const ParamInfo& param, int value, int line) {
  const int byte = m_.params->byteIndex(param, 0);
  // Track 0's byte; an earlier write, for example from 'params', wins over the value given here.
  if (!m_.writeAt(0, byte)) write(0, param, byte, value, line, "'" + std::string(param.name) + "'");
}

MachineReader::KeyedColumn MachineReader::keyedColumn(const YAML::Node& keyNode, const char* section,
                                                      std::set<std::string>& seen) const {
  const std::string key = source_.scalar(keyNode, section);
  const int line = SourceReader::lineOf(keyNode);
  // The seen set is per section, so the same key may appear once in 'params' and once in
  // 'automation'.
  if (!seen.insert(key).second) source_.fail(line, std::string(section) + ": '" + key + "' is given twice");
  int track = 0;
  const ParamInfo& p = column(key, line, &track);
  checkTrack(p, track, line);
  return {key, line, &p, m_.params->byteIndex(p, track)};
}

// --- the rows ----------------------------------------------------------------------

std::vector<std::vector<uint8_t>> MachineReader::finishRows() {
  long long rows;
  // A generator spans the whole song, with a negative length giving no rows; an effect gets
  // lastWritten + 1 rows, which is 0 when nothing was written.
  if (m_.rows) rows = *m_.rows;
  else if (m_.params->generator()) rows = std::max<long long>(songLength_, 0);
  else rows = m_.lastWritten + 1;
  // Only the generator's song-length case can exceed the cap here, because explicit rows and
  // writes already stay within MaxRows.
  if (rows > MaxRows)
    source_.fail(m_.line,
                 "'" + m_.name + "' would have " + std::to_string(rows) + " rows, at most 65535 fit; give it 'rows'");
  const int rowBytes = m_.params->rowBytes(m_.trackCount);
  std::vector<uint8_t> empty(static_cast<size_t>(rowBytes));
  // Each byte's unwritten value is its parameter's empty byte, found by paramAt from the byte's
  // position in the row.
  for (int b = 0; b < rowBytes; ++b) {
    int track = 0;
    empty[size_t(b)] = m_.params->paramAt(b, &track).empty;
  }
  std::vector<std::vector<uint8_t>> out(size_t(rows), empty);
  // Copies only the grid rows that fit: a 12-byte grid with 4 bytes per row holds 3 rows, and with
  // 2 rows requested only 2 are copied. A zero-byte row skips the division.
  const size_t written = rowBytes == 0 ? 0 : std::min(m_.lines.size() / size_t(rowBytes), size_t(rows));
  for (size_t r = 0; r < written; ++r)
    for (size_t b = 0; b < size_t(rowBytes); ++b)
      if (m_.lines[r * size_t(rowBytes) + b] != 0) out[r][b] = m_.values[r * size_t(rowBytes) + b];
  return out;
}

// --- parameters nothing sets ------------------------------------------------------

void MachineReader::warnAboutUnsetParams(bool fed) {
  // The master never warns, and neither does a machine whose head failed or has no type.
  if (m_.broken || !m_.params || m_.params->type == TypeMaster) return;
  const size_t rowBytes = size_t(m_.params->rowBytes(m_.trackCount));
  // Per global parameter: written at all, and written with a value other than 0.
  std::map<std::string, std::pair<bool, bool>> set;
  bool plays = false;
  for (size_t at = 0; at < m_.lines.size(); ++at) {
    if (m_.lines[at] == 0) continue;
    int track = 0;
    const ParamInfo& p = m_.params->paramAt(int(at % rowBytes), &track);
    const int v = m_.values[at];
    auto& [written, nonZero] = set[p.name];
    written = true;
    nonZero = nonZero || v != 0;
    // A note byte of 0 or 255 does not count as playing.
    if (p.kind == CellKind::Note && v != 0 && v != 255) plays = true;
  }
  // A generator is checked only if it plays a note, except a DrumSynth, which is checked
  // regardless; an effect is checked only if it is fed.
  if (m_.params->generator() ? !plays && m_.params->type != TypeDrumSynth : !fed) return;
  auto isSet = [&](std::string_view name) {
    auto it = set.find(std::string(name));
    // "Set" here means written with a non-zero value somewhere; a parameter written only with 0
    // does not satisfy another parameter's rule.
    return it != set.end() && it->second.second;
  };
  auto words = [](const char* text) { return text ? splitWords(text) : std::vector<std::string>{}; };
  // The warning points at the 'params:' line if there is one, otherwise at the machine's own line.
  const int line = m_.paramsLine ? m_.paramsLine : m_.line;
  for (const ParamInfo& p : m_.params->list) {
    const UnsetWarning& rule = p.unset;
    // Warns only for parameters that have a rule and are never written, not even with 0.
    if (!rule.warns || set.count(p.name)) continue;
    bool holds = true;
    // 'needs' is space-separated groups of '|'-separated alternatives: "a|b c" holds when a or b
    // is set and c is set. Any set name in 'unless' cancels the warning.
    for (const std::string& group : words(rule.needs)) {
      bool any = false;
      // Splits a group at each '|', taking the last piece up to the group's end; "a|b" yields "a"
      // and then "b".
      for (size_t from = 0, bar; from <= group.size(); from = bar + 1) {
        bar = std::min(group.find('|', from), group.size());
        any = any || isSet(std::string_view(group).substr(from, bar - from));
      }
      holds = holds && any;
    }
    for (const std::string& other : words(rule.unless)) holds = holds && !isSet(other);
    if (!holds) continue;
    source_.warn(line, "'" + std::string(p.name) + "' of '" + m_.name + "' is not set: 0 " + p.atZero + "; write " + p.name +
                           ": " + p.neutral + " for " + p.neutralGives);
  }
}

}  // namespace sp
