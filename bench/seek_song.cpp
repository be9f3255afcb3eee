// Snapshots, checkpoints and seeking on a song (the built-in one, or a song
// file given as argument):
//   - the bytes of a snapshot at the start (the largest the state takes:
//     choruses keep whole rings before their first rows) and in mid-song;
//   - the time to take one into a reused snapshot and to restore one
//     (medians of 50);
//   - the silent run (Seeker::skip over the whole song: no conversion, no
//     measurement) against a normal render of the same stretch (every block
//     converted to 16-bit WAV bytes and measured for the render's summary:
//     peaks, true peak, loudness), both on --threads N threads;
//   - the checkpoints of the whole song with the default settings (the
//     background pass run to the end): their count, memory and spacing;
//   - then the latency of 40 seeks to spread-out targets (median and most).
//   bench_checkpoints [SONG_FILE] [--threads N]
// Times are wall-clock and process CPU; on a shared machine quote medians
// of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "app/render_summary.h"
#include "dsp/sample_rate.h"
#include "engine/engine.h"
#include "engine/seeker.h"
#include "engine/song_window.h"
#include "format/file_read.h"
#include "format/song_info.h"
#include "wav/wav_format.h"

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Wall and CPU seconds of `work`.
template <typename Work>
std::pair<double, double> timed(Work&& work) {
  const double cpu = processCpuSeconds();
  const auto wall = Clock::now();
  work();
  return {secondsSince(wall), processCpuSeconds() - cpu};
}

double mib(size_t bytes) { return double(bytes) / double(1 << 20); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile = sp::builtinSongFile();
  int threads = 1;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      threads = std::atoi(argv[++a]);
      if (threads < 1) {
        std::fprintf(stderr, "bench_checkpoints: --threads wants a number of threads, 1 or more\n");
        return 1;
      }
    } else {
      std::string error;
      if (!sp::readFileBytes(argv[a], sp::SongImageFileLimit, file, error)) {
        std::fprintf(stderr, "bench_checkpoints: cannot read %s: %s\n", argv[a], error.c_str());
        return 1;
      }
      songFile = file;
    }
  }
  const sp::SongLayout song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  const long long length = sp::songFrames(song);
  const double songSeconds = double(length) / double(sp::SampleRate);

  // Snapshot bytes, take and restore, in mid-song.
  {
    sp::Engine engine(song);
    const size_t atStart = engine.stateBytes();
    std::vector<float> block(size_t(engine.blockFrames()) * 2);
    sp::runSilentlyTo(engine, song.totalTicks / 2, block.data());
    sp::EngineSnapshot snapshot;
    engine.takeSnapshot(snapshot);
    std::vector<double> take, restore;
    std::string error;
    for (int i = 0; i < 50; ++i) {
      take.push_back(timed([&] { engine.takeSnapshot(snapshot); }).first);
      restore.push_back(timed([&] {
                          if (!engine.restore(snapshot, error)) std::abort();
                        }).first);
    }
    std::printf(
        "snapshot: %zu bytes (%.2f MiB) in mid-song, %zu (%.2f MiB) at the start (the largest); "
        "take %.0f us, restore %.0f us (medians of 50)\n",
        snapshot.state().size(), mib(snapshot.state().size()), atStart, mib(atStart), median(take) * 1e6,
        median(restore) * 1e6);
  }

  // The silent run against a normal render of the whole song.
  {
    const auto [renderWall, renderCpu] = timed([&] {
      sp::Engine engine(song);
      engine.setThreads(threads);
      sp::RenderSummary summary;
      std::vector<float> block(size_t(engine.blockFrames()) * 2);
      std::vector<uint8_t> wav(size_t(engine.blockFrames()) * sp::WavFrameBytes);
      while (engine.position() < engine.totalTicks())
        sp::renderTick(engine, block.data(), [&](int n) {
          sp::pcm16WavBytes(block.data(), size_t(n), engine.masterVolume(), wav.data());
          summary.add(block.data(), n, engine.masterVolume());
          return true;
        });
      if (summary.frames() != length) std::abort();
    });
    const auto [silentWall, silentCpu] = timed([&] {
      sp::Seeker seeker(song, {0.0, sp::CheckpointSettings{}.memoryBudget});
      seeker.engine().setThreads(threads);
      if (seeker.skip(length) != length) std::abort();
    });
    std::printf(
        "whole song (%.1f s), %d thread%s: normal render %.2f s wall %.2f s cpu, silent run %.2f s wall "
        "%.2f s cpu: %.2fx wall, %.2fx cpu (%.0fx real time)\n",
        songSeconds, threads, threads == 1 ? "" : "s", renderWall, renderCpu, silentWall, silentCpu, renderWall / silentWall,
        renderCpu / silentCpu, songSeconds / silentWall);
  }

  // The checkpoints of the whole song, then seeks.
  {
    sp::Seeker seeker(song);
    seeker.engine().setThreads(threads);
    const auto [fillWall, fillCpu] = timed([&] {
      while (seeker.fillCheckpoints(length) < length) {
      }
    });
    std::printf(
        "checkpoints of the whole song: %d, %zu bytes (%.1f MiB, budget %.0f MiB), spacing %.1f s; "
        "the background pass %.2f s wall %.2f s cpu\n",
        seeker.checkpointCount(), seeker.checkpointBytes(), mib(seeker.checkpointBytes()),
        mib(sp::CheckpointSettings{}.memoryBudget), double(seeker.spacingFrames()) / double(sp::SampleRate), fillWall,
        fillCpu);
    std::vector<double> latency, silent;
    long long target = length / 3;
    for (int i = 0; i < 40; ++i) {
      // Spread over the song, back and forth (a golden-ratio walk).
      target = (target + (long long)(double(length) * 0.618034)) % length;
      long long ran = 0;
      latency.push_back(timed([&] { ran = seeker.seek(target); }).first);
      silent.push_back(double(ran) / double(sp::SampleRate));
      seeker.next(4410);
    }
    std::printf(
        "seek after the checkpoints: median %.1f ms, most %.1f ms (silent run median %.2f s of song, most "
        "%.2f s)\n",
        median(latency) * 1e3, *std::max_element(latency.begin(), latency.end()) * 1e3, median(silent),
        *std::max_element(silent.begin(), silent.end()));
  }
  return 0;
}
