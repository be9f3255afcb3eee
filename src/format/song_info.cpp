/*
 * Derives timing and routing facts from a walked layout and formats a text summary. Tempo is
 * replayed tick by tick from the header's starting values through the master's ticks-per-beat and
 * beats-per-minute columns, where KeepByte leaves a value unchanged. Frame counts sum
 * samplesPerTickFor over those ticks, and tickAfterFrames inverts framesOfTicks by binary search.
 * Routing helpers classify each connection by position in the processing order and repeat passes
 * over the connections until nothing changes, finding which machines reach the master and which a
 * solo mutes. describeSong combines these into one report.
 */
#include "format/song_info.h"

#include <algorithm>
#include <cstdio>

#include "dsp/sample_rate.h"
#include "format/tempo.h"
#include "machines/param_rows.h"

namespace sp {

long long songFrames(const SongLayout& song) {
  // Ticks with a master row each apply it; every tick after the last master
  // row has the tempo that row left.
  int beatsPerMinute = song.beatsPerMinute, ticksPerBeat = song.ticksPerBeat;
  // Master rows past the song's end are ignored: 100 ticks with 40 rows give 40 row ticks, then 60
  // at the tempo row 39 left.
  const int rowTicks = std::min(song.totalTicks, song.masterRowCount);
  long long frames = 0;
  for (int i = 0; i < rowTicks; ++i) {
    if (song.ticksPerBeatColumn[size_t(i)] != KeepByte) ticksPerBeat = song.ticksPerBeatColumn[size_t(i)];
    if (song.bpmColumn[size_t(i)] != KeepByte) beatsPerMinute = song.bpmColumn[size_t(i)];
    frames += samplesPerTickFor(beatsPerMinute, ticksPerBeat);
  }
  if (song.totalTicks > rowTicks)
    frames += (long long)(song.totalTicks - rowTicks) * samplesPerTickFor(beatsPerMinute, ticksPerBeat);
  return frames;
}

// Frames of ticks firstTick up to endTick, exclusive; rows before firstTick are still walked so
// their tempo changes carry over.
long long framesOfTicks(const SongLayout& song, long long firstTick, long long endTick) {
  int beatsPerMinute = song.beatsPerMinute, ticksPerBeat = song.ticksPerBeat;
  long long frames = 0;
  const long long rows = std::min<long long>(song.masterRowCount, endTick);
  for (long long i = 0; i < rows; ++i) {
    if (song.ticksPerBeatColumn[size_t(i)] != KeepByte) ticksPerBeat = song.ticksPerBeatColumn[size_t(i)];
    if (song.bpmColumn[size_t(i)] != KeepByte) beatsPerMinute = song.bpmColumn[size_t(i)];
    if (i >= firstTick) frames += samplesPerTickFor(beatsPerMinute, ticksPerBeat);
  }
  // Ticks past the last row are counted from the later of the row end and firstTick: 10 rows,
  // firstTick 15 and endTick 20 add 5 ticks at the last tempo.
  const long long after = std::max(rows, firstTick);
  if (endTick > after) frames += (endTick - after) * samplesPerTickFor(beatsPerMinute, ticksPerBeat);
  return frames;
}

int tickAfterFrames(const SongLayout& song, int firstTick, long long frames) {
  // The last tick whose start lies at or before `frames`: a binary search over tick counts.
  long long low = 0, high = std::max<long long>(song.totalTicks - firstTick, 0);
  while (low < high) {
    // Rounding mid up makes low = mid always progress; the result lies between firstTick and
    // totalTicks, or equals firstTick when firstTick is already past the end.
    const long long mid = (low + high + 1) / 2;
    if (framesOfTicks(song, firstTick, firstTick + mid) <= frames) low = mid;
    else high = mid - 1;
  }
  return int(firstTick + low);
}

int longestTickFrames(const SongLayout& song) {
  int beatsPerMinute = song.beatsPerMinute, ticksPerBeat = song.ticksPerBeat;
  // Seeding with the header tempo covers a song with no master rows.
  int longest = samplesPerTickFor(beatsPerMinute, ticksPerBeat);
  for (int i = 0; i < song.masterRowCount; ++i) {
    if (song.ticksPerBeatColumn[size_t(i)] != KeepByte) ticksPerBeat = song.ticksPerBeatColumn[size_t(i)];
    if (song.bpmColumn[size_t(i)] != KeepByte) beatsPerMinute = song.bpmColumn[size_t(i)];
    longest = std::max(longest, samplesPerTickFor(beatsPerMinute, ticksPerBeat));
  }
  return longest;
}

namespace {

std::string format(const char* fmt, auto... args) {
  char buffer[256];
  // Output longer than 255 characters is cut off by snprintf.
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

}  // namespace

int firstPlaceInOrder(const SongLayout& song, int machine) {
  // The last entry is skipped, so the master yields -1 and a machine appearing only there does
  // too.
  for (size_t k = 0; k + 1 < song.processingOrder.size(); ++k)
    if (song.processingOrder[k] == machine) return int(k);
  return -1;
}

SignalLoss connectionSignalLoss(const SongLayout& song, const Connection& c) {
  // Signal into the master is never counted as lost.
  if (c.destination == 0) return SignalLoss::None;
  if (isGenerator(song.machineTypes[size_t(c.destination)])) return SignalLoss::IntoGenerator;
  const int from = firstPlaceInOrder(song, c.source), to = firstPlaceInOrder(song, c.destination);
  // The destination must be processed strictly after the source; a destination absent from the
  // order counts as backwards.
  return to < 0 || to <= from ? SignalLoss::Backwards : SignalLoss::None;
}

std::vector<bool> machinesReachingMaster(const SongLayout& song) {
  std::vector<bool> reaches(size_t(song.machineCount()), false);
  if (reaches.empty()) return reaches;
  reaches[0] = true;
  // Backwards from the master, one connection at a time, until nothing changes.
  for (bool grew = true; grew;) {
    grew = false;
    for (const Connection& c : song.connections)
      if (!reaches[size_t(c.source)] && reaches[size_t(c.destination)] && connectionSignalLoss(song, c) == SignalLoss::None)
        reaches[size_t(c.source)] = grew = true;
  }
  return reaches;
}

std::vector<bool> machinesMutedForSolo(const SongLayout& song, const std::vector<int>& solo) {
  const size_t n = size_t(song.machineCount());
  // Forward from the soloed machines along connections that keep their signal.
  std::vector<bool> downstream(n, false);
  for (int s : solo)
    if (s > 0 && size_t(s) < n) downstream[size_t(s)] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (const Connection& c : song.connections)
      if (downstream[size_t(c.source)] && !downstream[size_t(c.destination)] &&
          connectionSignalLoss(song, c) == SignalLoss::None)
        downstream[size_t(c.destination)] = grew = true;
  }
  const std::vector<bool> reaches = machinesReachingMaster(song);
  std::vector<bool> muted(n, false);
  // A machine plays only if it is soloed or fed by a solo and also reaches the master; muted[0]
  // stays false.
  for (size_t i = 1; i < n; ++i) muted[i] = !(downstream[i] && reaches[i]);
  return muted;
}

long long barStartTick(const SongLayout& song, int bar) {
  // Bars count from 1; max with 1 keeps a zero ticks per beat from collapsing every bar to tick 0.
  return (long long)(bar - 1) * BeatsPerBar * std::max(song.ticksPerBeat, 1);
}

int barOfTick(const SongLayout& song, long long tick) {
  // The inverse of barStartTick: ticks 0 up to one bar's length map to bar 1.
  return int(tick / (BeatsPerBar * std::max(song.ticksPerBeat, 1))) + 1;
}

std::string describeSong(const SongLayout& song, const std::vector<std::string>& names) {
  // Names are shown only when there is exactly one per machine.
  const bool named = names.size() == size_t(song.machineCount());
  std::string out;
  const long long frames = songFrames(song);
  out += format("Tempo: %d beats per minute, %d ticks per beat, SamplesPerTick %d\n", song.beatsPerMinute, song.ticksPerBeat,
                samplesPerTickFor(song.beatsPerMinute, song.ticksPerBeat));
  out += format("Length: %d ticks, %.3f seconds\n", song.totalTicks, double(frames) / double(SampleRate));
  out += format("Machines: %d\n", song.machineCount());
  for (int i = 0; i < song.machineCount(); ++i) {
    const MachineRecord& rec = song.records[size_t(i)];
    const std::string name = named ? format("%-12s ", names[size_t(i)].c_str()) : "";
    if (rec.type == TypeMaster) {
      out += format("  %3d  %s%-12s rows %d\n", i, name.c_str(), "Master", song.masterRowCount);
      continue;
    }
    out += format("  %3d  %s%-12s ticks %d..%d  rows %d  tracks %d\n", i, name.c_str(), machineTypeName(rec.type).c_str(),
                  rec.startTick, rec.endTick, rec.rowCount, rec.trackCount);
  }
  out += "Processing order:";
  for (uint8_t m : song.processingOrder) out += format(" %d", int(m));
  out += "\n";
  out += format("Connections: %zu\n", song.connections.size());
  for (const Connection& c : song.connections) {
    out += format("  %3d -> %-3d amount %3d (gain %.6f)", c.source, c.destination, c.amount,
                  double(float(double(c.amount) / 255.0)));
    if (named) out += "  " + names[size_t(c.source)] + " -> " + names[size_t(c.destination)];
    switch (connectionSignalLoss(song, c)) {
      case SignalLoss::IntoGenerator: out += "  [into a generator: signal lost]"; break;
      case SignalLoss::Backwards: out += "  [backwards in the processing order: signal lost]"; break;
      case SignalLoss::None: break;
    }
    out += "\n";
  }
  return out;
}

}  // namespace sp
