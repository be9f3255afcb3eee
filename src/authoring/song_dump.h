#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/song_image.h"

namespace sp {

// A song source written from an image, with the files it names.
struct DumpedSong {
  std::string source;                                               // YAML text
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;  // wave files, names relative to the source
};

// How the dump writes values and places.
struct DumpOptions {
  // Musical values (Hz, ms, st, % and dB) wherever one reads back as the
  // same byte, and places and lengths in bars and beats ("at: 17:1",
  // "length: 2 bars") wherever they fall on a beat; otherwise bytes and ticks.
  bool units = false;
};

// Writes a source that builds back to exactly `song`'s image. Global
// parameters become the first row's `params` and later `automation` (with
// ramps where the values follow one); note, trigger and sampler track bytes
// become patterns per track (of a beat, a bar or more, whichever gives the
// shortest text, with a `step` where the values lie on a coarser grid),
// identical stretches sharing one pattern, and the arrangement that places
// them, repeats folded into `times` and each entry marked with its bar.
// `origin` is named in the header comment (control characters escaped).
// `names` names the machines ("master" first) when it holds one per machine;
// otherwise they are named by type (defaultMachineNames). A value written
// every few ticks becomes automation "A..B every N: v".
DumpedSong dumpSong(const SongLayout& song, const std::string& origin, const std::vector<std::string>& names = {},
                    const DumpOptions& options = {});

// The parameter rows of machine `index`, row-major (the master's: volume,
// ticks per beat, beats per minute).
std::vector<std::vector<uint8_t>> machineRows(const SongLayout& song, int index);

}  // namespace sp
