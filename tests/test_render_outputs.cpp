// Render outputs: the sample scales of the formats, every format decoded
// again, stretches of a song against the whole render, stems against the
// mix, solo and mute against the stems, and the times --start and --end take.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/file_samples.h"
#include "app/sample_scale.h"
#include "app/song_render.h"
#include "app/song_time.h"
#include "authoring/song_source.h"
#include "engine/song_window.h"
#include "format/song_info.h"
#include "run_command.h"
#include "song_images.h"
#include "songc_helpers.h"
#include "soxr_reference.h"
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

// The float samples `in` (44100 Hz stereo) resampled to `rate` in one go by
// libsoxr at its high quality setting: the independent reference for the
// files at other rates.
std::vector<float> resampledInOneGo(const std::vector<float>& in, int rate) {
  return test::resampledInOneGo(in, 44100, rate, 2);
}

// Ogg Opus is coded at 48000 Hz: the file holds the render resampled, as
// long as the render (to the frame at the new rate), lossy but lined up
// with an independent resampling of the float render at every lag but 0
// worse.
TEST_F(RenderOutputs, OpusHoldsTheRenderResampledTo48000Hz) {
  render({{"c.wav", AudioFormat::WavFloat}, {"g.opus", AudioFormat::Opus}});
  const long long frames = songLength();
  const Decoded floats = decode(dir_ / "c.wav"), opus = decode(dir_ / "g.opus");
  EXPECT_EQ(opus.info.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  EXPECT_EQ(opus.info.samplerate, 48000);
  EXPECT_EQ(opus.info.channels, 2);
  const long long expectedFrames = std::llround(double(frames) * 48000.0 / 44100.0);
  EXPECT_NEAR(double(opus.info.frames), double(expectedFrames), 1.0) << frames << " frames at 44100 Hz";

  const std::vector<float> resampled = resampledInOneGo(floats.samples, 48000);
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

TEST_F(RenderOutputs, StretchesOfStemsHoldTheWholeStemsSamples) {
  // A stem of a stretch that starts inside a tick, or on one, holds the
  // samples of the whole song's stem from there (the silent run before the
  // start captures no machine output).
  load("stems.yaml");
  render({{"whole.wav", AudioFormat::WavFloat, 3}});
  const Decoded whole = decode(dir_ / "whole.wav");
  const long long length = songLength();
  for (const long long start : {1000LL, 5512LL, length / 2 + 3}) {
    render({{"part.wav", AudioFormat::WavFloat, 3}}, start, length);
    const Decoded part = decode(dir_ / "part.wav");
    const std::vector<float> expected(whole.samples.begin() + 2 * start, whole.samples.end());
    EXPECT_TRUE(part.samples == expected) << "from " << start;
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

namespace sp {
namespace {

TEST(FileSamples, FullScaleFloatsRoundToNearestEvenAndSaturate) {
  struct Case {
    float x;
    int16_t pcm16;
    int32_t pcm24;
  };
  const Case cases[] = {
      {0.0f, 0, 0},
      {0.5f, 16384, 4194304},
      {-1.0f, -32768, -8388608},
      {1.0f, 32767, 8388607},  // full scale saturates one step below
      {2.0f, 32767, 8388607},
      {-3.0f, -32768, -8388608},
      {1.5f / 32768, 2, 384},  // 1.5 steps: to the even 2
      {2.5f / 32768, 2, 640},  // 2.5 steps: to the even 2
      {-2.5f / 32768, -2, -640},
      {0.5f / 8388608, 0, 0},  // half a 24-bit step: to the even 0
      {1.5f / 8388608, 0, 2},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fullScaleToPcm16(c.x), c.pcm16) << c.x;
    EXPECT_EQ(fullScaleToPcm24(c.x), c.pcm24) << c.x;
  }
}

// An MP3 file's samples, through libsndfile's decoder (mpg123) or else
// ffmpeg's; nothing with `why` set when neither is there.
std::optional<Decoded> decodeMp3(const fs::path& path, std::string& why) {
  Decoded d;
  if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &d.info)) {
    d.samples.resize(size_t(d.info.frames) * 2);
    d.samples.resize(size_t(sf_readf_float(f, d.samples.data(), d.info.frames)) * 2);
    sf_close(f);
    return d;
  }
  const fs::path raw = path.string() + ".raw";
  const test::CommandRun r =
      test::runCommand("ffmpeg -v error -i '" + path.string() + "' -f f32le -c:a pcm_f32le '" + raw.string() + "'");
  if (r.status != 0) {
    why = "no MP3 decoder: libsndfile reads no MP3 here (" + std::string(sf_strerror(nullptr)) + ") and ffmpeg " +
          (r.status == 127 ? "is not installed" : "failed: " + r.err);
    return std::nullopt;
  }
  const std::string bytes = test::readText(raw);
  d.samples.resize(bytes.size() / sizeof(float));
  std::memcpy(d.samples.data(), bytes.data(), d.samples.size() * sizeof(float));
  d.info.frames = sf_count_t(d.samples.size() / 2);
  d.info.channels = 2;  // (and the rate unknown: 0)
  d.info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  return d;
}

// The correlation of each channel is highest with no lag: `decoded` holds
// `reference` lined up, whatever a lossy coder did to it.
void expectLinedUp(const std::vector<float>& reference, const std::vector<float>& decoded, double least) {
  for (const int channel : {0, 1}) {
    SCOPED_TRACE(channel == 0 ? "left" : "right");
    const double atZero = correlationAt(reference, decoded, channel, 0);
    EXPECT_GT(atZero, least);
    for (const int lag : {-1105, -576, -48, -5, -1, 1, 5, 48, 576, 1105})
      EXPECT_LT(correlationAt(reference, decoded, channel, lag), atZero) << lag;
  }
}

// An MP3 in a regular file carries LAME's tag (the encoder's delay and
// padding): decoded, it gives back exactly the render's frames, lined up.
TEST_F(RenderOutputs, Mp3HoldsTheRenderLinedUp) {
  render({{"c.wav", AudioFormat::WavFloat}, {"m.mp3", AudioFormat::Mp3}});
  std::string why;
  const auto mp3 = decodeMp3(dir_ / "m.mp3", why);
  if (!mp3) GTEST_SKIP() << why;
  const Decoded floats = decode(dir_ / "c.wav");
  EXPECT_EQ(mp3->info.channels, 2);
  ASSERT_EQ(mp3->info.frames, songLength());
  expectLinedUp(floats.samples, mp3->samples, 0.95);
}

// Files at other rates hold the render's float samples resampled in one
// stream: exactly libsoxr's one-go resampling at high quality (the integer
// formats within half a step of it), as many frames as the rates' ratio
// gives (rounded), the lossy formats lined up with it.
TEST_F(RenderOutputs, OtherRatesHoldTheRenderResampled) {
  // Half a second from inside a tick.
  const long long start = 30000, end = 30000 + 22050;
  struct Case {
    const char* file;
    AudioFormat format;
    int rate;
    int sfFormat;
    long long frames;
    double steps;
  };
  const double Lossy = -1;
  const Case cases[] = {
      {"a.wav", AudioFormat::Wav16, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000, 0.5},
      {"b.wav", AudioFormat::Wav24, 96000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 0.5 / 256},
      {"c.wav", AudioFormat::WavFloat, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24000, 0},
      {"d.flac", AudioFormat::Flac, 96000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 0.5},
      {"e.flac", AudioFormat::Flac24, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24000, 0.5 / 256},
      {"f.wav", AudioFormat::WavFloat, 22050, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 11025, 0},
      {"g.wav", AudioFormat::WavFloat, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4000, 0},
      {"h.ogg", AudioFormat::Vorbis, 96000, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, Lossy},
      {"i.mp3", AudioFormat::Mp3, 48000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 24000, Lossy},
  };
  std::vector<RenderOutput> outputs = {{"ref.wav", AudioFormat::WavFloat}};
  for (const Case& c : cases) outputs.push_back({c.file, c.format, 0, c.rate});
  render(outputs, start, end);
  const Decoded reference = decode(dir_ / "ref.wav");
  ASSERT_GT(*std::max_element(reference.samples.begin(), reference.samples.end()), 0.05f) << "too quiet to show anything";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<float> expected = resampledInOneGo(reference.samples, c.rate);
    std::string why;
    const std::optional<Decoded> d =
        c.format == AudioFormat::Mp3 ? decodeMp3(dir_ / c.file, why) : std::optional<Decoded>(decode(dir_ / c.file));
    if (!d) {
      std::printf("%s: not checked: %s\n", c.file, why.c_str());
      continue;
    }
    EXPECT_EQ(d->info.format, c.sfFormat);
    if (d->info.samplerate != 0) {
      EXPECT_EQ(d->info.samplerate, c.rate);
    }
    ASSERT_EQ(d->info.frames, c.frames);
    ASSERT_EQ(expected.size(), size_t(c.frames) * 2);
    if (c.steps == Lossy) {
      expectLinedUp(expected, d->samples, 0.9);
    } else if (c.steps == 0) {
      EXPECT_TRUE(d->samples == expected);
    } else {
      double worst = 0;
      for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(expected[i]) < 32767.0 / 32768)  // clipped samples saturate
          worst = std::max(worst, std::abs(double(d->samples[i]) - double(expected[i])) * 32768.0);
      EXPECT_LE(worst, c.steps);
    }
  }
}

// --stems at another rate: every file at that rate and of the same length,
// the master's stem the mix file, and each stem its own 44100 Hz stem
// resampled on its own.
TEST_F(RenderOutputs, StemsAtAnotherRateAreEachStemResampled) {
  load("stems.yaml");
  const long long start = 1000, end = 30000;  // 29000 frames: 31564.6 at 48000 Hz
  std::vector<RenderOutput> outputs = {{"mix.wav", AudioFormat::WavFloat, 0, 48000}};
  for (int m = 0; m < 4; ++m) {
    outputs.push_back({"s" + std::to_string(m) + ".wav", AudioFormat::WavFloat, m, 48000});
    outputs.push_back({"r" + std::to_string(m) + ".wav", AudioFormat::WavFloat, m});
  }
  render(outputs, start, end);
  const Decoded mix = decode(dir_ / "mix.wav");
  ASSERT_EQ(mix.info.frames, 31565);
  EXPECT_EQ(mix.info.samplerate, 48000);
  for (int m = 0; m < 4; ++m) {
    SCOPED_TRACE(m);
    const Decoded stem = decode(dir_ / ("s" + std::to_string(m) + ".wav"));
    EXPECT_EQ(stem.info.samplerate, 48000);
    EXPECT_TRUE(stem.samples == resampledInOneGo(decode(dir_ / ("r" + std::to_string(m) + ".wav")).samples, 48000));
    if (m == 0) {
      EXPECT_TRUE(stem.samples == mix.samples);
    }
  }
}

}  // namespace
}  // namespace sp

namespace sp {
namespace {

// The program's output formats and rates, as a user asks for them.
class OutputCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three machines that sound, one second long.
    test::writeBytes(dir_ / "sound.img", songFileFromImage(compileSongFile(test::songcFixtures() / "stems.yaml").image));
  }
  test::CommandRun run(const std::string& args) const {
    return test::runCommand("cd '" + dir_.string() + "' && ( '" SONGPLAYER_BINARY "' sound.img " + args + " )");
  }
  // Temporary files the runs left.
  int partFiles() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) n += e.path().extension() == ".part";
    return n;
  }
  test::TempDir dir_;
};

TEST_F(OutputCommands, RatesAndFormatsAsTheCommandLineGivesThem) {
  struct Case {
    const char* args;
    int status;
    const char* message;  // a part of the output (standard output and error)
    const char* file;     // the file the run leaves ("" for none)
    int rate;             // its sample rate
  };
  const Case cases[] = {
      {"-o a.wav --rate 48000", 0, " Rendering WAV [", "a.wav", 48000},
      {"-o b.flac --rate 96k --format flac24", 0, " Rendering FLAC [", "b.flac", 96000},
      {"-o c.wav --rate 44.1kHz --end 0.5", 0, "", "c.wav", 44100},
      {"-o d.ogg --rate=88200", 0, " Rendering Ogg Vorbis [", "d.ogg", 88200},
      {"-o e.mp3", 0, " Rendering MP3 [", "e.mp3", 44100},
      {"-o f.mp3 --rate 32k", 0, "", "f.mp3", 32000},
      {"-o g.opus", 0, " Rendering Opus [", "g.opus", 48000},
      {"-o h.opus --rate 48000", 0, "", "h.opus", 48000},
      {"--stems st --rate 48k", 0, "", "st/02-polySynth1.wav", 48000},
      {"-o x.mp3 --rate 96000", 2, "error: MP3 holds at most 48000 Hz", "", 0},
      {"-o x.mp3 --rate 47000", 2, "error: MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz", "",
       0},
      {"-o x.opus --rate 44100", 2, "error: Opus is coded at 48000 Hz only", "", 0},
      {"-o x.wav --rate 4800", 2, "error: --rate 4800: rates go from 8000 to 192000 Hz", "", 0},
      {"-o x.wav --rate 200k", 2, "error: --rate 200k: rates go from 8000 to 192000 Hz", "", 0},
      {"-o x.wav --rate 44.1", 2, "error: --rate 44.1: not a sample rate; give Hz (48000) or kHz (48k, 44.1k)", "", 0},
      {"-o x.wav --rate fast", 2, "error: --rate fast: not a sample rate", "", 0},
      {"-o x.wav --rate -48000", 2, "error: --rate", "", 0},
      {"--rate 48000", 2, "error: --rate is for rendering", "", 0},
  };
  for (const Case& c : cases) {
    const test::CommandRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.args << "\n" << r.out << r.err;
    if (!*c.file) continue;
    SF_INFO info{};
    SNDFILE* f = sf_open((dir_ / c.file).c_str(), SFM_READ, &info);
    if (!f && std::string(c.file).ends_with(".mp3")) continue;  // no MP3 decoder in libsndfile
    ASSERT_TRUE(f) << c.args << ": " << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.samplerate, c.rate) << c.args;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.wav") || fs::exists(dir_ / "x.mp3") || fs::exists(dir_ / "x.opus"));
  EXPECT_EQ(partFiles(), 0);
}

// A streamed MP3 is the file's frames without LAME's tag, which a pipe cannot
// go back to fill in: the same ID3 tag, then the same coded frames.
TEST_F(OutputCommands, Mp3StreamsAsTheFileWithoutItsTag) {
  ASSERT_EQ(run("-q -o file.mp3").status, 0);
  const test::CommandRun r = run("-q -o - --format mp3 | cat > piped.mp3");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = test::readText(dir_ / "file.mp3"), piped = test::readText(dir_ / "piped.mp3");
  ASSERT_EQ(file.substr(0, 3), "ID3");
  // The ID3v2 tag's size: four 7-bit bytes after a 10-byte header.
  const size_t tag = 10 + (size_t(file[6]) << 21 | size_t(file[7]) << 14 | size_t(file[8]) << 7 | size_t(file[9]));
  ASSERT_LT(tag, piped.size());
  EXPECT_EQ(piped.substr(0, tag), file.substr(0, tag));
  const size_t lameFrame = file.size() - piped.size();
  EXPECT_NE(file.substr(tag, lameFrame).find("Xing"), std::string::npos) << "LAME's tag frame";
  EXPECT_TRUE(file.substr(tag + lameFrame) == piped.substr(tag)) << "the coded frames differ";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool UnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool UnderSanitizer = true;
#else
constexpr bool UnderSanitizer = false;
#endif
#else
constexpr bool UnderSanitizer = false;
#endif

// Under a limit on the address space (ulimit -v) that leaves the song room
// but not an encoder, every format ends with one clear message, exit
// status 1 and no file, or renders: never a crash (the encoders' and the
// resampler's libraries do not check all their allocations, and crashed in
// stretches of about 100 to 500 KiB above the least limit the song takes).
// Limits in small steps from that least limit (a WAV render's) up to where
// an encoder's set-up is done, and one where every format renders.
TEST_F(OutputCommands, EncodersUnderAMemoryLimitFailCleanly) {
  if (UnderSanitizer) GTEST_SKIP() << "the sanitizers' shadow memory takes no limit on the address space";
  // The least limit (KiB) a WAV render takes, to 64 KiB.
  auto wavRenders = [&](long long kib) {
    return test::runCommand("cd '" + dir_.string() + "' && ulimit -v " + std::to_string(kib) +
                            " && exec '" SONGPLAYER_BINARY "' sound.img -q --threads 1 --end 0.2 -o w.wav")
               .status == 0;
  };
  long long low = 1 << 10, high = 1 << 22;
  ASSERT_TRUE(wavRenders(high));
  while (high - low > 64) {
    const long long middle = (low + high) / 2;
    (wavRenders(middle) ? high : low) = middle;
  }
  const char* outputs[] = {
      "-o x.flac", "-o x.ogg", "-o x.opus", "-o x.mp3", "-o x.wav --rate 48000", "--stems st --format flac"};
  constexpr long long StepKiB = 64, SetUpKiB = 1 << 10, EverythingKiB = 6 << 10;
  std::vector<long long> limits;
  for (long long kib = high; kib < high + SetUpKiB; kib += StepKiB) limits.push_back(kib);
  limits.push_back(high + EverythingKiB);
  for (const char* output : outputs) {
    for (const long long kib : limits) {
      const test::CommandRun r =
          test::runCommand("cd '" + dir_.string() + "' && rm -rf x.* st && ulimit -v " + std::to_string(kib) +
                           " && exec '" SONGPLAYER_BINARY "' sound.img -q --threads 1 --end 0.2 " + output);
      const std::string where = std::string(output) + " under " + std::to_string(kib) + " KiB";
      ASSERT_TRUE(r.status == 0 || r.status == 1) << where << ": status " << r.status << "\n" << r.err;
      EXPECT_EQ(partFiles(), 0) << where;
      if (r.status == 1) {
        EXPECT_NE(r.err.find("not enough memory"), std::string::npos) << where << "\n" << r.err;
        const bool anyFile = fs::exists(dir_ / "st") && !fs::is_empty(dir_ / "st");
        EXPECT_FALSE(anyFile || fs::exists(dir_ / "x.flac") || fs::exists(dir_ / "x.ogg") || fs::exists(dir_ / "x.opus") ||
                     fs::exists(dir_ / "x.mp3") || fs::exists(dir_ / "x.wav"))
            << where;
      }
      if (kib == limits.back()) {
        EXPECT_EQ(r.status, 0) << where << ": everything renders here";
      }
    }
  }
}

}  // namespace
}  // namespace sp
