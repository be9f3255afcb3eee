// Generator kernels in frames per second: one sounding polyphonic voice at
// unison 1, 8 and 32, and a drum hit.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "dsp/tables.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/note_table.h"
#include "machines/generators/poly_voice.h"

namespace {

constexpr int BlockFrames = 2414;  // one tick at 137 bpm, 8 ticks per beat

// Saw, sine and triangle, detuned and panned, through a low-pass swept by
// envelope and LFO; the note is held for the whole run.
void BM_PolyVoice(benchmark::State& state) {
  sp::Random random(1);
  sp::PolyVoice voice(random);
  const sp::NoteTable notes = sp::buildNoteTable();
  std::array<uint8_t, sp::PolyVoice::ParamBytes> p{};
  p[0] = uint8_t(state.range(0));
  p[1] = sp::OscSaw, p[2] = 200, p[3] = 128;
  p[4] = sp::OscSine, p[5] = 150, p[6] = 140;
  p[7] = sp::OscTriangle, p[8] = 100, p[9] = 116;
  p[10] = 120, p[11] = 1, p[12] = 140, p[13] = 40;
  p[14] = 2, p[15] = 10, p[16] = 200, p[17] = 255, p[18] = 20;
  p[19] = 5, p[20] = 30, p[21] = 100, p[22] = 255, p[23] = 20;
  p[24] = 180, p[25] = 30, p[26] = 140, p[28] = 60;
  voice.refresh(p);
  std::vector<float> buffer(2 * BlockFrames);
  for (auto _ : state) {
    voice.noteOn(0x41, notes);  // a new note per tick keeps the voice sounding
    voice.render(buffer.data(), BlockFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * BlockFrames);
  state.SetLabel("frames");
}
BENCHMARK(BM_PolyVoice)->Arg(1)->Arg(8)->Arg(32);

// The first tick of a hit of all three layers (each lasts longer than the tick).
void BM_DrumHit(benchmark::State& state) {
  const sp::Tables& tables = sp::Tables::shared();
  sp::Random random(tables.randomStateAfterBuild);
  sp::NoiseReader noise(tables);
  sp::SynthContext context{tables, random, noise};
  const std::vector<uint8_t> row = {37, 3, 40, 100, 60, 20, 90, 128, 30, 60, 50, 100, 20, 200, 254, 200, 150};
  sp::MachineRecord record;
  record.type = 1;
  record.rowCount = 1;
  record.data = row;
  std::vector<float> buffer(2 * BlockFrames);
  for (auto _ : state) {
    sp::DrumSynth drum(record, context);
    drum.tick();
    benchmark::DoNotOptimize(drum.work(buffer.data(), BlockFrames));
  }
  state.SetItemsProcessed(state.iterations() * BlockFrames);
  state.SetLabel("frames");
}
BENCHMARK(BM_DrumHit);

}  // namespace
