// Renders a whole song (the built-in one, or a song file given as argument)
// through the engine without writing it, and prints the real-time factor
// (seconds of audio per second of CPU and of wall-clock time) and the peak
// memory; with --profile, also the CPU time of each machine type.
//   bench_render [SONG_FILE] [--seconds N] [--threads N] [--plain] [--profile]
// --seconds N stops after N seconds of audio (for instruction counts under
// valgrind); the default is the whole song. --threads N renders with N
// threads (default 1); the CPU time is that of all threads. --plain renders
// with the engine's plain form (Engine::renderBlockPlain), one thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/builtin_song.h"
#include "engine/engine.h"
#include "format/file_read.h"
#include "machines/machine_types.h"

namespace {

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Forwards to a machine and adds the thread CPU time of its calls to a tally
// of its own (the parts of one machine may run at once: each part has its
// own tally).
class TimedMachine final : public sp::Machine {
 public:
  explicit TimedMachine(std::unique_ptr<sp::Machine> inner)
      : inner_(std::move(inner)), partSeconds_(sp::Engine::MaxThreads, 0.0) {}
  void tick() override {
    const double start = threadCpuSeconds();
    inner_->tick();
    seconds_ += threadCpuSeconds() - start;
  }
  bool work(float* buffer, int frames) override {
    const double start = threadCpuSeconds();
    const bool result = inner_->work(buffer, frames);
    seconds_ += threadCpuSeconds() - start;
    return result;
  }
  uint64_t randomDraws(int frames) const override { return inner_->randomDraws(frames); }
  bool workWithRandom(float* buffer, int frames, sp::Random& random) override {
    const double start = threadCpuSeconds();
    const bool result = inner_->workWithRandom(buffer, frames, random);
    seconds_ += threadCpuSeconds() - start;
    return result;
  }
  bool readsNoise() const override { return inner_->readsNoise(); }
  bool overwritesBuffer() const override { return inner_->overwritesBuffer(); }
  void exchangeState(sp::StateArchive& archive) override { inner_->exchangeState(archive); }
  int prepareParts(int parts, int maxFrames, size_t& memoryBudget) override {
    return inner_->prepareParts(parts, maxFrames, memoryBudget);
  }
  int planParts(int frames) override { return inner_->planParts(frames); }
  void workPart(int part, float* buffer, int frames, const sp::Random& random) override {
    const double start = threadCpuSeconds();
    inner_->workPart(part, buffer, frames, random);
    partSeconds_[size_t(part)] += threadCpuSeconds() - start;
  }
  bool joinParts(float* buffer, int frames) override {
    const double start = threadCpuSeconds();
    const bool result = inner_->joinParts(buffer, frames);
    seconds_ += threadCpuSeconds() - start;
    return result;
  }

  double seconds() const {
    double total = seconds_;
    for (const double s : partSeconds_) total += s;
    return total;
  }

 private:
  std::unique_ptr<sp::Machine> inner_;
  double seconds_ = 0;
  std::vector<double> partSeconds_;
};

// The process's CPU time (all threads), seconds.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> file;
  std::span<const uint8_t> songFile = sp::builtinSongFile();
  double maxSeconds = 0;
  bool profile = false;
  int threads = 1;
  bool plain = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--seconds") == 0 && a + 1 < argc) {
      maxSeconds = std::atof(argv[++a]);
    } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      threads = std::atoi(argv[++a]);
      if (threads < 1) {
        std::fprintf(stderr, "bench_render: --threads wants a number of threads, 1 or more\n");
        return 1;
      }
    } else if (std::strcmp(argv[a], "--plain") == 0) {
      plain = true;
    } else if (std::strcmp(argv[a], "--profile") == 0) {
      profile = true;
    } else {
      std::string error;
      if (!sp::readFileBytes(argv[a], sp::SongImageFileLimit, file, error)) {
        std::fprintf(stderr, "bench_render: cannot read %s: %s\n", argv[a], error.c_str());
        return 1;
      }
      songFile = file;
    }
  }
  const sp::SongLayout song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  const double cpuStart = processCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  sp::Engine engine(song);
  std::vector<std::pair<std::string, const TimedMachine*>> timed;
  if (profile) {
    for (int m = 1; m < song.machineCount(); ++m) {
      if (!engine.machine(m)) continue;
      auto machine = std::make_unique<TimedMachine>(engine.setMachine(m, nullptr));
      timed.emplace_back(sp::machineTypeName(song.records[size_t(m)].type), machine.get());
      engine.setMachine(m, std::move(machine));
    }
  }
  engine.setThreads(threads);
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  long long frames = 0;
  double checksum = 0;
  const long long maxFrames = maxSeconds > 0 ? (long long)(maxSeconds * 44100.0) : -1;
  for (int i = 0; i < engine.totalTicks() && (maxFrames < 0 || frames < maxFrames); ++i) {
    auto consume = [&](int n) {
      checksum += double(block[0]);
      frames += n;
      return true;
    };
    if (!plain) {
      sp::renderTick(engine, block.data(), consume);
      continue;
    }
    engine.advanceTick();
    for (int left = engine.samplesPerTick(); left > 0;) {
      const int n = std::min(left, engine.blockFrames());
      engine.renderBlockPlain(block.data(), n);
      consume(n);
      left -= n;
    }
  }
  const double cpu = processCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double audio = double(frames) / 44100.0;
  std::printf(
      "threads %d, audio %.2f s, cpu %.2f s, wall %.2f s, real-time factor %.1f (cpu) %.1f (wall), "
      "peak memory %.1f MiB (checksum %g)\n",
      engine.threads(), audio, cpu, wall, cpu > 0 ? audio / cpu : 0.0, wall > 0 ? audio / wall : 0.0,
      double(usage.ru_maxrss) / 1024.0, checksum);
  if (profile) {
    std::map<std::string, double> typeSeconds;
    for (const auto& [name, machine] : timed) typeSeconds[name] += machine->seconds();
    double total = 0;
    for (const auto& [name, seconds] : typeSeconds) total += seconds;
    std::printf("%-16s %9s %7s\n", "machine type", "cpu s", "share");
    for (const auto& [name, seconds] : typeSeconds)
      std::printf("%-16s %9.3f %6.1f%%\n", name.c_str(), seconds, cpu > 0 ? 100.0 * seconds / cpu : 0.0);
    std::printf("%-16s %9.3f %6.1f%%\n", "(engine, mixing)", cpu - total, cpu > 0 ? 100.0 * (cpu - total) / cpu : 0.0);
  }
  return 0;
}
