#pragma once
// The options that say what to hear of a song and where to write it, the
// same in songplayer and in songc's render and play: a stretch (--start and
// --end as times, --from and --to as bars), the machines (--solo, --mute, by
// name or number), --gain, and the files (-o, --format, --rate, --stems,
// --threads).
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/song_render.h"
#include "format/song_image.h"

namespace sp {

// What the command line asked for, before the song is known.
struct RenderOptions {
  std::optional<std::string> output;  // -o FILE; "-": standard output
  std::optional<std::string> format;  // --format NAME (a name formatByName knows)
  std::optional<std::string> rate;    // --rate HZ (as parseOutputRate reads it)
  std::optional<std::string> start;   // --start TIME
  std::optional<std::string> end;     // --end TIME
  std::optional<int> fromBar;         // --from BAR (1..)
  std::optional<int> toBar;           // --to BAR (1..), included
  std::vector<std::string> solo;      // --solo NAME|N,...
  std::vector<std::string> mute;      // --mute NAME|N,...
  std::optional<std::string> stems;   // --stems DIR
  double gainDb = 0;                  // --gain DB (-120..60)
  std::optional<int> threads;         // --threads N (1..Engine::MaxThreads)
};

// Which groups of options a command takes.
enum RenderOptionGroup : unsigned {
  StretchOptions = 1,  // --start, --end, --from, --to
  MachineOptions = 2,  // --solo, --mute
  GainOption = 4,      // --gain
  FileOptions = 8,     // -o, --format, --rate, --stems, --threads
};

// Appends the options of `groups` to `table`, their values going into `o`
// (which must outlive the parsing).
void addRenderOptions(std::vector<CommandOption>& table, RenderOptions& o, unsigned groups);

// A gain as people write it: decibels, "-3", "+1.5", "-3dB", "-3 dB",
// between -120 and +60. Nothing for anything else (not a number, NaN, a
// number followed by something else).
std::optional<double> parseGainDb(const std::string& text);

// A whole number written in decimal digits only (no sign, no "0x") within
// lo..hi; nothing otherwise.
std::optional<int> parseWholeNumber(const std::string& text, int lo, int hi);

// The default thread count of a render: the processor's cores, at most
// DefaultRenderThreadsCap (more rarely pays, and each costs memory).
inline constexpr int DefaultRenderThreadsCap = 8;
int defaultRenderThreads();

// The machine names of a song for messages and matching: "master" and one
// name per machine, or empty when the song's names are not known.
using MachineNames = std::vector<std::string>;

// The machines `list` names (numbers as --info lists them, 1..N-1, or names
// from `names`, compared exactly, else ignoring case). False with `error`
// set ("--solo kick: the song has no machine 'kick'; its machines are ...").
bool machineIndices(const std::vector<std::string>& list, const std::string& option, const SongLayout& song,
                    const MachineNames& names, std::vector<int>& indices, std::string& error);

// The stretch of the song to render, in frames from its start: --start or
// --from (default the start) to --end or --to (default the song's end; a bar
// range includes its last bar, so --from 2 --to 3 is --start b2 --end b4),
// clipped to the song. False with `error` set for a malformed or misplaced
// time or bar (a usage error).
bool renderStretch(const RenderOptions& o, const SongLayout& song, long long& startFrame, long long& endFrame,
                   std::string& error);

// False with `error` set when rendering up to `endFrame` would run past
// LongestRenderFrames (the song is that long and --end did not shorten it).
// `songName` starts the message.
bool checkRenderLength(const std::string& songName, long long endFrame, std::string& error);

// The directory of --stems: made when missing, and removed again by a render
// that fails before it holds a file.
class StemDirectory {
 public:
  // Makes `path` and its parents where missing; `ec` set on failure.
  void create(const std::string& path, std::error_code& ec);
  // Removes the directory made by create(), if it is empty.
  void removeIfEmpty();

 private:
  std::string made_;  // the first directory create() made, empty for none
};

}  // namespace sp
