#include "authoring/song_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "authoring/gsm_encoder.h"
#include "authoring/note_cell.h"
#include "authoring/param_values.h"
#include "authoring/ramp.h"
#include "authoring/song_position.h"
#include "authoring/wave_file.h"
#include "format/song_file.h"
#include "machines/generators/gsm_framing.h"
#include "machines/machine_params.h"
#include "machines/param_rows.h"

namespace sp {

namespace {

std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string out;
  char buffer[4];
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(buffer, sizeof buffer, "%02x", b);
    out += buffer;
  }
  return out;
}

// The longest line the dump writes, where it can choose.
constexpr size_t LineWidth = 119;

// "key: [a, b, c]" wrapped before LineWidth, continuation lines indented
// under the first item.
std::string flowList(const std::string& head, const std::vector<std::string>& items, const std::string& comment = "") {
  std::string out = head + "[";
  const std::string continuation(head.size() + 1, ' ');
  size_t lineStart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string item = items[i] + (i + 1 < items.size() ? "," : "]");
    if (i > 0 && out.size() - lineStart + 1 + item.size() > LineWidth) {
      out += "\n";
      lineStart = out.size();
      out += continuation;
    } else if (i > 0) {
      out += " ";
    }
    out += item;
  }
  if (items.empty()) out += "]";
  if (!comment.empty())
    out += (out.size() - lineStart + 2 + comment.size() <= LineWidth ? "  " : "\n" + continuation) + comment;
  return out;
}

// A name for the first comment line: control characters as \xNN.
std::string printable(const std::string& text) {
  std::string out;
  char buffer[8];
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out;
}

// A column name as a source writes it: "cutoff", "note", "volume.2".
std::string columnName(const ParamInfo& p, int track) {
  return p.perTrack && track > 0 ? std::string(p.name) + "." + std::to_string(track) : std::string(p.name);
}

bool inRange(const ParamInfo& p, int value, int waveCount) {
  if (p.kind == CellKind::Note) return true;
  if (p.kind == CellKind::Wave) return value < waveCount;
  return value >= p.min && value <= p.max;
}

// Track bytes folded into patterns of one length: the pattern texts (name
// line and grid) and the arrangement entries that place them.
struct Folding {
  std::vector<std::pair<std::string, std::string>> patterns;
  std::vector<std::string> arrangement;

  size_t size() const {
    size_t n = 0;
    for (const auto& p : patterns) n += p.second.size();
    for (const auto& a : arrangement) n += a.size() + 8;
    return n;
  }
};

// How the dump writes cells and places: bytes and ticks, or (DumpOptions::units)
// musical values and bars and beats; and song time as a musician counts it,
// from the song's starting tempo, for comments.
struct Spelling {
  int ticksPerBeat;
  int beatsPerMinute;
  bool units = false;
  static constexpr int BeatsPerBar = SourceBeatsPerBar;

  // "bar 17", "bar 17, beat 3", "bar 17, beat 3 + 2 ticks"; bars and beats from 1.
  std::string at(int tick) const {
    const int bar = tick / (ticksPerBeat * BeatsPerBar), beat = tick / ticksPerBeat % BeatsPerBar;
    const int rest = tick % ticksPerBeat;
    std::string out = "bar " + std::to_string(bar + 1);
    if (beat != 0 || rest != 0) out += ", beat " + std::to_string(beat + 1);
    if (rest != 0) out += " + " + std::to_string(rest) + (rest == 1 ? " tick" : " ticks");
    return out;
  }
  // A tick where a source takes a place: "64", or "3:1".
  std::string place(int tick) const {
    return units && tick >= 0 ? barPositionText(tick, ticksPerBeat) : std::to_string(tick);
  }
  // A length of `units` units of `ticksPerUnit` ticks (ticks, or a pattern's rows): the number, or "2 bars".
  std::string length(long long count, int ticksPerUnit = 1) const {
    if (units)
      if (const auto bars = barLengthText(count * ticksPerUnit, ticksPerBeat)) return *bars;
    return std::to_string(count);
  }
  // A byte of parameter `p`: a note, a name, or (with units) a musical value.
  std::string cell(const ParamInfo& p, int value) const {
    if (p.kind == CellKind::Note) return formatNoteCell(value);
    return units ? musicalCell(p, value, SourceTempo{beatsPerMinute, ticksPerBeat}) : byteCell(p, value);
  }
  // A ramp's end: a number, or with units the same cell as a single value.
  std::string rampEnd(const ParamInfo& p, int value) const { return units ? cell(p, value) : std::to_string(value); }
};

// The automation items of one column: "A: v"; "A..B: X..Y" for a ramp
// (or a held value) over consecutive ticks; "A..B every N: v" for one value
// written every N ticks. Points are (tick, byte), ticks ascending.
std::vector<std::string> automationItems(const ParamInfo& p, const std::vector<std::pair<int, int>>& points,
                                         const Spelling& spelling) {
  constexpr size_t FewestRepeats = 3;  // a value written this often at one spacing is folded
  std::vector<std::string> items;
  const size_t n = points.size();
  size_t i = 0;
  while (i < n) {
    size_t best = i;
    if (p.kind != CellKind::Note) {
      int misses = 0;
      for (size_t j = i + 1; j < n && points[j].first == points[i].first + int(j - i) && misses < 8; ++j) {
        bool fits = true;
        for (size_t k = i + 1; k < j && fits; ++k)
          fits = rampValue(points[i].first, points[j].first, points[i].second, points[j].second, points[k].first) ==
                 points[k].second;
        if (fits) {
          best = j;
          misses = 0;
        } else {
          ++misses;
        }
      }
    }
    // The same value at one spacing of more than a tick.
    size_t repeats = 1;
    const int spacing = i + 1 < n ? points[i + 1].first - points[i].first : 0;
    while (spacing > 1 && i + repeats < n && points[i + repeats].second == points[i].second &&
           points[i + repeats].first == points[i].first + int(repeats) * spacing)
      ++repeats;
    const auto& a = points[i];
    if (repeats >= FewestRepeats && repeats > best - i + 1) {
      const int last = a.first + int(repeats - 1) * spacing;
      items.push_back(spelling.place(a.first) + ".." + spelling.place(last) + " every " + spelling.length(spacing) + ": " +
                      spelling.cell(p, a.second));
      i += repeats;
    } else if (best - i >= 2) {
      const auto& b = points[best];
      const std::string range = spelling.place(a.first) + ".." + spelling.place(b.first) + ": ";
      items.push_back(range + (a.second == b.second ? spelling.rampEnd(p, a.second)
                                                    : spelling.rampEnd(p, a.second) + ".." + spelling.rampEnd(p, b.second)));
      i = best + 1;
    } else {
      items.push_back(spelling.place(a.first) + ": " + spelling.cell(p, a.second));
      ++i;
    }
  }
  return items;
}

// The pattern text of rows [start, start + length) of the track bytes `bytes`.
// Where every value falls on a coarser grid that divides the beat, the
// pattern gets a `step` and one line per step; rows that start a beat carry
// "# beat N" when the pattern is longer than a beat.
std::string patternText(const MachineParams& params, const std::vector<std::vector<uint8_t>>& rows,
                        const std::vector<int>& bytes, int start, int length, const std::string& indent,
                        const Spelling& spelling) {
  const int ticksPerBeat = spelling.ticksPerBeat;
  std::vector<const ParamInfo*> used;
  std::vector<int> usedBytes;
  int last = -1;
  std::vector<int> valueRows;
  for (int b : bytes) {
    int track = 0;
    const ParamInfo& p = params.paramAt(b, &track);
    bool any = false;
    for (int r = start; r < start + length; ++r)
      if (rows[size_t(r)][size_t(b)] != p.empty) {
        any = true;
        last = std::max(last, r - start);
        valueRows.push_back(r - start);
      }
    if (any) {
      used.push_back(&p);
      usedBytes.push_back(b);
    }
  }
  if (used.empty()) return "";
  // The coarsest grid: ticks per row dividing the beat and the length, every value on it.
  int ticksPerRow = 1;
  for (int k = ticksPerBeat; k > 1; --k) {
    if (ticksPerBeat % k != 0 || length % k != 0) continue;
    bool fits = true;
    for (int r : valueRows) fits = fits && r % k == 0;
    if (fits) {
      ticksPerRow = k;
      break;
    }
  }
  // The grid up to its last row with a value; the length says the rest.
  const int shown = last / ticksPerRow + 1;
  const int lengthRows = length / ticksPerRow;
  const bool beatComments = length > ticksPerBeat && ticksPerBeat > 1;
  std::vector<std::vector<std::string>> cells(size_t(shown) + 1);
  for (size_t c = 0; c < used.size(); ++c) {
    const ParamInfo& p = *used[c];
    cells[0].push_back(p.name);
    for (int r = 0; r < shown; ++r) {
      const int v = rows[size_t(start + r * ticksPerRow)][size_t(usedBytes[c])];
      cells[size_t(r) + 1].push_back(v == p.empty ? (p.kind == CellKind::Note ? "---" : ".") : spelling.cell(p, v));
    }
  }
  std::vector<size_t> width(used.size(), 0);
  for (const auto& row : cells)
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  const bool block = shown < lengthRows || ticksPerRow > 1;
  const std::string gridIndent = indent + (block ? "      " : "    ");
  std::string grid;
  for (size_t r = 0; r < cells.size(); ++r) {
    const auto& row = cells[r];
    std::string text;
    for (size_t c = 0; c < row.size(); ++c) {
      text += row[c];
      if (c + 1 < row.size() || (r > 0 && beatComments)) text += std::string(width[c] - row[c].size() + 2, ' ');
    }
    const int tick = (int(r) - 1) * ticksPerRow;
    if (r > 0 && beatComments && tick % ticksPerBeat == 0) text += "# beat " + std::to_string(tick / ticksPerBeat + 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    grid += gridIndent + text + "\n";
  }
  if (!block) return grid;
  std::string head;
  if (ticksPerRow > 1) head += indent + "    step: " + std::to_string(ticksPerBeat / ticksPerRow) + "\n";
  if (shown < lengthRows || ticksPerRow > 1)
    head += indent + "    length: " + spelling.length(lengthRows, ticksPerRow) + "\n";
  return head + indent + "    grid: |\n" + grid;
}

// One arrangement entry: "{at: T, pattern: p1, times: 4}" or "{at: T, play: [p1, p2], times: 2}".
std::string arrangementEntry(int at, const std::vector<std::string>& period, int times, int track,
                             const Spelling& spelling) {
  std::string out = "{at: " + spelling.place(at) + ", ";
  if (period.size() == 1) {
    out += "pattern: " + period[0];
  } else {
    out += "play: [";
    for (size_t k = 0; k < period.size(); ++k) out += (k ? ", " : "") + period[k];
    out += "]";
  }
  if (times > 1) out += ", times: " + std::to_string(times);
  if (track > 0) out += ", track: " + std::to_string(track);
  return out + "}";
}

// Arrangement entries for patterns played back to back from tick `at`
// (`run[k]` of length `length`): repeats folded into `times`, each entry
// marked with its bar, every line under LineWidth with `indent` before it.
std::vector<std::string> foldRun(const std::vector<std::string>& run, int at, int length, int track,
                                 const Spelling& spelling, size_t indent) {
  constexpr size_t LongestPeriod = 16;
  std::vector<std::string> entries;
  // Each entry is marked with its bar, unless it says it in bars already.
  auto comment = [&](int from) { return spelling.units ? std::string() : "   # " + spelling.at(from); };
  auto fits = [&](int from, const std::vector<std::string>& period, int times) {
    return indent + arrangementEntry(from, period, times, track, spelling).size() + comment(from).size() <= LineWidth;
  };
  auto add = [&](int from, const std::vector<std::string>& period, int times) {
    entries.push_back(arrangementEntry(from, period, times, track, spelling) + comment(from));
  };
  std::vector<std::string> single;  // names without a repeat, not yet written
  int singleStart = at;
  auto flush = [&]() {
    if (!single.empty()) add(singleStart, single, 1);
    single.clear();
  };
  const size_t n = run.size();
  for (size_t i = 0; i < n;) {
    // The repeat from i that covers the most, its period as short as may be.
    size_t bestPeriod = 1, bestTimes = 1;
    for (size_t period = 1; period <= LongestPeriod && i + 2 * period <= n; ++period) {
      size_t times = 1;
      while (i + (times + 1) * period <= n &&
             std::equal(run.begin() + long(i), run.begin() + long(i + period), run.begin() + long(i + times * period)))
        ++times;
      const std::vector<std::string> p(run.begin() + long(i), run.begin() + long(i + period));
      if (times >= 2 && period * times > bestPeriod * bestTimes && fits(0, p, int(times)))
        bestPeriod = period, bestTimes = times;
    }
    const int tick = at + int(i) * length;
    if (bestTimes >= 2) {
      flush();
      add(tick, std::vector<std::string>(run.begin() + long(i), run.begin() + long(i + bestPeriod)), int(bestTimes));
      i += bestPeriod * bestTimes;
      continue;
    }
    std::vector<std::string> longer = single;
    longer.push_back(run[i]);
    if (!single.empty() && !fits(singleStart, longer, 1)) flush();
    if (single.empty()) singleStart = tick;
    single.push_back(run[i]);
    ++i;
  }
  flush();
  return entries;
}

Folding foldTracks(const MachineParams& params, const std::vector<std::vector<uint8_t>>& rows, int tracks, int length,
                   const std::string& indent, const Spelling& spelling) {
  Folding f;
  const int rowCount = int(rows.size());
  std::map<std::string, std::string> nameByText;
  for (int track = 0; track < tracks; ++track) {
    std::vector<int> bytes;
    for (const ParamInfo& p : params.list)
      if (p.perTrack) bytes.push_back(params.byteIndex(p, track));
    std::vector<std::string> run;  // patterns of consecutive chunks
    int runStart = 0;
    auto flush = [&]() {
      if (run.empty()) return;
      // Chunks all have the same length but the last, which ends the rows.
      for (const std::string& e : foldRun(run, runStart, length, track, spelling, indent.size() + 4))
        f.arrangement.push_back(e);
      run.clear();
    };
    for (int start = 0; start < rowCount; start += length) {
      const int chunk = std::min(length, rowCount - start);
      const std::string text = patternText(params, rows, bytes, start, chunk, indent, spelling);
      if (text.empty()) {
        flush();
        continue;
      }
      auto [it, inserted] = nameByText.try_emplace(text, "p" + std::to_string(f.patterns.size() + 1));
      if (inserted) {
        const bool block =
            text.compare(0, indent.size() + 4, indent + "    ") == 0 &&
            (text.compare(indent.size() + 4, 5, "step:") == 0 || text.compare(indent.size() + 4, 7, "length:") == 0);
        f.patterns.emplace_back(it->second, indent + "  " + it->second + (block ? ":\n" : ": |\n") + text);
      }
      if (run.empty()) runStart = start;
      run.push_back(it->second);
    }
    flush();
  }
  return f;
}

class Dumper {
 public:
  Dumper(const SongLayout& song, const std::string& origin, const std::vector<std::string>& names,
         const DumpOptions& options)
      : song_(song),
        origin_(origin),
        names_(names.size() == size_t(song.machineCount()) ? names : defaultMachineNames(song)),
        spelling_{song.ticksPerBeat, song.beatsPerMinute, options.units} {}
  DumpedSong run();

 private:
  // One machine as the dumper sees it: its record, row-major rows and the
  // parameter of each row byte.
  struct MachineView {
    const MachineRecord& record;
    const MachineParams& params;
    int trackCount;  // 0 for the master
    std::vector<std::vector<uint8_t>> rows;
    std::vector<const ParamInfo*> paramOf;
    std::string indent;

    int rowCount() const { return int(rows.size()); }
  };

  void line(const std::string& text) { out_.source += text + "\n"; }
  // How the source writes byte `byte` of row 0 of the master, whose tempo
  // follows the song's: Written (as any byte), Omitted (the song's tempo,
  // which the master follows by itself), or LeftAlone (the empty byte, '.').
  enum class MasterStart { Written, Omitted, LeftAlone };
  MasterStart masterStart(const MachineView& m, int byte) const;
  MachineView view(int index) const;
  void machine(int index);
  // Name, type, range, tracks, rows and unchecked parameters.
  void head(int index, const MachineView& m);
  void waves(int index, const std::vector<WaveEntry>& entries);
  void firstRowParams(const MachineView& m);
  void trackPatterns(const MachineView& m);
  void automation(const MachineView& m);

  const SongLayout& song_;
  std::string origin_;
  std::vector<std::string> names_;
  Spelling spelling_;
  DumpedSong out_;
};

void Dumper::waves(int index, const std::vector<WaveEntry>& entries) {
  if (entries.empty()) return;
  line("    waves:");
  for (size_t k = 0; k < entries.size(); ++k) {
    const WaveEntry& e = entries[k];
    const WaveFormat& f = e.format;
    const std::string base = names_[size_t(index)] + "-wave" + std::to_string(e.waveIndex);
    std::vector<std::string> fields;
    if (f.formatTag == GsmFormatTag) {
      const std::string name = base + ".wav";
      out_.files.emplace_back(name, makeWaveFile(e.sourceFormat, e.payload, true, e.decodedLength / 2));
      fields.push_back("file: " + name);
      if (e.decodedLength != e.compressedLength / GsmBlockBytes * GsmBlockDecodedBytes)
        fields.push_back("decodedLength: " + std::to_string(e.decodedLength));
    } else {
      // Not a GSM 6.10 wave: the payload and its format block as they stand.
      const std::string name = base + ".bin";
      out_.files.emplace_back(name, std::vector<uint8_t>(e.payload.begin(), e.payload.end()));
      fields.push_back("raw: " + name);
      fields.push_back("format: \"" + hexBytes(e.sourceFormat) + "\"");
      fields.push_back("decodedLength: " + std::to_string(e.decodedLength));
    }
    if (e.waveIndex != int(k)) fields.push_back("slot: " + std::to_string(e.waveIndex));
    if (fields.size() == 1 && f.formatTag == GsmFormatTag) {
      line("      - " + fields[0].substr(6));
      continue;
    }
    for (size_t j = 0; j < fields.size(); ++j) line((j == 0 ? "      - " : "        ") + fields[j]);
  }
}

Dumper::MachineView Dumper::view(int index) const {
  const MachineRecord& rec = song_.records[size_t(index)];
  const MachineParams& params = *machineParams(rec.type);
  const bool isMaster = rec.type == TypeMaster;
  MachineView m{rec, params, isMaster ? 0 : rec.trackCount, machineRows(song_, index), {}, isMaster ? "  " : "    "};
  const int rowBytes = params.rowBytes(m.trackCount);
  m.paramOf.resize(size_t(rowBytes));
  int track = 0;
  for (int b = 0; b < rowBytes; ++b) m.paramOf[size_t(b)] = &params.paramAt(b, &track);
  return m;
}

Dumper::MasterStart Dumper::masterStart(const MachineView& m, int byte) const {
  if (m.record.type != TypeMaster || byte == 0 || m.rows.empty()) return MasterStart::Written;
  const int v = m.rows[0][size_t(byte)];
  if (v == (byte == 1 ? song_.ticksPerBeat : song_.beatsPerMinute)) return MasterStart::Omitted;
  return v == m.paramOf[size_t(byte)]->empty ? MasterStart::LeftAlone : MasterStart::Written;
}

void Dumper::head(int index, const MachineView& m) {
  // Which rows the source writes, and which parameters need their range
  // unchecked (or, for the master's tempo, may differ from the song's).
  int lastWritten = -1;
  std::set<std::string> unchecked;
  for (size_t r = 0; r < m.rows.size(); ++r)
    for (size_t b = 0; b < m.paramOf.size(); ++b) {
      const int v = m.rows[r][b];
      const ParamInfo& p = *m.paramOf[b];
      const bool masterTempo = m.record.type == TypeMaster && r == 0 && b > 0;
      if (masterTempo && masterStart(m, int(b)) == MasterStart::Written && v != p.empty) unchecked.insert(p.name);
      if (v == p.empty || (r == 0 && masterStart(m, int(b)) == MasterStart::Omitted)) continue;
      lastWritten = int(r);
      if (!inRange(p, v, int(m.record.waves.size()))) unchecked.insert(p.name);
    }
  const long long rowCount = m.rowCount();
  const long long songTicks = std::max(song_.totalTicks, 0);
  const long long defaultRows = m.params.generator() ? songTicks : lastWritten + 1;

  if (m.record.type == TypeMaster) {
    line("master:");
  } else {
    line("  - name: " + names_[size_t(index)]);
    line("    type: " + std::string(m.params.typeName()));
    if (m.record.startTick != 0) line("    start: " + spelling_.place(m.record.startTick));
    if (m.record.endTick != 65535) line("    end: " + spelling_.place(m.record.endTick));
    if (m.record.trackCount != m.params.defaultTracks()) line("    tracks: " + std::to_string(m.record.trackCount));
  }
  if (rowCount != defaultRows || rowCount > songTicks) line(m.indent + "rows: " + std::to_string(rowCount));
  if (!unchecked.empty())
    line(flowList(m.indent + "unchecked: ", {unchecked.begin(), unchecked.end()},
                  m.record.type == TypeMaster ? "# values outside the usual range, or a tempo not the song's"
                                              : "# values outside the usual range"));
}

void Dumper::firstRowParams(const MachineView& m) {
  if (m.rows.empty()) return;
  std::vector<std::string> settings;
  for (int b = 0; b < m.params.globalBytes(); ++b) {
    const ParamInfo& p = *m.paramOf[size_t(b)];
    const int v = m.rows[0][size_t(b)];
    switch (masterStart(m, b)) {
      case MasterStart::Omitted: break;
      case MasterStart::LeftAlone: settings.push_back(std::string(p.name) + ": .   # the song's tempo, not written"); break;
      case MasterStart::Written:
        if (v != p.empty) settings.push_back(std::string(p.name) + ": " + spelling_.cell(p, v));
        break;
    }
  }
  if (settings.empty()) return;
  line(m.indent + "params:");
  for (const std::string& p : settings) line(m.indent + "  " + p);
}

void Dumper::trackPatterns(const MachineView& m) {
  const int tracks = m.params.addressableTracks(m.trackCount);
  if (tracks == 0 || m.rows.empty()) return;
  // Patterns per track, of the length that gives the shortest text.
  const int bar = std::max(song_.ticksPerBeat * 4, 1);
  Folding best;
  for (int length : {bar, bar / 4, bar / 2, bar * 2, bar * 4}) {
    if (length < 1) continue;
    Folding f = foldTracks(m.params, m.rows, tracks, std::min(length, m.rowCount()), m.indent, spelling_);
    if (best.patterns.empty() || f.size() < best.size()) best = std::move(f);
  }
  if (best.patterns.empty()) return;
  line(m.indent + "patterns:");
  for (const auto& [name, text] : best.patterns) out_.source += text;
  line(m.indent + "arrange:");
  for (const std::string& a : best.arrangement) line(m.indent + "  - " + a);
}

void Dumper::automation(const MachineView& m) {
  std::vector<std::pair<std::string, std::vector<std::string>>> columns;
  for (int b = 0; b < m.params.globalBytes(); ++b) {
    const ParamInfo& p = *m.paramOf[size_t(b)];
    std::vector<std::pair<int, int>> points;
    for (int r = 1; r < m.rowCount(); ++r)
      if (m.rows[size_t(r)][size_t(b)] != p.empty) points.emplace_back(r, m.rows[size_t(r)][size_t(b)]);
    if (!points.empty()) columns.emplace_back(columnName(p, 0), automationItems(p, points, spelling_));
  }
  if (columns.empty()) return;
  line(m.indent + "automation:");
  for (const auto& [name, items] : columns) {
    if (items.size() <= 6) {
      std::string flow;
      for (const std::string& item : items) flow += (flow.empty() ? "" : ", ") + item;
      line(m.indent + "  " + name + ": {" + flow + "}");
    } else {
      line(m.indent + "  " + name + ":");
      for (const std::string& item : items) line(m.indent + "    " + item);
    }
  }
}

void Dumper::machine(int index) {
  const MachineView m = view(index);
  if (m.record.type == TypeMaster && m.rows.empty()) return;
  head(index, m);
  waves(index, m.record.waves);
  firstRowParams(m);  // global bytes of the first row
  trackPatterns(m);   // track bytes
  automation(m);      // global bytes after the first row
}

DumpedSong Dumper::run() {
  line("# " + printable(origin_) + ", written back as a song source by songc dump.");
  line("song:");
  line("  beatsPerMinute: " + std::to_string(song_.beatsPerMinute));
  line("  ticksPerBeat: " + std::to_string(song_.ticksPerBeat));
  line("  length: " + spelling_.length(song_.totalTicks));
  line("");
  const size_t before = out_.source.size();
  machine(0);
  if (out_.source.size() != before) line("");

  if (song_.machineCount() > 1) {
    line("machines:");
    for (int i = 1; i < song_.machineCount(); ++i) machine(i);
    line("");
  }
  if (!song_.connections.empty()) {
    line("connections:");
    for (const Connection& c : song_.connections)
      line("  - " + names_[size_t(c.source)] + " -> " + names_[size_t(c.destination)] +
           (c.amount != 255 ? " " + std::to_string(c.amount) : ""));
    line("");
  }
  bool defaultOrder = true;
  const int n = song_.machineCount();
  for (int k = 0; k < n; ++k) defaultOrder = defaultOrder && song_.processingOrder[size_t(k)] == (k + 1 < n ? k + 1 : 0);
  if (!defaultOrder) {
    std::vector<std::string> list;
    for (int k = 0; k + 1 < n; ++k) list.push_back(names_[song_.processingOrder[size_t(k)]]);
    line(flowList("order: ", list));
  }
  return std::move(out_);
}

}  // namespace

std::vector<std::vector<uint8_t>> machineRows(const SongLayout& song, int index) {
  const MachineRecord& rec = song.records[size_t(index)];
  std::vector<std::vector<uint8_t>> rows;
  if (rec.type == TypeMaster) {
    for (int r = 0; r < song.masterRowCount; ++r)
      rows.push_back({song.volumeColumn[size_t(r)], song.ticksPerBeatColumn[size_t(r)], song.bpmColumn[size_t(r)]});
    return rows;
  }
  ParamRows params(rec.rowCount, rowBytesFor(rec.type, rec.trackCount), rec.rows());
  for (int r = 0; r < rec.rowCount; ++r) {
    const std::span<const uint8_t> row = params.next();
    rows.emplace_back(row.begin(), row.end());
  }
  return rows;
}

DumpedSong dumpSong(const SongLayout& song, const std::string& origin, const std::vector<std::string>& names,
                    const DumpOptions& options) {
  return Dumper(song, origin, names, options).run();
}

}  // namespace sp
