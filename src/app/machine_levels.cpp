/*
 * Renders a whole song once to find each machine's peak sample, then formats the result for the
 * --info --measure report. measureMachinePeaks has the engine copy every machine's block into one
 * buffer. As each tick renders, it keeps a running maximum for each machine, then converts that
 * maximum to dBFS. describePeaks prints one line for each.
 */
#include "app/machine_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "machines/machine_types.h"

namespace sp {

namespace {

constexpr double Pcm16PerVolumeUnit = 127.0;
constexpr double Pcm16FullScale = 32768.0;

}  // namespace

std::vector<double> measureMachinePeaks(Engine& engine) {
  const int n = engine.song().machineCount();
  // Stereo interleaved: two floats per frame.
  const size_t blockFloats = size_t(engine.blockFrames()) * 2;
  std::vector<float> outputs(size_t(n) * blockFloats), mix(blockFloats);
  std::vector<double> peaks(size_t(n), 0.0);  // in 16-bit units
  engine.captureMachineOutputs(outputs.data());
  for (int t = 0; t < engine.totalTicks(); ++t) {
    renderTick(engine, mix.data(), [&](int frames) {
      const double scale = double(engine.masterVolume()) * Pcm16PerVolumeUnit;
      const size_t count = size_t(frames) * 2;
      for (int m = 0; m < n; ++m) {
        // Index 0 reads the mix; every other machine reads its captured block at m × blockFloats.
        const float* block = m == 0 ? mix.data() : outputs.data() + size_t(m) * blockFloats;
        double peak = peaks[size_t(m)];
        for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(double(block[i])) * scale);
        peaks[size_t(m)] = peak;
      }
      return true;
    });
  }
  // Capturing is switched off again before the engine is handed back.
  engine.captureMachineOutputs(nullptr);
  // Example: a peak of 16384 gives 20 log10(0.5), about -6.0 dBFS.
  for (double& p : peaks) p = p > 0 ? 20.0 * std::log10(p / Pcm16FullScale) : -std::numeric_limits<double>::infinity();
  return peaks;
}

std::string describePeaks(const SongLayout& song, const std::vector<double>& peaks) {
  std::string out = "Peak levels (dBFS at the master volume; machines before their connection gains):\n";
  for (size_t m = 0; m < peaks.size(); ++m) {
    const std::string type = m == 0 ? "Master" : machineTypeName(song.records[m].type);
    char line[96];
    if (std::isinf(peaks[m])) std::snprintf(line, sizeof line, "  %3zu  %-12s  silent\n", m, type.c_str());
    else
      std::snprintf(line, sizeof line, "  %3zu  %-12s %+6.1f%s\n", m, type.c_str(), peaks[m],
                    peaks[m] > 0 ? "  (clips)" : "");
    out += line;
  }
  return out;
}

}  // namespace sp
