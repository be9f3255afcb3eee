// Writing songs: the traps a source can fall into (each a warning or an error
// naming its line), named and unit values and the bytes they give, pattern
// steps, the master's tempo following the song's, the compiler's limits on
// what a source may expand to and the files it may read, and the dump's
// folding and names.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <random>
#include <sstream>

#include "app/builtin_song.h"
#include "authoring/names_file.h"
#include "authoring/song_dump.h"
#include "authoring/song_source.h"
#include "authoring/wave_file.h"
#include "format/image_builder.h"
#include "format/song_file.h"
#include "format/song_image.h"
#include "machines/machine_params.h"
#include "songc_helpers.h"

namespace sp {
namespace {

using test::TempDir;

// The line of `source` marked with "#<" (1-based), 0 when none is.
int markedLine(const std::string& source) {
  // Reads the source one line at a time with getline and counts from 1. It returns at the first
  // line containing the marker, so a second "#<" later in the same source is ignored.
  std::istringstream in(source);
  int n = 0;
  // The counter goes up before the check, so a marker on the first line gives 1. The 0 returned
  // below can never match a real line.
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.find("#<") != std::string::npos) return n;
  }
  return 0;
}

// Copies out the bytes of one row of one machine. The tests pass 1 for the first machine a source
// lists, since index 0 holds the master, as the names file check at the end shows.
std::vector<uint8_t> machineRow(const std::vector<uint8_t>& image, int machine, int row) {
  const SongLayout song = parseSongImage(image);
  const MachineRecord& rec = song.records[size_t(machine)];
  const int bytes = rowBytesFor(rec.type, rec.trackCount);
  std::vector<uint8_t> out;
  // Rows are stored column by column: byte b of row r sits at b × rowCount + r. For example, with
  // 64 rows, byte 2 of row 5 is at index 2 × 64 + 5 = 133.
  for (int b = 0; b < bytes; ++b) out.push_back(rec.rows()[size_t(b) * size_t(rec.rowCount) + size_t(row)]);
  return out;
}

const std::string Head = "song: {beatsPerMinute: 128, ticksPerBeat: 8, length: 64}\nmachines:\n";

// --- traps that compile: one warning each, on the marked line ----------------------

TEST(SourceTraps, EachIsAWarningOnItsLine) {
  // A PolySynth with no params; each case adds its own params line, or none.
  const std::string synth = "  - name: bass\n    type: PolySynth\n";
  // A one-row pattern placed at tick 0, so the synth is played and warnings about unheard machines
  // do not come from it.
  const std::string plays =
      "    patterns:\n      a: |\n        note\n        C-3\n    arrange:\n      - {at: 0, pattern: a}\n";
  // warning is a substring searched for in each warning's message, not the whole text.
  struct Case {
    std::string source;
    const char* warning;
  };
  // Each source has exactly one "#<" line, where its warning must point.
  const Case cases[] = {
      // Parameters left at 0 that silence or strongly colour the machine.
      {Head + synth +
           "    params: {osc1Wave: saw, osc1Level: 200, osc1Transpose: 128, ampSustain: 200, ampSustainTime: 200, "
           "ampRelease: 5, filterType: lowpass, filterCutoff: 200, filterResonance: 20}  #<\n" +
           plays + "connections: [bass -> master]\n",
       "'lfoAmount' of 'bass' is not set: 0 sweeps the cutoff down by 11025 Hz on average, which closes the filter; "
       "write lfoAmount: 128 for no sweep"},
      {Head + synth +
           "    params: {osc2Wave: square, osc2Level: 90, osc2Transpose: 0st, ampSustain: 1,  #<\n"
           "             ampSustainTime: 1, ampRelease: 1}\n" +
           plays + "connections: [bass -> master]\n",
       "'osc1Wave'"},  // not warned: osc2 sounds. Checked below: no warning at all.
      {Head + "  - name: bass  #<\n    type: PolySynth\n" + plays + "connections: [bass -> master]\n",
       "'osc1Wave' of 'bass' is not set: 0 is silence"},
      {Head +
           "  - name: kit  #<\n    type: DrumSynth\n    automation: {toneTrigger: {0: 200}}\nconnections: [kit -> master]\n",
       "'toneDecayTime' of 'kit' is not set: 0 ends the tone at once; write toneDecayTime: 50 for a 195 ms decay"},
      {Head + "  - {name: s, type: Sampler}\n  - name: room\n    type: Reverb\n    params: {dry: 200, blend: 200}  #<\n"
              "connections: [s -> room, room -> master]\n",
       "'wet' of 'room' is not set: 0 mutes the reverb; write wet: 60 for a quiet reverb"},
      {Head + "  - {name: s, type: Sampler}\n  - {name: echo, type: StereoDelay, params: {dryLeft: 254, dryRight: 254, "
              "lengthLeft: 1/8}}  #<\nconnections: [s -> echo, echo -> master]\n",
       "'lengthRight' of 'echo' is not set: 0 acts as 1: a 7.7 ms echo; write lengthRight: 1/8 for an eighth-note echo"},
      // Signals that never reach the master.
      {Head + "  - {name: s, type: Sampler}  #<\n", "generator 's' is connected to nothing: it is not heard"},
      {Head +
           "  - {name: s, type: Sampler}  #<\n  - {name: c, type: Clipper, params: {level: 254}}\nconnections: [s -> c]\n",
       "generator 's' is not heard: its signal does not reach the master"},
      // Unit values that do not land where they were meant.
      {Head + synth + "    params: {ampAttack: 14ms}  #<\n", "'ampAttack': 14ms rounds to 10 ms (byte 1)"},
      {Head + synth + "    params: {ampRelease: 5s}  #<\n",
       "'ampRelease': 5s is above the highest value 2540 ms (byte 254)"},
      {Head + synth + "    params: {filterCutoff: 5Hz}  #<\n", "'filterCutoff': 5Hz rounds to 5.426 Hz (byte 4)"},
  };
  for (const Case& c : cases) {
    // Puts the whole source into any failure report, so a failing case can be told apart from the
    // rest.
    SCOPED_TRACE(c.source);
    const CompiledSong built = compileSongText(c.source, "song.yaml");
    // Looks through every warning for the first whose message contains the expected text.
    const auto it = std::find_if(built.warnings.begin(), built.warnings.end(),
                                 [&](const SourceMessage& w) { return w.message.find(c.warning) != std::string::npos; });
    // The osc1Wave entry is a negative case: a second oscillator that sounds must not draw the
    // osc1Wave warning, or any other. The gtest message after EXPECT_TRUE is only built when the
    // check fails, that is when warnings is non-empty, so indexing [0] there is safe.
    if (std::string(c.warning) == "'osc1Wave'") {
      EXPECT_TRUE(built.warnings.empty()) << built.warnings[0].text();
      continue;
    }
    // ASSERT ends the test at the first missing warning. The message shows the first warning that
    // did come, to help see what the compiler said instead.
    ASSERT_NE(it, built.warnings.end()) << (built.warnings.empty() ? "no warning" : built.warnings[0].text());
    // The warning's line must be the marked line, counted from 1 like markedLine.
    EXPECT_EQ(it->line, markedLine(c.source)) << it->text();
  }
}

// --- mistakes: errors naming their line ------------------------------------------------

TEST(SourceTraps, MistakesNameWhatIsWrongAndWhere) {
  // Two tracks, so a parameter's byte is not the only column of its kind in a row.
  const std::string synth = "  - name: s\n    type: PolySynth\n    tracks: 2\n";
  struct Case {
    std::string source;
    const char* message;
  };
  // Each source must throw; message is a substring of the first error, which must carry the marked
  // line.
  const Case cases[] = {
      {Head + synth + "    params: {resonance: 3}  #<\n", "has no parameter 'resonance' (did you mean 'filterResonance'?)"},
      {Head + synth + "    params: {attack: 3}  #<\n", "(did you mean 'ampAttack' or 'filterAttack'?)"},
      {Head + "  - {name: f, type: StereoFilter, params: {filterCutoff: 3}}  #<\n", "(did you mean 'cutoff'?)"},
      {Head + synth + "    params: {filterCutoff: -3}  #<\n", "'filterCutoff': -3 is negative; the values are 0..254"},
      {Head + synth + "    automation: {glideTime: {-4: 1}}  #<\n", "tick -4 is negative"},
      {Head + "  - {name: a, type: Reverb, start: -1}  #<\n", "start: -1 is negative; the values are 0..65535"},
      {Head + synth + "connections: [s -> master -2]  #<\n", "the amount: -2 is negative; the values are 0..255"},
      {Head + synth + "    params: {osc1Level: 1200Hz}  #<\n",
       "'osc1Level': a value in Hz does not fit this parameter; it takes % or dB or a byte"},
      {Head + synth + "    params: {osc1Wave: sawtooth}  #<\n",
       "'osc1Wave': 'sawtooth' is not a number; write a byte or one of silence, sine, saw, square, noise, triangle"},
      {Head + synth +
           "    patterns:\n      a: |\n        note\n        D-3\n"
           "    arrange: [{at: 0, pattern: a}]\n    automation: {note: {0: D-4}}  #<\n",
       "sets D-4, but line 9 already set D-3"},
      {Head + synth + "    patterns:\n      a:\n        step: 3  #<\n        grid: |\n          note\n          C-4\n",
       "step 3 (rows per beat) does not divide the song's 8 ticks per beat"},
      // The tempo in one place.
      {"song: {beatsPerMinute: 128, ticksPerBeat: 8, length: 64}\nmaster:\n  params: {beatsPerMinute: 137}  #<\n",
       "master: beatsPerMinute 137 at tick 0 differs from the song's beatsPerMinute 128 on line 1"},
      // A machine missing from the order: which, and where it goes.
      {Head + "  - {name: s, type: Sampler}\n  - {name: e, type: Clipper}\n  - {name: r, type: Reverb}\n"
              "connections: [s -> e, e -> r, r -> master]\norder: [s, r]  #<\n",
       "order: 'e' is missing; it goes after 's' and before 'r'"},
      {Head + "  - {name: s, type: Sampler}\n  - {name: e, type: Clipper}\norder: [e]  #<\n",
       "order: 's' is missing; it can go anywhere: nothing connects it to a listed machine"},
      // A bare number where the parameter takes a unit: the unit it meant.
      {Head + synth + "    params: {lfoRate: 0.2}  #<\n", "'lfoRate': 0.2 is not a byte (0..254); did you mean 0.2Hz?"},
      {Head + synth + "    params: {filterCutoff: 800}  #<\n", "value 800 is out of range 0..254; did you mean 800Hz?"},
      {Head + synth + "    params: {osc1Transpose: -12}  #<\n",
       "-12 is negative; the values are 0..254; did you mean -12st?"},
      {Head + synth + "    params: {lfoRate: 40}\n    automation: {lfoRate: {1: 300}}  #<\n",
       "it also takes a value in Hz (0 Hz to 5.073 Hz)"},  // 254/255 x 32 / 2 pi
      // Places and lengths in bars and beats (8 ticks a beat).
      {Head + synth + "    patterns:\n      a: |\n        note\n        C-4\n    arrange: [{at: 0:1, pattern: a}]  #<\n",
       "at: '0:1': bars and beats count from 1"},
      {Head + synth + "    automation: {glideTime: {1:5: 1}}  #<\n", "'1:5': a bar has 4 beats (write 2:1 for the beat"},
      {Head + synth + "    automation: {glideTime: {1:1+8: 1}}  #<\n", "a beat has 8 ticks, so +8 lies in another beat"},
      {Head + synth + "    automation: {glideTime: {2:1..3:1: 1}}  #<\n", "at 3:1 (tick 64) is past the end of the song"},
      {Head + synth +
           "    patterns:\n      a:\n        step: 4\n        length: 1 beat 1 tick  #<\n        grid: |\n"
           "          note\n          C-4\n",
       "length: 1 beat 1 tick is 9 ticks, not a whole number of rows of 2 ticks"},
      {Head + synth + "    patterns:\n      a:\n        length: 2 barz  #<\n        grid: |\n          note\n",
       "'barz' is not bars, beats or ticks"},
      {Head + synth + "    automation: {glideTime: {8 every 4: 1}}  #<\n", "'every' goes with a range: A..B every N"},
      {Head + synth + "    automation: {glideTime: {0..8 every 0: 1}}  #<\n", "'every 0': write the ticks between"},
      // Transposing a pattern where it is placed.
      {Head + synth +
           "    patterns:\n      a: |\n        note\n        C#0\n    arrange: [{at: 0, pattern: a, transpose: -2}]  #<\n",
       "transposed by -2: C#0 on line 9 would leave the notes C-0..B-15"},
      {Head + synth +
           "    patterns:\n      a: |\n        note\n        0x40\n    arrange: [{at: 0, pattern: a, transpose: 1}]  #<\n",
       "transposed by 1: 0x40 on line 9 is not a note"},
      // A tab in the indentation, named with its column.
      {Head + "  - name: s\n  \ttype: Reverb  #<\n", "a tab in the indentation (column 3): YAML indents with spaces only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Compiling must throw SongSourceError. A normal return falls through to the failure below,
    // and any other exception type is not caught here.
    try {
      compileSongText(c.source, "song.yaml");
      ADD_FAILURE() << "no error";
    } catch (const SongSourceError& e) {
      // where() is the error reported for the source; both its text and its line are checked.
      EXPECT_NE(e.where().message.find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.where().line, markedLine(c.source)) << e.what();
    }
  }
}

// A source with four independent mistakes must report all four, not stop at the first, and a long
// run of mistakes is cut off at a fixed count.
TEST(SourceTraps, AllMistakesOfASourceAreReportedInLineOrderUpToTwenty) {
  const std::string source = Head +
                             "  - {name: a, type: Reverbb}\n"                      // 3
                             "  - {name: b, type: Clipper, params: {gain: -1}}\n"  // 4
                             "  - {name: c, type: Chorus, params: {mode: 9}}\n"    // 5
                             "connections: [a -> nowhere]\n";                      // 6
  try {
    compileSongText(source, "song.yaml");
    ADD_FAILURE() << "no error";
  } catch (const SongSourceError& e) {
    std::vector<int> lines;
    // all() lists every error. Collecting their lines checks both that each was found and that
    // they come in line order.
    for (const SourceMessage& m : e.all()) lines.push_back(m.line);
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6})) << e.what();
    const std::string text = e.what();
    // Four messages joined by newlines give three, so what() holds one line per error with no
    // trailing newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  }

  // Thirty automation entries, each setting 999, which is out of the 0..254 byte range, so every
  // entry is an error.
  std::string many = Head + "  - name: f\n    type: StereoFilter\n    automation:\n";
  for (int i = 0; i < 30; ++i)
    many += "      " + std::string(i % 2 ? "cutoff" : "resonance") + ": {" + std::to_string(i) + ": 999}\n";
  try {
    compileSongText(many, "song.yaml");
    ADD_FAILURE() << "no error";
  } catch (const SongSourceError& e) {
    // Twenty errors plus one closing entry saying reporting stopped. The expected text names 20,
    // so this holds only while MaxSourceErrors is 20.
    ASSERT_EQ(e.all().size(), size_t(MaxSourceErrors) + 1);
    EXPECT_EQ(e.all().back().message, "stopped after 20 errors");
  }
}

// --- named and unit values ----------------------------------------------------------

TEST(MusicalValues, NamesAndUnitsBecomeTheNearestByte) {
  // One parameter value written as a name, unit or number, with the byte the compiler must store
  // for it.
  struct Case {
    const char* type;
    const char* param;
    const char* cell;
    int byte;  // worked out from the parameter's formula
  };
  // The trailing comments trace each byte through the parameter's formula to the nearest byte. For
  // example, 80% of 255 is 204, and -12st from the centre 128 is 116.
  const Case cases[] = {
      {"PolySynth", "osc1Wave", "saw", 2},
      {"PolySynth", "osc2Wave", "Triangle", 5},
      {"PolySynth", "osc3Wave", "3", 3},  // numbers stay accepted
      {"PolySynth", "filterType", "lowpass", 1},
      {"PolySynth", "filterType", "bandpassPeak", 4},
      {"StereoFilter", "mode", "notch", 4},
      {"Chorus", "mode", "addWet", 1},
      {"PolySynth", "filterCutoff", "1200Hz", 59},  // 255 sqrt(1200/22050) = 59.49; 59 gives 1180 Hz, 60 1220 Hz
      {"PolySynth", "filterCutoff", "1.2kHz", 59},
      {"PolySynth", "ampRelease", "250ms", 25},      // 10 ms a step
      {"PolySynth", "ampSustainTime", "1.5s", 15},   // 100 ms a step
      {"PolySynth", "osc2Transpose", "-12st", 116},  // 128 - 12
      {"PolySynth", "osc1Transpose", "+7st", 135},
      {"PolySynth", "osc1Level", "-6dB", 128},        // 10^(-6/20) x 255 = 127.8
      {"PolySynth", "ampSustain", "80%", 204},        // 0.8 x 255
      {"PolySynth", "lfoRate", "2Hz", 100},           // 2 x 2 pi x 255 / 32 = 100.1
      {"PolySynth", "lfoAmount", "-2000Hz", 116},     // (22050 - 2000) / 44100 x 255 = 115.9
      {"PolySynth", "glideTime", "100ms", 9},         // 510 frames (11.56 ms) a step: 8.65
      {"DrumSynth", "toneBaseFrequency", "54Hz", 5},  // 10.75 Hz a step
      {"DrumSynth", "toneDecayTime", "195ms", 50},    // 3.90625 ms a step: 49.9
      {"StereoFilter", "cutoff", "1000Hz", 23},       // argument 4010.6 (F = 2 sin(pi 1000/44100)) / 172.94 = 23.2
      {"StereoDelay", "lengthLeft", "1/8", 30},       // half a beat of 8 x 2583 frames / 340 = 30.4
      {"StereoDelay", "lengthLeft", "3/16", 46},      // 15498 / 340 = 45.6
      {"StereoDelay", "lengthLeft", "1/8.", 46},      // dotted: the same
      {"StereoDelay", "lengthRight", "1/4t", 41},     // 2/3 of a beat: 13776 / 340 = 40.5 (40.52)
      {"Chorus", "rate", "2Hz", 51},                  // 25.5 a hertz
      {"Sampler", "volume", "50%", 64},               // value / 128
  };
  for (const Case& c : cases) {
    // Writes the value as a fixed parameter of a machine of the case's type.
    const std::string source =
        Head + "  - name: m\n    type: " + c.type + "\n    params: {" + c.param + ": " + c.cell + "}\n";
    // The Sampler case writes its value as automation at tick 0 instead. Only this form is used
    // for it.
    const std::string sampler =
        Head + "  - name: m\n    type: Sampler\n    automation: {" + c.param + ": {0: " + c.cell + "}}\n";
    const bool isSampler = std::string(c.type) == "Sampler";
    CompiledSong built;
    // A compile error fails only this case and skips to the next, so one bad entry does not hide
    // the rest.
    try {
      built = compileSongText(isSampler ? sampler : source, "song.yaml");
    } catch (const SongSourceError& e) {
      ADD_FAILURE() << c.param << ": " << c.cell << ": " << e.what();
      continue;
    }
    // Looks up the parameter table by type name and dereferences it, so each type in the table
    // must be known.
    const MachineParams& params = *machineParamsByName(c.type);
    // The byte column of this parameter on track 0, used as the index into the row.
    const int byte = params.byteIndex(*params.find(c.param), 0);
    EXPECT_EQ(machineRow(built.image, 1, 0)[size_t(byte)], c.byte) << c.type << " " << c.param << ": " << c.cell;
    // These values land close enough to a byte that the compiler raises no "rounds" warning for
    // them.
    for (const SourceMessage& w : built.warnings)
      EXPECT_EQ(w.message.find("rounds"), std::string::npos) << c.cell << ": " << w.message;
  }
}

// A unit ramp is turned into bytes first and then spread over the ticks in byte steps; the dump
// then writes named values back as names.
TEST(MusicalValues, UnitValuesRampInBytesAndDumpWritesNames) {
  const std::string source = Head +
                             "  - name: m\n    type: PolySynth\n"
                             "    params: {osc1Wave: square, filterType: highpass}\n"
                             "    automation: {filterCutoff: {0..3: 2205Hz..22050Hz}}\n";
  const CompiledSong built = compileSongText(source, "song.yaml");
  // The parameter's byte column, read straight from the table entry. The synth has one track here.
  const int cutoff = machineParamsByName("PolySynth")->find("filterCutoff")->byte;
  std::vector<int> got;
  for (int t = 0; t < 4; ++t) got.push_back(machineRow(built.image, 1, t)[size_t(cutoff)]);
  // The ramp runs from byte 81 to byte 254 over three steps of 173/3 = 57.67: 81, 138.67 → 139,
  // 196.33 → 196, then 254.
  EXPECT_EQ(got, (std::vector<int>{81, 139, 196, 254}));  // 255 sqrt(0.1) = 80.6, then 254 (22050 Hz is past it)

  const SongLayout song = parseSongImage(built.image);
  // Dumps with no names file. The named wave and filter type must still come back as names, not
  // bytes.
  const std::string dumped = dumpSong(song, "x").source;
  EXPECT_NE(dumped.find("osc1Wave: square"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("filterType: highpass"), std::string::npos) << dumped;
}

// --- pattern steps ---------------------------------------------------------------------

TEST(PatternStep, RowsPerBeatWriteEveryNthTick) {
  // step 4 at 8 ticks per beat: each row is two ticks; the length counts rows.
  const std::string stepped =
      Head +
      "  - name: s\n    type: Sampler\n    patterns:\n      p:\n        step: 4\n        length: 8\n"
      "        grid: |\n          note  volume\n          C-4   .\n          ---   .\n          D-4   64\n";
  // The same notes with one row per tick: the D-4 in row 4 is tick 4, where the stepped grid's
  // third row (2 ticks a row) also puts it. Length 16 ticks matches 8 rows of 2.
  const std::string ticks =
      Head +
      "  - name: s\n    type: Sampler\n    patterns:\n      p:\n        length: 16\n"
      "        grid: |\n          note  volume\n          C-4   .\n          ---   .\n          ---   .\n"
      "          ---   .\n          D-4   64\n";
  // Four copies of the 16-tick pattern fill the 64-tick song.
  const std::string arrange = "    arrange: [{at: 0, pattern: p, times: 4}]\nconnections: [s -> master]\n";
  const CompiledSong a = compileSongText(stepped + arrange, "a.yaml");
  const CompiledSong b = compileSongText(ticks + arrange, "b.yaml");
  // Equal images mean the stepped grid wrote exactly the bytes of the tick-by-tick grid.
  EXPECT_TRUE(a.image == b.image);
  // Row 20 is the second copy's tick 4 (16 + 4), where the D-4 lands; byte 0 is the note column.
  EXPECT_EQ(machineRow(a.image, 1, 20)[0], 0x42 + 0x01);  // D-4 at tick 16 + 4
}

// --- the tempo in one place ----------------------------------------------------------

TEST(MasterTempo, FollowsTheSongUnlessWrittenOrLeftAlone) {
  // Compiles a source and returns row 0 of the master's volume, ticks-per-beat and tempo columns,
  // or an empty list when the image has no master rows.
  auto masterRow0 = [](const std::string& source) {
    const std::vector<uint8_t> image = compileSongText(source, "song.yaml").image;
    const SongLayout song = parseSongImage(image);
    return song.masterRowCount == 0 ? std::vector<int>{}
                                    : std::vector<int>{song.volumeColumn[0], song.ticksPerBeatColumn[0], song.bpmColumn[0]};
  };
  // Song tempo is 140 at 6 ticks a beat; each case below checks what row 0 of the master gets.
  const std::string song = "song: {beatsPerMinute: 140, ticksPerBeat: 6, length: 64}\n";
  EXPECT_EQ(masterRow0(song), std::vector<int>{});  // no master rows: the song's tempo holds
  // Only the volume is written; the master's tempo cells take the song's 6 and 140.
  EXPECT_EQ(masterRow0(song + "master:\n  params: {volume: 200}\n"), (std::vector<int>{200, 6, 140}));
  // Writing the song's own tempo is allowed. The unwritten volume shows as 255, the value these
  // checks read for an empty cell.
  EXPECT_EQ(masterRow0(song + "master:\n  params: {ticksPerBeat: 6, beatsPerMinute: 140}\n"),
            (std::vector<int>{255, 6, 140}));
  // "." leaves the tempo cell empty (255) instead of filling in the song's 140.
  EXPECT_EQ(masterRow0(song + "master:\n  params: {volume: 9, beatsPerMinute: .}\n"), (std::vector<int>{9, 6, 255}));
  // Listing beatsPerMinute under unchecked lets the master differ from the song (90 against 140)
  // without the error shown earlier.
  EXPECT_EQ(masterRow0(song + "master:\n  unchecked: [beatsPerMinute]\n  params: {beatsPerMinute: 90}\n"),
            (std::vector<int>{255, 6, 90}));
  // Automation only at tick 32 still gives a row 0, and that row carries the song's tempo.
  EXPECT_EQ(masterRow0(song + "master:\n  automation: {beatsPerMinute: {32: 150}}\n"), (std::vector<int>{255, 6, 140}));

  // The built-in song's source names its tempo twice, the same: it builds as before.
  const CompiledSong builtin = compileSongFile(BUILTIN_SONG_SOURCE);
  const auto embedded = builtinSongFile();
  // Converting the compiled image and names to the file form must give the embedded built-in file
  // byte for byte.
  EXPECT_TRUE(songFileFromImage(builtin.image, builtin.machineNames) ==
              std::vector<uint8_t>(embedded.begin(), embedded.end()));
  // The built-in source names its tempo twice, both the same, and that must not even draw a
  // warning.
  EXPECT_TRUE(builtin.warnings.empty());
}

// --- what a source may expand to and read --------------------------------------------

// The process's peak memory, in KiB. Windows has no getrusage: 0 there, and
// the growth check holds trivially (the POSIX builds make it).
long maxResidentKiB() {
#ifdef _WIN32
  // With 0 before and after, the growth check below compares 0 with the limit and passes.
  return 0;
#else
  // Zero-initialised so the field is defined even if getrusage fails.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Peak resident size so far. It can only rise, so the difference across a test bounds that
  // test's growth.
  return usage.ru_maxrss;
#endif
}

// Sizes that would blow up when expanded must be refused where they are written, before the
// compiler builds anything of that size.
TEST(SourceLimits, HugeExpansionsAreRefusedAtTheirLineBeforeAnythingGrows) {
  // The song runs for the largest int of ticks, so a machine without an explicit row count would
  // need that many rows.
  const std::string song = "song: {beatsPerMinute: 128, ticksPerBeat: 8, length: 2147483647}\nmachines:\n";
  // A two-row pattern with four note columns, matching tracks: 4 below.
  const std::string pattern =
      "    patterns:\n      p: |\n        note  note.1  note.2  note.3\n        C-4   C-4     C-4     C-4\n"
      "        C-4   C-4     C-4     C-4\n";
  struct Case {
    std::string source;
    const char* message;
  };
  // In the second case each p is two rows and the copies follow each other at even ticks. The
  // first copy that overruns starts at 65534 and ends at 65536, past 65535 rows.
  const Case cases[] = {
      {song + "  - name: s  #<\n    type: PolySynth\n    tracks: 4\n" + pattern +
           "    arrange: [{at: 0, pattern: p, times: 65535}]\n",
       "'s' would have 2147483647 rows, one per tick of the song; at most 65535 fit: give it 'rows'"},
      {song + "  - name: s\n    type: PolySynth\n    tracks: 4\n    rows: 65535\n" + pattern +
           "    arrange:\n      - {at: 0, play: [p, p, p, p, p, p, p, p, p, p], times: 65535}  #<\n",
       "placed at tick 65534 runs to tick 65536, past the 65535 rows of 's'"},
      {song + "  - name: e\n    type: Clipper\n    automation: {gain: {0..2147483646: 0..254}}  #<\n",
       "'gain' at tick 2147483646 is past the 65535 rows a machine holds"},
  };
  // Peak memory before the cases. Growth is measured across all three together.
  const long before = maxResidentKiB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      compileSongText(c.source, "song.yaml");
      ADD_FAILURE() << "no error";
    } catch (const SongSourceError& e) {
      EXPECT_NE(e.where().message.find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.where().line, markedLine(c.source)) << e.what();
    }
  }
  // Expanded, the first would take gigabytes; refused, next to nothing.
  constexpr long MostGrowthKiB = 64 * 1024;
  // Expanding the first case would take gigabytes; refusal must keep the peak within 64 MiB of
  // where it was.
  EXPECT_LT(maxResidentKiB() - before, MostGrowthKiB);
}

TEST(SourceLimits, WaveFilesStayInTheSourcesDirectoryUnlessAllowed) {
  TempDir dir;
  // The source will live in dir/song, with a waves subfolder inside it and one file outside it at
  // dir.
  std::filesystem::create_directories(dir / "song" / "waves");
  // 400 samples of the value 900 at 22050 Hz. The content does not matter, only where the file
  // lies.
  const std::vector<uint8_t> wave = makePcmWaveFile(std::vector<int16_t>(400, 900), 22050);
  test::writeBytes(dir / "song" / "waves" / "in.wav", wave);
  test::writeBytes(dir / "out.wav", wave);
  // A symbolic link out of the directory (not made on Windows, where making
  // one needs a privilege: that case is left out there).
#ifndef _WIN32
  std::filesystem::create_symlink(dir / "out.wav", dir / "song" / "link.wav");
#endif
  auto source = [](const std::string& file) { return Head + "  - name: s\n    type: Sampler\n    waves: [" + file + "]\n"; };
  // The source's directory, against which relative wave paths are resolved and checked.
  const std::filesystem::path path = dir / "song" / "song.yaml";
  struct Case {
    std::string file;
    const char* error;  // null: it builds
  };
  // The ".." path that goes out and back in stays inside after resolving, so it builds. The
  // outside file, the link to it and an absolute path are refused.
  const Case cases[] = {
      {"waves/in.wav", nullptr},
      {"waves/../waves/in.wav", nullptr},
      {"../out.wav", "wave file '../out.wav' lies outside the source's directory"},
#ifndef _WIN32
      {"link.wav", "wave file 'link.wav' lies outside the source's directory"},
#endif
      {(dir / "out.wav").string(), "is an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A null error means the path must build with default options.
    if (!c.error) {
      EXPECT_NO_THROW(compileSongText(source(c.file), path));
      continue;
    }
    try {
      compileSongText(source(c.file), path);
      ADD_FAILURE() << "no error";
    } catch (const SongSourceError& e) {
      EXPECT_NE(e.where().message.find(c.error), std::string::npos) << e.what();
      // Each refusal names the option that would allow it.
      EXPECT_NE(e.where().message.find("--allow-outside-paths"), std::string::npos) << e.what();
      EXPECT_EQ(e.where().line, 5);
    }
    // With outside paths allowed, every case builds, including the refused ones.
    CompileOptions anywhere;
    anywhere.allowOutsidePaths = true;
    EXPECT_NO_THROW(compileSongText(source(c.file), path, anywhere));
  }
}

// --- the dump: folded, short lines, names, a safe first line ----------------------------

TEST(DumpText, FoldsRepeatsKeepsLinesShortAndMarksBars) {
  const auto embedded = builtinSongFile();
  const std::vector<uint8_t> file(embedded.begin(), embedded.end());
  // The embedded file is converted to an image and parsed, giving the song the dump starts from.
  const SongLayout song = parseSongImage(imageFromSongFile(file));
  const std::string source = dumpSong(song, "builtin.img").source;
  std::istringstream in(source);
  int lines = 0;
  // Every line of the dump must stay under 120 characters.
  for (std::string line; std::getline(in, line); ++lines) EXPECT_LT(line.size(), 120u) << line;
  // The kick's four bars on the floor from bar 17, sixteen times.
  EXPECT_NE(source.find("- {at: 512, pattern: p1, times: 16}   # bar 17"), std::string::npos);
  // Folding repeats into "times" is what keeps the whole dump under 4500 lines.
  EXPECT_LT(lines, 4500);
  // And it builds back to the same image, byte for byte.
  TempDir dir;
  // Dumped again to get the side files too, such as waves, which the source refers to by name.
  const DumpedSong dumped = dumpSong(song, "builtin.img");
  // The side files must sit next to the source, whose relative paths are resolved from its
  // directory.
  for (const auto& [name, bytes] : dumped.files) test::writeBytes(dir / name, bytes);
  test::writeText(dir / "builtin.yaml", dumped.source);
  const CompiledSong back = compileSongFile(dir / "builtin.yaml");
  // Both sides are converted without names, so only the song's bytes are compared, not the machine
  // names.
  EXPECT_TRUE(songFileFromImage(back.image) == songFileFromImage(imageFromSongFile(file)));
  EXPECT_TRUE(back.warnings.empty());
}

TEST(DumpText, WithUnitsReadsAsWrittenByHand) {
  const auto embedded = builtinSongFile();
  const std::vector<uint8_t> file(embedded.begin(), embedded.end());
  const SongLayout song = parseSongImage(imageFromSongFile(file));
  // Dumped with the file's machine names and in units, so values read as a person would write
  // them.
  const std::string source = dumpSong(song, "builtin.img", songFileMachineNames(file, song), {.units = true}).source;
  // Values worked out from the built-in source's bytes and the parameters' formulas.
  for (const char* line : {
           "  length: 136 bars\n",                          // 4352 ticks of 32
           "    start: 17:1\n    end: 129:1\n",             // ticks 512 and 4096
           "      toneBaseFrequency: 64Hz\n",               // 6 x 10.75 = 64.5
           "      toneDecayTime: 273ms\n",                  // 70 x 3.906 = 273.4
           "      mixedBalance: 27.3%\n",                   // 70 / 256
           "      - {at: 17:1, pattern: p1, times: 16}\n",  // the kick from bar 17
           "        9:1+4..24:4+4 every 1 beat: 27ms\n",    // a glide time held on the off-beats
       })
    EXPECT_NE(source.find(line), std::string::npos) << line;
}

// --- places in bars and beats, transposed patterns, flats ------------------------------

// Each pair writes the same bytes, once in ticks and sharps, once in bars and
// beats, flats and transposed patterns (4 ticks a beat, 16 a bar).
TEST(SourcePlaces, BarsBeatsFlatsAndTranspositionGiveTheBytesOfTicks) {
  // LENGTH is replaced per pair, either by the pair's own length or by 64 ticks (4 bars).
  const std::string head = "song: {beatsPerMinute: 120, ticksPerBeat: 4, length: LENGTH}\n";
  const std::string synth = "  - name: s\n    type: PolySynth\n    tracks: 2\n";
  struct Pair {
    const char* what;
    std::string ticks, bars;
  };
  // At 4 ticks a beat and 16 a bar, "B:b+t" is tick (B−1)×16 + (b−1)×4 + t. For example, 2:2 = 20,
  // 3:4+3 = 47, 2:1+2 = 18, 3:3+3 = 43, and 1:1..3:1 every 1 bar gives ticks 0, 16 and 32 with 1,
  // 9 and 17.
  const Pair pairs[] = {
      {"song length", "64", "4 bars"},
      {"machine range", synth + "    start: 20\n    end: 47\n", synth + "    start: 2:2\n    end: 3:4+3\n"},
      {"placement and pattern length",
       synth + "    patterns:\n      a:\n        length: 32\n        grid: |\n          note\n          C-4\n"
               "    arrange: [{at: 18, pattern: a}]\n",
       synth + "    patterns:\n      a:\n        length: 2 bars\n        grid: |\n          note\n          C-4\n"
               "    arrange: [{at: 2:1+2, pattern: a}]\n"},
      {"a stepped pattern's length",
       synth +
           "    patterns:\n      a:\n        step: 2\n        length: 6\n        grid: |\n          note\n          C-4\n"
           "    arrange: [{at: 0, pattern: a, times: 5}]\n",
       synth + "    patterns:\n      a:\n        step: 2\n        length: 3 beats\n        grid: |\n          note\n"
               "          C-4\n    arrange: [{at: 1:1, pattern: a, times: 5}]\n"},
      {"automation", synth + "    automation: {glideTime: {33: 10, 40..43: 20..23}}\n",
       synth + "    automation: {glideTime: {3:1+1: 10, 3:3..3:3+3: 20..23}}\n"},
      {"every", synth + "    automation: {glideTime: {4: 5, 12: 5, 20: 5, 28: 5}, lfoRate: {0: 1, 16: 9, 32: 17}}\n",
       synth + "    automation: {glideTime: {4..28 every 8: 5}, lfoRate: {1:1..3:1 every 1 bar: 1..17}}\n"},
      {"flats", synth + "    automation: {note: {0: F#2, 1: C#4, 2: D#0, 3: G#5, 4: A#1}}\n",
       synth + "    automation: {note: {0: Gb2, 1: Db4, 2: Eb0, 3: Ab5, 4: bb1}}\n"},
      {"transposition",
       synth + "    patterns:\n      a: |\n        note  note.1\n        C-2   off\n        B-3   ---\n"
               "      b: |\n        note  note.1\n        G-4   off\n        F#6   ---\n"
               "    arrange: [{at: 0, pattern: a}, {at: 4, pattern: b}]\n",
       synth + "    patterns:\n      a: |\n        note  note.1\n        C-3   off\n        B-4   ---\n"
               "    arrange: [{at: 0, pattern: a, transpose: -12}, {at: 4, pattern: a, transpose: +19st}]\n"},
  };
  for (const Pair& p : pairs) {
    // Builds a full source: the head with its length filled in, plus a machines section only when
    // the body defines a machine.
    auto source = [&](const std::string& body, const std::string& length) {
      std::string text = head;
      // 6 is the length of "LENGTH".
      text.replace(text.find("LENGTH"), 6, length);
      return text + (body.find("name:") != std::string::npos ? "machines:\n" + body : "");
    };
    // The song length pair has no machine body, so its two cells are lengths rather than bodies.
    const bool lengthOnly = std::string(p.what) == "song length";
    const std::string ticks = lengthOnly ? source("", p.ticks) : source(p.ticks, "64");
    const std::string bars = lengthOnly ? source("", p.bars) : source(p.bars, "4 bars");
    std::vector<uint8_t> a, b;
    // Both compiles share one try, so a thrown error fails the pair by name.
    try {
      a = compileSongText(ticks, "song.yaml").image;
      b = compileSongText(bars, "song.yaml").image;
    } catch (const SongSourceError& e) {
      ADD_FAILURE() << p.what << ": " << e.what();
    }
    // The two spellings must give identical images.
    EXPECT_TRUE(a == b) << p.what;
  }
}

TEST(DumpText, NamesFileCarriesTheSourcesNamesAndControlCharactersStayInTheComment) {
  const std::string source = Head +
                             "  - {name: bass, type: PolySynth, params: {osc1Wave: saw}}\n"
                             "  - {name: room, type: Reverb, params: {dry: 254, wet: 60, blend: 200}}\n"
                             "connections: [bass -> room, room -> master]\n";
  // Two named machines and a connection between them, so the names file and the dump have names to
  // carry.
  const CompiledSong built = compileSongText(source, "song.yaml");
  const SongLayout song = parseSongImage(built.image);
  // Writes the names file for this image, then reads it back against the same song.
  const std::string namesText = namesFileText(song, built.machineNames, "song.img");
  std::string problem;
  // Returns something testable as a bool; on refusal, problem holds the reason.
  const auto names = readNamesFile(namesText, song, problem);
  ASSERT_TRUE(names) << problem;
  // The master comes first, then the machines in source order.
  EXPECT_EQ(*names, (std::vector<std::string>{"master", "bass", "room"}));
  // The image name contains a newline and a control byte. The dump's first line must escape both
  // so they stay inside one comment line.
  const std::string dumped = dumpSong(song, "a\nb\x01.img", *names).source;
  // Connections are written with the names from the names file.
  EXPECT_NE(dumped.find("  - bass -> room\n"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.substr(0, dumped.find('\n')), "# a\\x0Ab\\x01.img, written back as a song source by songc dump.");

  // A names file of another song is not used.
  const std::string other = "machines:\n  - {name: bass, type: PolySynth}\n  - {name: room, type: Clipper}\n";
  // The names file of another song has the same count, but machine 2's type differs from the
  // image's, so it is refused with that reason.
  EXPECT_FALSE(readNamesFile(other, song, problem));
  EXPECT_EQ(problem, "machine 2 is a Reverb in the image, not a Clipper");
  // A names file listing only one machine is refused as well.
  EXPECT_FALSE(readNamesFile("machines: [{name: a, type: PolySynth}]\n", song, problem));
}

}  // namespace
}  // namespace sp
