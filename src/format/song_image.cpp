/*
 * Walks a raw song image from its first byte, checking each field and recording views into the
 * image in a SongLayout. A private Reader hands out bounded slices and advances an offset, so
 * every truncation error names the byte where input ran out. The walk order is fixed: magic,
 * tempo, total ticks, machine count, types, processing order and connections, then one record per
 * machine in machine order. The master's record holds three tempo columns; every other record has
 * a head, a sampler's wave entries, then parameter rows. One wave-entry walker serves both the
 * checked parse and the unchecked parseWaveEntries.
 */
#include "format/song_image.h"

#include <cstring>

#include "format/byte_order.h"
namespace sp {

SongImageError::SongImageError(size_t offset, const std::string& what)
    : std::runtime_error("at byte " + std::to_string(offset) + ": " + what), offset_(offset) {}

namespace {

// Bounds-checked reader over the image.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t offset() const { return offset_; }
  // Cannot underflow, since take never moves offset_ past the end.
  size_t remaining() const { return bytes_.size() - offset_; }

  std::span<const uint8_t> take(size_t count, const char* what) {
    // Comparing against remaining() rather than adding to offset_ keeps a huge count from
    // overflowing.
    if (count > remaining())
      throw SongImageError(offset_, std::string("image is truncated: ") + what + " needs " + std::to_string(count) +
                                        " bytes, " + std::to_string(remaining()) + " left");
    auto view = bytes_.subspan(offset_, count);
    offset_ += count;
    return view;
  }
  uint8_t u8(const char* what) { return take(1, what)[0]; }
  uint16_t u16le(const char* what) { return readLe16(take(2, what).data()); }
  uint32_t u32le(const char* what) { return readLe32(take(4, what).data()); }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

// A zero anywhere in a master tempo column is refused, naming that entry's byte.
void checkTempoColumn(std::span<const uint8_t> column, size_t offset, const char* what) {
  for (size_t i = 0; i < column.size(); ++i)
    if (column[i] == 0)
      throw SongImageError(offset + i, std::string("master row ") + std::to_string(i) + " sets " + what + " to 0");
}

// Walks a sampler record's wave entries; returns the entries in record order.
std::vector<WaveEntry> walkWaveEntries(Reader& r, bool check) {
  const size_t countOffset = r.offset();
  const int waveCount = r.u8("sampler wave count");
  // Only the checked walk enforces the wave limit and the index rules below.
  if (check && waveCount > MaxWaves)
    throw SongImageError(countOffset, "sampler has " + std::to_string(waveCount) + " waves, at most 10 are allowed");
  std::vector<WaveEntry> entries;
  // One flag per possible byte value, so any waveIndex indexes it in range even when unchecked.
  bool used[256] = {};
  for (int w = 0; w < waveCount; ++w) {
    const size_t entryOffset = r.offset();
    // Head layout: byte 0 wave index, bytes 1..4 compressed length, 5..8 decoded length, 9..28 the
    // 20-byte format block (9+20 = 29).
    auto head = r.take(WaveEntryHeadBytes, "wave entry");
    WaveEntry e;
    e.waveIndex = head[0];
    e.compressedLength = readLe32(head.data() + 1);
    e.decodedLength = readLe32(head.data() + 5);
    e.sourceFormat = head.subspan(9, WaveFormatBytes);
    e.format = parseWaveFormat(e.sourceFormat);
    if (check && (e.waveIndex >= waveCount || used[e.waveIndex]))
      throw SongImageError(entryOffset, "wave index " + std::to_string(e.waveIndex) +
                                            (e.waveIndex >= waveCount ? " is outside 0.." + std::to_string(waveCount - 1)
                                                                      : " is used twice"));
    used[e.waveIndex] = true;
    // The compressed payload follows its head directly; the next entry starts after it.
    e.payload = r.take(e.compressedLength, "wave payload");
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

// Fields are read little-endian at fixed offsets, the last at bytes 18..19, so the span needs at
// least 20 bytes.
WaveFormat parseWaveFormat(std::span<const uint8_t> b) {
  WaveFormat f;
  f.formatTag = readLe16(&b[0]);
  f.channels = readLe16(&b[2]);
  f.samplesPerSecond = readLe32(&b[4]);
  f.averageBytesPerSecond = readLe32(&b[8]);
  f.blockAlign = readLe16(&b[12]);
  f.bitsPerSample = readLe16(&b[14]);
  f.extraSize = readLe16(&b[16]);
  f.samplesPerBlock = readLe16(&b[18]);
  return f;
}

std::vector<WaveEntry> parseWaveEntries(std::span<const uint8_t> data, size_t* rowsOffset) {
  Reader r(data);
  auto entries = walkWaveEntries(r, false);
  // The bytes consumed by the entries equal the offset of the parameter rows within data.
  if (rowsOffset) *rowsOffset = r.offset();
  return entries;
}

SongLayout parseSongImage(std::span<const uint8_t> image) {
  SongLayout song;
  song.image = image;
  Reader r(image);

  auto magic = r.take(4, "magic");
  if (std::memcmp(magic.data(), "RUZ\0", 4) != 0) throw SongImageError(0, "wrong magic (expected \"RUZ\" and a zero byte)");
  song.beatsPerMinute = r.u8("beats per minute");
  // The fixed offsets follow the layout: 4 magic bytes, beats per minute at 4, ticks per beat at
  // 5, total ticks at 6..9, machine count at 10.
  if (song.beatsPerMinute == 0) throw SongImageError(4, "beats per minute is 0");
  song.ticksPerBeat = r.u8("ticks per beat");
  if (song.ticksPerBeat == 0) throw SongImageError(5, "ticks per beat is 0");
  song.totalTicks = int32_t(r.u32le("total ticks"));
  const int n = r.u8("machine count");
  if (n == 0) throw SongImageError(10, "machine count is 0");

  const size_t typesOffset = r.offset();
  song.machineTypes = r.take(size_t(n), "machine types");
  for (int i = 0; i < n; ++i) {
    const int t = song.machineTypes[size_t(i)];
    if (i == 0 && t != TypeMaster)
      throw SongImageError(typesOffset, "machine 0 is " + machineTypeName(t) + ", not the master");
    if (i > 0 && t == TypeMaster)
      throw SongImageError(typesOffset + size_t(i), "machine " + std::to_string(i) + " is a second master");
    if (!hasMachine(t))
      throw SongImageError(typesOffset + size_t(i), "machine " + std::to_string(i) + " has type code " + std::to_string(t) +
                                                        ", which has no machine");
  }

  const size_t orderOffset = r.offset();
  song.processingOrder = r.take(size_t(n), "processing order");
  for (int k = 0; k < n; ++k)
    if (song.processingOrder[size_t(k)] >= n)
      throw SongImageError(
          orderOffset + size_t(k),
          "processing order names machine " + std::to_string(song.processingOrder[size_t(k)]) + " of " + std::to_string(n));
  // n is at least 1 here, so n-1 is a valid index; the master must be processed last.
  if (song.processingOrder[size_t(n - 1)] != 0)
    throw SongImageError(orderOffset + size_t(n - 1), "the last processing order entry is not the master (0)");

  const int c = r.u8("connection count");
  const size_t connectionsOffset = r.offset();
  // Three bytes per connection: source, destination and amount; only the two machine numbers are
  // range-checked.
  auto connections = r.take(size_t(c) * 3, "connections");
  for (int k = 0; k < c; ++k) {
    Connection conn{connections[size_t(k) * 3], connections[size_t(k) * 3 + 1], connections[size_t(k) * 3 + 2]};
    if (conn.source >= n || conn.destination >= n)
      throw SongImageError(connectionsOffset + size_t(k) * 3,
                           "connection " + std::to_string(k) + " names machine " +
                               std::to_string(conn.source >= n ? conn.source : conn.destination) + " of " +
                               std::to_string(n));
    song.connections.push_back(conn);
  }
  // Everything before the first machine record is the header.
  song.headerBytes = r.offset();

  // Records follow machine order, so record i always belongs to machine i.
  song.records.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const int type = song.machineTypes[size_t(i)];
    MachineRecord& rec = song.records[size_t(i)];
    rec.type = type;
    rec.index = i;
    if (type == TypeMaster) {
      // A two-byte row count, then the volume, ticks-per-beat and beats-per-minute columns of that
      // many bytes each.
      const int rows = r.u16le("master row count");
      song.masterRowCount = rows;
      song.volumeColumn = r.take(size_t(rows), "master volume column");
      const size_t ticksPerBeatOffset = r.offset();
      song.ticksPerBeatColumn = r.take(size_t(rows), "master ticks-per-beat column");
      checkTempoColumn(song.ticksPerBeatColumn, ticksPerBeatOffset, "ticks per beat");
      const size_t beatsPerMinuteOffset = r.offset();
      song.bpmColumn = r.take(size_t(rows), "master beats-per-minute column");
      checkTempoColumn(song.bpmColumn, beatsPerMinuteOffset, "beats per minute");
      continue;
    }
    const size_t recordOffset = r.offset();
    const std::string name = "machine " + std::to_string(i) + " (" + machineTypeName(type) + ")";
    // The 7-byte head: start tick, end tick and row count as 16-bit little-endian values, then one
    // byte of track count.
    auto head = r.take(7, (name + " record head").c_str());
    rec.startTick = readLe16(&head[0]);
    rec.endTick = readLe16(&head[2]);
    rec.rowCount = readLe16(&head[4]);
    rec.trackCount = head[6];
    const int maxTracks = machineTypeInfo(type)->maxTracks;
    if (rec.trackCount > maxTracks)
      throw SongImageError(recordOffset + 6, name + " has " + std::to_string(rec.trackCount) + " tracks, at most " +
                                                 std::to_string(maxTracks) + " are allowed");
    const size_t dataOffset = r.offset();
    if (type == TypeSampler) {
      rec.waves = walkWaveEntries(r, true);
      // rowsOffset is relative to dataOffset, the same base as rec.data.
      rec.rowsOffset = r.offset() - dataOffset;
    }
    const size_t rowBytes = size_t(rowBytesFor(type, rec.trackCount));
    // The row bytes are only skipped here: 16 rows of 5 bytes take 80.
    r.take(size_t(rec.rowCount) * rowBytes, (name + " parameter rows").c_str());
    // data spans the wave entries and rows together, starting after the head.
    rec.data = image.subspan(dataOffset, r.offset() - dataOffset);
  }
  // The image must end exactly where the last record ends.
  if (r.remaining() != 0)
    throw SongImageError(r.offset(),
                         "the machine records end " + std::to_string(r.remaining()) + " bytes before the stored length");
  return song;
}

}  // namespace sp
