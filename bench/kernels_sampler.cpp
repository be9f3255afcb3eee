// Sampler kernels: one voice, a whole sampler in the shape of the built-in
// song (two tracks, all four voices playing), and the wave decoding.
// "realtime_voices" is the number of voices that could play in real time at 44100 Hz.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/random.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/generators/sampler.h"

namespace sp {
namespace {

constexpr int TickFrames = 2414;  // one tick at 137 beats per minute, 8 ticks per beat

std::vector<uint8_t> gsmBlocks(int blocks, uint32_t seed) {
  Random r(seed);
  std::vector<uint8_t> out(size_t(blocks) * GsmBlockBytes);
  for (uint8_t& b : out) b = uint8_t(r.next());
  return out;
}

WaveSlot decodedSlot(uint32_t rate, int blocks) {
  WaveSlot slot;
  slot.filled = true;
  slot.decodedLength = size_t(blocks) * GsmBlockSamples * 2;
  slot.sourceFormat = parseWaveFormat(gsmWaveFormat(rate));
  decodeWave(slot, gsmBlocks(blocks, 3));
  return slot;
}

void setVoiceCounters(benchmark::State& state, int voices) {
  const double frames = double(state.iterations()) * TickFrames * voices;
  state.SetItemsProcessed(int64_t(frames));
  state.counters["realtime_voices"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

// One voice at half speed (a 22050 Hz wave at note 65), restarted at its end.
void BM_SamplerVoice(benchmark::State& state) {
  const WaveSlot slot = decodedSlot(22050, 64);
  std::vector<float> buffer(size_t(TickFrames) * 2, 0.0f);
  SamplerVoice voice;
  for (auto _ : state) {
    if (!voice.playing) voice = SamplerVoice{1, 0, 128, 0.0f, 0.5f, 1.0f};
    renderSamplerVoice(voice, &slot, buffer.data(), TickFrames);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  setVoiceCounters(state, 1);
}
BENCHMARK(BM_SamplerVoice);

// The sampler's work with two tracks and both voices of each playing; the
// voices counted are those flagged at each call.
void BM_SamplerWork(benchmark::State& state) {
  constexpr int Rows = 60000;
  const std::vector<uint8_t> note = {65, 0, 255, 0, 0, 81, 1, 0, 0, 0};
  ImageBuilder b;
  b.add(BuilderMachine{TypeSampler,
                       0,
                       65535,
                       2,
                       std::vector<std::vector<uint8_t>>(Rows, note),
                       {BuilderWave{0, 64 * 640, gsmWaveFormat(22050), gsmBlocks(64, 5)},
                        BuilderWave{1, 64 * 640, gsmWaveFormat(22050), gsmBlocks(64, 6)}}});
  const std::vector<uint8_t> image = b.build();
  const MachineRecord record = parseSongImage(image).records[1];
  auto sampler = std::make_unique<Sampler>(record);
  std::vector<float> buffer(size_t(TickFrames) * 2, 0.0f);
  int ticks = 0;
  int64_t voiceCalls = 0;
  for (auto _ : state) {
    if (ticks + 2 > Rows) {
      state.PauseTiming();
      sampler = std::make_unique<Sampler>(record);
      ticks = 0;
      state.ResumeTiming();
    }
    // A note on every tick and two ticks per call keep both voices of each track busy.
    sampler->tick();
    sampler->tick();
    ticks += 2;
    for (int v = 0; v < 4; ++v) voiceCalls += sampler->voiceFlag(v);
    benchmark::DoNotOptimize(sampler->work(buffer.data(), TickFrames));
    benchmark::ClobberMemory();
  }
  const double frames = double(voiceCalls) * TickFrames;
  state.SetItemsProcessed(int64_t(frames));
  state.counters["realtime_voices"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
  state.counters["flagged"] = double(voiceCalls) / double(state.iterations());
}
BENCHMARK(BM_SamplerWork);

// Decoding a wave of the built-in song's size (23 blocks, 7360 samples).
void BM_DecodeWave(benchmark::State& state) {
  const std::vector<uint8_t> payload = gsmBlocks(23, 9);
  const WaveFormat format = parseWaveFormat(gsmWaveFormat(22050));
  for (auto _ : state) {
    WaveSlot slot;
    slot.filled = true;
    slot.decodedLength = 14720;
    slot.sourceFormat = format;
    decodeWave(slot, payload);
    benchmark::DoNotOptimize(slot.samples.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 7360);
}
BENCHMARK(BM_DecodeWave);

}  // namespace
}  // namespace sp
