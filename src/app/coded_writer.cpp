#include "app/coded_writer.h"

#include <sndfile.h>
#include <soxr.h>

#include <cstdint>
#include <vector>

#include "app/memory_check.h"
#include "app/output_file.h"
#include "app/sample_scale.h"
#include "dsp/pcm16.h"
#include "dsp/sample_rate.h"

namespace sp {

namespace {

constexpr int Channels = 2;
// libsndfile's Ogg Vorbis quality, 0..1.
constexpr double VorbisQuality = 0.6;
// Opus codes 48000 Hz (libsndfile writes it at 8, 12, 16, 24 or 48 kHz only).
constexpr int OpusSampleRate = 48000;
// Frames of resampled sound handed to the encoder at a time.
constexpr size_t ResampledBlockFrames = 8192;

// FLAC, Ogg Vorbis and Ogg Opus through libsndfile, its file access routed
// to an OutputFile; for Opus the float samples are first resampled to 48000
// Hz by libsoxr (its high quality setting), as a stream. Going back (to
// fill in FLAC's header at the end: the total length, the MD5 checksum and
// the frame sizes) works in a regular file. A pipe cannot go back: what is written for an earlier place is left out, and
// the header keeps the values FLAC defines as "unknown" for a stream (0), as
// the encoder wrote them at the start. (libsndfile goes on writing after a
// refused seek, so the bytes would otherwise land at the stream's end.)
class SndfileWriter : public AudioWriter {
 public:
  explicit SndfileWriter(AudioFormat format) : format_(format) {}
  ~SndfileWriter() override {
    if (sndfile_) sf_close(sndfile_);
    if (resampler_) soxr_delete(resampler_);
  }

  bool open(const AudioFileSetup& setup, std::string& error) {
    if (!openOutputPath(file_, setup.path, error)) return false;
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = Channels;
    switch (format_) {
      case AudioFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
      case AudioFormat::Flac24: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
      case AudioFormat::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
      default: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    if (format_ == AudioFormat::Opus) {
      info.samplerate = OpusSampleRate;
      soxr_error_t failed = nullptr;
      resampler_ = soxr_create(SampleRate, OpusSampleRate, Channels, &failed, nullptr, nullptr, nullptr);
      if (!resampler_) {
        error = std::string("cannot set up the resampling to 48000 Hz: ") + (failed ? failed : "unknown reason");
        return false;
      }
      resampled_.resize(ResampledBlockFrames * Channels);
    }
    io_ = {&length, &seek, &read, &writeBytes, &tell};
    if (!memoryAvailable(CoderSetupBytes)) {
      error = NotEnoughMemory;
      return false;
    }
    sndfile_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
    if (!sndfile_) {
      error = error_.empty() ? sf_strerror(nullptr) : error_;
      return false;
    }
    if (format_ == AudioFormat::Vorbis) {
      double quality = VorbisQuality;
      sf_command(sndfile_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    if (!setup.title.empty()) sf_set_string(sndfile_, SF_STR_TITLE, setup.title.c_str());
    sf_set_string(sndfile_, SF_STR_SOFTWARE, "songplayer");
    return true;
  }

  bool write(const float* block, int frames, int masterVolume, std::string& error) override {
    const size_t count = size_t(frames) * Channels;
    sf_count_t written = 0;
    if (format_ == AudioFormat::Flac) {
      shorts_.resize(count);
      for (size_t k = 0; k < count; ++k) shorts_[k] = convertToPcm16(block[k], masterVolume);
      written = sf_writef_short(sndfile_, shorts_.data(), frames);
    } else if (format_ == AudioFormat::Flac24) {
      ints_.resize(count);
      // libsndfile takes 32-bit samples and keeps their top 24 bits.
      for (size_t k = 0; k < count; ++k) ints_[k] = int32_t(uint32_t(convertToPcm24(block[k], masterVolume)) << 8);
      written = sf_writef_int(sndfile_, ints_.data(), frames);
    } else {
      floats_.resize(count);
      for (size_t k = 0; k < count; ++k) floats_[k] = convertToFullScaleFloat(block[k], masterVolume);
      if (resampler_) return resampleAndWrite(floats_.data(), size_t(frames), error);
      written = sf_writef_float(sndfile_, floats_.data(), frames);
    }
    if (written == frames) return true;
    error = error_.empty() ? sf_strerror(sndfile_) : error_;
    return false;
  }

  bool commit(std::string& error) override {
    // The resampler's last frames first.
    if (resampler_ && !resampleAndWrite(nullptr, 0, error)) return false;
    const int closed = sf_close(sndfile_);
    sndfile_ = nullptr;
    if (!error_.empty() || closed != 0) {
      error = error_.empty() ? sf_error_number(closed) : error_;
      return false;
    }
    return file_.commit(error);
  }
  bool writesThrough() const override { return file_.writesThrough(); }

 private:
  // Resamples `frames` stereo frames of `in` (nullptr: the end of the
  // input, which lets out what the resampler holds back) and codes the
  // resampled frames as they come.
  bool resampleAndWrite(const float* in, size_t frames, std::string& error) {
    size_t consumed = 0;
    for (;;) {
      size_t used = 0, made = 0;
      const soxr_error_t failed = soxr_process(resampler_, in ? in + consumed * Channels : nullptr, frames - consumed, &used,
                                               resampled_.data(), ResampledBlockFrames, &made);
      if (failed) {
        error = std::string("resampling to 48000 Hz: ") + failed;
        return false;
      }
      consumed += used;
      if (made > 0 && sf_writef_float(sndfile_, resampled_.data(), sf_count_t(made)) != sf_count_t(made)) {
        error = error_.empty() ? sf_strerror(sndfile_) : error_;
        return false;
      }
      // Done when the input is used up and the output was not cut short (at
      // the end: when nothing more comes).
      if (in ? consumed >= frames && made < ResampledBlockFrames : made == 0) return true;
      if (in && used == 0 && made == 0) {
        error = "resampling to 48000 Hz: the resampler takes no more input";
        return false;
      }
    }
  }

  static SndfileWriter& self(void* user) { return *static_cast<SndfileWriter*>(user); }
  static sf_count_t length(void* user) { return self(user).end_; }
  static sf_count_t tell(void* user) { return self(user).position_; }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    SndfileWriter& w = self(user);
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? w.position_ + offset : w.end_ + offset;
    if (to < 0 || (w.file_.writesThrough() && to > w.end_)) return -1;
    w.position_ = to;
    return to;
  }
  static sf_count_t writeBytes(const void* data, sf_count_t bytes, void* user) {
    SndfileWriter& w = self(user);
    if (!w.error_.empty()) return 0;
    if (w.file_.writesThrough() && w.position_ != w.end_) {
      w.position_ += bytes;  // a pipe, at an earlier place: left out (see above)
      return bytes;
    }
    const bool ok = w.file_.writesThrough() ? w.file_.write(data, size_t(bytes), w.error_)
                                            : w.file_.writeAt(uint64_t(w.position_), data, size_t(bytes), w.error_);
    if (!ok) return 0;
    w.position_ += bytes;
    if (w.position_ > w.end_) w.end_ = w.position_;
    return bytes;
  }

  AudioFormat format_;
  OutputFile file_;
  SF_VIRTUAL_IO io_{};
  SNDFILE* sndfile_ = nullptr;
  sf_count_t position_ = 0, end_ = 0;
  std::string error_;  // the first write error, from the file
  std::vector<short> shorts_;
  std::vector<int> ints_;
  std::vector<float> floats_;
  soxr_t resampler_ = nullptr;    // Opus only: 44100 to 48000 Hz
  std::vector<float> resampled_;  // Opus only: ResampledBlockFrames frames
};

}  // namespace

bool codedFormatsAvailable() { return true; }

std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup& setup, std::string& error) {
  auto w = std::make_unique<SndfileWriter>(setup.format);
  if (!w->open(setup, error)) return nullptr;
  return w;
}

}  // namespace sp
