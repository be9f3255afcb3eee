#include "authoring/source_waves.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "authoring/gsm_encoder.h"
#include "authoring/note_cell.h"
#include "authoring/wave_file.h"
#include "dsp/sample_rate.h"
#include "engine/byte_order.h"
#include "engine/song_image.h"
#include "machines/generators/gsm_framing.h"
#include "machines/machine_types.h"

namespace sp {

namespace {

constexpr uint16_t PcmFormatTag = 1;
constexpr uint16_t PcmBitsPerSample = 16;

// PCM waves come at the sample rate or at half of it.
bool isPcmWaveRate(uint32_t rate) { return rate == uint32_t(SampleRate) || rate == uint32_t(SampleRate / 2); }

// Bytes the GSM blocks of `payload` decode to.
uint32_t gsmDecodedLength(const std::vector<uint8_t>& payload) {
  return uint32_t(payload.size() / GsmBlockBytes * GsmBlockDecodedBytes);
}

// A payload embedded as it stands ('raw'), with its 20-byte format block in
// hex ('format') and its 'decodedLength'.
BuilderWave readRawWave(SourceReader& source, const YAML::Node& node, BuilderWave wave,
                        std::optional<uint32_t> decodedLength) {
  const int line = SourceReader::lineOf(node);
  if (node["file"]) source.fail(line, "wave: give either 'file' or 'raw', not both");
  if (!node["format"] || !decodedLength)
    source.fail(line, "wave: a raw wave needs 'format' (20 bytes in hex) and 'decodedLength'");
  const int formatLine = SourceReader::lineOf(node["format"]);
  std::vector<uint8_t> bytes;
  for (const std::string& word : splitWords(source.scalar(node["format"], "format"))) {
    auto v = word.size() == 2 ? parseNumberCell("0x" + word) : std::nullopt;
    if (!v) source.fail(formatLine, "format: '" + word + "' is not a byte in hex (two digits)");
    bytes.push_back(uint8_t(*v));
  }
  if (bytes.size() != size_t(WaveFormatBytes))
    source.fail(formatLine, "format: " + std::to_string(bytes.size()) + " bytes, a wave format block has 20");
  std::copy(bytes.begin(), bytes.end(), wave.format.begin());
  wave.payload = source.readFile(source.scalar(node["raw"], "raw"), SourceReader::lineOf(node["raw"]), "wave data file");
  wave.decodedLength = *decodedLength;
  return wave;
}

// A GSM 6.10 WAV, embedded byte for byte: the fmt chunk is the format block.
void takeGsmWave(SourceReader& source, WaveFile& wav, const std::string& name, int line, BuilderWave& wave) {
  if (wav.format.size() != size_t(WaveFormatBytes))
    source.fail(line, "wave file '" + name + "': the fmt chunk of a GSM 6.10 wave has " + std::to_string(wav.format.size()) +
                          " bytes, not 20");
  if (const std::string problem = gsmFormatProblem(parseWaveFormat(wav.format)); !problem.empty())
    source.warn(line, "wave file '" + name + "': " + problem + "; the sampler will play it as silence");
  // (Some writers count the chunk's pad byte into the data: one byte over is fine.)
  const size_t extra = wav.data.size() % GsmBlockBytes;
  if (extra > 1 || (extra == 1 && wav.data.size() % 2 == 1))
    source.warn(line, "wave file '" + name + "': the data is not a whole number of 65-byte blocks");
  std::copy(wav.format.begin(), wav.format.end(), wave.format.begin());
  wave.payload = std::move(wav.data);
  wave.decodedLength = gsmDecodedLength(wave.payload);
}

// A 16-bit mono PCM WAV, encoded to GSM 6.10.
void encodePcmWave(SourceReader& source, const WaveFile& wav, const std::string& name, int line, BuilderWave& wave) {
  const uint32_t rate = wav.samplesPerSecond();
  if (wav.bitsPerSample() != PcmBitsPerSample || wav.channels() != 1 || !isPcmWaveRate(rate))
    source.fail(line, "wave file '" + name + "': PCM waves must be 16-bit mono at 22050 or 44100 Hz (this one is " +
                          std::to_string(wav.bitsPerSample()) + "-bit, " + std::to_string(wav.channels()) + " channel(s), " +
                          std::to_string(rate) + " Hz)");
  std::vector<int16_t> samples(wav.data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(readLe16(&wav.data[2 * i]));
  if (samples.empty()) source.fail(line, "wave file '" + name + "' holds no samples");
  wave.payload = encodeGsmWav49(samples);
  wave.format = gsmWaveFormat(rate);
  wave.decodedLength = gsmDecodedLength(wave.payload);
}

// A WAV file: GSM 6.10 or 16-bit mono PCM.
void readWaveFile(SourceReader& source, const YAML::Node& fileNode, BuilderWave& wave) {
  const std::string name = source.scalar(fileNode, "file");
  const int line = SourceReader::lineOf(fileNode);
  const std::vector<uint8_t> bytes = source.readFile(name, line, "wave file");
  WaveFile wav;
  try {
    wav = parseWaveFile(bytes);
  } catch (const WaveFileError& e) {
    source.fail(line, "wave file '" + name + "': " + e.what());
  }
  if (wav.formatTag() == GsmFormatTag) takeGsmWave(source, wav, name, line, wave);
  else if (wav.formatTag() == PcmFormatTag) encodePcmWave(source, wav, name, line, wave);
  else
    source.fail(line, "wave file '" + name + "': format tag " + std::to_string(wav.formatTag()) +
                          " is not supported; use a GSM 6.10 WAV (tag 49) or 16-bit mono PCM at 22050 or 44100 Hz");
}

// One entry of the list, in slot `position` unless it names its slot
// (whose line `slotLine` then receives).
BuilderWave readWave(SourceReader& source, const YAML::Node& node, int position, int* slotLine) {
  BuilderWave wave;
  wave.waveIndex = position;
  if (node.IsScalar()) {  // a plain file name
    readWaveFile(source, node, wave);
    return wave;
  }
  source.checkKeys(node, "wave", {"file", "raw", "format", "slot", "decodedLength"});
  if (node["slot"]) {
    wave.waveIndex = int(source.integer(node["slot"], "slot", 0, MaxWaves - 1));
    *slotLine = SourceReader::lineOf(node["slot"]);
  }
  std::optional<uint32_t> decodedLength;
  if (node["decodedLength"]) decodedLength = uint32_t(source.integer(node["decodedLength"], "decodedLength", 0, UINT32_MAX));
  if (node["raw"]) return readRawWave(source, node, wave, decodedLength);
  if (node["format"])
    source.fail(SourceReader::lineOf(node["format"]), "wave: 'format' belongs to a raw wave; a WAV file brings its own");
  if (!node["file"]) source.fail(SourceReader::lineOf(node), "wave: 'file' is missing");
  readWaveFile(source, node["file"], wave);
  if (decodedLength) wave.decodedLength = *decodedLength;
  return wave;
}

}  // namespace

std::vector<BuilderWave> readWaves(SourceReader& source, const YAML::Node& list) {
  if (!list.IsSequence()) source.fail(SourceReader::lineOf(list), "waves: expected a list of wave files");
  if (list.size() > size_t(MaxWaves))
    source.fail(SourceReader::lineOf(list),
                "too many waves: a Sampler holds at most 10 waves, not " + std::to_string(list.size()));
  std::vector<BuilderWave> waves;
  std::vector<int> slotLines;
  int position = 0;
  for (const auto& item : list) {
    int slotLine = SourceReader::lineOf(item);
    waves.push_back(readWave(source, item, position++, &slotLine));
    slotLines.push_back(slotLine);
  }
  std::vector<bool> used(waves.size(), false);
  for (size_t i = 0; i < waves.size(); ++i) {
    const int slot = waves[i].waveIndex;
    const std::string last = std::to_string(waves.size() - 1);
    if (slot >= int(waves.size()))
      source.fail(slotLines[i], "wave slot " + std::to_string(slot) + " is outside 0.." + last + ": the slots of " +
                                    std::to_string(waves.size()) + " waves are 0.." + last);
    if (used[size_t(slot)]) source.fail(slotLines[i], "wave slot " + std::to_string(slot) + " is used twice");
    used[size_t(slot)] = true;
  }
  return waves;
}

}  // namespace sp
