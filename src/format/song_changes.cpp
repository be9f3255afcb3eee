/*
 * Finds the earliest tick at which playback of two walked layouts of a song may diverge.
 * Differences that the header treats as global (starting tempo, machine types, processing order,
 * connections, machine count, a machine's type, tracks or wave data) return 0 at once. Otherwise a
 * running minimum is folded over the master's rows, each machine's changed start and end bounds,
 * and the first differing parameter row of each machine. Rows are column-major: byte j of row r
 * sits at j*rowCount+r. INT_MAX means no difference was found.
 */
#include "format/song_changes.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace sp {

namespace {

bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // The empty test keeps memcmp from being handed the data pointers of empty spans.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool sameConnections(const SongLayout& a, const SongLayout& b) {
  if (a.connections.size() != b.connections.size()) return false;
  for (size_t i = 0; i < a.connections.size(); ++i) {
    const Connection& x = a.connections[i];
    const Connection& y = b.connections[i];
    // Connections are compared position by position, so the same connections in another order
    // count as a change.
    if (x.source != y.source || x.destination != y.destination || x.amount != y.amount) return false;
  }
  return true;
}

// The first row at which column-major rows `a` (`rowsA` rows) and `b` differ,
// both of `rowBytes` bytes a row; INT_MAX when they do not. A row only one
// of them has differs.
int firstChangedRow(std::span<const uint8_t> a, int rowsA, std::span<const uint8_t> b, int rowsB, size_t rowBytes) {
  const int rows = std::min(rowsA, rowsB);
  for (int r = 0; r < rows; ++r)
    for (size_t j = 0; j < rowBytes; ++j)
      if (a[j * size_t(rowsA) + size_t(r)] != b[j * size_t(rowsB) + size_t(r)]) return r;
  // A shorter side ends the comparison: 3 rows against 5, with equal first 3, gives 3.
  return rowsA == rowsB ? INT_MAX : rows;
}

// The master's rows: three columns of masterRowCount bytes.
int firstChangedMasterRow(const SongLayout& a, const SongLayout& b) {
  const int rows = std::min(a.masterRowCount, b.masterRowCount);
  for (int r = 0; r < rows; ++r) {
    const size_t i = size_t(r);
    if (a.volumeColumn[i] != b.volumeColumn[i] || a.ticksPerBeatColumn[i] != b.ticksPerBeatColumn[i] ||
        a.bpmColumn[i] != b.bpmColumn[i])
      return r;
  }
  return a.masterRowCount == b.masterRowCount ? INT_MAX : rows;
}

}  // namespace

int firstChangedTick(const SongLayout& before, const SongLayout& after) {
  if (before.beatsPerMinute != after.beatsPerMinute || before.ticksPerBeat != after.ticksPerBeat ||
      !sameBytes(before.machineTypes, after.machineTypes) || !sameBytes(before.processingOrder, after.processingOrder) ||
      !sameConnections(before, after) || before.records.size() != after.records.size())
    return 0;
  int first = firstChangedMasterRow(before, after);
  // Starts at 1: the master's record is empty and its rows were compared just above.
  for (size_t m = 1; m < before.records.size(); ++m) {
    const MachineRecord& a = before.records[m];
    const MachineRecord& b = after.records[m];
    // The bytes before rowsOffset hold a sampler's wave entries; any change there returns 0.
    if (a.type != b.type || a.trackCount != b.trackCount || a.rowsOffset != b.rowsOffset ||
        !sameBytes(a.data.first(a.rowsOffset), b.data.first(b.rowsOffset)))
      return 0;
    // A changed bound counts from the earlier of the two: start 8 against 12 caps the result at 8.
    if (a.startTick != b.startTick) first = std::min(first, std::min(a.startTick, b.startTick));
    if (a.endTick != b.endTick) first = std::min(first, std::min(a.endTick, b.endTick));
    const std::span<const uint8_t> rowsA = a.rows(), rowsB = b.rows();
    // Bytes per row come from dividing the rows span by the row count; a machine with no rows gets
    // 0.
    const size_t bytesA = a.rowCount > 0 ? rowsA.size() / size_t(a.rowCount) : 0;
    const size_t bytesB = b.rowCount > 0 ? rowsB.size() / size_t(b.rowCount) : 0;
    // When only one side has rows, the other's width is taken through max below.
    if (a.rowCount > 0 && b.rowCount > 0 && bytesA != bytesB) return 0;
    first = std::min(first, firstChangedRow(rowsA, a.rowCount, rowsB, b.rowCount, std::max(bytesA, bytesB)));
  }
  return first;
}

}  // namespace sp
