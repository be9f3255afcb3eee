#include "app/mp3_writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <vector>

#include "app/coded_writer.h"
#include "app/memory_check.h"
#include "app/output_file.h"

namespace sp {

namespace {

constexpr int Channels = 2;
// LAME's variable bit rate quality, 0 (best) to 9: -V 2.
constexpr float Mp3VbrQuality = 2.0f;
// Room the encoder asks for beyond 5/4 of the frames it is given, and what
// its flush may give at most.
constexpr size_t Mp3SlackBytes = 7200;

class Mp3Writer : public SampleFileWriter {
 public:
  ~Mp3Writer() override {
    if (lame_) lame_close(lame_);
  }

  bool open(const AudioFileSetup& setup, std::string& error) {
    if (!openSamples(setup, error) || !openOutputPath(file_, setup.path, error)) return false;
    // LAME's set-up does not check every allocation it makes.
    if (!memoryAvailable(CoderHeadroomBytes) || !(lame_ = lame_init())) return memoryError(error);
    lame_set_num_channels(lame_, Channels);
    lame_set_in_samplerate(lame_, setup.rate);
    lame_set_out_samplerate(lame_, setup.rate);
    lame_set_VBR(lame_, vbr_default);
    lame_set_VBR_quality(lame_, Mp3VbrQuality);
    // LAME's tag is filled in at the end, which a pipe cannot go back to.
    lame_set_bWriteVbrTag(lame_, file_.writesThrough() ? 0 : 1);
    id3tag_init(lame_);
    id3tag_v2_only(lame_);
    if (!setup.title.empty()) id3tag_set_title(lame_, setup.title.c_str());
    id3tag_set_textinfo_latin1(lame_, "TSSE", "songplayer");
    lame_set_write_id3tag_automatic(lame_, 0);
    if (lame_init_params(lame_) < 0) {
      if (!memoryAvailable(CoderHeadroomBytes)) return memoryError(error);
      error = "the MP3 encoder does not take " + std::to_string(setup.rate) + " Hz stereo";
      return false;
    }
    // The ID3v2 tag first; LAME's first frame (its tag, once known) follows.
    const size_t tagBytes = lame_get_id3v2_tag(lame_, nullptr, 0);
    bytes_.resize(std::max(tagBytes, Mp3SlackBytes));
    tagBytes_ = lame_get_id3v2_tag(lame_, bytes_.data(), bytes_.size());
    return tagBytes_ <= bytes_.size() && emit(tagBytes_, error);
  }

  bool writesThrough() const override { return file_.writesThrough(); }

 protected:
  bool put(const SampleRun& run, std::string& error) override {
    bytes_.resize(run.frames * 5 / 4 + Mp3SlackBytes);
    const int coded =
        lame_encode_buffer_interleaved_ieee_float(lame_, run.floats, int(run.frames), bytes_.data(), int(bytes_.size()));
    return coded >= 0 ? emit(size_t(coded), error) : codingError(coded, error);
  }

  bool finish(std::string& error) override {
    bytes_.resize(std::max(bytes_.size(), Mp3SlackBytes));
    const int coded = lame_encode_flush(lame_, bytes_.data(), int(bytes_.size()));
    if (coded < 0) return codingError(coded, error);
    if (!emit(size_t(coded), error)) return false;
    if (!file_.writesThrough()) {
      const size_t frameBytes = lame_get_lametag_frame(lame_, bytes_.data(), bytes_.size());
      if (frameBytes > bytes_.size()) {
        error = "the MP3 encoder's tag does not fit its frame";
        return false;
      }
      if (frameBytes > 0 && !file_.writeAt(tagBytes_, bytes_.data(), frameBytes, error)) return false;
    }
    return file_.commit(error);
  }

 private:
  // Writes the first `bytes` of the coded bytes.
  bool emit(size_t bytes, std::string& error) { return bytes == 0 || file_.write(bytes_.data(), bytes, error); }

  bool memoryError(std::string& error) {
    error = encoderMemoryError(AudioFormat::Mp3);
    return false;
  }

  // LAME's negative results: -2 is an allocation that failed.
  bool codingError(int code, std::string& error) {
    if (code == -2) return memoryError(error);
    error = "the MP3 encoder failed (LAME's error " + std::to_string(code) + ")";
    return false;
  }

  OutputFile file_;
  lame_t lame_ = nullptr;
  size_t tagBytes_ = 0;  // the ID3v2 tag's, before the first frame
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::unique_ptr<AudioWriter> openMp3Writer(const AudioFileSetup& setup, std::string& error) {
  auto w = std::make_unique<Mp3Writer>();
  if (!w->open(setup, error)) return nullptr;
  return w;
}

}  // namespace sp
