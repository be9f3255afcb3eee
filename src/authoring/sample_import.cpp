/*
 * Imports a sound file held in memory as one 16-bit wave for the sampler. libsndfile reads the
 * bytes through MemoryFile's callbacks. Each block of frames is reduced to one channel, the chosen
 * one or the mean of all. Where the target rate differs from the file's, the block goes through a
 * libsoxr resampler. It is then rounded to 16-bit samples, with clipped samples counted. The
 * resampler must be flushed with a null input after the last block, and a summary of the file's
 * format and the steps taken is built at the end.
 */
#include "authoring/sample_import.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace sp {

namespace {

// Frames read from the file at a time.
constexpr sf_count_t ReadFrames = 4096;
// Float samples in -1..1 become 16-bit units; +1.0 would be 32768, one past the largest, and is
// clipped.
constexpr double Pcm16Scale = 32768.0;

// libsndfile's reading from the file's bytes in memory.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  sf_count_t position = 0;

  static MemoryFile& of(void* user) { return *static_cast<MemoryFile*>(user); }
  static sf_count_t length(void* user) { return sf_count_t(of(user).bytes.size()); }
  static sf_count_t tell(void* user) { return of(user).position; }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& f = of(user);
    // SEEK_SET, SEEK_CUR and SEEK_END count from the start, the position and the end; a target
    // before the start or past the end returns -1 and leaves the position alone.
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.position + offset : length(user) + offset;
    if (to < 0 || to > length(user)) return -1;
    return f.position = to;
  }
  static sf_count_t read(void* out, sf_count_t count, void* user) {
    MemoryFile& f = of(user);
    // A read is cut short at the end of the bytes, and a read at the end returns 0.
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, length(user) - f.position);
    std::memcpy(out, f.bytes.data() + f.position, size_t(n));
    f.position += n;
    return n;
  }
  // Nothing is written: the file is opened only for reading.
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
};

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
struct SoxrDeleter {
  void operator()(soxr* s) const { soxr_delete(s); }
};

// "24-bit", "32-bit float", or libsndfile's name of the coding ("U-Law").
std::string sampleTypeText(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: {
      SF_FORMAT_INFO info{};
      info.format = format & SF_FORMAT_SUBMASK;
      // For any other coding libsndfile is asked for the name; "coded" when it gives none.
      return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name ? info.name : "coded";
    }
  }
}

std::string channelsText(int channels) {
  return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// The rate a file at `rate` Hz becomes: its own when the sampler takes it,
// else the lowest sampler rate at or above it, else the highest.
int samplerRateFor(int rate) {
  for (const int r : SamplerWaveRates)
    if (r >= rate) return r;
  return SamplerWaveRates[std::size(SamplerWaveRates) - 1];
}

// "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text;
}

}  // namespace

bool sampleImportAvailable() { return true; }

ImportedSamples importSamples(std::span<const uint8_t> bytes, const SampleImportChoice& choice) {
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{&MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell};
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> sound(sf_open_virtual(&io, SFM_READ, &info, &file));
  // With a null handle, sf_strerror reports why the last open failed.
  if (!sound) throw SampleImportError(std::string("not a sound file songc reads (") + sf_strerror(nullptr) + ")");
  if (info.channels < 1 || info.samplerate < 1) throw SampleImportError("the file names no channels or no rate");
  // Channel numbers start at 1, and 0 asks for the mean of all channels.
  if (choice.channel > info.channels)
    throw SampleImportError(
        "channel " + std::to_string(choice.channel) + ": the file has " +
        (info.channels == 1 ? std::string("1 channel (mono)") : std::to_string(info.channels) + " channels"));
  ImportedSamples out;
  // A chosen rate of 0 picks one from the file's rate through samplerRateFor.
  out.rate = choice.rate != 0 ? choice.rate : samplerRateFor(info.samplerate);
  const bool resample = out.rate != info.samplerate;
  auto tooLong = [&] {
    return SampleImportError("longer than a sampler wave may be (" + std::to_string(MaxImportedSamples / out.rate / 60) +
                             " minutes at " + std::to_string(out.rate) + " Hz)");
  };
  // Checks the length after resampling before anything is read; keep checks again as samples
  // arrive.
  if (double(info.frames) * out.rate / info.samplerate > double(MaxImportedSamples)) throw tooLong();
  std::unique_ptr<soxr, SoxrDeleter> resampler;
  if (resample) {
    soxr_error_t failed = nullptr;
    // libsoxr's default quality is its high quality setting (SOXR_HQ).
    resampler.reset(soxr_create(info.samplerate, out.rate, 1, &failed, nullptr, nullptr, nullptr));
    if (!resampler) throw SampleImportError("cannot resample to " + std::to_string(out.rate) + " Hz: " + failed);
  }
  // The wave's samples as they come, rounded to 16 bits.
  auto keep = [&](const float* samples, size_t count) {
    // Checked for the whole block before any of it is appended.
    if ((long long)(out.samples.size() + count) > MaxImportedSamples) throw tooLong();
    for (size_t i = 0; i < count; ++i) {
      const double units = double(samples[i]) * Pcm16Scale;
      // A NaN becomes silence and is not counted as clipped; 1.0 gives 32768, kept as 32767 and
      // counted.
      const double kept = std::isnan(units) ? 0.0 : std::clamp(units, -Pcm16Scale, Pcm16Scale - 1);
      out.clipped += kept != units && !std::isnan(units);
      out.samples.push_back(int16_t(std::nearbyint(kept)));
    }
  };
  // The resampler's output for `count` samples of `in` (nullptr: the end).
  std::vector<float> resampled(size_t(ReadFrames) * 4);
  auto resampleAndKeep = [&](const float* in, size_t count) {
    size_t used = 0;
    for (;;) {
      size_t took = 0, made = 0;
      if (const soxr_error_t failed = soxr_process(resampler.get(), in ? in + used : nullptr, count - used, &took,
                                                   resampled.data(), resampled.size(), &made))
        throw SampleImportError(std::string("resampling to ") + std::to_string(out.rate) + " Hz: " + failed);
      used += took;
      keep(resampled.data(), made);
      // Returns once all of the block has been taken and the buffer was not filled; on the flush
      // it runs until nothing more comes out.
      if (made < resampled.size() && (in ? used >= count : made == 0)) return;
    }
  };

  // The channel, or the mean of all channels, a block at a time.
  std::vector<float> frames(size_t(ReadFrames) * size_t(info.channels));
  std::vector<float> mono(static_cast<size_t>(ReadFrames));
  // A block may hold fewer than ReadFrames frames, and 0 frames ends the file.
  for (sf_count_t got; (got = sf_readf_float(sound.get(), frames.data(), ReadFrames)) > 0;) {
    for (size_t k = 0; k < size_t(got); ++k) {
      const float* frame = frames.data() + k * size_t(info.channels);
      if (choice.channel > 0) {
        mono[k] = frame[choice.channel - 1];
      } else {
        double sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += double(frame[c]);
        mono[k] = float(sum / double(info.channels));
      }
    }
    if (resample) resampleAndKeep(mono.data(), size_t(got));
    else keep(mono.data(), size_t(got));
  }
  // A read error ends the loop like the end of the file, so it is told apart here.
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR) throw SampleImportError(sf_strerror(sound.get()));
  // The flush drains the samples still inside the resampler; without it the wave loses its tail.
  if (resample) resampleAndKeep(nullptr, 0);

  std::vector<std::string> steps;
  if (info.channels > 1)
    steps.push_back(choice.channel == 0 ? "mixed to mono"
                    : info.channels == 2
                        ? std::string(choice.channel == 1 ? "took the left channel" : "took the right channel")
                        : "took channel " + std::to_string(choice.channel));
  if (out.rate != info.samplerate) steps.push_back("resampled to " + std::to_string(out.rate) + " Hz");
  const std::string type = sampleTypeText(info.format);
  // Any coding other than 16-bit PCM, 8-bit included, counts as rounded to 16 bits.
  if (type != "16-bit") steps.push_back("rounded to 16 bits");
  out.converted = !steps.empty();
  // For example "24-bit 48000 Hz stereo, mixed to mono and rounded to 16 bits", when no resampling
  // was needed.
  out.done = type + " " + std::to_string(info.samplerate) + " Hz " + channelsText(info.channels) +
             (steps.empty() ? "" : ", " + listed(steps));
  return out;
}

}  // namespace sp
