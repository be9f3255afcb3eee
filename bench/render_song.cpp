// Renders a whole song (the built-in one, or a song file given as argument)
// through the engine without writing it, and prints the real-time factor
// (seconds of audio per second of CPU) and the peak memory.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

#include "app/builtin_song.h"
#include "engine/engine.h"
#include "engine/file_read.h"

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile = sp::builtinSongFile();
  if (argc > 1) {
    std::string error;
    if (!sp::readFileBytes(argv[1], sp::SongImageFileLimit, file, error)) {
      std::fprintf(stderr, "bench_render: cannot read %s: %s\n", argv[1], error.c_str());
      return 1;
    }
    songFile = file;
  }
  const sp::SongLayout song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  const std::clock_t cpuStart = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  sp::Engine engine(song);
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  long long frames = 0;
  double checksum = 0;
  for (int i = 0; i < engine.totalTicks(); ++i) {
    sp::renderTick(engine, block.data(), [&](int n) {
      checksum += double(block[0]);
      frames += n;
      return true;
    });
  }
  const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double audio = double(frames) / 44100.0;
  std::printf("audio %.2f s, cpu %.2f s, wall %.2f s, real-time factor %.1f, peak memory %.1f MiB (checksum %g)\n", audio,
              cpu, wall, cpu > 0 ? audio / cpu : 0.0, double(usage.ru_maxrss) / 1024.0, checksum);
  return 0;
}
