#include "app/audio_writer.h"

#include <cstring>
#include <vector>

#include "app/coded_writer.h"
#include "app/output_file.h"
#include "app/sample_scale.h"
#include "app/wav_format.h"
#include "dsp/pcm16.h"
#include "dsp/sample_rate.h"
#include "engine/byte_order.h"
#include "engine/engine.h"

namespace sp {

namespace {

constexpr int Channels = 2;
constexpr uint16_t PcmTag = 1;
constexpr uint16_t FloatTag = 3;
constexpr uint32_t FormatChunkBytes = 16;
constexpr uint32_t FactChunkBytes = 4;
constexpr long long MaxRiffBytes = 0xFFFFFFFFLL;

// WAV, 16-bit, 24-bit or float, with its sizes final from the start.
class WavWriter : public AudioWriter {
 public:
  WavWriter(AudioFormat format) : format_(format) {}

  static int bytesPerSample(AudioFormat format) {
    return format == AudioFormat::Wav24 ? 3 : format == AudioFormat::WavFloat ? 4 : 2;
  }

  // The RIFF size field's value for `frames` frames.
  static long long riffBytes(AudioFormat format, long long frames) {
    const long long headerBytes = format == AudioFormat::WavFloat ? 56 : 44;
    return frames * Channels * bytesPerSample(format) + headerBytes - 8;
  }

  bool open(const AudioFileSetup& setup, std::string& error) {
    const long long dataBytes = setup.frames * Channels * bytesPerSample(format_);
    // The header goes out with the first samples (or at the end): a target
    // that takes nothing fails once the render has begun, as every write does.
    header_ = headerFor(dataBytes, setup.frames);
    return openOutputPath(file_, setup.path, error);
  }

  bool write(const float* block, int frames, int masterVolume, std::string& error) override {
    if (!writeHeader(error)) return false;
    const size_t count = size_t(frames) * Channels;
    bytes_.resize(count * size_t(bytesPerSample(format_)));
    uint8_t* out = bytes_.data();
    if (format_ == AudioFormat::Wav16) {
      pcm16WavBytes(block, size_t(frames), masterVolume, out);
    } else if (format_ == AudioFormat::Wav24) {
      for (size_t k = 0; k < count; ++k) {
        const uint32_t s = uint32_t(convertToPcm24(block[k], masterVolume));
        *out++ = uint8_t(s);
        *out++ = uint8_t(s >> 8);
        *out++ = uint8_t(s >> 16);
      }
    } else {
      for (size_t k = 0; k < count; ++k) {
        const float f = convertToFullScaleFloat(block[k], masterVolume);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        writeLe32(out, bits);
        out += 4;
      }
    }
    return file_.write(bytes_.data(), bytes_.size(), error);
  }

  bool commit(std::string& error) override { return writeHeader(error) && file_.commit(error); }
  bool writesThrough() const override { return file_.writesThrough(); }

 private:
  bool writeHeader(std::string& error) {
    if (header_.empty()) return true;
    const bool ok = file_.write(header_.data(), header_.size(), error);
    header_.clear();
    return ok;
  }

  // The 16-bit header is the renderer's own; 24-bit is the same with wider
  // samples; float carries a fact chunk with the frame count, as non-PCM
  // WAV files do.
  std::vector<uint8_t> headerFor(long long dataBytes, long long frames) const {
    if (format_ == AudioFormat::Wav16) {
      const auto h = wavHeader(uint32_t(dataBytes));
      return {h.begin(), h.end()};
    }
    const bool isFloat = format_ == AudioFormat::WavFloat;
    const uint32_t sampleBytes = uint32_t(bytesPerSample(format_));
    const uint32_t extra = isFloat ? 8 + FactChunkBytes : 0;
    std::vector<uint8_t> h;
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    appendLe32(h, uint32_t(dataBytes + 4 + 8 + FormatChunkBytes + extra + 8));
    tag("WAVE");
    tag("fmt ");
    appendLe32(h, FormatChunkBytes);
    appendLe16(h, isFloat ? FloatTag : PcmTag);
    appendLe16(h, Channels);
    appendLe32(h, SampleRate);
    appendLe32(h, SampleRate * Channels * sampleBytes);
    appendLe16(h, Channels * sampleBytes);
    appendLe16(h, sampleBytes * 8);
    if (isFloat) {
      tag("fact");
      appendLe32(h, FactChunkBytes);
      appendLe32(h, uint32_t(frames));
    }
    tag("data");
    appendLe32(h, uint32_t(dataBytes));
    return h;
  }

  AudioFormat format_;
  OutputFile file_;
  std::vector<uint8_t> header_;  // still to write
  std::vector<uint8_t> bytes_;
};

}  // namespace

bool fitsFormat(AudioFormat format, long long frames, std::string& error) {
  if (format != AudioFormat::Wav16 && format != AudioFormat::Wav24 && format != AudioFormat::WavFloat) return true;
  if (WavWriter::riffBytes(format, frames) <= MaxRiffBytes) return true;
  error = "the song is too long for a WAV file (use FLAC)";
  return false;
}

std::unique_ptr<AudioWriter> openAudioWriter(const AudioFileSetup& setup, std::string& error) {
  if (!fitsFormat(setup.format, setup.frames, error)) return nullptr;
  switch (setup.format) {
    case AudioFormat::Wav16:
    case AudioFormat::Wav24:
    case AudioFormat::WavFloat: {
      auto w = std::make_unique<WavWriter>(setup.format);
      if (!w->open(setup, error)) return nullptr;
      return w;
    }
    case AudioFormat::Flac:
    case AudioFormat::Flac24:
    case AudioFormat::Vorbis:
    case AudioFormat::Opus: {
      return openCodedWriter(setup, error);
    }
  }
  return nullptr;
}

}  // namespace sp
