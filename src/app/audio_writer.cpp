/*
 * Writes WAV files itself and hands every other format to the coded writer. openAudioWriter first
 * uses fitsFormat to check that the size fits WAV's 32-bit RIFF field. SampleFileWriter::write
 * feeds each engine block to FileSamples, and putAll passes the runs it yields to the subclass's
 * put. commit ends the samples, drains the last runs and calls finish. WavWriter builds its header
 * at open from the frame count at the file's rate, and writes it before the first samples, or at
 * finish if no samples came.
 */
#include "app/audio_writer.h"

#include <cstring>
#include <new>
#include <vector>

#include "app/coded_writer.h"
#include "app/output_file.h"
#include "format/byte_order.h"

namespace sp {

namespace {

constexpr int Channels = 2;
constexpr uint16_t PcmTag = 1;
constexpr uint16_t FloatTag = 3;
constexpr uint32_t FormatChunkBytes = 16;
constexpr uint32_t FactChunkBytes = 4;
constexpr long long MaxRiffBytes = 0xFFFFFFFFLL;

bool isWav(AudioFormat format) {
  return format == AudioFormat::Wav16 || format == AudioFormat::Wav24 || format == AudioFormat::WavFloat;
}

// WAV, 16-bit, 24-bit or float, with its sizes final from the start.
class WavWriter : public SampleFileWriter {
 public:
  explicit WavWriter(AudioFormat format) : format_(format) {}

  static int bytesPerSample(AudioFormat format) {
    return format == AudioFormat::Wav24 ? 3 : format == AudioFormat::WavFloat ? 4 : 2;
  }

  // The RIFF size field's value for `frames` frames.
  static long long riffBytes(AudioFormat format, long long frames) {
    // The header headerFor builds is 12 bytes of RIFF, 24 of fmt chunk and 8 of data chunk header;
    // float adds a 12-byte fact chunk. The field counts everything after the first 8 bytes, so
    // 44100 Wav16 frames give 176400 + 36.
    const long long headerBytes = format == AudioFormat::WavFloat ? 56 : 44;
    return frames * Channels * bytesPerSample(format) + headerBytes - 8;
  }

  bool open(const AudioFileSetup& setup, std::string& error) {
    if (!openSamples(setup, error)) return false;
    // The header goes out with the first samples (or at the end): a target
    // that takes nothing fails once the render has begun, as every write does.
    header_ = headerFor(fileFrames(), setup.rate);
    return openOutputPath(file_, setup.path, error);
  }

  bool writesThrough() const override { return file_.writesThrough(); }

 protected:
  bool put(const SampleRun& run, std::string& error) override {
    if (!writeHeader(error)) return false;
    // count is in samples, two per frame. bytes_ is reused across calls and only resized.
    const size_t count = run.frames * Channels;
    bytes_.resize(count * size_t(bytesPerSample(format_)));
    uint8_t* out = bytes_.data();
    if (run.pcm16) {
      // WAV stores samples little-endian, low byte first.
      for (size_t k = 0; k < count; ++k) {
        const uint16_t s = uint16_t(run.pcm16[k]);
        *out++ = uint8_t(s);
        *out++ = uint8_t(s >> 8);
      }
    } else if (run.pcm24) {
      for (size_t k = 0; k < count; ++k) {
        // Only the low three bytes of each value are written.
        const uint32_t s = uint32_t(run.pcm24[k]);
        *out++ = uint8_t(s);
        *out++ = uint8_t(s >> 8);
        *out++ = uint8_t(s >> 16);
      }
    } else {
      for (size_t k = 0; k < count; ++k) {
        uint32_t bits;
        // The float's bit pattern is copied into an integer so writeLe32 can store it
        // little-endian.
        std::memcpy(&bits, &run.floats[k], sizeof bits);
        writeLe32(out, bits);
        out += 4;
      }
    }
    return file_.write(bytes_.data(), bytes_.size(), error);
  }

  // A render with no runs still gets its header, written here before the commit.
  bool finish(std::string& error) override { return writeHeader(error) && file_.commit(error); }

 private:
  bool writeHeader(std::string& error) {
    // header_ is cleared after the write, so the header goes out at most once.
    if (header_.empty()) return true;
    const bool ok = file_.write(header_.data(), header_.size(), error);
    header_.clear();
    return ok;
  }

  // 16-bit and 24-bit PCM, or float with a fact chunk holding the frame
  // count, as non-PCM WAV files do.
  std::vector<uint8_t> headerFor(long long frames, int rate) const {
    const bool isFloat = format_ == AudioFormat::WavFloat;
    const uint32_t sampleBytes = uint32_t(bytesPerSample(format_));
    const long long dataBytes = frames * Channels * sampleBytes;
    const uint32_t extra = isFloat ? 8 + FactChunkBytes : 0;
    std::vector<uint8_t> h;
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    // This equals riffBytes for the same frames, which fitsFormat has checked against MaxRiffBytes
    // before this cast to 32 bits.
    appendLe32(h, uint32_t(dataBytes + 4 + 8 + FormatChunkBytes + extra + 8));
    tag("WAVE");
    tag("fmt ");
    appendLe32(h, FormatChunkBytes);
    appendLe16(h, isFloat ? FloatTag : PcmTag);
    appendLe16(h, Channels);
    appendLe32(h, uint32_t(rate));
    appendLe32(h, uint32_t(rate) * Channels * sampleBytes);
    appendLe16(h, uint16_t(Channels * sampleBytes));
    appendLe16(h, uint16_t(sampleBytes * 8));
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

bool SampleFileWriter::openSamples(const AudioFileSetup& setup, std::string& error) {
  return samples_.open(formatInfo(setup.format).samples, setup.rate, setup.frames, error);
}

bool SampleFileWriter::putAll(std::string& error) {
  for (;;) {
    SampleRun run;
    if (!samples_.pull(run, error)) return false;
    // An empty run ends this drain; the next write starts draining again.
    if (run.frames == 0) return true;
    if (!put(run, error)) return false;
  }
}

// The buffers grow to the longest block on its first write, and a coder may
// ask for memory as it goes: an allocation that fails is a failed write.
bool SampleFileWriter::write(const float* block, int frames, int masterVolume, std::string& error) {
  try {
    samples_.feed(block, frames, masterVolume);
    return putAll(error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
    return false;
  }
}

bool SampleFileWriter::commit(std::string& error) {
  try {
    samples_.end();
    return putAll(error) && finish(error);
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
    return false;
  }
}

std::string encoderMemoryError(AudioFormat format) {
  return std::string("not enough memory for the ") + formatInfo(format).label + " encoder";
}

bool fitsFormat(AudioFormat format, long long frames, int rate, std::string& error) {
  if (!isWav(format)) return true;
  // Frames are converted to the file's rate first because the header counts frames at that rate.
  // 16-bit at 44100 Hz allows at most 1073741814 frames, about 6.8 hours.
  if (WavWriter::riffBytes(format, framesAtRate(frames, rate)) <= MaxRiffBytes) return true;
  error = "the song is too long for a WAV file (use FLAC)";
  return false;
}

std::unique_ptr<AudioWriter> openAudioWriter(const AudioFileSetup& setup, std::string& error) {
  if (!fitsFormat(setup.format, setup.frames, setup.rate, error)) return nullptr;
  try {
    // The catch also covers allocations made while opening the coded writer.
    if (!isWav(setup.format)) return openCodedWriter(setup, error);
    auto w = std::make_unique<WavWriter>(setup.format);
    if (!w->open(setup, error)) return nullptr;
    return w;
  } catch (const std::bad_alloc&) {
    error = std::string("not enough memory for the ") + formatInfo(setup.format).label + " file";
    return nullptr;
  }
}

}  // namespace sp
