// Seeks in real-time playback, as the arrow keys and Home make them: plays a
// song (the built-in one, or a song file given as argument) through the
// stream thread on SDL's disk audio driver writing to /dev/null, which takes
// frames at the pace of a sound card, and seeks while it plays. For each
// seek it prints the time to prepare the new place (the engine brought to
// it) and the time from the request to the device taking the new place's
// first frame; the sound card's own buffer comes on top of that.
//   bench_seek [SONG_FILE] [--latency MS]
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_song.h"
#include "app/window_tick_source.h"
#include "audio/sdl_output.h"
#include "audio/stream_state.h"
#include "audio/stream_thread.h"
#include "format/file_read.h"
#include "format/song_info.h"
#include "playback_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Waits (polling every millisecond) until `done` holds.
template <typename Done>
void waitFor(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile;
  double value = 2000;
  if (!sp::bench::readPlaybackArguments(argc, argv, "bench_seek", "--latency", value, file, songFile)) return 1;
  const int latencyMs = int(value);
  sp::SdlOutput output;
  if (!sp::bench::openSilentOutput(output)) return 1;
  const auto image = std::make_shared<const std::vector<uint8_t>>(sp::imageFromSongFile(songFile).begin(),
                                                                  sp::imageFromSongFile(songFile).end());
  const sp::SongLayout song = sp::parseSongImage(*image);
  const long long length = sp::songFrames(song);
  const sp::SongWindow window{0, INT_MAX, {}};

  sp::WindowTickSource source;
  sp::StreamBlock block;
  sp::StreamState state(latencyMs * sp::SampleRate / 1000);
  auto first = sp::prepareWindow(image, window);
  source.offer(first, sp::WindowTickSource::Start::AfterWindow);
  sp::StreamThread stream(state, output, source, block);
  stream.start();
  auto heard = [&] { return sp::heardStreamFrame(state, output); };
  waitFor([&] { return heard() >= 3 * sp::SampleRate; });

  struct Seek {
    const char* what;
    long long target;  // song frame; negative: seconds back from where the song is
  };
  const Seek seeks[] = {
      {"5 s on", -1},  // from the place heard
      {"5 s back", -2}, {"to 50 %", length / 2}, {"to 90 %", length * 9 / 10}, {"Home", 0},
  };
  long long songAt = 3 * sp::SampleRate, streamAt = 0;  // the latest program: its song and stream start
  std::printf("song %.1f s, latency %d ms\n", double(length) / sp::SampleRate, latencyMs);
  for (const Seek& s : seeks) {
    const long long now = songAt + (heard() - streamAt);
    long long target = s.target;
    if (s.target == -1) target = now + 5 * sp::SampleRate;
    if (s.target == -2) target = now - 5 * sp::SampleRate;
    const auto start = Clock::now();
    auto program = sp::prepareFrom(image, window, target);
    const double prepareMs = msSince(start);
    const int started = source.programsStarted();
    source.offer(program, sp::WindowTickSource::Start::Now);
    waitFor([&] { return source.programsStarted() > started; });
    streamAt = source.programStart(started).streamFrame;
    waitFor([&] { return heard() >= streamAt; });
    const double firstFrameMs = msSince(start);
    songAt = target;
    std::printf("%-9s to %6.1f s: prepared in %7.1f ms, its first frame taken by the device after %7.1f ms\n", s.what,
                double(target) / sp::SampleRate, prepareMs, firstFrameMs);
    source.collectRetired();
    waitFor([&] { return heard() >= streamAt + sp::SampleRate; });
  }
  stream.stop();
  output.release();
  return 0;
}
