// The body of a machine in a song source: params, patterns, their
// arrangement, and automation, each cell becoming a write into the rows.
#include <algorithm>
#include <climits>
#include <sstream>

#include "authoring/note_cell.h"
#include "authoring/ramp.h"
#include "authoring/song_position.h"
#include "authoring/source_machine.h"

namespace sp {

namespace {

// The words of a grid line up to a '#' comment, without the optional '|'
// column separators.
std::vector<std::string> gridWords(const std::string& line) {
  // Splits a grid line into words: "C-4 | 40 # lead" gives C-4 and 40, because a word that starts
  // with '#' ends the line and lone '|' words are dropped.
  std::vector<std::string> words;
  for (std::string& w : splitWords(line)) {
    if (w[0] == '#') break;
    if (w == "|") continue;
    words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

void MachineReader::readBody() {
  const YAML::Node& n = m_.node;
  // Writes may go up to 'rows' if it is given, otherwise up to the song length clamped to
  // 0..MaxRows.
  m_.limit = m_.rows ? *m_.rows : int(std::clamp<long long>(songLength_, 0, MaxRows));
  // A generator without 'rows' needs one row per song tick; a song longer than 65535 ticks is
  // reported once here and its body is not read.
  if (!m_.rows && m_.params->generator() && songLength_ > MaxRows) {
    source_.attempt([&] {
      source_.fail(m_.line, "'" + m_.name + "' would have " + std::to_string(songLength_) +
                                " rows, one per tick of the song; at most 65535 fit: give it 'rows'");
    });
    return;
  }
  // Each section runs in its own attempt, so a mistake in one section is reported while the
  // following sections are still read.
  if (n["params"]) source_.attempt([&] { readParams(n["params"]); });
  if (n["patterns"]) source_.attempt([&] { readPatterns(n["patterns"]); });
  if (n["arrange"]) source_.attempt([&] { readArrangement(n["arrange"]); });
  if (n["automation"]) source_.attempt([&] { readAutomation(n["automation"]); });
}

void MachineReader::readParams(const YAML::Node& params) {
  source_.requireMap(params, "params");
  // Recorded for warnAboutUnsetParams, which points its warnings at this line.
  m_.paramsLine = SourceReader::lineOf(params);
  std::set<std::string> seen;
  for (const auto& item : params)
    source_.attempt([&] {
      const KeyedColumn c = keyedColumn(item.first, "params", seen);
      const int line = SourceReader::lineOf(item.second);
      const std::string text = source_.scalar(item.second, c.key.c_str());
      // The master may leave its tempo alone at tick 0 ('.'): the song's tempo holds.
      const bool tempo = m_.params->type == TypeMaster && c.param->byte != 0;
      if (tempo && isEmptyCell(text)) {
        m_.leftAtStart.insert(c.param->name);
        return;
      }
      // Every 'params' entry is a write at tick 0 into the key's column and track.
      write(0, *c.param, c.byte, value(*c.param, text, line), line, "'" + c.key + "'");
    });
}

void MachineReader::readPatterns(const YAML::Node& patterns) {
  source_.requireMap(patterns, "patterns");
  for (const auto& item : patterns) {
    std::string name;
    // The name is checked in its own attempt; a bad or duplicate name skips the pattern entirely.
    const bool named = source_.attempt([&] {
      name = source_.scalar(item.first, "pattern name");
      const int line = SourceReader::lineOf(item.first);
      if (!isIdentifier(name)) source_.fail(line, "pattern name '" + name + "' must start with a letter");
      if (m_.patterns.count(name)) source_.fail(line, "pattern '" + name + "' is defined twice");
    });
    if (!named) continue;
    Pattern& pattern = m_.patterns[name];
    // The entry exists before reading, so a pattern whose body fails stays present but broken:
    // placements of it write nothing instead of failing as an unknown pattern.
    pattern.broken = true;  // until it is read
    if (source_.attempt([&] { pattern = readPattern(item.second); })) pattern.broken = false;
  }
}

Pattern MachineReader::readPattern(const YAML::Node& node) {
  Pattern pattern;
  pattern.line = SourceReader::lineOf(node);
  YAML::Node grid = node;
  std::optional<int> length;
  // A pattern is either a map with length, step and grid, or the grid block alone.
  if (node.IsMap()) {
    source_.checkKeys(node, "pattern", {"length", "step", "grid"});
    if (node["step"]) {
      const int step = int(source_.integer(node["step"], "step", 1, 255));
      const int ticksPerBeat = source_.tempo().ticksPerBeat;
      // 'step' is rows per beat and must divide ticks per beat: with 24 ticks per beat, step 4
      // gives 6 ticks per row, while step 5 is refused.
      if (ticksPerBeat % step != 0)
        source_.fail(SourceReader::lineOf(node["step"]), "step " + std::to_string(step) +
                                                             " (rows per beat) does not divide the song's " +
                                                             std::to_string(ticksPerBeat) + " ticks per beat");
      pattern.ticksPerRow = ticksPerBeat / step;
    }
    // Read after step, because the length is converted using the pattern's ticks per row.
    if (node["length"]) length = int(source_.length(node["length"], "length", 0, MaxRows, pattern.ticksPerRow));
    if (!node["grid"]) source_.fail(pattern.line, "pattern: 'grid' is missing");
    grid = node["grid"];
  }
  const std::string text = source_.scalar(grid, "pattern grid");
  if (!source_.isLiteralBlock(grid))
    source_.fail(SourceReader::lineOf(grid),
                 "a pattern grid is a literal block: write '|' after the colon and the rows on the lines below it");
  // Mark().line is 0-based and points at the block's header line; +1 makes it 1-based and +1 more
  // moves to the first text line, so cell messages name the right lines.
  const int firstLine = grid.Mark().line + 2;  // 1-based line of the block's first text line

  // The first line with words names the columns; every later one is a row.
  std::istringstream in(text);
  int index = 0;
  int rows = 0;
  for (std::string raw; std::getline(in, raw); ++index) {
    const int line = firstLine + index;
    const std::vector<std::string> words = gridWords(raw);
    if (words.empty()) continue;
    // The header line is not inside an attempt: a bad or duplicate column name fails the whole
    // pattern, because every row depends on the columns.
    if (pattern.columns.empty()) {
      for (const std::string& w : words) {
        int track = 0;
        const ParamInfo& p = column(w, line, &track);
        for (const PatternColumn& c : pattern.columns)
          if (c.param == &p && c.trackOffset == track) source_.fail(line, "column '" + w + "' appears twice");
        pattern.columns.push_back({&p, track});
      }
      continue;
    }
    // Each row is read in its own attempt, so one bad row is reported and the other rows are still
    // read.
    source_.attempt([&] {
      if (words.size() != pattern.columns.size())
        source_.fail(line, "this row has " + std::to_string(words.size()) + " cells, the pattern has " +
                               std::to_string(pattern.columns.size()) + " columns");
      for (size_t c = 0; c < words.size(); ++c) {
        // Empty cells produce no write, which leaves the byte free for other patterns or
        // automation.
        if (isEmptyCell(words[c])) continue;
        const int v = value(*pattern.columns[c].param, words[c], line);
        // The row is stored in ticks: row 3 at 6 ticks per row lies at tick 18 of the pattern.
        pattern.cells.push_back({rows * pattern.ticksPerRow, int(c), uint8_t(v), line});
      }
    });
    // The row counter advances even when the row failed, so later rows keep their tick positions.
    ++rows;
  }
  if (pattern.columns.empty())
    source_.fail(SourceReader::lineOf(grid), "the pattern grid is empty: its first line names the columns");
  if (length && *length < rows)
    source_.fail(pattern.line,
                 "the pattern has " + std::to_string(rows) + " rows, more than its length " + std::to_string(*length));
  // The length in rows, taken from 'length' or else from the rows read, is turned into ticks: 16
  // rows at 6 ticks per row give 96 ticks.
  pattern.length = (length ? *length : rows) * pattern.ticksPerRow;
  return pattern;
}

void MachineReader::place(const Pattern& pattern, const std::string& patternName, int at, int track, int transpose,
                          int line) {
  // Every column's track is checked before any cell is written, so a placement on a missing track
  // writes nothing.
  for (const PatternColumn& c : pattern.columns) checkTrack(*c.param, track + c.trackOffset, line);
  const std::string what = "pattern '" + patternName + "' (placed on line " + std::to_string(line) + ")";
  for (const PatternCell& cell : pattern.cells) {
    const PatternColumn& c = pattern.columns[size_t(cell.column)];
    int value = cell.value;
    // Only note columns move, and neither 255 nor the parameter's empty byte is transposed.
    if (transpose != 0 && c.param->kind == CellKind::Note && value != 255 && value != c.param->empty) {
      const auto moved = transposeNote(value, transpose);
      if (!moved)
        source_.fail(line, what + " transposed by " + std::to_string(transpose) + ": " + formatNoteCell(value) +
                               " on line " + std::to_string(cell.line) +
                               (transposeNote(value, 0) ? " would leave the notes C-0..B-15" : " is not a note"));
      value = *moved;
    }
    // Track columns land on the placement's track plus the column's offset; global columns always
    // use track 0.
    write(at + cell.row, *c.param, m_.params->byteIndex(*c.param, c.param->perTrack ? track + c.trackOffset : 0), value,
          cell.line, what);
  }
}

void MachineReader::readArrangement(const YAML::Node& arrange) {
  if (!arrange.IsSequence()) source_.fail(SourceReader::lineOf(arrange), "arrange: expected a list of placements");
  for (const auto& entry : arrange)
    source_.attempt([&] {
      source_.checkKeys(entry, "arrange", {"at", "pattern", "play", "times", "track", "transpose"});
      const int line = SourceReader::lineOf(entry);
      if (!entry["at"]) source_.fail(line, "arrange: 'at' (the first tick) is missing");
      const int at = int(source_.position(entry["at"], "at", 0, MaxRows));
      const int times = entry["times"] ? int(source_.integer(entry["times"], "times", 1, MaxRows)) : 1;
      const int track = entry["track"] ? int(source_.integer(entry["track"], "track", 0, 255)) : 0;
      // Semitones, with or without a '+' and "st".
      int transpose = 0;
      if (entry["transpose"]) {
        std::string text = source_.scalar(entry["transpose"], "transpose");
        // Accepts "+12st", "12st", "+12" and "-5"; the length checks keep a bare "st" or "+" as
        // text, which the integer read then refuses.
        if (text.size() > 2 && text.compare(text.size() - 2, 2, "st") == 0) text.resize(text.size() - 2);
        if (text.size() > 1 && text[0] == '+') text.erase(0, 1);
        // The shift is limited to -191..191 semitones; transposeNote then decides whether each
        // note stays in range.
        transpose = int(source_.integer(text, SourceReader::lineOf(entry["transpose"]), "transpose", -191, 191));
      }
      struct Placed {
        std::string name;
        int line;
        const Pattern* pattern;
      };
      std::vector<Placed> list;
      auto add = [&](const YAML::Node& n, const char* what) {
        const std::string name = source_.scalar(n, what);
        auto it = m_.patterns.find(name);
        if (it == m_.patterns.end()) {
          std::vector<std::string> names;
          for (const auto& [known, p] : m_.patterns) names.push_back(known);
          source_.fail(SourceReader::lineOf(n), "'" + m_.name + "' has no pattern '" + name + "'" + suggestion(name, names));
        }
        // A pattern with a mistake (reported) or of no length writes nothing.
        if (!it->second.broken && it->second.length > 0) list.push_back({name, SourceReader::lineOf(n), &it->second});
      };
      // An entry names exactly one pattern, or a 'play' list that is placed back to back as one
      // round.
      if (entry["pattern"] && entry["play"]) source_.fail(line, "arrange: give either 'pattern' or 'play', not both");
      if (entry["pattern"]) {
        add(entry["pattern"], "pattern");
      } else if (entry["play"]) {
        const YAML::Node& play = entry["play"];
        if (!play.IsSequence()) source_.fail(SourceReader::lineOf(play), "play: expected a list of pattern names");
        for (const auto& p : play) add(p, "play");
      } else {
        source_.fail(line, "arrange: 'pattern' or 'play' is missing");
      }
      if (list.empty()) return;
      // The whole entry must fit before anything is written: find the first
      // placement that would run past the end without expanding the others.
      int64_t round = 0;
      for (const Placed& p : list) round += p.pattern->length;
      // One round is all listed patterns in sequence. With limit 256, a start at 0 and two 64-tick
      // patterns, the round is 128 and 2 whole rounds fit, so 'times: 3' walks the third round and
      // fails at the pattern placed at tick 256.
      const int64_t fullRounds = (int64_t(m_.limit) - at) / round;
      if (fullRounds < times) {
        // A start past the limit gives a negative count, clamped to 0, so the walk begins at the
        // start tick itself; because a whole round does not fit there, some pattern in it always
        // overruns.
        int64_t start = at + std::max<int64_t>(fullRounds, 0) * round;
        for (const Placed& p : list) {
          if (start + p.pattern->length > m_.limit)
            source_.fail(p.line, "pattern '" + p.name + "' placed at tick " + std::to_string(start) + " runs to tick " +
                                     std::to_string(start + p.pattern->length) + ", past " + endText());
          start += p.pattern->length;
        }
      }
      int tick = at;
      // Rounds repeat 'times' times, each pattern starting where the previous one ended.
      for (int k = 0; k < times; ++k)
        for (const Placed& p : list) {
          place(*p.pattern, p.name, tick, track, transpose, p.line);
          tick += p.pattern->length;
        }
    });
}

void MachineReader::readAutomation(const YAML::Node& automation) {
  source_.requireMap(automation, "automation");
  std::set<std::string> seen;
  for (const auto& item : automation)
    source_.attempt([&] {
      const KeyedColumn c = keyedColumn(item.first, "automation", seen);
      // Each automation column is a map of tick specifications to values; each point is read in
      // its own attempt.
      if (!item.second.IsMap())
        source_.fail(SourceReader::lineOf(item.second), "automation of '" + c.key + "': expected 'tick: value' pairs");
      for (const auto& point : item.second)
        source_.attempt([&] {
          readAutomationPoint(c, source_.scalar(point.first, "tick"), source_.scalar(point.second, "value"),
                              SourceReader::lineOf(point.first));
        });
    });
}

// "T: V" sets tick T; "A..B: V" ticks A to B; "A..B: X..Y" ramps from X to
// Y; "A..B every N: V" (or X..Y) writes every N-th tick from A on.
void MachineReader::readAutomationPoint(const KeyedColumn& c, const std::string& ticks, const std::string& values,
                                        int line) {
  const ParamInfo& p = *c.param;
  const std::string what = "'" + c.key + "'";
  const std::string problem = "automation of '" + c.key + "': ";
  auto tick = [&](const std::string& text) -> long long {
    // A tick is first tried as a bar position such as 17:1; if it is not that form, it is read as
    // a plain tick number.
    const BarTicks bars = readBarPosition(text, source_.tempo().ticksPerBeat);
    if (bars.status == BarTicks::Invalid) source_.fail(line, problem + bars.message);
    if (bars.status == BarTicks::Valid) {
      if (bars.ticks >= m_.limit)
        source_.fail(line, what + " at " + text + " (tick " + std::to_string(bars.ticks) + ") is past " + endText());
      return bars.ticks;
    }
    const WholeNumber n = parseWholeNumber(text, true);
    if (n.status == WholeNumber::Valid && n.value < 0) source_.fail(line, problem + "tick " + text + " is negative");
    if (n.status == WholeNumber::NotANumber)
      source_.fail(line, problem + "'" + ticks + "' is not a tick (write 64 or 17:1, or 64..127 for a ramp)");
    // Too large or at or past the limit: both are reported as lying past the machine's end.
    if (n.status == WholeNumber::TooLarge || n.value >= m_.limit)
      source_.fail(line, what + " at tick " + text + " is past " + endText());
    return n.value;
  };
  // "A..B every N": every N-th tick of the range, N ticks or a length in bars and beats.
  std::string range = ticks;
  long long every = 1;
  const size_t everyAt = ticks.find(" every ");
  // " every " is 7 characters, so spacing is the text after it, read as a bar length ("1 bar") or
  // as a plain count of ticks.
  if (everyAt != std::string::npos) {
    range = ticks.substr(0, everyAt);
    const std::string spacing = ticks.substr(everyAt + 7);
    const BarTicks bars = readBarLength(spacing, source_.tempo().ticksPerBeat);
    if (bars.status == BarTicks::Invalid) source_.fail(line, problem + bars.message);
    const WholeNumber n = parseWholeNumber(spacing, false);
    every = bars.status == BarTicks::Valid ? bars.ticks : n.status == WholeNumber::Valid ? n.value : 0;
    // The spacing must be 1..MaxRows ticks; text that is neither form gives 0 and is refused here.
    if (every < 1 || every > MaxRows)
      source_.fail(line, problem + "'every " + spacing +
                             "': write the ticks between the writes (every 8) or a length "
                             "(every 1 bar)");
    if (range.find("..") == std::string::npos) source_.fail(line, problem + "'every' goes with a range: A..B every N");
  }
  const size_t dots = range.find("..");
  if (dots == std::string::npos) {
    write(int(tick(range)), p, c.byte, value(p, values, line), line, what);
    return;
  }
  const std::string last = range.substr(dots + 2);
  // Both ends are checked against the limit, and the range needs A < B, so every t in the loops
  // below fits in an int.
  const long long to = tick(last), from = tick(range.substr(0, dots));
  if (to <= from) source_.fail(line, problem + "'" + range + "' is not a tick range A..B with A < B");
  const size_t valueDots = values.find("..");
  if (valueDots == std::string::npos) {
    const int v = value(p, values, line);
    // "0..15 every 4: 100" writes 100 at ticks 0, 4, 8 and 12; the last tick is written only if
    // the spacing lands on it.
    for (long long t = from; t <= to; t += every) write(int(t), p, c.byte, v, line, what);
    return;
  }
  // A note cannot ramp; both ends of a ramp are read with value(), so each end must fit the
  // parameter's range.
  if (p.kind == CellKind::Note) source_.fail(line, problem + "notes cannot ramp");
  const int x = value(p, values.substr(0, valueDots), line), y = value(p, values.substr(valueDots + 2), line);
  // Each written tick gets rampValue's value for its position between from and to, with x at from
  // and y at to.
  for (long long t = from; t <= to; t += every)
    write(int(t), p, c.byte, rampValue(int(from), int(to), x, y, int(t)), line, what);
}

}  // namespace sp
