// Plays a song in real time (the built-in one, or a song file given as
// argument) through the stream thread on SDL's disk audio driver writing to
// /dev/null, which takes frames at the pace of a sound card, and reports the
// stream thread's average share of one core.
//   bench_stream [SONG_FILE] [--seconds N]   (default 30 s; 0: the whole song)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_song.h"
#include "app/engine_tick_source.h"
#include "audio/playback_clock.h"
#include "audio/sdl_output.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "audio/tick_source.h"
#include "engine/engine.h"
#include "format/file_read.h"
#include "format/song_info.h"
#include "playback_bench.h"

namespace {

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile;
  double value = 30;
  if (!sp::bench::readPlaybackArguments(argc, argv, "bench_stream", "--seconds", value, file, songFile)) return 1;
  double seconds = value;
  sp::SdlOutput output;
  if (!sp::bench::openSilentOutput(output)) return 1;
  const sp::SongLayout song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  sp::Engine engine(song);
  const double songSeconds = double(sp::songFrames(song)) / 44100.0;
  if (seconds <= 0 || seconds > songSeconds + 2) seconds = songSeconds + 2;  // the lead-in, then the song

  sp::StreamBlock block;
  sp::StreamState state;
  sp::EngineTickSource source(engine);
  sp::StreamThread thread(state, output, source, block);
  const double cpuStart = processCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  thread.start();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double threadCpu = thread.cpuSeconds();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double processCpu = processCpuSeconds() - cpuStart;
  thread.stop();
  const long long songFramesPlayed = state.framesWritten.load();
  output.release();

  std::printf("played %.1f s (%.1f s of song, %d ticks), real-time scheduling %s\n", wall,
              double(songFramesPlayed) / 44100.0, engine.position(), thread.realTime() ? "yes" : "no");
  std::printf("stream thread: %.3f s CPU, %.2f%% of one core on average\n", threadCpu, 100.0 * threadCpu / wall);
  std::printf("whole process (with the device thread): %.3f s CPU, %.2f%% of one core\n", processCpu,
              100.0 * processCpu / wall);
  return 0;
}
