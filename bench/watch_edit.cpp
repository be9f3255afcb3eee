// songc play --watch after an edit at bar 120 of the built-in song (or of a
// song file given as argument, at the bar given with --bar): the new
// version takes over the checkpoints of the old one (filled over the whole
// song, as after playing it a while) before the first changed tick, then
// prepares the program that plays on from the edited bar. Prints the first
// changed tick, the checkpoints kept, the song time run silently and the
// time taken, against the silent run from the start that a new version
// needed before checkpoints. The edit: in the bar's first row, the first
// byte of a machine's row that differs from the row before is set to the
// value before (a value the machine takes).
//   bench_watch [SONG_FILE] [--bar N]
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/builtin_song.h"
#include "app/live_programs.h"
#include "app/window_tick_source.h"
#include "format/song_changes.h"
#include "format/song_info.h"
#include "playback_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile;
  double bar = 120;
  if (!sp::bench::readPlaybackArguments(argc, argv, "bench_watch", "--bar", bar, file, songFile)) return 1;
  const std::span<const uint8_t> raw = sp::imageFromSongFile(songFile);
  const auto before = std::make_shared<const std::vector<uint8_t>>(raw.begin(), raw.end());
  const sp::SongLayout old = sp::parseSongImage(*before);
  const int tick = int(sp::barStartTick(old, int(bar)));
  auto edited = std::make_shared<std::vector<uint8_t>>(*before);
  bool done = false;
  for (size_t m = 1; m < old.records.size() && !done && tick > 0 && tick < old.totalTicks; ++m) {
    const sp::MachineRecord& r = old.records[m];
    const std::span<const uint8_t> rows = r.rows();
    if (r.rowCount <= tick) continue;
    for (size_t j = 0; j < rows.size() / size_t(r.rowCount) && !done; ++j) {
      const uint8_t* row = rows.data() + j * size_t(r.rowCount) + size_t(tick);
      if (row[0] != row[-1]) {
        (*edited)[size_t(row - old.image.data())] = row[-1];
        done = true;
      }
    }
  }
  if (!done) {
    std::fprintf(stderr, "bench_watch: nothing to edit at bar %d\n", int(bar));
    return 1;
  }
  const std::shared_ptr<const std::vector<uint8_t>> after = edited;
  const sp::SongLayout now = sp::parseSongImage(*after);
  const sp::SongWindow window{0, INT_MAX, {}};
  const long long from = sp::framesOfTicks(now, 0, tick);
  std::printf("edit at bar %d: tick %d, %.1f s; first changed tick %d\n", int(bar), tick, double(from) / sp::SampleRate,
              sp::firstChangedTick(old, now));

  auto start = Clock::now();
  auto plain = sp::prepareWindow(after, {tick, INT_MAX, {}});
  std::printf("from the start:     %6.1f s run silently, prepared in %8.1f ms\n",
              double(plain->silentFrames) / sp::SampleRate, msSince(start));

  sp::LivePrograms played(before, window, 0, false);
  while (played.fillSlice(sp::SampleRate)) {
  }
  start = Clock::now();
  sp::LivePrograms fresh(after, window, 0, false);
  const int kept = fresh.takeCheckpointsOf(played, sp::firstChangedTick(old, now));
  auto program = fresh.prepare(tick, INT_MAX, 0);
  std::printf("from checkpoints:   %6.1f s run silently, prepared in %8.1f ms (%d checkpoints kept)\n",
              double(program->silentFrames) / sp::SampleRate, msSince(start), kept);
  return 0;
}
