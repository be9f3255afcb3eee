#include "authoring/song_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "authoring/gsm_encoder.h"
#include "authoring/machine_params.h"
#include "authoring/note_cell.h"
#include "authoring/ramp.h"
#include "authoring/wave_file.h"
#include "machines/generators/gsm_framing.h"
#include "machines/param_rows.h"

namespace sp {

namespace {

std::string lowerCamel(std::string s) {
  if (!s.empty()) s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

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

std::string cellText(const ParamInfo& p, int value) {
  return p.kind == CellKind::Note ? formatNoteCell(value) : std::to_string(value);
}

// A column name as a source writes it: "cutoff", "note", "volume.2".
std::string columnName(const ParamInfo& p, int track) {
  return p.perTrack && track > 0 ? std::string(p.name) + "." + std::to_string(track) : std::string(p.name);
}

// Writes "A: v" and "A..B: X..Y" items for the automation of one column.
std::vector<std::string> automationItems(const ParamInfo& p, const std::vector<std::pair<int, int>>& points) {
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
    if (best - i >= 2) {
      const auto& a = points[i];
      const auto& b = points[best];
      std::string range = std::to_string(a.first) + ".." + std::to_string(b.first) + ": ";
      items.push_back(range + (a.second == b.second ? std::to_string(a.second)
                                                    : std::to_string(a.second) + ".." + std::to_string(b.second)));
      i = best + 1;
    } else {
      items.push_back(std::to_string(points[i].first) + ": " + cellText(p, points[i].second));
      ++i;
    }
  }
  return items;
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
    for (const auto& a : arrangement) n += a.size() + 12;
    return n;
  }
};

// The pattern text of rows [start, start + length) of the track bytes `bytes`.
std::string patternText(const MachineParams& params, const std::vector<std::vector<uint8_t>>& rows, const std::vector<int>& bytes,
                        int start, int length, const std::string& indent) {
  std::vector<const ParamInfo*> used;
  std::vector<int> usedBytes;
  int last = -1;
  for (int b : bytes) {
    int track = 0;
    const ParamInfo& p = params.paramAt(b, &track);
    bool any = false;
    for (int r = start; r < start + length; ++r)
      if (rows[size_t(r)][size_t(b)] != p.empty) {
        any = true;
        last = std::max(last, r - start);
      }
    if (any) {
      used.push_back(&p);
      usedBytes.push_back(b);
    }
  }
  if (used.empty()) return "";
  // The grid up to its last row with a value; the length says the rest.
  const int shown = last + 1;
  std::vector<std::vector<std::string>> cells(size_t(shown) + 1);
  for (size_t c = 0; c < used.size(); ++c) {
    const ParamInfo& p = *used[c];
    cells[0].push_back(p.name);
    for (int r = 0; r < shown; ++r) {
      const int v = rows[size_t(start + r)][size_t(usedBytes[c])];
      cells[size_t(r) + 1].push_back(v == p.empty ? (p.kind == CellKind::Note ? "---" : ".") : cellText(p, v));
    }
  }
  std::vector<size_t> width(used.size(), 0);
  for (const auto& row : cells)
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  const std::string gridIndent = indent + (shown < length ? "      " : "    ");
  std::string grid;
  for (const auto& row : cells) {
    std::string text;
    for (size_t c = 0; c < row.size(); ++c) {
      text += row[c];
      if (c + 1 < row.size()) text += std::string(width[c] - row[c].size() + 2, ' ');
    }
    grid += gridIndent + text + "\n";
  }
  if (shown < length) return indent + "    length: " + std::to_string(length) + "\n" + indent + "    grid: |\n" + grid;
  return grid;
}

// "p1" or "p1, p2, p1, p2" as an arrangement entry's pattern part.
std::string playPart(const std::vector<std::string>& run) {
  const size_t n = run.size();
  for (size_t period = 1; period <= n; ++period) {
    if (n % period) continue;
    bool repeats = true;
    for (size_t k = period; k < n && repeats; ++k) repeats = run[k] == run[k - period];
    if (!repeats) continue;
    std::string out;
    if (period == 1) {
      out = "pattern: " + run[0];
    } else {
      out = "play: [";
      for (size_t k = 0; k < period; ++k) out += (k ? ", " : "") + run[k];
      out += "]";
    }
    if (n / period > 1) out += ", times: " + std::to_string(n / period);
    return out;
  }
  return "";
}

Folding foldTracks(const MachineParams& params, const std::vector<std::vector<uint8_t>>& rows, int tracks, int length,
                   const std::string& indent) {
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
      std::string entry = "{at: " + std::to_string(runStart) + ", " + playPart(run);
      if (track > 0) entry += ", track: " + std::to_string(track);
      f.arrangement.push_back(entry + "}");
      run.clear();
    };
    for (int start = 0; start < rowCount; start += length) {
      const int chunk = std::min(length, rowCount - start);
      const std::string text = patternText(params, rows, bytes, start, chunk, indent);
      if (text.empty()) {
        flush();
        continue;
      }
      auto [it, inserted] = nameByText.try_emplace(text, "p" + std::to_string(f.patterns.size() + 1));
      if (inserted) {
        const bool block = text.compare(0, indent.size() + 11, indent + "    length:") == 0;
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
  Dumper(const SongLayout& song, const std::string& origin) : song_(song), origin_(origin), names_(machineNames(song)) {}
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

void Dumper::head(int index, const MachineView& m) {
  // Which rows carry anything, and which parameters need their range unchecked.
  int lastWritten = -1;
  std::set<std::string> unchecked;
  for (size_t r = 0; r < m.rows.size(); ++r)
    for (size_t b = 0; b < m.paramOf.size(); ++b) {
      const int v = m.rows[r][b];
      const ParamInfo& p = *m.paramOf[b];
      if (v == p.empty) continue;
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
    if (m.record.startTick != 0) line("    start: " + std::to_string(m.record.startTick));
    if (m.record.endTick != 65535) line("    end: " + std::to_string(m.record.endTick));
    if (m.record.trackCount != m.params.defaultTracks) line("    tracks: " + std::to_string(m.record.trackCount));
  }
  if (rowCount != defaultRows || rowCount > songTicks) line(m.indent + "rows: " + std::to_string(rowCount));
  if (!unchecked.empty()) {
    std::string list;
    for (const std::string& u : unchecked) list += (list.empty() ? "" : ", ") + u;
    line(m.indent + "unchecked: [" + list + "]  # values outside the usual range");
  }
}

void Dumper::firstRowParams(const MachineView& m) {
  if (m.rows.empty()) return;
  std::vector<std::string> settings;
  for (int b = 0; b < m.params.globalBytes(); ++b) {
    const ParamInfo& p = *m.paramOf[size_t(b)];
    const int v = m.rows[0][size_t(b)];
    if (v != p.empty) settings.push_back(std::string(p.name) + ": " + cellText(p, v));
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
    Folding f = foldTracks(m.params, m.rows, tracks, std::min(length, m.rowCount()), m.indent);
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
    if (!points.empty()) columns.emplace_back(columnName(p, 0), automationItems(p, points));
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
  firstRowParams(m);    // global bytes of the first row
  trackPatterns(m);     // track bytes
  automation(m);        // global bytes after the first row
}

DumpedSong Dumper::run() {
  line("# " + origin_ + ", written back as a song source by songc dump.");
  line("song:");
  line("  beatsPerMinute: " + std::to_string(song_.beatsPerMinute));
  line("  ticksPerBeat: " + std::to_string(song_.ticksPerBeat));
  line("  length: " + std::to_string(song_.totalTicks));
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
  for (int k = 0; k < n; ++k)
    defaultOrder = defaultOrder && song_.processingOrder[size_t(k)] == (k + 1 < n ? k + 1 : 0);
  if (!defaultOrder) {
    std::string list;
    for (int k = 0; k + 1 < n; ++k) list += (k ? ", " : "") + names_[song_.processingOrder[size_t(k)]];
    line("order: [" + list + "]");
  }
  return std::move(out_);
}

}  // namespace

std::vector<std::string> machineNames(const SongLayout& song) {
  std::vector<std::string> names;
  std::map<int, int> counts;
  for (int i = 0; i < song.machineCount(); ++i) {
    const int type = song.machineTypes[size_t(i)];
    if (type == TypeMaster)
      names.emplace_back("master");
    else
      names.push_back(lowerCamel(machineTypeName(type)) + std::to_string(++counts[type]));
  }
  return names;
}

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

DumpedSong dumpSong(const SongLayout& song, const std::string& origin) { return Dumper(song, origin).run(); }

}  // namespace sp
