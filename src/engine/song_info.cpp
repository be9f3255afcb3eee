/*
 * Computes a song's length in frames and builds its text summary. songFrames replays the master
 * rows' tempo changes tick by tick, and describeSong uses that total for the duration.
 * describeSong lists each machine from its record, then checks every connection against the
 * machine types and the processing order to flag signal that never arrives.
 */
#include "engine/song_info.h"

#include <algorithm>
#include <cstdio>

#include "engine/tempo.h"

namespace sp {

long long songFrames(const SongLayout& song) {
  int bpm = song.beatsPerMinute, tpb = song.ticksPerBeat;
  long long frames = 0;
  for (int i = 0; i < song.totalTicks; ++i) {
    // Master rows cover only the first masterRowCount ticks; later ticks keep the tempo the last
    // row left, and an entry of 255 keeps the current value.
    if (i < song.masterRowCount) {
      if (song.ticksPerBeatColumn[size_t(i)] != 255) tpb = song.ticksPerBeatColumn[size_t(i)];
      if (song.bpmColumn[size_t(i)] != 255) bpm = song.bpmColumn[size_t(i)];
    }
    frames += samplesPerTickFor(bpm, tpb);
  }
  return frames;
}

namespace {

std::string format(const char* fmt, auto... args) {
  char buffer[256];
  // Output longer than the buffer is cut short by snprintf.
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// Index of the first place of `machine` in the processing order (the last
// entry, never processed, excluded); -1 when it is not processed.
int orderIndex(const SongLayout& song, int machine) {
  for (size_t k = 0; k + 1 < song.processingOrder.size(); ++k)
    if (song.processingOrder[k] == machine) return int(k);
  return -1;
}

}  // namespace

std::string describeSong(const SongLayout& song) {
  std::string out;
  const long long frames = songFrames(song);
  out += format("Tempo: %d beats per minute, %d ticks per beat, SamplesPerTick %d\n", song.beatsPerMinute, song.ticksPerBeat,
                samplesPerTickFor(song.beatsPerMinute, song.ticksPerBeat));
  out += format("Length: %d ticks, %.3f seconds\n", song.totalTicks, double(frames) / 44100.0);
  out += format("Machines: %d\n", song.machineCount());
  for (int i = 0; i < song.machineCount(); ++i) {
    const MachineRecord& rec = song.records[size_t(i)];
    if (rec.type == TypeMaster) {
      out += format("  %3d  %-12s rows %d\n", i, "Master", song.masterRowCount);
      continue;
    }
    out += format("  %3d  %-12s ticks %d..%d  rows %d  tracks %d\n", i, machineTypeName(rec.type).c_str(), rec.startTick,
                  rec.endTick, rec.rowCount, rec.trackCount);
  }
  out += "Processing order:";
  for (uint8_t m : song.processingOrder) out += format(" %d", int(m));
  out += "\n";
  out += format("Connections: %zu\n", song.connections.size());
  for (const Connection& c : song.connections) {
    out += format("  %3d -> %-3d amount %3d (gain %.6f)", c.source, c.destination, c.amount,
                  double(float(double(c.amount) / 255.0)));
    const int destinationType = song.machineTypes[size_t(c.destination)];
    if (isGenerator(destinationType)) {
      out += "  [into a generator: signal lost]";
    } else if (c.destination != 0) {
      const int from = orderIndex(song, c.source), to = orderIndex(song, c.destination);
      // A destination that is not processed, or is processed at or before its source, never gets
      // the signal; the master, as destination 0, is exempt.
      if (to < 0 || to <= from) out += "  [backwards in the processing order: signal lost]";
    }
    out += "\n";
  }
  return out;
}

}  // namespace sp
