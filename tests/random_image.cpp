/*
 * Builds one random song image through ImageBuilder: tempo fields, a tick count that is sometimes
 * zero or negative, up to five master rows, up to seven machines with rows and, for samplers,
 * waves, then random connections and, half the time, a processing order.
 */
#include "random_image.h"

#include <algorithm>
#include <array>

#include "format/image_builder.h"
#include "machines/machine_params.h"
#include "machines/machine_types.h"

namespace sp::test {

std::vector<uint8_t> randomImage(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // One draw in ten gives -3 to 0, so images with no ticks or a negative count are made too;
  // otherwise 1 to 150.
  const int ticks = pick(0, 9) == 0 ? pick(-3, 0) : pick(1, 150);
  ImageBuilder b(pick(1, 255), pick(1, 255), ticks);
  std::vector<std::array<uint8_t, 3>> master(size_t(pick(0, 5)));
  for (auto& row : master) row = {uint8_t(pick(0, 255)), uint8_t(pick(1, 255)), uint8_t(pick(1, 255))};
  b.masterRows(master);

  static const int types[] = {TypeDrumSynth,   TypeClipper,  TypeStereoFilter, TypeStereoDelay, TypeRatioShaper, TypeChorus,
                              TypeFilterChain, TypeFoldback, TypeReverb,       TypeSampler,     TypePolySynth};
  const int count = pick(0, 7);
  for (int i = 0; i < count; ++i) {
    BuilderMachine m;
    m.type = types[pick(0, 10)];
    const MachineParams& params = *machineParams(m.type);
    // Three draws in four keep the bound at its extreme; start and end are drawn apart, so the end
    // may come before the start.
    m.startTick = pick(0, 3) ? 0 : pick(0, 65535);
    m.endTick = pick(0, 3) ? 65535 : pick(0, 65535);
    m.trackCount = params.maxTracks() == MaxTracks ? pick(0, 4) : pick(0, 3);
    // Two draws in three follow the tick count (a negative one counts as zero); otherwise 0 to 40
    // rows, fewer or more than the ticks.
    const int rowCount = pick(0, 2) ? std::max(ticks, 0) : pick(0, 40);
    const int rowBytes = params.rowBytes(m.trackCount);
    const int density = pick(0, 100);
    for (int r = 0; r < rowCount; ++r) {
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
      for (int k = 0; k < rowBytes; ++k) {
        int track = 0;
        // density is a percentage: at 30, about 30 bytes in 100 are random and the rest the
        // parameter's empty value.
        row[size_t(k)] = pick(0, 99) < density ? uint8_t(pick(0, 255)) : params.paramAt(k, &track).empty;
      }
      m.rows.push_back(row);
    }
    if (m.type == TypeSampler) {
      const int waves = pick(0, 3);
      // Slots 0 to waves-1, shuffled: the wave indices are distinct, in random order.
      std::vector<int> slots(static_cast<size_t>(waves));
      for (int w = 0; w < waves; ++w) slots[size_t(w)] = w;
      std::shuffle(slots.begin(), slots.end(), rng);
      for (int w = 0; w < waves; ++w) {
        BuilderWave wave;
        wave.waveIndex = slots[size_t(w)];
        const bool gsm = pick(0, 2) > 0;
        wave.format = gsm ? gsmWaveFormat(pick(0, 1) ? 22050 : 44100) : std::array<uint8_t, 20>{};
        if (!gsm)
          for (auto& f : wave.format) f = uint8_t(pick(0, 255));
        // Whole 65-byte blocks (0 to 3) plus 0 to 2 stray bytes, e.g. 2 * 65 + 1 = 131.
        wave.payload.resize(size_t(pick(0, 3) * 65 + pick(0, 2)));
        for (auto& p : wave.payload) p = uint8_t(pick(0, 255));
        // Half the time the length matches the whole blocks: 131 bytes holds 2 blocks, 2 * 640 =
        // 1280.
        wave.decodedLength = pick(0, 1) ? uint32_t(wave.payload.size() / 65 * 640) : uint32_t(pick(0, 100000));
        m.waves.push_back(wave);
      }
    }
    b.add(m);
  }
  // Connection ends and order entries range over 0 to count, one more value than the machines
  // added.
  const int n = count + 1;
  for (int c = pick(0, 6); c > 0; --c) b.connect(pick(0, n - 1), pick(0, n - 1), pick(0, 255));
  if (pick(0, 1)) {
    // n draws, the last order entry the master's.
    std::vector<uint8_t> order;
    for (int i = 0; i < n; ++i) {
      const auto o = uint8_t(pick(0, n - 1));
      order.push_back(i + 1 < n ? o : uint8_t(0));
    }
    b.order(order);
  }
  return b.build();
}

}  // namespace sp::test
