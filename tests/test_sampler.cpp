// The sampler: note dispatch over two voices per track, playback speed and
// interpolation, volume, the end of a wave, note off and missing waves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dsp/random.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "machines/generators/sampler.h"

namespace sp {
namespace {

// Pseudo-random GSM blocks: any bits decode, to a busy signal.
std::vector<uint8_t> gsmBlocks(int blocks, uint32_t seed) {
  Random r(seed);
  std::vector<uint8_t> out(size_t(blocks) * GsmBlockBytes);
  for (uint8_t& b : out) b = uint8_t(r.next());
  return out;
}

BuilderWave wave(int index, uint32_t rate, int blocks) {
  return BuilderWave{index, uint32_t(blocks * GsmBlockSamples * 2), gsmWaveFormat(rate),
                     gsmBlocks(blocks, 7u + uint32_t(index))};
}

// One track's five bytes: note, wave, volume and the two kept bytes.
std::vector<uint8_t> row(uint8_t note, uint8_t waveIndex = 0, uint8_t volume = 128) {
  return {note, waveIndex, volume, 0, 0};
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> tracks) {
  std::vector<uint8_t> out;
  for (const auto& t : tracks) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// A sampler built from an image, as the loader hands it over (machine 1).
std::unique_ptr<Sampler> makeTestSampler(std::vector<BuilderWave> waves, std::vector<std::vector<uint8_t>> rows,
                                         int tracks = 1) {
  ImageBuilder b;
  b.add(BuilderMachine{TypeSampler, 0, 65535, tracks, std::move(rows), std::move(waves)});
  const std::vector<uint8_t> image = b.build();
  const SongLayout song = parseSongImage(image);
  return std::make_unique<Sampler>(song.records[1]);
}

// Runs work over `frames` frames; returns the left channel, checking that the
// right one is the same.
std::vector<float> render(Sampler& s, int frames, int* result = nullptr) {
  std::vector<float> buffer(size_t(frames) * 2, 7.0f);
  const int r = s.work(buffer.data(), frames);
  if (result) *result = r;
  std::vector<float> left(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    left[size_t(k)] = buffer[size_t(2 * k)];
    EXPECT_EQ(buffer[size_t(2 * k)], buffer[size_t(2 * k + 1)]) << "frame " << k;
  }
  return left;
}

float unitSample(const Sampler& s, int slot, size_t i) { return float(double(s.waveSlot(slot).samples[i]) / 32767.0); }

TEST(Sampler, WorkClearsItsBlockAndReportsNothingWithoutVoices) {
  auto s = makeTestSampler({wave(0, 44100, 1)}, {row(0)});
  s->tick();
  int result = -1;
  const std::vector<float> out = render(*s, 64, &result);
  EXPECT_EQ(result, 0);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(Sampler, NoteTableAndPlaybackSpeed) {
  const std::array<float, 255> table = buildNoteTable();
  EXPECT_EQ(table[65], 261.62561f);
  EXPECT_EQ(table[0x4A], 440.000061f);
  struct Case {
    uint32_t rate;
    uint8_t note;
    float increment;
  };
  for (const Case c : {Case{44100, 65, 1.0f}, {22050, 49, 0.25f}, {22050, 65, 0.5f}, {22050, 81, 1.0f}}) {
    auto s = makeTestSampler({wave(0, c.rate, 1)}, {row(c.note)});
    s->tick();
    EXPECT_EQ(s->voice(0).increment, c.increment) << c.rate << " Hz, note " << int(c.note);
  }
}

TEST(Sampler, Note65OnA44100HzWavePlaysTheDecodedSamples) {
  auto s = makeTestSampler({wave(0, 44100, 3)}, {row(65)});  // 960 samples
  s->tick();
  std::vector<float> out = render(*s, 500);
  EXPECT_TRUE(s->voiceFlag(0));
  const std::vector<float> more = render(*s, 500);
  out.insert(out.end(), more.begin(), more.end());
  for (size_t k = 0; k < 960; ++k) ASSERT_EQ(out[k], unitSample(*s, 0, k)) << "frame " << k;
  // The frame at position 960 reads past the wave (0); the advance beyond it stops the voice.
  for (size_t k = 960; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << "frame " << k;
  EXPECT_EQ(s->voice(0).position, 961.0f);
  EXPECT_FALSE(s->voiceFlag(0));
  int result = -1;
  render(*s, 10, &result);
  EXPECT_EQ(result, 0);
}

TEST(Sampler, HalfSpeedReadsTheRoundedPositionAndStepsTowardsTheNextSample) {
  auto s = makeTestSampler({wave(0, 22050, 1)}, {row(65)});  // 320 samples, increment 0.5
  s->tick();
  const std::vector<float> out = render(*s, 700);
  auto a = [&](size_t i) { return double(unitSample(*s, 0, i)); };
  EXPECT_EQ(out[2], float(a(1)));
  // Position 0.5 rounds to 0 (ties to even) and steps half-way up to sample 1;
  // position 1.5 rounds to 2 and steps half-way back from sample 3.
  EXPECT_EQ(out[1], float(a(0) + (a(1) - a(0)) * 0.5));
  EXPECT_EQ(out[3], float(a(2) + (a(3) - a(2)) * -0.5));
  // The end: position 319 is the last sample; 319.5 rounds to 320, reading 0
  // as the sample and the last sample as the next one; 320 reads 0 and its
  // advance to 320.5 stops the voice.
  EXPECT_EQ(out[638], float(a(319)));
  EXPECT_EQ(out[639], float(a(319) * -0.5));
  EXPECT_EQ(out[640], 0.0f);
  for (size_t k = 641; k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << "frame " << k;
  EXPECT_EQ(s->voice(0).position, 320.5f);
  EXPECT_FALSE(s->voiceFlag(0));
}

TEST(Sampler, VolumeBytes) {
  auto base = makeTestSampler({wave(0, 44100, 1)}, {row(65, 0, 128)});
  base->tick();
  const std::vector<float> reference = render(*base, 320);
  struct Case {
    uint8_t byte;
    float volume;
  };
  for (const Case c : {Case{0, 1.0f}, {64, 0.5f}, {255, 1.9921875f}}) {
    SCOPED_TRACE(int(c.byte));
    auto s = makeTestSampler({wave(0, 44100, 1)}, {row(65, 0, c.byte)});
    s->tick();
    EXPECT_EQ(s->voice(0).volume, c.volume);
    const std::vector<float> out = render(*s, 320);
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], float(double(reference[k]) * c.volume)) << "frame " << k;
  }
}

TEST(Sampler, ConsecutiveNotesOnOneTrack) {
  // Two tracks: the second track's voices stay out of it.
  auto s = makeTestSampler({wave(0, 22050, 2)},
                           {concat({row(65), row(0)}), concat({row(81), row(0)}), concat({row(49), row(0)})}, 2);
  s->tick();
  EXPECT_TRUE(s->voiceFlag(0));
  EXPECT_FALSE(s->voiceFlag(1));
  render(*s, 100);
  EXPECT_EQ(s->voice(0).position, 50.0f);

  s->tick();  // the first voice still plays: the second takes the note
  EXPECT_EQ(s->voice(0).increment, 0.5f);
  EXPECT_EQ(s->voice(1).increment, 1.0f);
  render(*s, 100);
  EXPECT_EQ(s->voice(0).position, 100.0f);
  EXPECT_EQ(s->voice(1).position, 100.0f);

  s->tick();  // both play: the second voice restarts, the first plays on
  EXPECT_EQ(s->voice(0).position, 100.0f);
  EXPECT_EQ(s->voice(1).position, 0.0f);
  EXPECT_EQ(s->voice(1).increment, 0.25f);
  render(*s, 100);
  EXPECT_EQ(s->voice(0).position, 150.0f);
  EXPECT_EQ(s->voice(1).position, 25.0f);
  for (int v = 2; v < 4; ++v) EXPECT_FALSE(s->voiceFlag(v));
}

TEST(Sampler, NoteOffStopsBothVoicesOneWorkCallLate) {
  auto withOff = makeTestSampler({wave(0, 44100, 4)}, {row(65), row(65), row(255)});
  auto without = makeTestSampler({wave(0, 44100, 4)}, {row(65), row(65), row(0)});
  for (Sampler* s : {withOff.get(), without.get()}) {
    s->tick();
    render(*s, 100);
    s->tick();
    render(*s, 100);
    s->tick();
  }
  EXPECT_EQ(withOff->voice(0).playing, 0);
  EXPECT_EQ(withOff->voice(1).playing, 0);
  // The stopped voices still sound through the next call, as if nothing happened...
  int result = -1;
  const std::vector<float> late = render(*withOff, 100, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(late, render(*without, 100));
  EXPECT_NE(late[50], 0.0f);
  EXPECT_FALSE(withOff->voiceFlag(0));
  EXPECT_FALSE(withOff->voiceFlag(1));
  // ...and are silent from the call after it.
  const std::vector<float> after = render(*withOff, 100, &result);
  EXPECT_EQ(result, 0);
  for (float v : after) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(without->voiceFlag(0));
}

TEST(Sampler, AWaveIndexAboveNineOrAnEmptySlotSoundsNothing) {
  for (const uint8_t waveIndex : {uint8_t(1), uint8_t(9), uint8_t(10), uint8_t(255)}) {
    SCOPED_TRACE(int(waveIndex));
    auto s = makeTestSampler({wave(0, 44100, 1)}, {row(65, waveIndex)});
    s->tick();
    EXPECT_TRUE(s->voiceFlag(0));
    int result = -1;
    std::vector<float> out = render(*s, 64, &result);
    EXPECT_EQ(result, 1);  // a flagged voice was rendered, although it had no wave
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(s->voiceFlag(0));
    render(*s, 64, &result);
    EXPECT_EQ(result, 0);
  }
}

TEST(Sampler, AWaveThatCannotBeDecodedWarnsOnceAndPlaysSilence) {
  // The warnings go to the engine's caller; the engine itself prints nothing.
  BuilderWave notGsm = wave(0, 22050, 2);
  notGsm.format[0] = 1;  // PCM
  BuilderWave trailing = wave(1, 22050, 2);
  trailing.payload.push_back(0);
  ImageBuilder b;
  b.add(BuilderMachine{TypeSampler, 0, 65535, 1, {row(65, 0), row(65, 1)}, {trailing, notGsm}});
  const std::vector<uint8_t> image = b.build();
  const SongLayout song = parseSongImage(image);

  testing::internal::CaptureStderr();
  Engine engine(song);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string>& warnings = engine.warnings();
  ASSERT_EQ(warnings.size(), 2u);
  // In record order: slot 1's entry comes first.
  EXPECT_EQ(warnings[0].rfind("machine 1 (Sampler), wave slot 1: payload of 131 bytes", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1].rfind("machine 1 (Sampler), wave slot 0: format tag 1,", 0), 0u) << warnings[1];

  auto& s = *static_cast<Sampler*>(engine.machine(1));
  EXPECT_EQ(s.waveCount(), 2);
  EXPECT_EQ(s.waveSlot(0).decodedLength, 0u);
  EXPECT_EQ(s.waveSlot(1).decodedLength, 1280u);
  s.tick();  // the undecodable wave plays silence and stops after one frame
  int result = -1;
  std::vector<float> out = render(s, 64, &result);
  EXPECT_EQ(result, 1);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.voice(0).position, 0.5f);
  EXPECT_FALSE(s.voiceFlag(0));
}

}  // namespace
}  // namespace sp
