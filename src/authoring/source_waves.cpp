#include "authoring/source_waves.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "authoring/gsm_encoder.h"
#include "authoring/note_cell.h"
#include "authoring/sample_import.h"
#include "authoring/wave_file.h"
#include "dsp/sample_rate.h"
#include "format/byte_order.h"
#include "format/song_image.h"
#include "machines/generators/gsm_framing.h"
#include "machines/machine_types.h"

namespace sp {

namespace {

constexpr uint16_t PcmFormatTag = 1;
// The highest channel number a wave entry may name.
constexpr long long MaxImportChannel = 256;
constexpr uint16_t PcmBitsPerSample = 16;

// PCM waves come at the sample rate or at half of it.
bool isPcmWaveRate(uint32_t rate) {
  return std::find(std::begin(SamplerWaveRates), std::end(SamplerWaveRates), int(rate)) != std::end(SamplerWaveRates);
}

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

// 16-bit mono samples at `rate` (one of SamplerWaveRates), encoded to GSM 6.10.
void encodeSamples(SourceReader& source, std::span<const int16_t> samples, uint32_t rate, const std::string& name, int line,
                   BuilderWave& wave) {
  if (samples.empty()) source.fail(line, "wave file '" + name + "' holds no samples");
  wave.payload = encodeGsmWav49(samples);
  wave.format = gsmWaveFormat(rate);
  wave.decodedLength = gsmDecodedLength(wave.payload);
}

// True when `wav` is a 16-bit mono PCM WAV at a rate the sampler takes (and
// `choice` asks for no other): its samples are encoded as they stand.
bool isSamplerPcm(const WaveFile& wav, const SampleImportChoice& choice) {
  return wav.formatTag() == PcmFormatTag && wav.bitsPerSample() == PcmBitsPerSample && wav.channels() == 1 &&
         isPcmWaveRate(wav.samplesPerSecond()) && (choice.rate == 0 || uint32_t(choice.rate) == wav.samplesPerSecond());
}

// A 16-bit mono PCM WAV at a sampler's rate, encoded to GSM 6.10.
void encodePcmWave(SourceReader& source, const WaveFile& wav, const std::string& name, int line, BuilderWave& wave) {
  std::vector<int16_t> samples(wav.data.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(readLe16(&wav.data[2 * i]));
  encodeSamples(source, samples, wav.samplesPerSecond(), name, line, wave);
}

// Any other sound file: converted for the sampler (importSamples), with a
// note of what was done.
void importSoundFile(SourceReader& source, std::span<const uint8_t> bytes, const SampleImportChoice& choice,
                     const std::string& name, int line, BuilderWave& wave) {
  ImportedSamples imported;
  try {
    imported = importSamples(bytes, choice);
  } catch (const SampleImportError& e) {
    source.fail(line, "wave file '" + name + "': " + e.what());
  }
  if (imported.converted) source.note(line, name + ": " + imported.done);
  if (imported.clipped > 0)
    source.warn(line, "wave file '" + name + "': " + std::to_string(imported.clipped) +
                          " samples lay beyond 16 bits and were clipped; lower the file's level");
  encodeSamples(source, imported.samples, uint32_t(imported.rate), name, line, wave);
}

// A sound file: a GSM 6.10 WAV (embedded as it stands), a 16-bit mono PCM
// WAV at a sampler's rate (encoded), or any other that libsndfile reads
// (converted, then encoded).
void readWaveFile(SourceReader& source, const YAML::Node& fileNode, const SampleImportChoice& choice, BuilderWave& wave) {
  const std::string name = source.scalar(fileNode, "file");
  const int line = SourceReader::lineOf(fileNode);
  const std::vector<uint8_t> bytes = source.readFile(name, line, "wave file");
  WaveFile wav;
  bool riff = true;
  try {
    wav = parseWaveFile(bytes);
  } catch (const WaveFileError&) {
    riff = false;
  }
  if (riff && wav.formatTag() == GsmFormatTag) {
    if (choice.channel != 0 || choice.rate != 0)
      source.fail(line, "wave file '" + name +
                            "': a GSM 6.10 wave is embedded as it stands; 'channel' and 'rate' "
                            "are for other sound files");
    takeGsmWave(source, wav, name, line, wave);
  } else if (riff && isSamplerPcm(wav, choice)) {
    encodePcmWave(source, wav, name, line, wave);
  } else {
    importSoundFile(source, bytes, choice, name, line, wave);
  }
}

// The `channel` of a wave entry: "mix" (0), "left" (1), "right" (2) or a
// channel number from 1.
int readChannel(SourceReader& source, const YAML::Node& node) {
  const std::string text = source.scalar(node, "channel");
  if (text == "mix") return 0;
  if (text == "left") return 1;
  if (text == "right") return 2;
  const auto number = parseNumberCell(text);
  if (!number || *number < 1 || *number > MaxImportChannel)
    source.fail(SourceReader::lineOf(node), "channel: '" + text +
                                                "' is not a channel; give mix (the default), left, "
                                                "right or a channel number from 1");
  return int(*number);
}

// The `rate` of a wave entry: one the sampler takes.
int readRate(SourceReader& source, const YAML::Node& node) {
  const std::string text = source.scalar(node, "rate");
  const auto number = parseNumberCell(text);
  if (!number || !isPcmWaveRate(uint32_t(*number)))
    source.fail(SourceReader::lineOf(node), "rate: '" + text + "' is not a rate the sampler takes; give " +
                                                std::to_string(SamplerWaveRates[0]) + " or " +
                                                std::to_string(SamplerWaveRates[1]) + " (Hz)");
  return int(*number);
}

// One entry of the list, in slot `position` unless it names its slot
// (whose line `slotLine` then receives).
BuilderWave readWave(SourceReader& source, const YAML::Node& node, int position, int* slotLine) {
  BuilderWave wave;
  wave.waveIndex = position;
  if (node.IsScalar()) {  // a plain file name
    readWaveFile(source, node, {}, wave);
    return wave;
  }
  source.checkKeys(node, "wave", {"file", "raw", "format", "slot", "decodedLength", "channel", "rate"});
  if (node["slot"]) {
    wave.waveIndex = int(source.integer(node["slot"], "slot", 0, MaxWaves - 1));
    *slotLine = SourceReader::lineOf(node["slot"]);
  }
  std::optional<uint32_t> decodedLength;
  if (node["decodedLength"]) decodedLength = uint32_t(source.integer(node["decodedLength"], "decodedLength", 0, UINT32_MAX));
  SampleImportChoice choice;
  if (node["channel"]) choice.channel = readChannel(source, node["channel"]);
  if (node["rate"]) choice.rate = readRate(source, node["rate"]);
  if (node["raw"]) {
    if (node["channel"] || node["rate"])
      source.fail(SourceReader::lineOf(node["channel"] ? node["channel"] : node["rate"]),
                  "wave: 'channel' and 'rate' belong to a sound file; a raw wave is embedded as it stands");
    return readRawWave(source, node, wave, decodedLength);
  }
  if (node["format"])
    source.fail(SourceReader::lineOf(node["format"]), "wave: 'format' belongs to a raw wave; a WAV file brings its own");
  if (!node["file"]) source.fail(SourceReader::lineOf(node), "wave: 'file' is missing");
  readWaveFile(source, node["file"], choice, wave);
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
