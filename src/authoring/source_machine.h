#pragma once
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "authoring/source_reader.h"
#include "format/image_builder.h"
#include "machines/machine_params.h"

namespace sp {

inline constexpr int MaxRows = 65535;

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
  int length = 0;       // in ticks
  int ticksPerRow = 1;  // 1, or the song's ticks per beat over the pattern's `step`
  bool broken = false;  // a mistake was reported: placements of it write nothing
  std::vector<PatternColumn> columns;
  std::vector<PatternCell> cells;  // rows counted in ticks
};

// A machine of the song source (or the master), as it is read.
struct MachineDef {
  std::string name;
  int line = 0;
  const MachineParams* params = nullptr;
  int startTick = 0;
  int endTick = 65535;
  int trackCount = 0;
  std::optional<int> rows;
  std::set<std::string> unchecked;
  std::vector<BuilderWave> waves;
  YAML::Node node;
  bool broken = false;  // its head had a mistake: its body is not read
  int paramsLine = 0;   // the line of `params:`, 0 without one

  int limit = 0;  // writes must lie below this tick
  int lastWritten = -1;
  // The writes, row by row up to the last written tick: the value of each
  // byte and the line that wrote it (0: not written).
  std::vector<uint8_t> values;
  std::vector<int> lines;
  // Master tempo bytes that `params` leaves alone at tick 0 ('.'), so that
  // they do not follow the song's tempo.
  std::set<std::string> leftAtStart;
  std::map<std::string, Pattern> patterns;

  // The write at `tick` into row byte `byte`, if any.
  std::optional<Write> writeAt(int tick, int byte) const;
};

// Reads one machine of a song source into its MachineDef: the head (type,
// range, tracks, rows, waves) first, for every machine; then, once all names
// are known, the body (params, patterns, arrangement, automation), whose
// cells become writes; last the rows the writes fill.
class MachineReader {
 public:
  // `songLength` is the song's length in ticks (negative: no ticks).
  MachineReader(SourceReader& source, MachineDef& machine, long long songLength)
      : source_(source), m_(machine), songLength_(songLength) {}

  // The head of an entry of `machines:`.
  void readHead(const YAML::Node& node);
  // The head of `master:` (rows and unchecked only).
  void readMasterHead(const YAML::Node& node);
  void readBody();
  // The machine's rows, row-major: the writes over rows of empty cells. A
  // generator has one row per tick of the song unless it gives `rows`, an
  // effect as many as its last write needs.
  std::vector<std::vector<uint8_t>> finishRows();
  // Writes `value` at tick 0 into `param` unless something is written there
  // already; for the master's tempo, which follows the song's.
  void writeAtStart(const ParamInfo& param, int value, int line);
  // Warns about each parameter whose 0 silences the machine or colours it
  // strongly and that nothing sets. `fed`: an effect receives signal.
  void warnAboutUnsetParams(bool fed);

 private:
  // A key of a `params:` or `automation:` map: the column it names, on an
  // existing track, not given twice in its section.
  struct KeyedColumn {
    std::string key;
    int line;
    const ParamInfo* param;
    int byte;
  };

  void readType(const YAML::Node& node);
  void readTrackCount(const YAML::Node& node);
  // `unchecked:` of the machine, whose parameters `owner` names in messages.
  void readUnchecked(const YAML::Node& list, const std::string& owner);

  // Resolves "name" or "name.K"; `track` receives K.
  const ParamInfo& column(const std::string& text, int line, int* track) const;
  // The byte of a cell: a number, a note, a name or a value with a unit.
  int value(const ParamInfo& p, std::string_view text, int line);
  void write(int tick, const ParamInfo& p, int byte, int value, int line, const std::string& what);
  void checkTrack(const ParamInfo& p, int track, int line) const;
  KeyedColumn keyedColumn(const YAML::Node& key, const char* section, std::set<std::string>& seen) const;
  // Where the machine's writes end: "the N rows of 'x'" or "the end of the
  // song (N ticks)".
  std::string endText() const;

  void readParams(const YAML::Node& params);
  void readPatterns(const YAML::Node& patterns);
  Pattern readPattern(const YAML::Node& node);
  void readArrangement(const YAML::Node& arrange);
  // Writes the cells of `pattern` from tick `at`, its track columns from
  // `track` on and its notes moved by `transpose` semitones.
  void place(const Pattern& pattern, const std::string& patternName, int at, int track, int transpose, int line);
  void readAutomation(const YAML::Node& automation);
  void readAutomationPoint(const KeyedColumn& c, const std::string& ticks, const std::string& values, int line);

  SourceReader& source_;
  MachineDef& m_;
  long long songLength_;
};

}  // namespace sp
