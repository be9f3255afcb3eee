#include "authoring/song_source.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "authoring/gsm_encoder.h"
#include "authoring/machine_params.h"
#include "authoring/note_cell.h"
#include "authoring/ramp.h"
#include "authoring/wave_file.h"
#include "engine/file_read.h"
#include "engine/image_builder.h"
#include "engine/song_image.h"
#include "machines/generators/gsm_framing.h"

namespace sp {

std::string SourceMessage::text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + message : file + ": " + message;
}

namespace {

namespace fs = std::filesystem;

constexpr int MaxRows = 65535;
constexpr int MaxMachines = 255;
constexpr int MaxConnections = 255;

// One byte written into a machine's rows, and the source line that wrote it.
struct Write {
  uint8_t value;
  int line;
};

// A pattern column: a parameter and, for track bytes, the track offset from
// the track the pattern is placed on.
struct PatternColumn {
  const ParamInfo* param;
  int trackOffset;
};

struct PatternCell {
  int row;
  int column;
  uint8_t value;
  int line;
};

struct Pattern {
  int line = 0;
  int length = 0;
  std::vector<PatternColumn> columns;
  std::vector<PatternCell> cells;
};

struct MachineDef {
  std::string name;
  int line = 0;
  const MachineParams* params = nullptr;
  int startTick = 0;
  int endTick = 65535;
  int tracks = 0;
  std::optional<int> rows;
  std::set<std::string> unchecked;
  std::vector<BuilderWave> waves;
  YAML::Node node;

  int limit = 0;  // writes must lie below this tick
  int lastWritten = -1;
  std::unordered_map<int64_t, Write> writes;
  std::map<std::string, Pattern> patterns;
};

int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = int(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean 'x'?)" for the closest of `candidates`, or "".
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  int bestDistance = 3;
  for (const std::string& c : candidates) {
    const int d = editDistance(word, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool isIdentifier(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

class Compiler {
 public:
  Compiler(const std::string& text, const fs::path& path) : text_(text), path_(path), file_(path.string()) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    out_.inputs.push_back(path);
  }

  CompiledSong run();

 private:
  [[noreturn]] void fail(int line, const std::string& message) const { throw SongSourceError({file_, line, message}); }
  void warn(int line, const std::string& message) { out_.warnings.push_back({file_, line, message}); }

  static int lineOf(const YAML::Node& n) { return n.Mark().line >= 0 ? n.Mark().line + 1 : 0; }

  // The keys of a mapping, checked against `known`; fails on other or repeated keys.
  void checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const;
  const YAML::Node& requireMap(const YAML::Node& n, const char* what) const;
  std::string scalar(const YAML::Node& n, const char* what) const;
  long long integer(const YAML::Node& n, const char* what, long long min, long long max) const;

  void readSong(const YAML::Node& song);
  void readMachineHead(MachineDef& m, const YAML::Node& node);
  void readWaves(MachineDef& m, const YAML::Node& waves);
  BuilderWave readWave(const YAML::Node& node, int position, int* slotLine);
  std::vector<uint8_t> readFile(const fs::path& path, int line, const char* what);
  void readMachineBody(MachineDef& m);

  // Resolves "name" or "name.K" of machine `m`; `track` receives K.
  const ParamInfo& column(const MachineDef& m, const std::string& text, int line, int* track) const;
  int value(const MachineDef& m, const ParamInfo& p, std::string_view text, int line) const;
  void write(MachineDef& m, int tick, int byte, int value, int line, const std::string& what);
  void checkTrack(const MachineDef& m, const ParamInfo& p, int track, int line) const;
  // A key of a `params:` or `automation:` map: the column it names, on an
  // existing track, not given twice in `section` (`seen` keeps the keys).
  struct KeyedColumn {
    std::string key;
    int line;
    const ParamInfo* param;
    int byte;
  };
  KeyedColumn keyedColumn(const MachineDef& m, const YAML::Node& key, const char* section,
                          std::set<std::string>& seen) const;

  void readParams(MachineDef& m, const YAML::Node& params);
  void readPatterns(MachineDef& m, const YAML::Node& patterns);
  Pattern readPattern(const MachineDef& m, const YAML::Node& node);
  void readArrangement(MachineDef& m, const YAML::Node& arrange);
  void place(MachineDef& m, const std::string& patternName, int at, int track, int line);
  void readAutomation(MachineDef& m, const YAML::Node& automation);

  std::vector<std::vector<uint8_t>> finishRows(MachineDef& m);
  int machineIndex(const std::string& name, int line, const char* what) const;

  std::string text_;
  fs::path path_;
  std::string file_;
  std::vector<std::string> lines_;
  CompiledSong out_;

  int bpm_ = 0, tpb_ = 0;
  long long length_ = 0;
  MachineDef master_;
  std::vector<MachineDef> machines_;  // machine 1 first
};

void Compiler::checkKeys(const YAML::Node& map, const char* what, std::initializer_list<const char*> known) const {
  requireMap(map, what);
  std::set<std::string> seen;
  for (const auto& item : map) {
    const std::string key = scalar(item.first, what);
    if (!seen.insert(key).second) fail(lineOf(item.first), std::string(what) + ": '" + key + "' is given twice");
    bool ok = false;
    std::vector<std::string> names;
    for (const char* k : known) {
      ok = ok || key == k;
      names.emplace_back(k);
    }
    if (!ok) fail(lineOf(item.first), std::string(what) + ": unknown key '" + key + "'" + suggestion(key, names));
  }
}

const YAML::Node& Compiler::requireMap(const YAML::Node& n, const char* what) const {
  if (!n.IsMap()) fail(lineOf(n), std::string(what) + " must be a mapping (key: value lines)");
  return n;
}

std::string Compiler::scalar(const YAML::Node& n, const char* what) const {
  if (!n.IsScalar()) fail(lineOf(n), std::string(what) + ": expected a single value");
  return n.Scalar();
}

long long Compiler::integer(const YAML::Node& n, const char* what, long long min, long long max) const {
  std::string s = scalar(n, what);
  bool negative = false;
  if (!s.empty() && s[0] == '-' && min < 0) {
    negative = true;
    s.erase(0, 1);
  }
  long long v = 0;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.erase(0, 2);
  }
  bool ok = !s.empty() && s.size() <= 12;
  for (char c : s) {
    const int digit = c >= '0' && c <= '9'                 ? c - '0'
                      : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                           : -1;
    ok = ok && digit >= 0;
    v = v * base + digit;
  }
  if (!ok) fail(lineOf(n), std::string(what) + ": '" + n.Scalar() + "' is not a whole number");
  if (negative) v = -v;
  if (v < min || v > max)
    fail(lineOf(n), std::string(what) + " " + std::to_string(v) + " is out of range " + std::to_string(min) + ".." +
                        std::to_string(max));
  return v;
}

std::vector<uint8_t> Compiler::readFile(const fs::path& path, int line, const char* what) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!readFileBytes(path, bytes, error)) fail(line, std::string("cannot read ") + what + " '" + path.string() + "': " + error);
  out_.inputs.push_back(path);
  return bytes;
}

// --- song header -----------------------------------------------------------

void Compiler::readSong(const YAML::Node& song) {
  checkKeys(song, "song", {"beatsPerMinute", "ticksPerBeat", "length"});
  for (const char* key : {"beatsPerMinute", "ticksPerBeat", "length"})
    if (!song[key]) fail(lineOf(song), std::string("song: '") + key + "' is missing");
  bpm_ = int(integer(song["beatsPerMinute"], "beatsPerMinute", 1, 255));
  tpb_ = int(integer(song["ticksPerBeat"], "ticksPerBeat", 1, 255));
  length_ = integer(song["length"], "length", INT32_MIN, INT32_MAX);
  if (length_ < 0) warn(lineOf(song["length"]), "the song length is negative: the song renders no ticks");
}

// --- machines ----------------------------------------------------------------

void Compiler::readMachineHead(MachineDef& m, const YAML::Node& node) {
  checkKeys(node, "machine", {"name", "type", "start", "end", "tracks", "rows", "unchecked", "waves", "params",
                              "patterns", "arrange", "automation"});
  m.node = node;
  m.line = lineOf(node);
  if (!node["name"]) fail(m.line, "machine: 'name' is missing");
  m.name = scalar(node["name"], "name");
  if (!isIdentifier(m.name))
    fail(lineOf(node["name"]), "machine name '" + m.name + "' must start with a letter and hold only letters, digits, '_' and '-'");
  if (m.name == "master") fail(lineOf(node["name"]), "the name 'master' belongs to the master");
  if (!node["type"]) fail(m.line, "machine '" + m.name + "': 'type' is missing");
  const std::string type = scalar(node["type"], "type");
  m.params = machineParamsByName(type);
  if (!m.params) {
    std::vector<std::string> names;
    std::string list = machineTypeList();
    for (const std::string& w : splitWords(list)) names.push_back(w.back() == ',' ? w.substr(0, w.size() - 1) : w);
    fail(lineOf(node["type"]), "unknown machine type '" + type + "'" + suggestion(type, names) + "; the types are " + list);
  }
  if (node["start"]) m.startTick = int(integer(node["start"], "start", 0, 65535));
  if (node["end"]) m.endTick = int(integer(node["end"], "end", 0, 65535));
  m.tracks = m.params->defaultTracks;
  if (node["tracks"]) {
    const YAML::Node& t = node["tracks"];
    m.tracks = int(integer(t, "tracks", 0, 255));
    if (m.tracks > m.params->maxTracks())
      fail(lineOf(t), "too many tracks: a " + std::string(m.params->typeName()) + " has at most " +
                          std::to_string(m.params->maxTracks()) + " tracks, not " + std::to_string(m.tracks));
  }
  if (node["rows"]) m.rows = int(integer(node["rows"], "rows", 0, MaxRows));
  if (node["unchecked"]) {
    const YAML::Node& u = node["unchecked"];
    if (!u.IsSequence()) fail(lineOf(u), "unchecked: expected a list of parameter names");
    for (const auto& item : u) {
      const std::string name = scalar(item, "unchecked");
      if (!m.params->find(name)) fail(lineOf(item), std::string(m.params->typeName()) + " has no parameter '" + name + "'");
      m.unchecked.insert(name);
    }
  }
  if (node["waves"]) {
    if (m.params->type != TypeSampler) fail(lineOf(node["waves"]), "only a Sampler has waves");
    readWaves(m, node["waves"]);
  }
}

void Compiler::readWaves(MachineDef& m, const YAML::Node& waves) {
  if (!waves.IsSequence()) fail(lineOf(waves), "waves: expected a list of wave files");
  if (waves.size() > size_t(MaxWaves))
    fail(lineOf(waves), "too many waves: a Sampler holds at most 10 waves, not " + std::to_string(waves.size()));
  std::vector<int> slotLines;
  int position = 0;
  for (const auto& item : waves) {
    int slotLine = lineOf(item);
    m.waves.push_back(readWave(item, position++, &slotLine));
    slotLines.push_back(slotLine);
  }
  std::vector<bool> used(m.waves.size(), false);
  for (size_t i = 0; i < m.waves.size(); ++i) {
    const int slot = m.waves[i].waveIndex;
    if (slot >= int(m.waves.size()))
      fail(slotLines[i], "wave slot " + std::to_string(slot) + " is outside 0.." + std::to_string(m.waves.size() - 1) +
                             ": the slots of " + std::to_string(m.waves.size()) + " waves are 0.." +
                             std::to_string(m.waves.size() - 1));
    if (used[size_t(slot)]) fail(slotLines[i], "wave slot " + std::to_string(slot) + " is used twice");
    used[size_t(slot)] = true;
  }
}

BuilderWave Compiler::readWave(const YAML::Node& node, int position, int* slotLine) {
  BuilderWave wave;
  wave.waveIndex = position;
  const int line = lineOf(node);
  std::optional<uint32_t> decodedLength;
  if (node.IsScalar()) {
    // plain file name
  } else {
    checkKeys(node, "wave", {"file", "raw", "format", "slot", "decodedLength"});
    if (node["slot"]) {
      wave.waveIndex = int(integer(node["slot"], "slot", 0, MaxWaves - 1));
      *slotLine = lineOf(node["slot"]);
    }
    if (node["decodedLength"]) decodedLength = uint32_t(integer(node["decodedLength"], "decodedLength", 0, UINT32_MAX));
    if (node["raw"]) {
      // A payload embedded as it stands, with its 20-byte format block in hex.
      if (node["file"]) fail(line, "wave: give either 'file' or 'raw', not both");
      if (!node["format"] || !decodedLength) fail(line, "wave: a raw wave needs 'format' (20 bytes in hex) and 'decodedLength'");
      const std::string format = scalar(node["format"], "format");
      std::vector<uint8_t> bytes;
      for (const std::string& word : splitWords(format)) {
        auto v = word.size() == 2 ? parseNumberCell("0x" + word) : std::nullopt;
        if (!v) fail(lineOf(node["format"]), "format: '" + word + "' is not a byte in hex (two digits)");
        bytes.push_back(uint8_t(*v));
      }
      if (bytes.size() != size_t(WaveFormatBytes))
        fail(lineOf(node["format"]), "format: " + std::to_string(bytes.size()) + " bytes, a wave format block has 20");
      std::copy(bytes.begin(), bytes.end(), wave.format.begin());
      const std::string name = scalar(node["raw"], "raw");
      wave.payload = readFile(path_.parent_path() / name, lineOf(node["raw"]), "wave data file");
      wave.decodedLength = *decodedLength;
      return wave;
    }
    if (node["format"]) fail(lineOf(node["format"]), "wave: 'format' belongs to a raw wave; a WAV file brings its own");
    if (!node["file"]) fail(line, "wave: 'file' is missing");
  }
  const YAML::Node& fileNode = node.IsScalar() ? node : node["file"];
  const std::string name = scalar(fileNode, "file");
  const fs::path path = path_.parent_path() / name;
  const int fileLine = lineOf(fileNode);
  const std::vector<uint8_t> bytes = readFile(path, fileLine, "wave file");
  WaveFile wav;
  try {
    wav = parseWaveFile(bytes);
  } catch (const WaveFileError& e) {
    fail(fileLine, "wave file '" + name + "': " + e.what());
  }
  if (wav.formatTag() == GsmFormatTag) {
    // GSM 6.10: embedded byte for byte, the fmt chunk is the format block.
    if (wav.format.size() != size_t(WaveFormatBytes))
      fail(fileLine, "wave file '" + name + "': the fmt chunk of a GSM 6.10 wave has " + std::to_string(wav.format.size()) +
                         " bytes, not 20");
    if (const std::string problem = gsmFormatProblem(parseWaveFormat(wav.format)); !problem.empty())
      warn(fileLine, "wave file '" + name + "': " + problem + "; the sampler will play it as silence");
    // (Some writers count the chunk's pad byte into the data: one byte over is fine.)
    const size_t extra = wav.data.size() % GsmBlockBytes;
    if (extra > 1 || (extra == 1 && wav.data.size() % 2 == 1))
      warn(fileLine, "wave file '" + name + "': the data is not a whole number of 65-byte blocks");
    std::copy(wav.format.begin(), wav.format.end(), wave.format.begin());
    wave.payload = std::move(wav.data);
    wave.decodedLength = uint32_t(wave.payload.size() / GsmBlockBytes * GsmBlockDecodedBytes);
  } else if (wav.formatTag() == 1) {
    const uint32_t rate = wav.samplesPerSecond();
    if (wav.bitsPerSample() != 16 || wav.channels() != 1 || (rate != 22050 && rate != 44100))
      fail(fileLine, "wave file '" + name + "': PCM waves must be 16-bit mono at 22050 or 44100 Hz (this one is " +
                         std::to_string(wav.bitsPerSample()) + "-bit, " + std::to_string(wav.channels()) + " channel(s), " +
                         std::to_string(rate) + " Hz)");
    std::vector<int16_t> samples(wav.data.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(wav.data[2 * i] | (wav.data[2 * i + 1] << 8));
    if (samples.empty()) fail(fileLine, "wave file '" + name + "' holds no samples");
    wave.payload = encodeGsmWav49(samples);
    wave.format = gsmWaveFormat(rate);
    wave.decodedLength = uint32_t(wave.payload.size() / GsmBlockBytes * GsmBlockDecodedBytes);
  } else {
    fail(fileLine, "wave file '" + name + "': format tag " + std::to_string(wav.formatTag()) +
                       " is not supported; use a GSM 6.10 WAV (tag 49) or 16-bit mono PCM at 22050 or 44100 Hz");
  }
  if (decodedLength) wave.decodedLength = *decodedLength;
  return wave;
}

// --- cells ---------------------------------------------------------------------

const ParamInfo& Compiler::column(const MachineDef& m, const std::string& text, int line, int* track) const {
  std::string name = text;
  *track = 0;
  const size_t dot = text.find('.');
  if (dot != std::string::npos) {
    name = text.substr(0, dot);
    const auto k = parseNumberCell(text.substr(dot + 1));
    if (!k || text.size() == dot + 1 || (text[dot + 1] == '0' && text.size() > dot + 2))
      fail(line, "'" + text + "': after the '.' comes a track number");
    *track = *k;
  }
  const ParamInfo* p = m.params->find(name);
  if (!p) {
    std::vector<std::string> names;
    for (const ParamInfo& q : m.params->list) names.emplace_back(q.name);
    fail(line, std::string(m.params->typeName()) + " '" + m.name + "' has no parameter '" + name + "'" + suggestion(name, names));
  }
  if (!p->perTrack && dot != std::string::npos)
    fail(line, "'" + name + "' is not a track parameter: write it without '." + text.substr(dot + 1) + "'");
  return *p;
}

void Compiler::checkTrack(const MachineDef& m, const ParamInfo& p, int track, int line) const {
  if (!p.perTrack) return;
  const int tracks = m.params->addressableTracks(m.tracks);
  if (track >= tracks)
    fail(line, "'" + std::string(p.name) + "' of track " + std::to_string(track) + ": " + m.params->typeName() + " '" + m.name +
                   "' has " + (tracks == 0 ? std::string("no tracks") : "tracks 0.." + std::to_string(tracks - 1)));
}

int Compiler::value(const MachineDef& m, const ParamInfo& p, std::string_view text, int line) const {
  const std::string shown(text);
  if (isEmptyCell(text)) fail(line, "'" + std::string(p.name) + "': an empty cell '" + shown + "' is not a value here");
  std::optional<int> v;
  if (p.kind == CellKind::Note) {
    v = parseNoteName(text);
    if (!v) v = parseNumberCell(text);
    if (!v || *v > 255) fail(line, "'" + shown + "' is not a note: write C-4, C#4, off, or a byte 0..255");
    return *v;
  }
  v = parseNumberCell(text);
  if (!v) fail(line, "'" + std::string(p.name) + "': '" + shown + "' is not a number");
  int min = p.min, max = p.max;
  if (p.kind == CellKind::Wave) max = int(m.waves.size()) - 1;
  if (m.unchecked.count(p.name)) min = 0, max = 255;
  if (*v < min || *v > max) {
    std::string message = "'" + std::string(p.name) + "' value " + std::to_string(*v) + " is out of range ";
    if (max < min)
      message += "(the sampler has no waves)";
    else
      message += std::to_string(min) + ".." + std::to_string(max);
    if (*v == 255 && p.empty == 255) message += "; 255 means 'no change': leave the cell empty";
    fail(line, message);
  }
  return *v;
}

void Compiler::write(MachineDef& m, int tick, int byte, int value, int line, const std::string& what) {
  if (tick < 0 || tick >= m.limit) {
    if (m.rows)
      fail(line, what + " at tick " + std::to_string(tick) + " is past the " + std::to_string(m.limit) + " rows of '" + m.name + "'");
    fail(line, what + " at tick " + std::to_string(tick) + " is past the end of the song (" + std::to_string(length_) + " ticks)");
  }
  const int64_t key = int64_t(tick) * m.params->rowBytes(m.tracks) + byte;
  auto [it, inserted] = m.writes.try_emplace(key, Write{uint8_t(value), line});
  if (!inserted && it->second.value != value)
    fail(line, what + " at tick " + std::to_string(tick) + " sets " + std::to_string(value) + ", but line " +
                   std::to_string(it->second.line) + " already set " + std::to_string(it->second.value));
  m.lastWritten = std::max(m.lastWritten, tick);
}

// --- params, patterns, arrangement, automation ----------------------------------

Compiler::KeyedColumn Compiler::keyedColumn(const MachineDef& m, const YAML::Node& keyNode, const char* section,
                                            std::set<std::string>& seen) const {
  const std::string key = scalar(keyNode, section);
  const int line = lineOf(keyNode);
  if (!seen.insert(key).second) fail(line, std::string(section) + ": '" + key + "' is given twice");
  int track = 0;
  const ParamInfo& p = column(m, key, line, &track);
  checkTrack(m, p, track, line);
  return {key, line, &p, m.params->byteIndex(p, track)};
}

void Compiler::readParams(MachineDef& m, const YAML::Node& params) {
  requireMap(params, "params");
  std::set<std::string> seen;
  for (const auto& item : params) {
    const KeyedColumn c = keyedColumn(m, item.first, "params", seen);
    const int v = value(m, *c.param, scalar(item.second, c.key.c_str()), lineOf(item.second));
    write(m, 0, c.byte, v, lineOf(item.second), "'" + c.key + "'");
  }
}

Pattern Compiler::readPattern(const MachineDef& m, const YAML::Node& node) {
  Pattern pattern;
  pattern.line = lineOf(node);
  YAML::Node grid = node;
  std::optional<int> length;
  if (node.IsMap()) {
    checkKeys(node, "pattern", {"length", "grid"});
    if (node["length"]) length = int(integer(node["length"], "length", 0, MaxRows));
    if (!node["grid"]) fail(pattern.line, "pattern: 'grid' is missing");
    grid = node["grid"];
  }
  const std::string text = scalar(grid, "pattern grid");
  const YAML::Mark mark = grid.Mark();
  const bool literal = mark.line >= 0 && size_t(mark.line) < lines_.size() && size_t(mark.column) < lines_[size_t(mark.line)].size() &&
                       lines_[size_t(mark.line)][size_t(mark.column)] == '|';
  if (!literal)
    fail(lineOf(grid), "a pattern grid is a literal block: write '|' after the colon and the rows on the lines below it");
  const int firstLine = mark.line + 2;  // 1-based line of the block's first text line

  std::istringstream in(text);
  int index = 0;
  bool haveHeader = false;
  int rows = 0;
  for (std::string raw; std::getline(in, raw); ++index) {
    const int line = firstLine + index;
    std::vector<std::string> words;
    for (std::string& w : splitWords(raw)) {
      if (w[0] == '#') break;  // a comment to the end of the line
      if (w == "|") continue;  // optional column separator
      words.push_back(std::move(w));
    }
    if (words.empty()) continue;
    if (!haveHeader) {
      haveHeader = true;
      for (const std::string& w : words) {
        int track = 0;
        const ParamInfo& p = column(m, w, line, &track);
        for (const PatternColumn& c : pattern.columns)
          if (c.param == &p && c.trackOffset == track) fail(line, "column '" + w + "' appears twice");
        pattern.columns.push_back({&p, track});
      }
      continue;
    }
    if (words.size() != pattern.columns.size())
      fail(line, "this row has " + std::to_string(words.size()) + " cells, the pattern has " +
                     std::to_string(pattern.columns.size()) + " columns");
    for (size_t c = 0; c < words.size(); ++c) {
      if (isEmptyCell(words[c])) continue;
      const int v = value(m, *pattern.columns[c].param, words[c], line);
      pattern.cells.push_back({rows, int(c), uint8_t(v), line});
    }
    ++rows;
  }
  if (!haveHeader) fail(lineOf(grid), "the pattern grid is empty: its first line names the columns");
  if (length && *length < rows)
    fail(pattern.line, "the pattern has " + std::to_string(rows) + " rows, more than its length " + std::to_string(*length));
  pattern.length = length ? *length : rows;
  return pattern;
}

void Compiler::readPatterns(MachineDef& m, const YAML::Node& patterns) {
  requireMap(patterns, "patterns");
  for (const auto& item : patterns) {
    const std::string name = scalar(item.first, "pattern name");
    if (!isIdentifier(name)) fail(lineOf(item.first), "pattern name '" + name + "' must start with a letter");
    if (m.patterns.count(name)) fail(lineOf(item.first), "pattern '" + name + "' is defined twice");
    m.patterns[name] = readPattern(m, item.second);
  }
}

void Compiler::place(MachineDef& m, const std::string& patternName, int at, int track, int line) {
  auto it = m.patterns.find(patternName);
  if (it == m.patterns.end()) {
    std::vector<std::string> names;
    for (const auto& [n, p] : m.patterns) names.push_back(n);
    fail(line, "'" + m.name + "' has no pattern '" + patternName + "'" + suggestion(patternName, names));
  }
  const Pattern& pattern = it->second;
  if (int64_t(at) + pattern.length > m.limit) {
    const std::string end = std::to_string(int64_t(at) + pattern.length);
    if (m.rows)
      fail(line, "pattern '" + patternName + "' placed at tick " + std::to_string(at) + " runs to tick " + end +
                     ", past the " + std::to_string(m.limit) + " rows of '" + m.name + "'");
    fail(line, "pattern '" + patternName + "' placed at tick " + std::to_string(at) + " runs to tick " + end +
                   ", past the end of the song (" + std::to_string(length_) + " ticks)");
  }
  for (const PatternColumn& c : pattern.columns) checkTrack(m, *c.param, track + c.trackOffset, line);
  for (const PatternCell& cell : pattern.cells) {
    const PatternColumn& c = pattern.columns[size_t(cell.column)];
    write(m, at + cell.row, m.params->byteIndex(*c.param, c.param->perTrack ? track + c.trackOffset : 0), cell.value, cell.line,
          "pattern '" + patternName + "' (placed on line " + std::to_string(line) + ")");
  }
}

void Compiler::readArrangement(MachineDef& m, const YAML::Node& arrange) {
  if (!arrange.IsSequence()) fail(lineOf(arrange), "arrange: expected a list of placements");
  for (const auto& entry : arrange) {
    checkKeys(entry, "arrange", {"at", "pattern", "play", "times", "track"});
    const int line = lineOf(entry);
    if (!entry["at"]) fail(line, "arrange: 'at' (the first tick) is missing");
    int at = int(integer(entry["at"], "at", 0, MaxRows));
    const int times = entry["times"] ? int(integer(entry["times"], "times", 1, MaxRows)) : 1;
    const int track = entry["track"] ? int(integer(entry["track"], "track", 0, 255)) : 0;
    std::vector<std::pair<std::string, int>> names;
    if (entry["pattern"] && entry["play"]) fail(line, "arrange: give either 'pattern' or 'play', not both");
    if (entry["pattern"]) {
      names.emplace_back(scalar(entry["pattern"], "pattern"), lineOf(entry["pattern"]));
    } else if (entry["play"]) {
      const YAML::Node& play = entry["play"];
      if (!play.IsSequence()) fail(lineOf(play), "play: expected a list of pattern names");
      for (const auto& p : play) names.emplace_back(scalar(p, "play"), lineOf(p));
    } else {
      fail(line, "arrange: 'pattern' or 'play' is missing");
    }
    for (int k = 0; k < times; ++k)
      for (const auto& [name, nameLine] : names) {
        place(m, name, at, track, nameLine);
        at += m.patterns[name].length;
      }
  }
}

void Compiler::readAutomation(MachineDef& m, const YAML::Node& automation) {
  requireMap(automation, "automation");
  std::set<std::string> seen;
  for (const auto& item : automation) {
    const KeyedColumn c = keyedColumn(m, item.first, "automation", seen);
    const std::string& key = c.key;
    const ParamInfo& p = *c.param;
    const int byte = c.byte;
    if (!item.second.IsMap()) fail(lineOf(item.second), "automation of '" + key + "': expected 'tick: value' pairs");
    for (const auto& point : item.second) {
      const std::string ticks = scalar(point.first, "tick");
      const std::string values = scalar(point.second, "value");
      const int line = lineOf(point.first);
      const size_t dots = ticks.find("..");
      if (dots == std::string::npos) {
        const auto t = parseNumberCell(ticks);
        if (!t) fail(line, "automation of '" + key + "': '" + ticks + "' is not a tick (write 64, or 64..127 for a ramp)");
        write(m, *t, byte, value(m, p, values, line), line, "'" + key + "'");
        continue;
      }
      const auto from = parseNumberCell(ticks.substr(0, dots)), to = parseNumberCell(ticks.substr(dots + 2));
      if (!from || !to || *to <= *from)
        fail(line, "automation of '" + key + "': '" + ticks + "' is not a tick range A..B with A < B");
      const size_t valueDots = values.find("..");
      if (valueDots == std::string::npos) {
        const int v = value(m, p, values, line);
        for (int t = *from; t <= *to; ++t) write(m, t, byte, v, line, "'" + key + "'");
        continue;
      }
      if (p.kind == CellKind::Note) fail(line, "automation of '" + key + "': notes cannot ramp");
      const int x = value(m, p, values.substr(0, valueDots), line), y = value(m, p, values.substr(valueDots + 2), line);
      for (int t = *from; t <= *to; ++t) write(m, t, byte, rampValue(*from, *to, x, y, t), line, "'" + key + "'");
    }
  }
}

void Compiler::readMachineBody(MachineDef& m) {
  m.limit = m.rows ? *m.rows : int(std::clamp<long long>(length_, 0, INT_MAX));
  const YAML::Node& n = m.node;
  if (n["params"]) readParams(m, n["params"]);
  if (n["patterns"]) readPatterns(m, n["patterns"]);
  if (n["arrange"]) readArrangement(m, n["arrange"]);
  if (n["automation"]) readAutomation(m, n["automation"]);
}

std::vector<std::vector<uint8_t>> Compiler::finishRows(MachineDef& m) {
  long long rows;
  if (m.rows)
    rows = *m.rows;
  else if (m.params->generator())
    rows = std::max<long long>(length_, 0);
  else
    rows = m.lastWritten + 1;
  if (rows > MaxRows)
    fail(m.line, "'" + m.name + "' would have " + std::to_string(rows) + " rows, at most 65535 fit; give it 'rows'");
  const int rowBytes = m.params->rowBytes(m.tracks);
  std::vector<uint8_t> empty(static_cast<size_t>(rowBytes));
  for (int b = 0; b < rowBytes; ++b) {
    int track = 0;
    empty[size_t(b)] = m.params->paramAt(b, &track).empty;
  }
  std::vector<std::vector<uint8_t>> out(size_t(rows), empty);
  for (const auto& [key, w] : m.writes) out[size_t(key / rowBytes)][size_t(key % rowBytes)] = w.value;
  return out;
}

int Compiler::machineIndex(const std::string& name, int line, const char* what) const {
  if (name == "master") return 0;
  for (size_t i = 0; i < machines_.size(); ++i)
    if (machines_[i].name == name) return int(i + 1);
  std::vector<std::string> names = {"master"};
  for (const MachineDef& m : machines_) names.push_back(m.name);
  fail(line, std::string(what) + " names unknown machine '" + name + "'" + suggestion(name, names));
}

// --- the whole song -------------------------------------------------------------

CompiledSong Compiler::run() {
  YAML::Node document;
  try {
    document = YAML::Load(text_);
  } catch (const YAML::Exception& e) {
    fail(e.mark.line >= 0 ? e.mark.line + 1 : 0, "YAML syntax: " + e.msg);
  }
  const YAML::Node& root = document;  // const: looking up a missing key must not add it
  if (!root.IsMap()) fail(1, "a song source is a mapping with the keys song, master, machines, connections, order");
  checkKeys(root, "song source", {"song", "master", "machines", "connections", "order"});
  if (!root["song"]) fail(1, "'song' (beatsPerMinute, ticksPerBeat, length) is missing");
  readSong(root["song"]);

  master_.name = "master";
  master_.params = machineParams(TypeMaster);
  if (root["master"]) {
    const YAML::Node& node = root["master"];
    checkKeys(node, "master", {"rows", "unchecked", "params", "patterns", "arrange", "automation"});
    master_.node = node;
    master_.line = lineOf(node);
    if (node["rows"]) master_.rows = int(integer(node["rows"], "rows", 0, MaxRows));
    if (node["unchecked"]) {
      if (!node["unchecked"].IsSequence()) fail(lineOf(node["unchecked"]), "unchecked: expected a list of parameter names");
      for (const auto& item : node["unchecked"]) {
        const std::string name = scalar(item, "unchecked");
        if (!master_.params->find(name)) fail(lineOf(item), "the master has no parameter '" + name + "'");
        master_.unchecked.insert(name);
      }
    }
  }

  if (root["machines"]) {
    const YAML::Node& list = root["machines"];
    if (!list.IsSequence()) fail(lineOf(list), "machines: expected a list of machines");
    if (list.size() + 1 > size_t(MaxMachines))
      fail(lineOf(list), "too many machines: a song holds at most 254 besides the master");
    for (const auto& node : list) {
      MachineDef m;
      readMachineHead(m, node);
      for (const MachineDef& other : machines_)
        if (other.name == m.name)
          fail(lineOf(node["name"]), "machine name '" + m.name + "' is used twice (first on line " + std::to_string(other.line) + ")");
      machines_.push_back(std::move(m));
    }
  }
  if (root["master"]) readMachineBody(master_);
  for (MachineDef& m : machines_) readMachineBody(m);

  ImageBuilder builder(bpm_, tpb_, int(length_));
  {
    std::vector<std::array<uint8_t, 3>> masterRows;
    for (const auto& row : finishRows(master_)) masterRows.push_back({row[0], row[1], row[2]});
    builder.masterRows(std::move(masterRows));
  }
  for (MachineDef& m : machines_)
    builder.add({m.params->type, m.startTick, m.endTick, m.tracks, finishRows(m), m.waves});

  const int n = int(machines_.size()) + 1;
  std::vector<Connection> connections;
  std::vector<int> connectionLines;
  if (root["connections"]) {
    const YAML::Node& list = root["connections"];
    if (!list.IsSequence()) fail(lineOf(list), "connections: expected a list like '- drums -> hall 200'");
    if (list.size() > size_t(MaxConnections))
      fail(lineOf(list), "too many connections: a song holds at most 255, not " + std::to_string(list.size()));
    for (const auto& item : list) {
      const std::string text = scalar(item, "connection");
      const int line = lineOf(item);
      const size_t arrow = text.find("->");
      std::vector<std::string> left = splitWords(text.substr(0, arrow == std::string::npos ? 0 : arrow));
      std::vector<std::string> right = arrow == std::string::npos ? std::vector<std::string>{} : splitWords(text.substr(arrow + 2));
      if (left.size() != 1 || right.empty() || right.size() > 2)
        fail(line, "connection '" + text + "': write 'SOURCE -> DESTINATION' or 'SOURCE -> DESTINATION AMOUNT'");
      int amount = 255;
      if (right.size() == 2) {
        const auto a = parseNumberCell(right[1]);
        if (!a || *a > 255) fail(line, "connection '" + text + "': the amount '" + right[1] + "' is not a number 0..255");
        amount = *a;
      }
      const Connection c{machineIndex(left[0], line, "connection"), machineIndex(right[0], line, "connection"), amount};
      builder.connect(c.source, c.destination, c.amount);
      connections.push_back(c);
      connectionLines.push_back(line);
    }
  }

  std::vector<uint8_t> order;
  int orderLine = 0;
  if (root["order"]) {
    const YAML::Node& list = root["order"];
    orderLine = lineOf(list);
    if (!list.IsSequence()) fail(orderLine, "order: expected a list of machine names");
    std::vector<int> lines;
    for (const auto& item : list) {
      order.push_back(uint8_t(machineIndex(scalar(item, "order"), lineOf(item), "the processing order")));
      lines.push_back(lineOf(item));
    }
    if (int(order.size()) == n - 1) order.push_back(0);
    if (int(order.size()) != n)
      fail(orderLine, "order: " + std::to_string(list.size()) + " entries; it lists the " + std::to_string(n - 1) +
                          " processed places (the master is added at the end) or all " + std::to_string(n) +
                          " with the master last");
    if (order.back() != 0) fail(lines.back(), "order: the last entry of a full order is the master");
    for (size_t k = 0; k + 1 < order.size(); ++k)
      for (size_t j = 0; j < k; ++j)
        if (order[j] == order[k] && order[k] != 0)
          warn(lines[k], "'" + machines_[order[k] - 1u].name + "' appears twice in the processing order");
  } else {
    for (int i = 1; i < n; ++i) order.push_back(uint8_t(i));
    order.push_back(0);
  }
  builder.order(order);
  auto orderIndex = [&](int machine) {
    for (size_t k = 0; k + 1 < order.size(); ++k)
      if (order[k] == machine) return int(k);
    return -1;
  };
  for (int i = 1; i < n; ++i)
    if (orderIndex(i) < 0)
      warn(orderLine ? orderLine : machines_[size_t(i - 1)].line,
           "'" + machines_[size_t(i - 1)].name + "' is not in the processing order: it never runs");
  auto nameOf = [&](int i) { return i == 0 ? std::string("master") : machines_[size_t(i - 1)].name; };
  for (size_t k = 0; k < connections.size(); ++k) {
    const Connection& c = connections[k];
    const std::string label = "connection " + nameOf(c.source) + " -> " + nameOf(c.destination);
    if (c.destination != 0 && machines_[size_t(c.destination - 1)].params->generator()) {
      warn(connectionLines[k], label + " goes into a generator: its signal is lost");
    } else if (c.destination != 0) {
      const int from = orderIndex(c.source), to = orderIndex(c.destination);
      if (to < 0 || to <= from) warn(connectionLines[k], label + " runs backwards in the processing order: its signal is lost");
    }
  }

  out_.image = builder.build();
  out_.machineNames.push_back("master");
  for (const MachineDef& m : machines_) out_.machineNames.push_back(m.name);
  try {
    parseSongImage(out_.image);
  } catch (const SongImageError& e) {
    fail(1, std::string("internal error: the built image is malformed: ") + e.what());
  }
  return std::move(out_);
}

}  // namespace

CompiledSong compileSongText(const std::string& text, const std::filesystem::path& path) {
  Compiler compiler(text, path);
  try {
    return compiler.run();
  } catch (const YAML::Exception& e) {  // a node used in a way the checks above did not foresee
    throw SongSourceError({path.string(), e.mark.line >= 0 ? e.mark.line + 1 : 0, e.msg});
  }
}

CompiledSong compileSongFile(const std::filesystem::path& source) {
  std::error_code ec;
  if (std::filesystem::is_directory(source, ec))
    throw SongSourceError({source.string(), 0, "cannot read the song source: it is a directory"});
  std::ifstream in(source, std::ios::binary);
  if (!in) throw SongSourceError({source.string(), 0, std::string("cannot read the song source: ") + std::strerror(errno)});
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SongSourceError({source.string(), 0, "cannot read the song source: read error"});
  return compileSongText(text, source);
}

}  // namespace sp
