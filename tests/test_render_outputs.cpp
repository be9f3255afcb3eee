// Render outputs: the sample scales of the formats, every format decoded
// again, stretches of a song against the whole render, stems against the
// mix, solo and mute against the stems, and the times --start and --end take.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/sample_scale.h"
#include "app/song_render.h"
#include "app/song_time.h"
#include "authoring/song_source.h"
#include "engine/song_info.h"
#include "engine/song_window.h"
#include "song_images.h"
#include "songc_helpers.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

TEST(SampleScale, TwentyFourBitAndFloatSitOnTheSixteenBitScale) {
  struct Case {
    float x;
    int volume;
    int32_t pcm24;
    float full;
  };
  const Case cases[] = {
      {0.0f, 254, 0, 0.0f},
      {1.0f, 254, 8258048, 0.98443603515625f},  // 254 x 127 = 32258; x 256; / 32768
      {-1.0f, 254, -8258048, -0.98443603515625f},
      {2.0f, 254, 8388607, 1.9688720703125f},  // 24-bit saturates, float does not
      {-2.0f, 254, -8388608, -1.9688720703125f},
      {0.5f, 128, 2080768, 0.248046875f},                       // 128 x 0.5 x 127 = 8128
      {1.0f / 65536.0f, 1, 0, 5.91389834880828857421875e-08f},  // 127/65536 x 256 = 0.496: rounds to 0
      {1.0f, 0, 0, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertToPcm24(c.x, c.volume), c.pcm24) << c.x << " at " << c.volume;
    EXPECT_EQ(convertToFullScaleFloat(c.x, c.volume), c.full) << c.x << " at " << c.volume;
  }
  EXPECT_EQ(convertToPcm24(std::numeric_limits<float>::quiet_NaN(), 254), 0);
  EXPECT_EQ(convertToFullScaleFloat(std::numeric_limits<float>::quiet_NaN(), 254), 0.0f);
  // Rounded to nearest: 3 x 2^-11 at volume 1 is 127 x 256 x 3 / 2048 = 47.625.
  EXPECT_EQ(convertToPcm24(3.0f / 2048.0f, 1), 48);
}

TEST(SampleScale, GainOfZeroDecibelsChangesNoBit) {
  EXPECT_EQ(gainFactor(0.0), 1.0);
  EXPECT_NEAR(gainFactor(-6.0), 0.501187, 1e-6);
  EXPECT_NEAR(gainFactor(20.0), 10.0, 1e-12);
  std::vector<float> s = {0.1f, -0.7f, 1e-30f, 3.0f};
  const std::vector<float> before = s;
  applyGain(s.data(), int(s.size()), gainFactor(0.0));
  EXPECT_EQ(s, before);
  applyGain(s.data(), int(s.size()), 0.5);
  EXPECT_EQ(s, (std::vector<float>{0.05f, -0.35f, 5e-31f, 1.5f}));
}

TEST(SongTime, SecondsMinutesAndBars) {
  // 120 beats per minute, 4 ticks per beat: 5512 frames a tick; from tick 4
  // on, 60 beats per minute: 11025 frames a tick.
  ImageBuilder b(120, 4, 400);
  b.masterRows({{255, 4, 120}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 60}});
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  struct Case {
    const char* text;
    long long frames;
  };
  const Case good[] = {
      {"0", 0},
      {"90", 3969000},
      {"12.5", 551250},
      {"0.00001", 0},
      {"0.00002", 1},
      {"1:30", 3969000},
      {"01:30.5", 3991050},
      {"1:02:03", 164184300},
      {"b1", 0},
      {"b1:2", 4 * 5512},
      {"bar1:3", 4 * 5512 + 4 * 11025},
      {"B2", 4 * 5512 + 12 * 11025},
  };
  for (const Case& c : good) {
    std::string error;
    const auto f = parseSongTime(c.text, song, error);
    ASSERT_TRUE(f) << c.text << ": " << error;
    EXPECT_EQ(*f, c.frames) << c.text;
  }
  for (const char* bad : {"", "-1", "1:60", "1:-5", "abc", "1.2.3", ".5", "5.", "1::2", "1:2:3:4", "b0", "b1:5", "b1:0",
                          "bx", "90000", "1e3"}) {
    std::string error;
    EXPECT_FALSE(parseSongTime(bad, song, error)) << bad;
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  EXPECT_EQ(formatDuration(10505728), "3:58.2");
  EXPECT_EQ(formatDuration(0), "0:00.0");
}

// The stereo frames of an audio file, as floats (integer formats scaled so
// that full scale is 1) or, for 16-bit, as the 16-bit values.
struct Decoded {
  SF_INFO info{};
  std::vector<float> samples;
  std::vector<int> ints;  // the samples as 32-bit integers (16/24-bit in the top bits)
};

Decoded decode(const fs::path& path) {
  Decoded d;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info);
  if (!f) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  d.samples.resize(size_t(d.info.frames) * 2);
  sf_readf_float(f, d.samples.data(), d.info.frames);
  sf_seek(f, 0, SEEK_SET);
  d.ints.resize(d.samples.size());
  sf_readf_int(f, d.ints.data(), d.info.frames);
  sf_close(f);
  return d;
}

class RenderOutputs : public ::testing::Test {
 protected:
  // features.yaml: every machine type, tempo changes, 64 ticks.
  void SetUp() override { image_ = compileSongFile(test::songcFixtures() / "features.yaml").image; }
  void load(const std::string& source) { image_ = compileSongFile(test::songcFixtures() / source).image; }

  // Renders frames [start, end) of the song into `outputs` in dir_.
  void render(std::vector<RenderOutput> outputs, long long start = 0, long long end = -1, double gain = 1.0,
              std::vector<bool> muted = {}) {
    const SongLayout song = parseSongImage(image_);
    Engine engine(song);
    RenderRequest r;
    for (RenderOutput& o : outputs) o.path = (dir_ / o.path).string();
    r.outputs = outputs;
    r.startFrame = start;
    r.endFrame = end < 0 ? songFrames(song) : end;
    r.gain = gain;
    r.muted = std::move(muted);
    r.progress = ProgressStyle::None;
    RenderResult result;
    std::string error;
    ASSERT_TRUE(renderSong(engine, r, nullptr, result, error)) << error;
    EXPECT_EQ(result.frames, r.endFrame - r.startFrame);
  }
  long long songLength() const { return songFrames(parseSongImage(image_)); }

  std::vector<uint8_t> image_;
  test::TempDir dir_;
};

TEST_F(RenderOutputs, EveryFormatDecodesToTheSixteenBitSamples) {
  render({{"a.wav", AudioFormat::Wav16},
          {"b.wav", AudioFormat::Wav24},
          {"c.wav", AudioFormat::WavFloat},
          {"d.flac", AudioFormat::Flac},
          {"e.flac", AudioFormat::Flac24},
          {"f.ogg", AudioFormat::Vorbis}});
  const long long frames = songLength();
  const Decoded pcm16 = decode(dir_ / "a.wav");
  ASSERT_EQ(pcm16.info.frames, frames);
  EXPECT_EQ(pcm16.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  std::vector<int> reference(pcm16.ints.size());
  long long loud = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    reference[i] = pcm16.ints[i] >> 16;
    loud += std::abs(reference[i]) > 1000;
  }
  ASSERT_GT(loud, frames / 10) << "the song is too quiet to show anything";

  struct Case {
    const char* file;
    int format;
    double tolerance16;
  };  // in 16-bit steps
  const Case cases[] = {
      {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.5 + 0.5 / 256},
      {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.5 + 1e-3},
      {"d.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0},
      {"e.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.5 + 0.5 / 256},
  };
  for (const Case& c : cases) {
    const Decoded d = decode(dir_ / c.file);
    EXPECT_EQ(d.info.format, c.format) << c.file;
    EXPECT_EQ(d.info.samplerate, 44100);
    EXPECT_EQ(d.info.channels, 2);
    ASSERT_EQ(d.info.frames, frames) << c.file;
    // Clipped samples saturate in 16 bits (and in 24 bits a little higher);
    // floats keep them as they are.
    double worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      if (reference[i] == 32767 || reference[i] == -32768) continue;
      const double e = std::abs(double(d.samples[i]) * 32768.0 - reference[i]);
      if (e > worst) worst = e, at = i;
    }
    EXPECT_LE(worst, c.tolerance16) << c.file << " sample " << at << ": " << reference[at] << " against "
                                    << d.samples[at] * 32768.0;
  }
  // Ogg Vorbis is lossy: the same length and a small error against the
  // float samples it was coded from.
  const Decoded vorbis = decode(dir_ / "f.ogg"), floats = decode(dir_ / "c.wav");
  EXPECT_EQ(vorbis.info.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  ASSERT_EQ(vorbis.info.frames, frames);
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const double r = floats.samples[i];
    signal += r * r;
    noise += (vorbis.samples[i] - r) * (vorbis.samples[i] - r);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 20.0) << "signal to coding noise in dB";
}

// Correlation of channel `channel` of two interleaved stereo signals, the
// second shifted by `lag` frames, over the frames both have.
double correlationAt(const std::vector<float>& a, const std::vector<float>& b, int channel, int lag) {
  const long long frames = (long long)std::min(a.size(), b.size()) / 2;
  double ab = 0, aa = 0, bb = 0;
  for (long long i = std::max(0, -lag); i < frames && i + lag < frames; ++i) {
    const double x = a[size_t(2 * i + channel)], y = b[size_t(2 * (i + lag) + channel)];
    ab += x * y, aa += x * x, bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Ogg Opus is coded at 48000 Hz: the file holds the render resampled, as
// long as the render (to the frame at the new rate), lossy but lined up
// with an independent resampling of the float render (libsoxr's one-shot
// call at its default, high quality) at every lag but 0 worse.
TEST_F(RenderOutputs, OpusHoldsTheRenderResampledTo48000Hz) {
  render({{"c.wav", AudioFormat::WavFloat}, {"g.opus", AudioFormat::Opus}});
  const long long frames = songLength();
  const Decoded floats = decode(dir_ / "c.wav"), opus = decode(dir_ / "g.opus");
  EXPECT_EQ(opus.info.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  EXPECT_EQ(opus.info.samplerate, 48000);
  EXPECT_EQ(opus.info.channels, 2);
  const long long expectedFrames = std::llround(double(frames) * 48000.0 / 44100.0);
  EXPECT_NEAR(double(opus.info.frames), double(expectedFrames), 1.0) << frames << " frames at 44100 Hz";

  std::vector<float> resampled(size_t(expectedFrames + 16) * 2);
  size_t made = 0;
  ASSERT_EQ(soxr_oneshot(44100, 48000, 2, floats.samples.data(), size_t(frames), nullptr, resampled.data(),
                         resampled.size() / 2, &made, nullptr, nullptr, nullptr),
            nullptr);
  resampled.resize(made * 2);
  for (const int channel : {0, 1}) {
    SCOPED_TRACE(channel == 0 ? "left" : "right");
    const double atZero = correlationAt(resampled, opus.samples, channel, 0);
    EXPECT_GT(atZero, 0.95);
    for (const int lag : {-48, -5, -1, 1, 5, 48})
      EXPECT_LT(correlationAt(resampled, opus.samples, channel, lag), atZero) << lag;
  }
}

TEST_F(RenderOutputs, StretchesHoldExactlyTheWholeRendersSamples) {
  render({{"whole.wav", AudioFormat::WavFloat}});
  const Decoded whole = decode(dir_ / "whole.wav");
  const long long length = songLength();
  // Mid-tick, on tick boundaries (5512 frames a tick at first), across the
  // tempo change at tick 32, to the end.
  struct Case {
    long long start, end;
  };
  const Case cases[] = {{0, 1}, {1000, 30000}, {5512, 11024}, {170000, 200000}, {length - 777, length}, {0, length}};
  for (const Case& c : cases) {
    render({{"part.wav", AudioFormat::WavFloat}}, c.start, c.end);
    const Decoded part = decode(dir_ / "part.wav");
    ASSERT_EQ(part.info.frames, c.end - c.start) << c.start;
    const std::vector<float> expected(whole.samples.begin() + 2 * c.start, whole.samples.begin() + 2 * c.end);
    EXPECT_TRUE(part.samples == expected) << "frames " << c.start << ".." << c.end;
  }
}

TEST_F(RenderOutputs, StemsThroughTheConnectionGainsSumToTheMix) {
  // Three ways into the master: kit (gain 200/255), lead (100/255) and lead
  // through the hall reverb (255/255, then 230/255).
  load("stems.yaml");
  const SongLayout song = parseSongImage(image_);
  Engine engine(song);
  const size_t blockFloats = size_t(engine.blockFrames()) * 2;
  std::vector<float> stems(size_t(song.machineCount()) * blockFloats), mix(blockFloats);
  engine.captureMachineOutputs(stems.data());
  double loudest = 0;
  for (int t = 0; t < song.totalTicks; ++t) {
    renderTick(engine, mix.data(), [&](int frames) {
      for (size_t i = 0; i < size_t(frames) * 2; ++i) {
        // Into the master, in processing order (kit, lead, hall), each
        // connection's gain rounded to float as the engine keeps it.
        float sum = 0.0f;
        for (const auto& [machine, amount] : {std::pair{1, 200}, {2, 100}, {3, 230}})
          sum = float(double(sum) + double(stems[size_t(machine) * blockFloats + i]) * double(float(amount / 255.0)));
        EXPECT_EQ(mix[i], sum) << "tick " << t << " sample " << i;
        if (mix[i] != sum) return false;
        loudest = std::max(loudest, double(std::abs(stems[3 * blockFloats + i])));
      }
      return true;
    });
  }
  EXPECT_GT(loudest, 0.01) << "the reverb's stem is silent";

  // The files: the master stem is the mix file, and the float stems sum to it.
  render({{"mix.wav", AudioFormat::WavFloat},
          {"00.wav", AudioFormat::WavFloat, 0},
          {"01.wav", AudioFormat::WavFloat, 1},
          {"02.wav", AudioFormat::WavFloat, 2},
          {"03.wav", AudioFormat::WavFloat, 3}});
  const Decoded m = decode(dir_ / "mix.wav"), master = decode(dir_ / "00.wav");
  EXPECT_TRUE(m.samples == master.samples);
  const Decoded k = decode(dir_ / "01.wav"), l = decode(dir_ / "02.wav"), h = decode(dir_ / "03.wav");
  double worst = 0;
  for (size_t i = 0; i < m.samples.size(); ++i) {
    const double sum = k.samples[i] * (200 / 255.0) + l.samples[i] * (100 / 255.0) + h.samples[i] * (230 / 255.0);
    worst = std::max(worst, std::abs(sum - m.samples[i]));
  }
  EXPECT_LT(worst, 1e-6);
}

TEST_F(RenderOutputs, SoloAndMuteKeepTheNamedMachinesWayToTheMaster) {
  // stems.yaml: kit -> master 200, lead -> master 100, lead -> hall 255,
  // hall -> master 230; processing order kit, lead, hall.
  load("stems.yaml");
  const SongLayout song = parseSongImage(image_);
  // The machines' outputs in the whole render with the given machines muted.
  auto capture = [&](const std::vector<bool>& muted) {
    std::vector<std::vector<float>> outputs(4);
    Engine engine(song);
    for (size_t m = 1; m < muted.size(); ++m) engine.setMuted(int(m), muted[m]);
    const size_t blockFloats = size_t(engine.blockFrames()) * 2;
    std::vector<float> captured(4 * blockFloats), mix(blockFloats);
    engine.captureMachineOutputs(captured.data());
    while (engine.position() < song.totalTicks)
      renderTick(engine, mix.data(), [&](int frames) {
        for (size_t m = 1; m < 4; ++m)
          outputs[m].insert(outputs[m].end(), captured.begin() + long(m * blockFloats),
                            captured.begin() + long(m * blockFloats + 2 * size_t(frames)));
        return true;
      });
    return outputs;
  };
  const std::vector<std::vector<float>> stems = capture({});
  ASSERT_GT(*std::max_element(stems[3].begin(), stems[3].end()), 0.01f) << "the hall is silent";

  constexpr bool M = true, _ = false;
  struct Case {
    std::vector<int> solo, mute;
    std::vector<bool> muted;                 // master, kit, lead, hall
    std::vector<std::pair<int, int>> heard;  // machine and connection amount into the master, in order
  };
  const Case cases[] = {
      {{}, {}, {_, _, _, _}, {{1, 200}, {2, 100}, {3, 230}}},
      {{}, {1}, {_, M, _, _}, {{2, 100}, {3, 230}}},
      {{}, {2}, {_, _, M, _}, {{1, 200}, {3, 230}}},  // the hall hears nothing: its stem is near silence
      {{}, {3}, {_, _, _, M}, {{1, 200}, {2, 100}}},
      {{}, {3, 1}, {_, M, _, M}, {{2, 100}}},
      {{1}, {}, {_, _, M, M}, {{1, 200}}},
      {{2}, {}, {_, M, _, _}, {{2, 100}, {3, 230}}},  // the lead and its way through the hall
      {{3}, {}, {_, M, M, _}, {{3, 230}}},            // the hall alone: its input is muted
      {{1, 2}, {}, {_, _, _, _}, {{1, 200}, {2, 100}, {3, 230}}},
      {{2}, {3}, {_, M, _, M}, {{2, 100}}},
      {{1}, {1}, {_, M, M, M}, {}},
  };
  for (const Case& c : cases) {
    std::string name = "solo";
    for (int m : c.solo) name += " " + std::to_string(m);
    name += " mute";
    for (int m : c.mute) name += " " + std::to_string(m);
    EXPECT_EQ(machinesMutedFor(song, c.solo, c.mute), c.muted) << name;
    render({{"heard.wav", AudioFormat::WavFloat}}, 0, -1, 1.0, machinesMutedFor(song, c.solo, c.mute));
    const Decoded heard = decode(dir_ / "heard.wav");
    ASSERT_EQ(heard.samples.size(), stems[1].size()) << name;
    // With the lead muted the hall still runs on its (silent) input, and a
    // reverb of silence is its anti-denormal offset through the wet gain:
    // below 1e-20, not the hall of the whole render.
    std::vector<float> hall = stems[3];
    if (c.muted[2] && !c.muted[3]) {
      hall = capture(c.muted)[3];
      ASSERT_EQ(hall.size(), stems[3].size()) << name;
      const float loudest =
          std::abs(*std::max_element(hall.begin(), hall.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }));
      EXPECT_LT(loudest, 1e-20f) << name;
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < heard.samples.size(); ++i) {
      float sum = 0.0f;  // the master's input, summed as the engine sums it
      for (const auto& [machine, amount] : c.heard)
        sum =
            float(double(sum) + double(machine == 3 ? hall[i] : stems[size_t(machine)][i]) * double(float(amount / 255.0)));
      if (heard.samples[i] != convertToFullScaleFloat(sum, 254) && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << name << ": first at sample " << first;
  }
}

TEST_F(RenderOutputs, GainScalesTheMixBeforeTheConversion) {
  render({{"plain.wav", AudioFormat::WavFloat}, {"same.wav", AudioFormat::Wav16}}, 0, -1, gainFactor(0.0));
  render({{"half.wav", AudioFormat::WavFloat}}, 0, -1, 0.5);
  const Decoded plain = decode(dir_ / "plain.wav"), half = decode(dir_ / "half.wav");
  for (size_t i = 0; i < plain.samples.size(); i += 97) ASSERT_NEAR(half.samples[i], plain.samples[i] / 2, 1e-7) << i;
}

}  // namespace
}  // namespace sp
