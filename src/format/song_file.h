#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/song_image.h"

namespace sp {

// A song file: the raw image, then optional chunks, then the image's length
// as a 32-bit little-endian integer. A chunk is a four-letter tag, the length
// of its payload as a 32-bit little-endian integer, and the payload; a
// reader skips chunks whose tag it does not know. A loader that reads only
// the image (which ends where its records end) never looks at them.
//
// The names chunk ("NAME") carries the song source's machine names: the
// count of machines besides the master (one byte), then each machine's name
// in machine order, as its length (one byte) and its bytes.

inline constexpr char NamesChunkTag[] = "NAME";
// The longest machine name: a song source's names are at most this long.
inline constexpr size_t MaxMachineNameBytes = 64;

// True for a machine name: a letter or '_' first, then letters, digits, '_' and
// '-'; at most MaxMachineNameBytes long; not "master". Such a name is safe
// in a file name and on a terminal.
bool isMachineName(std::string_view name);

// The parts of a song file, checked: the image (what imageFromSongFile
// gives) and the names of the names chunk, in machine order without the
// master (empty when the file has none). Throws SongImageError naming the
// byte where the file breaks the layout above: a stored length beyond the
// bytes before it, chunks that do not end exactly at the stored length, a
// second names chunk, or names that are not machine names, repeat, or do
// not fill the chunk exactly.
struct SongFileParts {
  std::span<const uint8_t> image;
  std::vector<std::string> names;
};
SongFileParts splitSongFile(std::span<const uint8_t> file);

// The machine names of a song file whose image is `song`: "master", then
// one per machine: the names chunk's when the file has one, otherwise the
// type in lower camel case numbered per type ("polySynth1", "polySynth2",
// "reverb1", ...). Throws SongImageError for a file that splitSongFile
// refuses or whose names chunk does not name every machine of `song`.
std::vector<std::string> songFileMachineNames(std::span<const uint8_t> file, const SongLayout& song);

// The names that machines of an image without names go by (see above).
std::vector<std::string> defaultMachineNames(const SongLayout& song);

// The song file of `image`; with `names` ("master" first, one per machine,
// each a machine name) it carries them in a names chunk. Throws
// std::invalid_argument for names that are not machine names.
std::vector<uint8_t> songFileFromImage(std::span<const uint8_t> image, const std::vector<std::string>& names = {});

}  // namespace sp
