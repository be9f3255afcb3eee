/*
 * Parses and applies the render options that songplayer and songc share. addRenderOptions appends
 * CommandOptions in groups chosen by bit flags, each callback checking its value and storing it by
 * reference in a RenderOptions field. parseGainDb and parseWholeNumber do the number checks. After
 * parsing, machineIndices turns --solo and --mute items into machine numbers, renderStretch turns
 * --start/--from and --end/--to into a frame range, and checkRenderLength caps that range.
 * StemDirectory remembers which directories it created for --stems, so that removeIfEmpty takes
 * back only those.
 */
#include "app/render_options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/audio_format.h"
#include "app/song_time.h"
#include "engine/engine.h"
#include "format/song_info.h"

namespace sp {

namespace {

// parseGainDb accepts gains from this bound up to HighestGainDb, both included.
constexpr double LowestGainDb = -120.0;
constexpr double HighestGainDb = 60.0;
// Bars beyond this are past any song (and past what the times take).
constexpr int LastBar = 999999999;

const char* const GainAdvice = "a gain is in decibels, as -3, -3dB or +1.5 (from -120 to +60; 0 changes nothing)";

std::string lowerCase(std::string s) {
  // Each char goes through unsigned char, since std::tolower on a negative value other than EOF is
  // undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// "kit, lead, perc" for messages: the names of machines 1..N-1.
std::string nameList(const MachineNames& names) {
  std::string list;
  // Starts at 1, leaving out machine 0, the master.
  for (size_t i = 1; i < names.size(); ++i) list += (i > 1 ? ", " : "") + names[i];
  return list;
}

int machineIndex(const std::string& item, const std::string& option, const SongLayout& song, const MachineNames& names,
                 std::string& error) {
  // The numbers usable here run from 1 to machineCount - 1; 0, the master, is refused.
  const int last = song.machineCount() - 1;
  const std::string range = "the song's machines are 1 to " + std::to_string(last) + " (0 is the master; --info lists them)";
  // An all-digit item is read as a number even if some machine has that name; an empty item passes
  // all_of and then fails parseWholeNumber.
  if (std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // LastBar only keeps a long digit string from overflowing; the real range is checked next.
    const auto n = parseWholeNumber(item, 0, LastBar);
    if (!n || *n < 1 || *n > last) {
      error = option + " " + item + ": " + range;
      return -1;
    }
    return *n;
  }
  // Names are used only when there is exactly one per machine; otherwise only numbers are
  // accepted.
  if (names.size() == size_t(song.machineCount())) {
    // An exact match wins first. A case-insensitive match then counts only if it is the only one,
    // so with "Lead" and "lead" in the song, "LEAD" matches neither.
    for (size_t i = 1; i < names.size(); ++i)
      if (names[i] == item) return int(i);
    int found = -1;
    for (size_t i = 1; i < names.size(); ++i) {
      if (lowerCase(names[i]) != lowerCase(item)) continue;
      if (found >= 0) {
        found = -1;  // two machines differ only in case: not a match
        break;
      }
      found = int(i);
    }
    if (found >= 0) return found;
    error = option + " " + item + ": the song has no machine" +
            (names.size() > 1 ? " '" + item + "'; its machines are " + nameList(names) : "s besides the master");
    return -1;
  }
  error = option + " " + item + ": the song's machines have no names here; " + range;
  return -1;
}

}  // namespace

// Takes an optional sign, digits with an optional fraction, then optional spaces and a "dB" unit
// in any case: "+1.5", "-3dB", "-3 db" and ".5" parse; "dB", "3x" and "200" do not.
std::optional<double> parseGainDb(const std::string& text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  bool any = at > digits;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    any = any || at > fraction;
  }
  // A sign or a point with no digit is not a number.
  if (!any) return std::nullopt;
  const std::string number = text.substr(0, at);
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string unit = lowerCase(text.substr(at));
  if (!unit.empty() && unit != "db") return std::nullopt;
  // strtod sees only the scanned prefix, so it reads exactly what was checked above.
  const double db = std::strtod(number.c_str(), nullptr);
  if (!(db >= LowestGainDb && db <= HighestGainDb)) return std::nullopt;
  return db;
}

std::optional<int> parseWholeNumber(const std::string& text, int lo, int hi) {
  // At most nine digits keep v below 10^9, so the sum cannot overflow and the int cast is exact;
  // empty text, signs and spaces are refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return int(v);
}

int defaultRenderThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, and the clamp then gives 1; the
  // top is the smaller of DefaultRenderThreadsCap and Engine::MaxThreads.
  return std::clamp(int(cores), 1, std::min(DefaultRenderThreadsCap, Engine::MaxThreads));
}

void addRenderOptions(std::vector<CommandOption>& table, RenderOptions& o, unsigned groups) {
  // Times are kept as text; renderStretch parses them once the song is known.
  auto time = [](std::optional<std::string>& target) {
    return [&target](const std::string& v) {
      target = v;
      return std::string();
    };
  };
  auto bar = [](std::optional<int>& target) {
    return [&target](const std::string& v) -> std::string {
      // Zero gets its own message before the range check.
      if (v == "0") return "bars count from 1";
      const auto n = parseWholeNumber(v, 1, LastBar);
      if (!n) return "not a bar number (bars count from 1: --from 1 is the song's start)";
      target = *n;
      return "";
    };
  };
  auto list = [](std::vector<std::string>& target) {
    return [&target](const std::string& v) -> std::string {
      return splitList(v, target) ? "" : "an empty machine name in the list (names or numbers, comma-separated)";
    };
  };
  // The groups are tested more than once so that the table interleaves them: --output, --format
  // and --rate first, --stems after the machine options, and --threads last.
  if (groups & FileOptions) {
    table.push_back({"--output", 'o', "FILE",
                     "Render into FILE (- is standard output); its extension picks the format (.wav, .flac, .ogg, "
                     ".opus, .mp3) unless --format names one",
                     ValueKind::Name, [&o](const std::string& v) {
                       o.output = v;
                       return std::string();
                     }});
    table.push_back({"--format", 0, "NAME",
                     "Output format: " + formatNames() +
                         " (wav is 16-bit, wav24 24-bit, wavf 32-bit float; ogg is "
                         "Vorbis; opus is at 48000 Hz; mp3 is LAME -V 2); default: from the extension, else wav",
                     ValueKind::Name, [&o](const std::string& v) -> std::string {
                       if (!formatByName(v)) return "not a format; the formats are " + formatNames();
                       o.format = v;
                       return "";
                     }});
    table.push_back({"--rate", 0, "HZ",
                     "Sample rate of the files in Hz (48000, 48k, 96k; default 44100, the render's own, exact): "
                     "other rates are resampled (libsoxr, high quality)",
                     ValueKind::Name, [&o](const std::string& v) -> std::string {
                       std::string error;
                       if (!parseOutputRate(v, error)) {
                         // rfind(said, 0) == 0 tests for a prefix; a leading "--rate V: " is cut
                         // so that the final message does not name the option twice.
                         const std::string said = "--rate " + v + ": ";  // the parser names the option itself
                         return error.rfind(said, 0) == 0 ? error.substr(said.size()) : error;
                       }
                       o.rate = v;
                       return "";
                     }});
  }
  if (groups & StretchOptions) {
    table.push_back({"--start", 0, "TIME",
                     "Start at TIME: seconds (90, 1.5s, 1500ms), minutes (1:30.25) or a bar and beat (b17, b17:3); "
                     "the song runs silently up to it",
                     ValueKind::Name, time(o.start)});
    table.push_back({"--end", 0, "TIME", "Stop at TIME, which is not included: --end b4 stops where bar 4 begins",
                     ValueKind::Name, time(o.end)});
    table.push_back({"--from", 0, "BAR", "Start at bar BAR (bars of four beats, counted from 1): --start bBAR",
                     ValueKind::Name, bar(o.fromBar)});
    table.push_back({"--to", 0, "BAR",
                     "Stop after bar BAR: a bar range includes its last bar (--from 2 --to 3 is --start b2 --end b4)",
                     ValueKind::Name, bar(o.toBar)});
  }
  if (groups & MachineOptions) {
    table.push_back({"--solo", 0, "MACHINES",
                     "Hear only these machines (names or numbers as --info lists them, comma-separated; the option "
                     "may be repeated) and their way to the master",
                     ValueKind::List, list(o.solo)});
    table.push_back({"--mute", 0, "MACHINES", "Silence these machines (names or numbers, comma-separated)", ValueKind::List,
                     list(o.mute)});
  }
  if (groups & FileOptions) {
    table.push_back({"--stems", 0, "DIR",
                     "Write each machine's output (before the connection gains) and the master into DIR: "
                     "00-Master.wav, 01-drums.wav, ...",
                     ValueKind::Name, [&o](const std::string& v) {
                       o.stems = v;
                       return std::string();
                     }});
  }
  if (groups & GainOption) {
    table.push_back({"--gain", 0, "DB",
                     "Gain on the mix before the conversion, in decibels: -3, -3dB, +1.5 (-120 to +60; 0 changes no "
                     "byte)",
                     ValueKind::Number, [&o](const std::string& v) -> std::string {
                       const auto db = parseGainDb(v);
                       if (!db) return std::string("not a gain: ") + GainAdvice;
                       o.gainDb = *db;
                       return "";
                     }});
  }
  if (groups & FileOptions) {
    table.push_back({"--threads", 0, "N",
                     "Render with N threads (1 to " + std::to_string(Engine::MaxThreads) +
                         "; default: the processor's cores, at most " + std::to_string(DefaultRenderThreadsCap) +
                         "); the output is the same with any number",
                     ValueKind::Name, [&o](const std::string& v) -> std::string {
                       o.threads = parseWholeNumber(v, 1, Engine::MaxThreads);
                       return o.threads ? "" : "not a number of threads: give 1 to " + std::to_string(Engine::MaxThreads);
                     }});
  }
}

bool machineIndices(const std::vector<std::string>& list, const std::string& option, const SongLayout& song,
                    const MachineNames& names, std::vector<int>& indices, std::string& error) {
  // On failure, indices holds the items before the bad one, and error names the bad item.
  indices.clear();
  for (const std::string& item : list) {
    const int m = machineIndex(item, option, song, names, error);
    if (m < 0) return false;
    indices.push_back(m);
  }
  return true;
}

bool renderStretch(const RenderOptions& o, const SongLayout& song, long long& startFrame, long long& endFrame,
                   std::string& error) {
  const long long songLength = songFrames(song);
  // The bar of the song's last tick; std::max keeps the tick at 0 for a song with no ticks.
  const int lastBar = barOfTick(song, std::max(song.totalTicks, 1) - 1);
  // Conflicting pairs are refused before any time is parsed.
  if (o.start && o.fromBar) {
    error = "--start and --from both say where to start: give one";
    return false;
  }
  if (o.end && o.toBar) {
    error = "--end and --to both say where to stop: give one";
    return false;
  }
  startFrame = 0;
  endFrame = songLength;
  if (o.start) {
    const auto t = parseSongTime(*o.start, song, error);
    if (!t) {
      error = "--start " + error;
      return false;
    }
    startFrame = *t;
  }
  if (o.fromBar) {
    if (*o.fromBar > lastBar) {
      error = "--from " + std::to_string(*o.fromBar) + ": the song has bars 1 to " + std::to_string(lastBar);
      return false;
    }
    startFrame = framesBeforeTick(song, barStartTick(song, *o.fromBar));
  }
  if (o.end) {
    const auto t = parseSongTime(*o.end, song, error);
    if (!t) {
      error = "--end " + error;
      return false;
    }
    // An end past the song is cut to the song's length instead of being refused.
    endFrame = std::min(*t, songLength);
  }
  if (o.toBar) {
    // Compared only with --from; a --to before a --start is caught by the frame test below.
    if (o.fromBar && *o.toBar < *o.fromBar) {
      error = "--to " + std::to_string(*o.toBar) + " lies before --from " + std::to_string(*o.fromBar) +
              " (a bar range includes both: --from 2 --to 2 is bar 2)";
      return false;
    }
    // --to N ends where bar N+1 begins, so bar N is included: --to 3 ends at the start of bar 4.
    endFrame = std::min(framesBeforeTick(song, barStartTick(song, *o.toBar + 1)), songLength);
  }
  const bool placed = o.start || o.fromBar;
  // Refused only for a song with frames; when songLength is 0, endFrame 0 fails the next test
  // instead.
  if (placed && startFrame >= songLength && songLength > 0) {
    error = (o.start ? "--start " + *o.start : "--from " + std::to_string(*o.fromBar)) + " lies past the song's end (" +
            formatDuration(songLength) + ")";
    return false;
  }
  // An empty or reversed range is an error only when some stretch option was given; with none, an
  // empty song gives 0..0 without error.
  if (endFrame <= startFrame && (placed || o.end || o.toBar)) {
    // Names the end option given (--to, else --end) and what it must follow: --from, else --start,
    // else the song's start.
    error = std::string(o.toBar ? "--to" : "--end") + " must lie after " +
            (o.fromBar ? "--from"
             : o.start ? "--start"
                       : "the song's start") +
            ", within the song (" + formatDuration(songLength) + " long)";
    return false;
  }
  return true;
}

bool checkRenderLength(const std::string& songName, long long endFrame, std::string& error) {
  // A render that ends exactly at LongestRenderFrames is still allowed.
  if (endFrame <= LongestRenderFrames) return true;
  error = songName + ": the song is " + formatDuration(endFrame) + " long; a render goes at most " +
          std::to_string(LongestRenderHours) + " hours into a song: give --end (e.g. --end 10:00) for a part of it";
  return false;
}

void StemDirectory::create(const std::string& path, std::error_code& ec) {
  // The outermost missing directory is the one to take back.
  std::filesystem::path missing;
  // Walks up from the absolute path until a directory exists, so `missing` ends as the outermost
  // one that did not: for a/b/c with only a existing, it is a/b.
  for (std::filesystem::path p = std::filesystem::absolute(path, ec); !ec && !p.empty();) {
    if (std::filesystem::exists(p, ec)) break;
    missing = p;
    const std::filesystem::path parent = p.parent_path();
    // The parent of a root is the root itself, which ends the walk.
    if (parent == p) break;
    p = parent;
  }
  std::filesystem::create_directories(path, ec);
  // Recorded only after create_directories succeeds; if nothing was missing, made_ stays empty and
  // removeIfEmpty does nothing.
  if (!ec && !missing.empty()) made_ = missing.string();
}

void StemDirectory::removeIfEmpty() {
  if (made_.empty()) return;
  std::error_code ec;
  // The directories create() made, innermost first; remove() takes only an
  // empty one, and never a file.
  std::vector<std::filesystem::path> made;
  // Collects every directory below made_, skipping symbolic links so that nothing they point to is
  // touched; parents come before children, so the reverse pass removes children first.
  for (auto it = std::filesystem::recursive_directory_iterator(made_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) made.push_back(it->path());
  for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, ec);
  // made_ itself goes last; if files remain at some level, remove fails there and for every
  // directory above it, and ec is not checked.
  std::filesystem::remove(made_, ec);
  made_.clear();
}

}  // namespace sp
