#pragma once
// Random songs for the tests that compare two ways of rendering a song bit
// for bit (threads against the plain form, a restored snapshot against the
// run it was taken from).
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/oscillator_table.h"
#include "format/image_builder.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/poly_voice.h"
#include "machines/machine_types.h"
#include "machines/param_rows.h"

namespace sp::test {

// A random song: poly synths (noise oscillators likely, up to 3 tracks and 8
// unison copies, short envelopes so that voices start and stop), drum synths
// with noise layers, effects with random settings, forward connections of
// random amounts, generators with random active ranges. The tempo and the
// master rows may be given (the machines drawn do not depend on them).
struct RandomSong {
  std::vector<uint8_t> image;
  int machines = 0;
};

inline RandomSong randomSong(uint32_t seed, int ticks, int beatsPerMinute = 137, int ticksPerBeat = 8,
                             std::vector<std::array<uint8_t, 3>> masterRows = {{254, 255, 255}}) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ImageBuilder b(beatsPerMinute, ticksPerBeat, ticks);
  b.masterRows(std::move(masterRows));
  const int generators = pick(3, 6);
  const int effects = pick(1, 5);
  std::vector<int> made;
  for (int g = 0; g < generators; ++g) {
    BuilderMachine m;
    m.startTick = pick(0, 1) ? 0 : pick(0, ticks);
    m.endTick = pick(0, 2) ? 65535 : pick(m.startTick, ticks + 4);
    if (pick(0, 2) != 0) {
      using P = PolyVoice;
      m.type = TypePolySynth;
      m.trackCount = pick(1, 3);
      for (int t = 0; t < ticks; ++t) {
        std::vector<uint8_t> row(size_t(P::ParamBytes), KeepByte);
        if (t == 0 || pick(0, 7) == 0) {
          row[P::UnisonCount] = uint8_t(pick(1, 8));
          for (int k = 0; k < 3; ++k) {
            row[size_t(P::Osc1Wave + P::OscParamStride * k)] = uint8_t(pick(0, 2) == 0 ? OscNoise : pick(0, 5));
            row[size_t(P::Osc1Level + P::OscParamStride * k)] = uint8_t(pick(0, 255));
            row[size_t(P::Osc1Transpose + P::OscParamStride * k)] = uint8_t(pick(116, 140));
          }
          row[P::UnisonDetune] = uint8_t(pick(0, 255));
          row[P::FilterType] = uint8_t(pick(0, 6));
          row[P::FilterCutoff] = uint8_t(pick(20, 255));
          row[P::FilterResonance] = uint8_t(pick(1, 120));
          for (int e = P::AmpAttack; e <= P::FilterRelease; ++e) row[size_t(e)] = uint8_t(pick(0, 12));
          row[P::AmpSustain] = uint8_t(pick(0, 255));
          row[P::FilterEnvAmount] = uint8_t(pick(0, 255));
          row[P::LfoRate] = uint8_t(pick(0, 3) == 0 ? 0 : pick(1, 255));
          row[P::LfoAmount] = uint8_t(pick(100, 156));
          row[P::GlideTime] = uint8_t(pick(0, 2) == 0 ? pick(1, 10) : 0);
          row[P::UnisonPan] = uint8_t(pick(0, 255));
        }
        for (int track = 0; track < m.trackCount; ++track) {
          const int r = pick(0, 9);
          row.push_back(r < 4 ? uint8_t(pick(2, 6) << 4 | pick(1, 12)) : r < 6 ? NoteOff : NoNote);
        }
        m.rows.push_back(row);
      }
    } else {
      using D = DrumSynth;
      m.type = TypeDrumSynth;
      for (int t = 0; t < ticks; ++t) {
        std::vector<uint8_t> row(size_t(D::RowBytes), KeepByte);
        if (t == 0 || pick(0, 3) == 0)
          for (int p = 0; p < D::ToneTrigger; ++p) row[size_t(p)] = uint8_t(pick(0, 255));
        row[D::ToneTrigger] = uint8_t(pick(0, 2) == 0 ? pick(1, 254) : 0);
        row[D::MixedTrigger] = uint8_t(pick(0, 2) == 0 ? pick(1, 254) : 0);
        row[D::NoiseTrigger] = uint8_t(pick(0, 1) == 0 ? pick(1, 254) : 0);
        m.rows.push_back(row);
      }
    }
    made.push_back(b.add(m));
  }
  const int effectTypes[] = {TypeClipper, TypeStereoFilter, TypeStereoDelay, TypeRatioShaper,
                             TypeChorus,  TypeFilterChain,  TypeFoldback,    TypeReverb};
  for (int e = 0; e < effects; ++e) {
    BuilderMachine m;
    m.type = effectTypes[pick(0, 7)];
    std::vector<uint8_t> row(size_t(rowBytesFor(m.type, 0)));
    for (uint8_t& byte : row) byte = uint8_t(pick(0, 254));
    m.rows.push_back(row);
    made.push_back(b.add(m));
  }
  // Processing order: generators first, in a shuffled order, then the
  // effects; every connection runs forward in it.
  std::vector<int> order = made;
  std::shuffle(order.begin(), order.begin() + generators, rng);
  std::vector<uint8_t> orderBytes(order.begin(), order.end());
  orderBytes.push_back(0);
  b.order(orderBytes);
  const int n = int(order.size());
  for (int k = 0; k < n; ++k) {
    const int links = pick(1, 2);
    for (int l = 0; l < links; ++l) {
      const int target = pick(k + 1, n);  // n: the master
      const int amount = pick(0, 5) == 0 ? 0 : pick(0, 1) ? 255 : pick(1, 254);
      b.connect(order[size_t(k)], target == n ? 0 : order[size_t(target)], amount);
    }
  }
  // Now and then a generator fed by a machine before it (it runs out of its
  // range when that brings signal; random draws then wait for its input).
  if (pick(0, 1) != 0 && generators >= 2) b.connect(order[0], order[size_t(generators - 1)]);
  return {b.build(), n + 1};
}

}  // namespace sp::test
