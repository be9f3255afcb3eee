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
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_song.h"
#include "app/live_programs.h"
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

using Prepare = std::function<std::unique_ptr<sp::WindowProgram>(long long frame)>;

// One round: plays from the start for 3 s, then seeks 5 s on, 5 s back, to
// 50 % and 90 % of the song and Home, each heard for a second.
void seekRound(const char* title, const sp::SongLayout& song, int latencyMs, const Prepare& prepare) {
  const long long length = sp::songFrames(song);
  sp::SdlOutput output;
  if (!sp::bench::openSilentOutput(output)) std::exit(1);
  sp::WindowTickSource source;
  sp::StreamBlock block;
  sp::StreamState state(latencyMs * sp::SampleRate / 1000);
  auto first = prepare(0);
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
  long long songAt = 0, streamAt = 0;  // the latest program: its song and stream start
  std::printf("%s\n", title);
  for (const Seek& s : seeks) {
    const long long now = songAt + (heard() - streamAt);
    long long target = s.target;
    if (s.target == -1) target = now + 5 * sp::SampleRate;
    if (s.target == -2) target = now - 5 * sp::SampleRate;
    const auto start = Clock::now();
    auto program = prepare(target);
    const double prepareMs = msSince(start);
    const long long silent = program->silentFrames;
    const int started = source.programsStarted();
    source.offer(program, sp::WindowTickSource::Start::Now);
    waitFor([&] { return source.programsStarted() > started; });
    streamAt = source.programStart(started).streamFrame;
    waitFor([&] { return heard() >= streamAt; });
    const double firstFrameMs = msSince(start);
    songAt = target;
    std::printf("  %-9s to %6.1f s: %6.1f s run silently, prepared in %7.1f ms, first frame taken after %7.1f ms\n", s.what,
                double(target) / sp::SampleRate, double(silent) / sp::SampleRate, prepareMs, firstFrameMs);
    source.collectRetired();
    waitFor([&] { return heard() >= streamAt + sp::SampleRate; });
  }
  stream.stop();
  output.release();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile;
  double value = 2000;
  if (!sp::bench::readPlaybackArguments(argc, argv, "bench_seek", "--latency", value, file, songFile)) return 1;
  const int latencyMs = int(value);
  const auto image = std::make_shared<const std::vector<uint8_t>>(sp::imageFromSongFile(songFile).begin(),
                                                                  sp::imageFromSongFile(songFile).end());
  const sp::SongLayout song = sp::parseSongImage(*image);
  const sp::SongWindow window{0, INT_MAX, {}};
  std::printf("song %.1f s, latency %d ms\n", double(sp::songFrames(song)) / sp::SampleRate, latencyMs);

  seekRound("from the start (no checkpoints):", song, latencyMs,
            [&](long long frame) { return sp::prepareFrom(image, window, frame); });

  auto programs = std::make_shared<sp::LivePrograms>(image, window, 0, false);
  {
    sp::CheckpointFill fill;
    fill.start(programs);
    seekRound("from checkpoints, the background pass under way:", song, latencyMs,
              [&](long long frame) { return programs->prepareFrom(frame); });
    waitFor([&] { return programs->coveredFrames() >= sp::songFrames(song); });
  }
  programs = std::make_shared<sp::LivePrograms>(image, window, 0, false);
  while (programs->fillSlice(sp::SampleRate)) {
  }
  std::printf("checkpoints of the whole song: %d, %zu bytes\n", programs->checkpointCount(), programs->checkpointBytes());
  seekRound("from checkpoints, the song covered:", song, latencyMs,
            [&](long long frame) { return programs->prepareFrom(frame); });
  return 0;
}
