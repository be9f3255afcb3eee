#include "app/coded_writer.h"

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "app/memory_check.h"
#include "app/mp3_writer.h"
#include "app/output_file.h"

namespace sp {

namespace {

constexpr int Channels = 2;
// libsndfile's Ogg Vorbis quality, 0..1.
constexpr double VorbisQuality = 0.6;

// FLAC, Ogg Vorbis and Ogg Opus through libsndfile, its file access routed
// to an OutputFile. Going back (to fill in FLAC's header at the end: the
// total length, the MD5 checksum and the frame sizes) works in a regular
// file. A pipe cannot go back: what is written for an earlier place is left
// out, and the header keeps the values FLAC defines as "unknown" for a
// stream (0), as the encoder wrote them at the start. (libsndfile goes on
// writing after a refused seek, so the bytes would otherwise land at the
// stream's end.)
class SndfileWriter : public SampleFileWriter {
 public:
  explicit SndfileWriter(AudioFormat format) : format_(format) {}
  ~SndfileWriter() override {
    if (sndfile_) sf_close(sndfile_);
  }

  bool open(const AudioFileSetup& setup, std::string& error) {
    if (!openSamples(setup, error) || !openOutputPath(file_, setup.path, error)) return false;
    SF_INFO info{};
    info.samplerate = setup.rate;
    info.channels = Channels;
    switch (format_) {
      case AudioFormat::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
      case AudioFormat::Flac24: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
      case AudioFormat::Opus: info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS; break;
      default: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    // The encoders' set-up does not check every allocation it makes.
    if (!memoryAvailable(CoderHeadroomBytes)) {
      error = encoderMemoryError(format_);
      return false;
    }
    io_ = {&length, &seek, &read, &writeBytes, &tell};
    sndfile_ = sf_open_virtual(&io_, SFM_WRITE, &info, this);
    if (!sndfile_) {
      error = !error_.empty()                        ? error_
              : !memoryAvailable(CoderHeadroomBytes) ? encoderMemoryError(format_)
                                                     : sf_strerror(nullptr);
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

  bool writesThrough() const override { return file_.writesThrough(); }

 protected:
  bool put(const SampleRun& run, std::string& error) override {
    const auto frames = sf_count_t(run.frames);
    sf_count_t written = 0;
    if (run.pcm16) {
      written = sf_writef_short(sndfile_, run.pcm16, frames);
    } else if (run.pcm24) {
      // libsndfile takes 32-bit samples and keeps their top 24 bits.
      ints_.resize(run.frames * Channels);
      for (size_t k = 0; k < ints_.size(); ++k) ints_[k] = int32_t(uint32_t(run.pcm24[k]) << 8);
      written = sf_writef_int(sndfile_, ints_.data(), frames);
    } else {
      written = sf_writef_float(sndfile_, run.floats, frames);
    }
    if (written == frames) return true;
    error = error_.empty() ? sf_strerror(sndfile_) : error_;
    return false;
  }

  bool finish(std::string& error) override {
    const int closed = sf_close(sndfile_);
    sndfile_ = nullptr;
    if (!error_.empty() || closed != 0) {
      error = error_.empty() ? sf_error_number(closed) : error_;
      return false;
    }
    return file_.commit(error);
  }

 private:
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
  std::vector<int> ints_;
};

}  // namespace

bool codedFormatsAvailable() { return true; }

std::unique_ptr<AudioWriter> openCodedWriter(const AudioFileSetup& setup, std::string& error) {
  if (setup.format == AudioFormat::Mp3) return openMp3Writer(setup, error);
  auto w = std::make_unique<SndfileWriter>(setup.format);
  if (!w->open(setup, error)) return nullptr;
  return w;
}

}  // namespace sp
