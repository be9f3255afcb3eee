// Sound files for the sampler: any file libsndfile reads becomes a 16-bit
// mono wave at a rate the sampler takes (its channels mixed or one taken,
// resampled by libsoxr), with a note of what was done; the WAVs the sampler
// took before build to the same bytes; mistakes name the file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/sample_import.h"
#include "authoring/song_source.h"
#include "authoring/wave_file.h"
#include "format/song_image.h"
#include "run_command.h"
#include "soxr_reference.h"
#include "test_files.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Writes a sound file with libsndfile: `samples` interleaved, full scale 1.
void writeSound(const fs::path& path, int format, int rate, int channels, const std::vector<double>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(f) << path << ": " << sf_strerror(nullptr);
  // Full scale on the way in: no clipping of float files, no 1/32767 scaling.
  sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  EXPECT_EQ(sf_writef_double(f, samples.data(), sf_count_t(samples.size()) / channels),
            sf_count_t(samples.size()) / channels);
  sf_close(f);
}

// Writes 16-bit samples with libsndfile, as they are.
void writeShorts(const fs::path& path, int format, int rate, const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(f) << path << ": " << sf_strerror(nullptr);
  EXPECT_EQ(sf_write_short(f, samples.data(), sf_count_t(samples.size())), sf_count_t(samples.size()));
  sf_close(f);
}

// `frames` frames of a sine of `hz` at `rate` with `amplitude`, in each of
// `channels` channels (channel c at (c + 1) x hz).
std::vector<double> sines(int frames, int rate, int channels, double hz, double amplitude) {
  std::vector<double> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(amplitude * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return s;
}

std::vector<uint8_t> fileBytes(const fs::path& path) { return test::readBytes(path); }

// A sound file's samples as libsndfile reads them, interleaved floats.
std::vector<float> readSound(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_TRUE(f) << path;
  if (!f) return {};
  std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  return samples;
}

// The floats `in` (mono) resampled in one go by libsoxr at high quality.
std::vector<float> resampledInOneGo(const std::vector<float>& in, int from, int to) {
  return test::resampledInOneGo(in, from, to, 1);
}

class SampleImport : public ::testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(SampleImport, MixesOrTakesAChannelResamplesAndRoundsTo16Bits) {
  // 24-bit stereo at 48000 Hz as WAVE_FORMAT_EXTENSIBLE: 4800 frames, left
  // 500 Hz at 0.5, right 1000 Hz at 0.5.
  writeSound(dir_ / "voice.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 2, sines(4800, 48000, 2, 500, 0.5));
  // The file's samples: their mean and the right channel's.
  const std::vector<float> stereo = readSound(dir_ / "voice.wav");
  std::vector<float> mix, right;
  for (size_t i = 0; i < stereo.size(); i += 2) {
    mix.push_back(float((double(stereo[i]) + double(stereo[i + 1])) / 2));
    right.push_back(stereo[i + 1]);
  }
  struct Case {
    SampleImportChoice choice;
    const std::vector<float>* source;
    int rate;
    const char* done;
  };
  const Case cases[] = {
      {{}, &mix, 44100, "24-bit 48000 Hz stereo, mixed to mono, resampled to 44100 Hz and rounded to 16 bits"},
      {{2, 0},
       &right,
       44100,
       "24-bit 48000 Hz stereo, took the right channel, resampled to 44100 Hz and rounded to 16 bits"},
      {{0, 22050}, &mix, 22050, "24-bit 48000 Hz stereo, mixed to mono, resampled to 22050 Hz and rounded to 16 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    const ImportedSamples got = importSamples(fileBytes(dir_ / "voice.wav"), c.choice);
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.done, c.done);
    EXPECT_TRUE(got.converted);
    EXPECT_EQ(got.clipped, 0);
    const std::vector<float> expected = resampledInOneGo(*c.source, 48000, c.rate);
    ASSERT_EQ(got.samples.size(), size_t(4800 * c.rate / 48000));
    ASSERT_EQ(expected.size(), got.samples.size());
    double worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      worst = std::max(worst, std::abs(got.samples[i] - double(expected[i]) * 32768));
    EXPECT_LE(worst, 0.5);
  }
}

TEST_F(SampleImport, KindsOfFileAndTheRatesTheyBecome) {
  struct Case {
    const char* file;
    int format, rate, channels;
    double amplitude;
    int wantRate;
    const char* done;  // "" when nothing was converted
    long long clipped;
  };
  const Case cases[] = {
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5, 44100, "16-bit 44100 Hz stereo, mixed to mono", 0},
      {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16000, 1, 0.5, 22050, "16-bit 16000 Hz mono, resampled to 22050 Hz", 0},
      {"c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 0.5, 22050, "32-bit float 22050 Hz mono, rounded to 16 bits", 0},
      {"d.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 1.5, 22050, "32-bit float 22050 Hz mono, rounded to 16 bits",
       1180},
      {"e.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 22050, 1, 0.5, 22050, "", 0},
      {"f.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 96000, 3, 0.5, 44100,
       "8-bit 96000 Hz 3 channels, mixed to mono, resampled to 44100 Hz and rounded to 16 bits", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<double> s = sines(c.rate / 10, c.rate, c.channels, 100, c.amplitude);
    writeSound(dir_ / c.file, c.format, c.rate, c.channels, s);
    const ImportedSamples got = importSamples(fileBytes(dir_ / c.file), {});
    EXPECT_EQ(got.rate, c.wantRate);
    EXPECT_EQ(got.samples.size(), size_t(c.wantRate / 10));
    EXPECT_EQ(got.converted ? got.done.c_str() : "", std::string(c.done));
    // A tenth of a second of 100 Hz at 1.5: the samples beyond 1 (counted
    // apart from the program).
    EXPECT_EQ(got.clipped, c.clipped);
    if (std::string(c.file) == "e.wav") {
      // 16-bit mono as it stands: the very samples of the file.
      const std::vector<float> file = readSound(dir_ / c.file);
      ASSERT_EQ(file.size(), got.samples.size());
      for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(got.samples[i], file[i] * 32768) << i;
    }
  }
}

// A Sampler source with one wave entry.
std::string samplerSource(const std::string& entry) {
  return "song: {beatsPerMinute: 128, ticksPerBeat: 8, length: 64}\nmachines:\n"
         "  - name: s\n    type: Sampler\n    waves:\n      - " +
         entry + "\n";
}

// The sampler's wave (machine 1, slot 0) of a compiled song.
struct BuiltWave {
  WaveFormat format;
  std::vector<uint8_t> payload;
};
BuiltWave builtWave(const CompiledSong& song) {
  const SongLayout layout = parseSongImage(song.image);
  const WaveEntry& w = layout.records.at(1).waves.at(0);
  return {w.format, {w.payload.begin(), w.payload.end()}};
}

TEST_F(SampleImport, SourcesNoteWhatWasDoneAndOldWavesBuildAsBefore) {
  const std::vector<double> mono = sines(2205, 22050, 1, 300, 0.4);
  std::vector<int16_t> pcm;
  for (const double x : mono) pcm.push_back(int16_t(std::lrint(x * 32768)));
  test::writeBytes(dir_ / "plain.wav", makePcmWaveFile(pcm, 22050));
  writeShorts(dir_ / "ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 22050, pcm);
  writeSound(dir_ / "voice.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 2, sines(4800, 48000, 2, 300, 0.4));
  const fs::path source = dir_ / "song.yaml";
  struct Case {
    std::string entry;
    int rate;
    const char* note;
  };
  const Case cases[] = {
      {"plain.wav", 22050, nullptr},
      {"ext.wav", 22050, nullptr},
      {"{file: plain.wav, rate: 22050, channel: 1}", 22050, nullptr},
      {"voice.wav", 44100,
       "song.yaml:6: voice.wav: 24-bit 48000 Hz stereo, mixed to mono, resampled to 44100 Hz and "
       "rounded to 16 bits"},
      {"{file: voice.wav, channel: left, rate: 22050}", 22050,
       "song.yaml:6: voice.wav: 24-bit 48000 Hz stereo, took the left channel, resampled to 22050 Hz and rounded to 16 "
       "bits"},
      {"{file: plain.wav, rate: 44100}", 44100, "song.yaml:6: plain.wav: 16-bit 22050 Hz mono, resampled to 44100 Hz"},
  };
  const BuiltWave plain = builtWave(compileSongText(samplerSource("plain.wav"), source));
  EXPECT_EQ(plain.payload.size(), 7u * 65) << "2205 samples: 7 blocks";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const CompiledSong song = compileSongText(samplerSource(c.entry), source);
    const BuiltWave wave = builtWave(song);
    EXPECT_EQ(wave.format.formatTag, 49);
    EXPECT_EQ(wave.format.samplesPerSecond, uint32_t(c.rate));
    if (!c.note) {
      EXPECT_TRUE(song.notes.empty());
      EXPECT_TRUE(wave.payload == plain.payload) << "the samples as they stand, encoded as before";
    } else {
      ASSERT_EQ(song.notes.size(), 1u);
      EXPECT_EQ(song.notes[0].text(), std::string(dir_ / "") + c.note);
    }
  }
}

TEST_F(SampleImport, MistakesNameTheFileAndWhatIsWrong) {
  writeSound(dir_ / "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, sines(441, 44100, 2, 300, 0.4));
  writeSound(dir_ / "loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, sines(441, 44100, 1, 300, 2.0));
  test::writeText(dir_ / "text.wav", "not a sound at all, but long enough to be looked at by every reader");
  test::writeBytes(dir_ / "gsm.wav", test::readBytes(fs::path(SONGPLAYER_FIXTURES) / "songc" / "tone_gsm.wav"));
  struct Case {
    std::string entry;
    const char* message;
  };
  const Case cases[] = {
      {"{file: stereo.flac, channel: 3}", "wave file 'stereo.flac': channel 3: the file has 2 channels"},
      {"{file: stereo.flac, channel: 0}",
       "channel: '0' is not a channel; give mix (the default), left, right or a "
       "channel number from 1"},
      {"{file: stereo.flac, channel: middle}", "channel: 'middle' is not a channel"},
      {"{file: stereo.flac, rate: 48000}", "rate: '48000' is not a rate the sampler takes; give 22050 or 44100 (Hz)"},
      {"text.wav", "wave file 'text.wav': not a sound file songc reads ("},
      {"{file: gsm.wav, rate: 44100}", "wave file 'gsm.wav': a GSM 6.10 wave is embedded as it stands"},
      {"{raw: gsm.wav, format: 00, decodedLength: 4, channel: left}", "'channel' and 'rate' belong to a sound file"},
      {"missing.flac", "wave file 'missing.flac' does not exist (looked for "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    try {
      compileSongText(samplerSource(c.entry), dir_ / "song.yaml");
      ADD_FAILURE() << "no error";
    } catch (const SongSourceError& e) {
      EXPECT_NE(e.where().message.find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.where().line, 6) << e.what();
    }
  }
  // Clipping is a warning: the wave is built.
  const CompiledSong loud = compileSongText(samplerSource("loud.wav"), dir_ / "song.yaml");
  const std::string clipped = "wave file 'loud.wav': 294 samples lay beyond 16 bits and were clipped";
  EXPECT_TRUE(std::any_of(loud.warnings.begin(), loud.warnings.end(), [&](const SourceMessage& w) {
    return w.line == 6 && w.message.find(clipped) != std::string::npos;
  }));
}

// A wave file that is not there is said to be missing, with the path it was
// looked for at, for a source named with or without its directory (a bare
// name once made every missing wave "lie outside the source's directory").
TEST_F(SampleImport, AMissingWaveFileIsSaidToBeMissingWhereverTheSourceIs) {
  fs::create_directories(dir_ / "songs");
  for (const char* where : {".", "songs"}) {
    test::writeText(dir_ / where / "song.yaml", samplerSource("gone.wav"));
    const std::string source = std::string(where) == "." ? "song.yaml" : "songs/song.yaml";
    const test::CommandRun r =
        test::runCommand("cd '" + dir_.path().string() + "' && '" SONGC_BINARY "' build " + source + " -o x.img");
    EXPECT_EQ(r.status, 1) << source;
    const fs::path lookedFor = fs::canonical(dir_.path()) / where / "gone.wav";
    EXPECT_NE(r.err.find(source + ":6: wave file 'gone.wav' does not exist (looked for " +
                         lookedFor.lexically_normal().string() + ")"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.img"));
  }
}

}  // namespace
}  // namespace sp
