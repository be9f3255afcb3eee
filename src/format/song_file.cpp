/*
 * Splits a song file into its image and trailing chunks, reads and writes the names chunk, and
 * supplies default machine names. splitSongFile reads the stored length from the last four bytes
 * and takes that many leading bytes as the image. It then walks the bytes between the image and
 * the stored length as tag, length and payload chunks, parsing only the names chunk.
 * songFileMachineNames puts "master" before the chunk's names or falls back to type-based names,
 * and songFileFromImage writes the same layout back. Errors are SongImageError carrying the file
 * offset of the offending byte.
 */
#include "format/song_file.h"

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "format/byte_order.h"
#include "machines/machine_types.h"

namespace sp {

namespace {

constexpr size_t StoredLengthBytes = 4;
constexpr size_t ChunkHeadBytes = 8;  // tag and payload length

// ASCII only, whatever the locale.
bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Every byte must be an ASCII letter; the caller passes exactly four bytes.
bool isTag(std::span<const uint8_t> tag) {
  for (uint8_t c : tag)
    if (!isLetter(c)) return false;
  return true;
}

// The names of a names chunk's `payload`, which starts at byte `offset` of the file.
std::vector<std::string> readNames(std::span<const uint8_t> payload, size_t offset) {
  if (payload.empty()) throw SongImageError(offset, "the names chunk is empty");
  // The count is one byte, so a names chunk holds at most 255 names.
  const size_t count = payload[0];
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t at = 1;
  for (size_t k = 0; k < count; ++k) {
    if (at >= payload.size())
      throw SongImageError(
          offset + at, "the names chunk ends after " + std::to_string(k) + " of its " + std::to_string(count) + " names");
    const size_t length = payload[at];
    // Written as a subtraction so a large length cannot overflow; the check above keeps at below
    // payload.size(), so the right side cannot underflow.
    if (length > payload.size() - at - 1)
      throw SongImageError(offset + at, "name " + std::to_string(k + 1) + " runs past the names chunk");
    const std::string name(reinterpret_cast<const char*>(payload.data() + at + 1), length);
    if (!isMachineName(name))
      throw SongImageError(offset + at, "name " + std::to_string(k + 1) +
                                            " of the names chunk is not a machine name (a letter or '_', then "
                                            "letters, digits, '_' and '-', at most 64)");
    if (!seen.insert(name).second) throw SongImageError(offset + at, "the names chunk names two machines '" + name + "'");
    names.push_back(name);
    at += 1 + length;
  }
  // The names must fill the payload exactly: two names of lengths 3 and 5 after the count byte
  // make a payload of 1+4+6 = 11 bytes.
  if (at != payload.size())
    throw SongImageError(offset + at,
                         std::to_string(payload.size() - at) + " bytes follow the last name of the names chunk");
  return names;
}

}  // namespace

bool isMachineName(std::string_view name) {
  // "master" is refused because index 0 is always given that name, so a chunk name can never
  // collide with it.
  if (name.empty() || name.size() > MaxMachineNameBytes || name == "master") return false;
  if (!isLetter(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!(isLetter(u) || isDigit(u) || c == '_' || c == '-')) return false;
  }
  return true;
}

SongFileParts splitSongFile(std::span<const uint8_t> file) {
  if (file.size() < StoredLengthBytes) throw SongImageError(file.size(), "file is too short to hold the stored length");
  const size_t end = file.size() - StoredLengthBytes;
  const uint32_t stored = readLe32(file.data() + end);
  // The image must fit in the bytes before the trailing length field.
  if (stored > end)
    throw SongImageError(
        end, "stored length " + std::to_string(stored) + " is more than the " + std::to_string(end) + " bytes before it");
  SongFileParts parts;
  parts.image = file.first(stored);
  bool named = false;
  for (size_t at = stored; at < end;) {
    const auto fail = [&](size_t offset, const std::string& what) {
      throw SongImageError(offset, "the stored length " + std::to_string(stored) + " leaves " +
                                       std::to_string(end - stored) +
                                       " bytes after the image, which are not chunks: " + what);
    };
    if (end - at < ChunkHeadBytes) fail(at, "a chunk head needs 8 bytes, " + std::to_string(end - at) + " are left");
    const auto tag = file.subspan(at, 4);
    if (!isTag(tag)) fail(at, "a chunk starts with a tag of four letters");
    const uint32_t length = readLe32(file.data() + at + 4);
    // end - at is at least 8 here, so this subtraction cannot underflow.
    if (length > end - at - ChunkHeadBytes)
      fail(at, "the chunk's " + std::to_string(length) + " bytes run past the stored length");
    const auto payload = file.subspan(at + ChunkHeadBytes, length);
    if (std::memcmp(tag.data(), NamesChunkTag, 4) == 0) {
      if (named) throw SongImageError(at, "the file has two names chunks");
      named = true;
      // The payload's own file offset is passed so readNames reports positions in the whole file.
      parts.names = readNames(payload, at + ChunkHeadBytes);
    }
    // Chunks with any other four-letter tag are stepped over unread.
    at += ChunkHeadBytes + length;
  }
  return parts;
}

std::span<const uint8_t> imageFromSongFile(std::span<const uint8_t> file) { return splitSongFile(file).image; }

std::vector<std::string> defaultMachineNames(const SongLayout& song) {
  std::vector<std::string> names;
  std::map<int, int> counts;
  for (int i = 0; i < song.machineCount(); ++i) {
    const int type = song.machineTypes[size_t(i)];
    if (type == TypeMaster) {
      names.emplace_back("master");
      continue;
    }
    std::string name = machineTypeName(type);
    // The first letter is lowered and a per-type counter appended: two machines of one type get
    // suffixes 1 and 2, and another type starts again at 1.
    name[0] = char(std::tolower(static_cast<unsigned char>(name[0])));
    names.push_back(name + std::to_string(++counts[type]));
  }
  return names;
}

std::vector<std::string> songFileMachineNames(std::span<const uint8_t> file, const SongLayout& song) {
  SongFileParts parts = splitSongFile(file);
  if (parts.names.empty()) return defaultMachineNames(song);
  // The chunk omits the master, so it must name exactly machineCount - 1 machines.
  if (parts.names.size() + 1 != size_t(song.machineCount()))
    throw SongImageError(parts.image.size(), "the names chunk names " + std::to_string(parts.names.size()) +
                                                 " machines, the image has " + std::to_string(song.machineCount() - 1) +
                                                 " besides the master");
  parts.names.insert(parts.names.begin(), "master");
  return parts.names;
}

std::vector<uint8_t> songFileFromImage(std::span<const uint8_t> image, const std::vector<std::string>& names) {
  std::vector<uint8_t> out(image.begin(), image.end());
  // With no names, or only the master, no chunk is written; names[0] is never checked or stored.
  if (names.size() > 1) {
    std::vector<uint8_t> payload = {uint8_t(names.size() - 1)};
    for (size_t i = 1; i < names.size(); ++i) {
      // More than 256 names would leave a non-master count that no longer fits the one-byte count.
      if (!isMachineName(names[i]) || names.size() > 256)
        throw std::invalid_argument("'" + names[i] + "' cannot go into a names chunk");
      payload.push_back(uint8_t(names[i].size()));
      payload.insert(payload.end(), names[i].begin(), names[i].end());
    }
    out.insert(out.end(), NamesChunkTag, NamesChunkTag + 4);
    appendLe32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
  }
  // The trailing length is the image's size alone, so readers find the image end whatever chunks
  // were appended.
  appendLe32(out, uint32_t(image.size()));
  return out;
}

}  // namespace sp
