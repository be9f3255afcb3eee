// The song source format: note cells, GSM 6.10 encoding of PCM waves, a
// source of every feature against the image it must give, and the mistakes a
// source can make, each reported with its file and line.
#include <gtest/gtest.h>

#include <cmath>

#include "app/render_report.h"
#include "app/render_summary.h"
#include "app/song_render.h"
#include "authoring/gsm_encoder.h"
#include "authoring/note_cell.h"
#include "authoring/param_reference.h"
#include "authoring/song_source.h"
#include "authoring/wave_file.h"
#include "engine/engine.h"
#include "engine/song_window.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "machines/generators/wave_decoder.h"
#include "machines/machine_params.h"
#include "songc_helpers.h"

namespace sp {
namespace {

using test::readBytes;
using test::songcFixtures;

// Each note byte holds the octave in its high nibble and the semitone, C = 1 up to B = 12, in its
// low nibble, as the table shows: C-4 is 0x41, B-2 is 0x2C (octave 2, semitone 12), B-15 is 0xFC;
// 255 stands for "off".
TEST(NoteCell, NamesBytesAndEmptyCells) {
  struct Case {
    const char* cell;
    int byte;  // -1: not a note
  };
  // Sharps that would name a white key (E#, B#), letters outside A to G, octave 16 (too large for
  // a nibble) and trailing text all fail; flats take a lower-case "b" only, so "bb1" is A#1 = 0x1B
  // while "GB2" fails, and Cb and Fb, which would leave the semitone row, fail too.
  const Case cases[] = {
      {"C-4", 0x41},
      {"C4", 0x41},
      {"c-4", 0x41},
      {"C#4", 0x42},
      {"B-2", 0x2C},
      {"A-4", 0x4A},
      {"A#2", 0x2B},
      {"C-0", 0x01},
      {"B-15", 0xFC},
      {"off", 255},
      {"E#4", -1},
      {"B#4", -1},
      {"H-4", -1},
      {"C-16", -1},
      {"C-", -1},
      {"--", -1},
      {"C-4x", -1},
      // Flats: the same bytes as the sharps below them.
      {"Gb2", 0x27},
      {"Db4", 0x42},
      {"Eb0", 0x04},
      {"Ab15", 0xF9},
      {"bb1", 0x1B},
      {"Cb4", -1},
      {"Fb4", -1},
      {"GB2", -1},
  };
  for (const Case& c : cases) {
    // The result is an optional; value_or(-1) turns a missing value into -1, so a wrong byte and a
    // refused cell both show up in the failure message.
    const auto got = parseNoteName(c.cell);
    if (c.byte < 0) EXPECT_FALSE(got) << c.cell;
    else EXPECT_EQ(got.value_or(-1), c.byte) << c.cell;
  }
  // Every note byte formats to a cell that reads back as the same byte.
  for (int b = 1; b < 256; ++b) {
    // Bytes whose low nibble names no semitone (0, 13 to 15) are formatted as numbers, not notes,
    // so the read-back has to try both parsers.
    const std::string cell = formatNoteCell(b);
    // A note name is tried first; if it fails, the number parser must read back what
    // formatNoteCell wrote, e.g. "0x40".
    const auto back = parseNoteName(cell) ? parseNoteName(cell) : parseNumberCell(cell);
    EXPECT_EQ(back.value_or(-1), b) << cell;
  }
  EXPECT_EQ(formatNoteCell(0x40), "0x40");  // semitone nibble 0 names no note
  // Only runs made wholly of dots or wholly of dashes count as empty; the empty string and a mix
  // such as ".-" are cells with content.
  for (const char* empty : {".", "...", "-", "---"}) EXPECT_TRUE(isEmptyCell(empty)) << empty;
  for (const char* full : {"", ".-", "0", "C-4"}) EXPECT_FALSE(isEmptyCell(full)) << full;
  // Both decimal and 0x-prefixed hex are read.
  EXPECT_EQ(parseNumberCell("0xC8").value_or(-1), 200);
  EXPECT_EQ(parseNumberCell("254").value_or(-1), 254);
  EXPECT_FALSE(parseNumberCell("-1"));
  EXPECT_FALSE(parseNumberCell("12a"));
  // No sign, no whitespace and no bare "0x" are taken; a digit string must make up the whole cell.
  for (const char* notNumber : {"+5", "0x", "0x-1", "0x+1", " 5", ""}) EXPECT_FALSE(parseNumberCell(notNumber)) << notNumber;
  // Numbers too large for any byte come back as the cap that every range check refuses.
  EXPECT_EQ(parseNumberCell("100000").value_or(-1), 99999);
  // Even a value far past 64 bits must cap at 99999 rather than wrap round into a small byte that
  // a range check would let through.
  EXPECT_EQ(parseNumberCell("123456789012345678901234567890").value_or(-1), 99999);
}

// The flag decides whether a leading minus is allowed: "-17" reads only with negative set, and two
// minus signs never do.
TEST(NoteCell, WholeNumbersWithSignHexAndOverflow) {
  struct Case {
    const char* text;
    bool negative;
    WholeNumber::Status status;
    long long value;
  };
  // The limits sit at the long long maximum: 9223372036854775807 is valid, one more is TooLarge,
  // and so is the most negative long long, so the digits after the minus must themselves fit a
  // positive long long.
  for (const Case c : {Case{"-17", true, WholeNumber::Valid, -17},
                       {"-0x10", true, WholeNumber::Valid, -16},
                       {"-17", false, WholeNumber::NotANumber, 0},
                       {"--1", true, WholeNumber::NotANumber, 0},
                       {"9223372036854775807", false, WholeNumber::Valid, 9223372036854775807LL},
                       {"9223372036854775808", false, WholeNumber::TooLarge, 0},
                       {"-9223372036854775808", true, WholeNumber::TooLarge, 0},
                       {"0xFFFFFFFFFFFFFFFFF", false, WholeNumber::TooLarge, 0},
                       {"12x", false, WholeNumber::NotANumber, 0}}) {
    // The value is compared only when the status is Valid, since other statuses leave it
    // unspecified here.
    const WholeNumber n = parseWholeNumber(c.text, c.negative);
    EXPECT_EQ(n.status, c.status) << c.text;
    if (c.status == WholeNumber::Valid) {
      EXPECT_EQ(n.value, c.value) << c.text;
    }
  }
}

// The encoder has to match the reference byte for byte, then survive a round trip through the
// decoder with acceptable noise.
TEST(GsmEncoder, MatchesAnIndependentEncodingOfTheSameWave) {
  // tone_gsm.wav was made from tone.wav by another program with libgsm's WAV framing.
  const WaveFile pcm = parseWaveFile(readBytes(songcFixtures() / "tone.wav"));
  // The expected bytes are the data chunk of the GSM file, which parseWaveFile hands back as data.
  const WaveFile gsm = parseWaveFile(readBytes(songcFixtures() / "tone_gsm.wav"));
  std::vector<int16_t> samples(pcm.data.size() / 2);
  // Two bytes per sample, low byte first; the int16_t cast turns values of 0x8000 and up into
  // negative samples.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(pcm.data[2 * i] | (pcm.data[2 * i + 1] << 8));
  const std::vector<uint8_t> encoded = encodeGsmWav49(samples);
  // Each 320 samples become one 65-byte block and a partial block still costs a whole one: 321
  // samples give 2 blocks, 130 bytes.
  EXPECT_EQ(encoded.size(), (samples.size() + 319) / 320 * 65);
  EXPECT_EQ(encoded, gsm.data);

  // And it decodes to something close to the input.
  std::vector<int16_t> decoded(encoded.size() / GsmBlockBytes * GsmBlockSamples);
  // decodeGsmBlocks returns how many samples it wrote; asserting that it filled the buffer keeps
  // the loop below from reading stale zeros.
  ASSERT_EQ(decodeGsmBlocks(encoded, decoded), decoded.size());
  // Only the first samples.size() decoded values are compared, so padding in the last block does
  // not count as error.
  double signal = 0, error = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    signal += double(samples[i]) * samples[i];
    error += (double(decoded[i]) - samples[i]) * (double(decoded[i]) - samples[i]);
  }
  // A signal-to-noise ratio above 10 dB means the error energy is under a tenth of the signal
  // energy.
  EXPECT_GT(10 * std::log10(signal / error), 10.0);
  // No samples gives no blocks, not an empty padded block.
  EXPECT_TRUE(encodeGsmWav49({}).empty());
}

// Rows of one machine, every byte at its "no change" value.
std::vector<std::vector<uint8_t>> emptyRows(int count, std::vector<uint8_t> empty) {
  // Each row is its own copy of the given empty row, so changing one row leaves the others
  // untouched.
  return std::vector<std::vector<uint8_t>>(size_t(count), std::move(empty));
}

TEST(SongSource, EveryFeatureBuildsToTheExpectedImage) {
  // features.yaml exercises every source feature; the rest of the test builds the same image by
  // hand with ImageBuilder.
  const CompiledSong built = compileSongFile(songcFixtures() / "features.yaml");
  // The lead sets too little to be heard, the kit's mixed layer has no decay.
  std::vector<std::pair<int, std::string>> unset;
  // Each warning is cut at " of " to keep just the quoted parameter name, e.g. "'ampRelease' of
  // ..." becomes "'ampRelease'"; without " of " the whole message is kept.
  for (const SourceMessage& w : built.warnings) unset.emplace_back(w.line, w.message.substr(0, w.message.find(" of ")));
  EXPECT_EQ(unset, (std::vector<std::pair<int, std::string>>{{17, "'mixedDecayTime'"},
                                                             {41, "'osc1Transpose'"},
                                                             {41, "'filterResonance'"},
                                                             {41, "'ampSustain'"},
                                                             {41, "'ampSustainTime'"},
                                                             {41, "'ampRelease'"},
                                                             {41, "'lfoAmount'"}}));

  ImageBuilder b(120, 4, 64);
  // Master rows stop at tick 51, the last tick that changes anything; 255 in every byte means no
  // change.
  std::vector<std::array<uint8_t, 3>> master(52, {255, 255, 255});
  master[0] = {200, 4, 120};
  master[32][2] = 125;
  // Ticks 48 to 51 step byte 2 through 126, 127, 128, 129.
  for (int t = 48; t <= 51; ++t) master[size_t(t)][2] = uint8_t(126 + t - 48);
  b.masterRows(master);

  // kit: beat (tone 230, noise 120 two ticks later) x 8, then beat, fill, beat, fill.
  auto kit = emptyRows(64, std::vector<uint8_t>(17, 255));
  // Only tick 0 sets the kit's fixed parameters; every later change is in bytes 14 to 16.
  kit[0][1] = 6, kit[0][2] = 20, kit[0][4] = 40, kit[0][12] = 8;
  // Ten beats: 8 every four ticks from 0 to 28, then 32 and 44; byte 16 lands two ticks after byte
  // 14.
  for (int at : {0, 4, 8, 12, 16, 20, 24, 28, 32, 44}) kit[size_t(at)][14] = 230, kit[size_t(at) + 2][16] = 120;
  // The fills at 36 and 48 write bytes 14 and 16 on the same tick and byte 15 one tick later.
  for (int at : {36, 48}) kit[size_t(at)][14] = 200, kit[size_t(at)][16] = 90, kit[size_t(at) + 1][15] = 150;
  b.add({TypeDrumSynth, 0, 63, 1, kit, {}});

  // lead: two tracks, notes in bytes 29 and 30, 0 where nothing happens.
  std::vector<uint8_t> leadEmpty(31, 255);
  // The note bytes are empty at 0, unlike the parameter bytes, which are empty at 255.
  leadEmpty[29] = leadEmpty[30] = 0;
  auto lead = emptyRows(64, leadEmpty);
  for (auto [byte, value] : {std::pair{0, 2}, {1, 2}, {2, 200}, {11, 1}, {12, 30}, {27, 5}})
    lead[0][size_t(byte)] = uint8_t(value);
  for (int at : {0, 3}) {
    // Both tracks play 0x41 (C-4) and 0x45 (E-4) at ticks 0 and 3 and are switched off (255) two
    // ticks later, at 2 and 5.
    lead[size_t(at)][29] = 0x41, lead[size_t(at)][30] = 0x45;
    lead[size_t(at) + 2][29] = lead[size_t(at) + 2][30] = 255;
  }
  // 0x2B is A#2, played on the second track only.
  lead[16][30] = lead[20][30] = 0x2B;
  // Byte 12 ramps 40, 55, 70, 85, 100 over ticks 8 to 12.
  for (int t = 8; t <= 12; ++t) lead[size_t(t)][12] = uint8_t(40 + (t - 8) * 15);
  lead[24][27] = 0;
  for (auto [t, v] : {std::pair{30, 0}, {31, 2}, {32, 3}, {33, 5}, {34, 0}, {35, 0}, {36, 1}})
    lead[size_t(t)][25] = uint8_t(v);
  // 0x53 is D-5, followed by offs on the three ticks after it.
  lead[40][30] = 0x53;
  for (int t = 41; t <= 43; ++t) lead[size_t(t)][30] = 255;
  // This machine is active only from tick 4 to tick 60, with 2 tracks.
  b.add({TypePolySynth, 4, 60, 2, lead, {}});

  // perc: five bytes per track, all 0 where nothing happens.
  auto perc = emptyRows(64, std::vector<uint8_t>(10, 0));
  // Ticks 0, 3, 6 and 9 play 0x51 (C-5) with byte 1 set to 1, and two ticks later 0x48 (G-4) with
  // byte 2 at 200; tick 2 leaves byte 1 at 0, which the playback test below relies on.
  for (int at : {0, 3, 6, 9})
    perc[size_t(at)][0] = 0x51, perc[size_t(at)][1] = 1, perc[size_t(at) + 2][0] = 0x48, perc[size_t(at) + 2][2] = 200;
  // The same pair on track 1, at ticks 8 and 10.
  perc[8][5] = 0x51, perc[8][6] = 1, perc[10][5] = 0x48, perc[10][7] = 200;
  perc[30][7] = 64;
  perc[31][5] = 255;
  // Waves in record order: click.wav (PCM, encoded) for slot 1, tone_gsm.wav (embedded) for slot 0.
  const WaveFile click = parseWaveFile(readBytes(songcFixtures() / "click.wav"));
  std::vector<int16_t> clickSamples(click.data.size() / 2);
  // Same little-endian conversion as in the encoder test.
  for (size_t i = 0; i < clickSamples.size(); ++i)
    clickSamples[i] = int16_t(click.data[2 * i] | (click.data[2 * i + 1] << 8));
  BuilderWave clickWave{1, 0, gsmWaveFormat(44100), encodeGsmWav49(clickSamples)};
  // Three 65-byte blocks give a decoded length of 3 × 640 = 1920.
  clickWave.decodedLength = uint32_t(clickWave.payload.size() / 65 * 640);
  // 882 samples need ceil(882 / 320) = 3 blocks, 195 bytes.
  ASSERT_EQ(clickWave.payload.size(), 3u * 65);  // 882 samples
  const std::vector<uint8_t> toneFile = readBytes(songcFixtures() / "tone_gsm.wav");
  // 2560 is 4 blocks × 640, matching the four blocks asserted below; the offsets are fixed by this
  // fixture's layout.
  BuilderWave toneWave{0, 2560, {}, std::vector<uint8_t>(toneFile.begin() + 60, toneFile.end())};  // the data chunk
  // The 20 bytes at offsets 20 to 39 of the file are copied as the wave's format.
  std::copy(toneFile.begin() + 20, toneFile.begin() + 40, toneWave.format.begin());                // the fmt chunk
  ASSERT_EQ(toneWave.payload.size(), 4u * 65);
  b.add({TypeSampler, 0, 65535, 2, perc, {clickWave, toneWave}});

  b.add({TypeChorus, 0, 65535, 0, {{10, 40, 7}}, {}});
  auto echo = emptyRows(4, std::vector<uint8_t>(10, 255));
  echo[0] = {200, 200, 90, 90, 20, 30, 255, 255, 80, 80};
  echo[2][2] = 120;
  b.add({TypeStereoDelay, 0, 65535, 0, echo, {}});
  b.add({TypeReverb, 0, 65535, 0, {{220, 60, 150, 180, 255}}, {}});

  // Machine numbers follow the order of add, after master 0: kit 1, lead 2, sampler 3, chorus 4,
  // delay 5, reverb 6; connections without an amount use the builder's default.
  b.connect(1, 6, 200).connect(2, 4).connect(4, 5, 180).connect(3, 5).connect(5, 6).connect(6, 0);
  // Every source runs before what it feeds: sampler, kit and lead, then chorus, delay, reverb and
  // master last.
  b.order({3, 1, 2, 4, 5, 6, 0});
  const std::vector<uint8_t> expected = b.build();
  // Comparing sizes first reports a plain length mismatch; EXPECT_TRUE on == avoids dumping two
  // whole images.
  ASSERT_EQ(built.image.size(), expected.size());
  EXPECT_TRUE(built.image == expected);

  // The inputs are the source and both wave files (for the build's dependencies).
  ASSERT_EQ(built.inputs.size(), 3u);
  EXPECT_EQ(built.inputs[1].filename(), "click.wav");
  EXPECT_EQ(built.inputs[2].filename(), "tone_gsm.wav");
}

TEST(SongSource, BothKindsOfWavePlayInTheSampler) {
  const CompiledSong built = compileSongFile(songcFixtures() / "features.yaml");
  const SongLayout song = parseSongImage(built.image);
  Engine engine(song);
  std::vector<float> out(size_t(Engine::MaxBlockFrames) * 2);
  // Each call advances one tick, renders that tick's frames, and returns the peak of machine 3's
  // mix buffer (the sampler) over both channels.
  auto samplerPeak = [&]() {
    engine.advanceTick();
    engine.renderBlock(out.data(), engine.samplesPerTick());
    float peak = 0;
    for (int i = 0; i < 2 * engine.samplesPerTick(); ++i) peak = std::max(peak, std::fabs(engine.mixBuffer(3)[i]));
    return peak;
  };
  EXPECT_GT(samplerPeak(), 0.05f);  // tick 0: the PCM wave, compressed by the build (slot 1)
  // Tick 1 is skipped; tick 2 is where the second note plays with byte 1 left at 0.
  samplerPeak();
  EXPECT_GT(samplerPeak(), 0.05f);  // tick 2: the GSM wave, embedded as it stood (slot 0)
}

std::string formatDocs() {
  // The docs file lies two directories above the fixtures directory.
  const auto docs = std::filesystem::path(SONGPLAYER_FIXTURES).parent_path().parent_path() / "docs" / "song-format.md";
  const std::vector<uint8_t> bytes = readBytes(docs);
  return std::string(bytes.begin(), bytes.end());
}

// The YAML block after `marker` in docs/song-format.md.
std::string docsBlock(const std::string& marker) {
  const std::string text = formatDocs();
  // The marker must be followed directly by a ```yaml fence on the next line; otherwise the result
  // is "", which callers treat as failure.
  const size_t at = text.find(marker + "\n```yaml\n");
  if (at == std::string::npos) return "";
  // The block starts after the fence line and runs up to the next closing fence.
  const size_t start = text.find('\n', text.find("```yaml", at)) + 1;
  return text.substr(start, text.find("```", start) - start);
}

// The whole song rendered as `songplayer -render` would write it.
std::string renderSummaryLine(const CompiledSong& built) {
  const SongLayout song = parseSongImage(built.image);
  Engine engine(song);
  RenderRequest request;
  // The whole song, from frame 0 to its last frame, with progress output turned off.
  request.endFrame = songFrames(song);
  request.progress = ProgressStyle::None;
  RenderReport report;
  RenderResult result;
  std::string error;
  EXPECT_TRUE(renderSong(engine, request, &report, result, error)) << error;
  return report.summary().line();
}

TEST(SongSource, TheDocumentedSongsBuildWithoutWarningsAndDoNotClip) {
  test::TempDir dir;
  // A clap.wav sits beside song.yaml so that a source naming it can find it.
  test::writeBytes(dir / "clap.wav", makePcmWaveFile(std::vector<int16_t>(3000, 500), 22050));
  struct Case {
    const char* marker;
    int machines, ticks;
  };
  // Each documented song must compile, give the expected machine count and length, and render
  // without clipping.
  for (const Case c : {Case{"<!-- first song -->", 5, 128}, Case{"<!-- example song -->", 9, 256}}) {
    const std::string source = docsBlock(c.marker);
    ASSERT_FALSE(source.empty()) << c.marker;
    const CompiledSong built = compileSongText(source, dir / "song.yaml");
    // Any warning at all fails the test.
    for (const SourceMessage& w : built.warnings) ADD_FAILURE() << c.marker << ": " << w.text();
    const SongLayout song = parseSongImage(built.image);
    EXPECT_EQ(song.machineCount(), c.machines);
    EXPECT_EQ(song.totalTicks, c.ticks);
    const std::string line = renderSummaryLine(built);
    EXPECT_NE(line.find(", 0 clipped samples (0.00%)"), std::string::npos) << c.marker << ": " << line;
  }
}

// The parameter reference is the machines' parameter tables, every type in
// one of its blocks: after a change of a table, build/param_reference
// docs/song-format.md writes it again.
TEST(SongFormatDocs, ParameterReferenceIsWrittenFromTheParameterTables) {
  const std::string docs = formatDocs();
  // Rewriting the tables into the docs must change nothing; if it does, the docs are stale and the
  // message says how to regenerate them.
  EXPECT_TRUE(withParameterTables(docs) == docs) << "run build/param_reference docs/song-format.md";
  // Each type code that has a machine must have a table row for its first parameter.
  for (int type = 1; type < MachineTypeCodes; ++type) {
    if (!hasMachine(type)) continue;
    EXPECT_NE(docs.find("| `" + std::string(machineParams(type)->list[0].name) + "` "), std::string::npos)
        << machineTypeName(type) << " has no table";
  }
  // A block without its end marker and a block naming no known type both throw.
  EXPECT_THROW(withParameterTables("<!-- parameters: PolySynth -->\nno end\n"), std::invalid_argument);
  EXPECT_THROW(withParameterTables("<!-- parameters: Synth -->\n<!-- end of parameters -->\n"), std::invalid_argument);
}

// --- mistakes ----------------------------------------------------------------------

class SourceErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixture waves are copied next to the source; phone.wav has a rate the sampler refuses and
    // notawave.wav has only a wrong 4-byte header.
    for (const char* name : {"tone_gsm.wav", "click.wav"}) test::writeBytes(dir_ / name, readBytes(songcFixtures() / name));
    std::vector<int16_t> samples(400, 1000);
    test::writeBytes(dir_ / "phone.wav", makePcmWaveFile(samples, 8000));
    test::writeBytes(dir_ / "notawave.wav", {'R', 'I', 'F', 'X'});
  }

  test::TempDir dir_;
};

// Each source marks the line the message must name with "#<".
TEST_F(SourceErrors, EachMistakeNamesFileAndLine) {
  const std::string head = "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n";
  const std::string synth = "  - name: s\n    type: PolySynth\n    tracks: 2\n";
  struct Case {
    std::string source;
    const char* message;
  };
  // Each message is matched as a substring, so a case can pin just the part that matters.
  const Case cases[] = {
      {head + "  - name: a\n    type: Reverbb  #<\n", "unknown machine type 'Reverbb' (did you mean 'Reverb'?)"},
      {head + "  - name: a\n    tpye: Reverb  #<\n", "unknown key 'tpye' (did you mean 'type'?)"},
      {head + "  - name: f\n    type: StereoFilter\n    params: {cutof: 3}  #<\n",
       "has no parameter 'cutof' (did you mean 'cutoff'?)"},
      {head + synth + "    patterns:\n      a: |\n        note  cutof  #<\n        C-4   1\n", "has no parameter 'cutof'"},
      {head + "  - name: f\n    type: StereoFilter\n    params: {mode: 5}  #<\n", "'mode' value 5 is out of range 0..4"},
      {head + "  - name: f\n    type: StereoFilter\n    params:\n      cutoff: 255  #<\n", "255 means 'no change'"},
      {head + synth + "    patterns:\n      a: |\n        note  unisonCount\n        C-4   .\n        ---   33  #<\n",
       "'unisonCount' value 33 is out of range 1..32"},
      {head + "  - name: f\n    type: StereoFilter\n    params: {cutoff: 99999999999999999999}  #<\n",
       "'cutoff' value 99999999999999999999 is out of range 0..254"},
      {head + synth + "    patterns:\n      a: |\n        note\n        H-4  #<\n", "'H-4' is not a note"},
      {head + synth + "    patterns:\n      a: |\n        note  note.1\n        C-4   E-4   G-4  #<\n",
       "this row has 3 cells, the pattern has 2 columns"},
      {head + synth + "connections:\n  - s -> nowhere  #<\n", "connection names unknown machine 'nowhere'"},
      {head + "  - name: s\n    type: PolySynth\n    tracks: 11  #<\n",
       "too many tracks: a PolySynth has at most 10 tracks"},
      {head +
           "  - name: p\n    type: Sampler\n    waves: [click.wav, click.wav, click.wav, click.wav, click.wav, click.wav, "
           "click.wav, click.wav, click.wav, click.wav, click.wav]  #<\n",
       "too many waves: a Sampler holds at most 10 waves"},
      {head + "  - name: p\n    type: Sampler\n    waves:\n      - tone_gsm.wav\n      - missing.wav  #<\n",
       "wave file 'missing.wav' does not exist (looked for "},
      {head + "  - name: p\n    type: Sampler\n    waves:\n      - notawave.wav  #<\n", "not a sound file songc reads"},
      {head + "  - name: p\n    type: Sampler\n    waves:\n      - {file: phone.wav, rate: 8000}  #<\n",
       "rate: '8000' is not a rate the sampler takes; give 22050 or 44100 (Hz)"},
      {head + "  - name: p\n    type: Sampler\n    waves: [tone_gsm.wav]\n    patterns:\n      a: |\n        note  wave\n"
              "        C-4   1  #<\n",
       "'wave' value 1 is out of range 0..0"},
      {head + synth +
           "    patterns:\n      a: |\n        note\n        C-4\n        ---\n        ---\n        off\n"
           "    arrange:\n      - {at: 8, pattern: a, times: 2}\n      - {at: 14, pattern: a}  #<\n",
       "pattern 'a' placed at tick 14 runs to tick 18, past the end of the song (16 ticks)"},
      {head + synth + "    automation:\n      filterCutoff: {0..15: 10..40, 16: 50}  #<\n",
       "at tick 16 is past the end of the song"},
      {head + synth +
           "    patterns:\n      a: |\n        note\n        C-4\n    arrange:\n      - {at: 0, pattern: a, track: 2}  #<\n",
       "'note' of track 2: PolySynth 's' has tracks 0..1"},
      {head + synth + "    params: {filterCutoff: 10}\n    automation:\n      filterCutoff: {0: 20}  #<\n",
       "sets 20, but line"},
      {head + synth + "  - name: s  #<\n    type: Reverb\n", "machine name 's' is used twice"},
      {head + "  - name: a\n   type: Reverb  #<\n", "YAML syntax"},
      {"song: {beatsPerMinute: 120, ticksPerBeat: 4}  #<\n", "song: 'length' is missing"},
      {"song: {beatsPerMinute: 120, ticksPerBeat: 4,\n       length: 123456789012345678901234567890}  #<\n",
       "length 123456789012345678901234567890 is out of range -2147483648..2147483647"},
      {head + "  - name: a\n    type: Reverb\n    start: 0x10000000000  #<\n",
       "start 1099511627776 is out of range 0..65535"},
      {head + "  - name: a\n    type: Reverb\n    end: 12x  #<\n", "end: '12x' is not a whole number"},
  };
  const std::filesystem::path path = dir_ / "song.yaml";
  for (const Case& c : cases) {
    int expectedLine = 0, lineNumber = 0;
    // The step skips past each newline; the size check stops after a trailing newline rather than
    // counting an empty last line.
    for (size_t at = 0; at != std::string::npos && at < c.source.size(); at = c.source.find('\n', at) + 1) {
      ++lineNumber;
      const size_t end = c.source.find('\n', at);
      if (c.source.substr(at, end - at).find("#<") != std::string::npos) expectedLine = lineNumber;
      if (end == std::string::npos) break;
    }
    try {
      // Every case must throw; a source that compiles fails the test.
      compileSongText(c.source, path);
      ADD_FAILURE() << "no error for:\n" << c.source;
    } catch (const SongSourceError& e) {
      EXPECT_EQ(e.where().file, path.string());
      EXPECT_EQ(e.where().line, expectedLine) << e.what();
      EXPECT_NE(e.where().message.find(c.message), std::string::npos) << e.what();
      // rfind at position 0 checks that what() starts with "path:line: ".
      EXPECT_EQ(std::string(e.what()).rfind(path.string() + ":" + std::to_string(expectedLine) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST_F(SourceErrors, LostSignalsAndIdleMachinesAreWarnings) {
  const std::string source =
      "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\n"  // 1
      "machines:\n"                                                 // 2
      "  - {name: s, type: PolySynth}\n"                            // 3
      "  - {name: d, type: StereoDelay}\n"                          // 4
      "  - {name: r, type: Reverb}\n"                               // 5
      "connections:\n"                                              // 6
      "  - d -> s\n"                                                // 7 into a generator
      "  - s -> d\n"                                                // 8 backwards: d runs first
      "  - d -> master\n"                                           // 9 fine
      "order: [d, s, d]\n";                                         // 10 r never runs, d twice
  // These mistakes only warn, so compiling returns instead of throwing.
  const CompiledSong built = compileSongText(source, dir_ / "song.yaml");
  std::vector<std::pair<int, std::string>> got;
  for (const SourceMessage& w : built.warnings)
    if (w.message.find("is not set") == std::string::npos) got.emplace_back(w.line, w.message);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], std::pair(10, std::string("'d' appears twice in the processing order")));
  EXPECT_EQ(got[1], std::pair(10, std::string("'r' is not in the processing order: it never runs")));
  EXPECT_EQ(got[2], std::pair(7, std::string("connection d -> s goes into a generator: its signal is lost")));
  EXPECT_EQ(got[3],
            std::pair(8, std::string("connection s -> d runs backwards in the processing order: its signal is lost")));
  EXPECT_EQ(got[4], std::pair(3, std::string("generator 's' is not heard: its signal does not reach the master")));
  // The duplicate stays in the image: the third entry of the order is d, machine 2.
  EXPECT_EQ(parseSongImage(built.image).processingOrder[2], 2);
}

// A reader given to the compiler serves the wave files; nothing is read from
// the file system (the directory need not exist).
TEST(SongSource, WaveFilesComeThroughTheGivenReader) {
  const std::filesystem::path dir = "/nonexistent/songs";
  const std::vector<uint8_t> tone = readBytes(songcFixtures() / "tone_gsm.wav");
  std::vector<std::filesystem::path> asked;
  // The reader records each path it is asked for and serves only tone_gsm.wav from the source's
  // directory.
  const SourceFileReader reader = [&](const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    asked.push_back(path);
    if (path != dir / "tone_gsm.wav") {
      error = "not served";
      return false;
    }
    bytes = tone;
    return true;
  };
  const std::string head =
      "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: 16}\nmachines:\n"
      "  - name: p\n    type: Sampler\n    waves: [";
  const CompiledSong built = compileSongText(head + "tone_gsm.wav]\n", dir / "song.yaml", reader);
  // The single wave is asked for once, by its path joined to the source's directory.
  EXPECT_EQ(asked, std::vector<std::filesystem::path>{dir / "tone_gsm.wav"});
  // Record 1 is the sampler p, record 0 being the master.
  EXPECT_EQ(parseSongImage(built.image).records[1].waves.size(), 1u);
  try {
    compileSongText(head + "other.wav]\n", dir / "song.yaml", reader);
    ADD_FAILURE() << "a wave the reader does not serve was read";
  } catch (const SongSourceError& e) {
    // (the directory and the name joined by the system's separator)
    const std::string expected = "cannot read wave file '" + (dir / "other.wav").string() + "': not served";
    // The reader's own error text is passed through into the compile error.
    EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
  }
  // A name that leaves the source's directory is refused before the reader is asked.
  asked.clear();
  // Both an absolute path and a "../" path throw.
  EXPECT_THROW(compileSongText(head + "/etc/hostname]\n", dir / "song.yaml", reader), SongSourceError);
  EXPECT_THROW(compileSongText(head + "../x.wav]\n", dir / "song.yaml", reader), SongSourceError);
  // Neither refused name reached the reader.
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace sp
