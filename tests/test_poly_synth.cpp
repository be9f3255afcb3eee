// The polyphonic synth: note dispatch over voice pairs, note offs, its result,
// and its place in the engine (draw order, tick range).
#include <gtest/gtest.h>

#include <vector>

#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "dsp/tables.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "machines/generators/poly_synth.h"
#include "machines/param_rows.h"

namespace sp {
namespace {

using Row = std::vector<uint8_t>;

const Tables& T() { return Tables::shared(); }

// A row for `tracks` tracks: a held saw patch with the given glide time and notes.
Row patchRow(int glide, std::vector<uint8_t> trackNotes) {
  Row r(29, 255);
  r[0] = 1;
  r[1] = OscSaw;
  r[2] = 254;
  r[3] = r[6] = r[9] = 128;
  r[4] = r[7] = 0;
  r[11] = 0;
  r[14] = r[15] = 0;
  r[16] = 254;
  r[17] = 254;
  r[18] = 2;
  r[27] = uint8_t(glide);
  r.insert(r.end(), trackNotes.begin(), trackNotes.end());
  return r;
}

// A row that keeps the parameters and carries only notes.
Row notesRow(std::vector<uint8_t> trackNotes) {
  Row r(29, 255);
  r.insert(r.end(), trackNotes.begin(), trackNotes.end());
  return r;
}

struct SynthFixture {
  SynthFixture(int tracks, const std::vector<Row>& rows) {
    data = columnMajor(rows, size_t(29 + tracks));
    MachineRecord record;
    record.type = TypePolySynth;
    record.rowCount = int(rows.size());
    record.trackCount = tracks;
    record.data = data;
    synth = std::make_unique<PolySynth>(record, context);
  }
  std::vector<uint8_t> data;
  Random random{T().randomStateAfterBuild};
  NoiseReader noise{T()};
  SynthContext context{T(), random, noise};
  std::unique_ptr<PolySynth> synth;
};

TEST(PolySynth, NotesAlternateBetweenTheTrackVoicesWithoutGlide) {
  SynthFixture f(2, {patchRow(0, {0x41, 0}), notesRow({0x45, 0x30}), notesRow({0, 0}), notesRow({0x48, 0})});
  std::vector<float> buffer(2 * 64);
  f.synth->tick();
  EXPECT_EQ(f.synth->currentVoice(0), 1);
  EXPECT_FALSE(f.synth->voice(1).silent());
  EXPECT_TRUE(f.synth->voice(0).silent());  // released, but it never sounded
  EXPECT_TRUE(f.synth->voice(2).silent() && f.synth->voice(3).silent());
  f.synth->work(buffer.data(), 64);

  f.synth->tick();  // the second note releases voice 1 and starts voice 0
  EXPECT_EQ(f.synth->currentVoice(0), 0);
  EXPECT_EQ(f.synth->currentVoice(1), 1);
  EXPECT_TRUE(f.synth->voice(1).ampEnv().released);
  EXPECT_FALSE(f.synth->voice(1).silent());  // rings out
  EXPECT_FALSE(f.synth->voice(0).ampEnv().released);
  f.synth->tick();  // 0: nothing
  EXPECT_EQ(f.synth->currentVoice(0), 0);
  f.synth->tick();
  EXPECT_EQ(f.synth->currentVoice(0), 1);
  EXPECT_FALSE(f.synth->voice(1).ampEnv().released);
}

TEST(PolySynth, GlideKeepsTheTrackOnOneVoice) {
  SynthFixture f(1, {patchRow(3, {0x41}), notesRow({0x45}), notesRow({0x48})});
  std::vector<float> buffer(2 * 64);
  f.synth->tick();
  EXPECT_EQ(f.synth->currentVoice(0), 0);
  EXPECT_FALSE(f.synth->voice(0).silent());
  f.synth->work(buffer.data(), 64);
  f.synth->tick();
  EXPECT_EQ(f.synth->currentVoice(0), 0);
  EXPECT_EQ(f.synth->voice(0).glideRemaining(), 3 * 510);
  EXPECT_TRUE(f.synth->voice(1).silent());
}

TEST(PolySynth, NoteOffStaysPendingUntilANoteReplacesIt) {
  SynthFixture f(1, {patchRow(0, {0x41}), notesRow({255}), notesRow({0}), notesRow({0}), notesRow({0x43})});
  std::vector<float> buffer(2 * 64);
  f.synth->tick();
  f.synth->work(buffer.data(), 64);
  f.synth->tick();
  EXPECT_EQ(f.synth->pendingNote(0), 255);
  EXPECT_TRUE(f.synth->voice(1).ampEnv().released);
  const int counter = f.synth->voice(1).ampEnv().counter;
  f.synth->work(buffer.data(), 64);
  f.synth->tick();  // the repeated release leaves the running one alone
  EXPECT_EQ(f.synth->pendingNote(0), 255);
  EXPECT_EQ(f.synth->voice(1).ampEnv().counter, counter + 64);
  f.synth->tick();
  f.synth->tick();
  EXPECT_EQ(f.synth->pendingNote(0), 0);
  EXPECT_FALSE(f.synth->voice(0).silent());
}

TEST(PolySynth, WorkResult) {
  std::vector<float> buffer(2 * 32, 3.0f);
  SynthFixture none(0, {notesRow({})});
  none.synth->tick();
  EXPECT_EQ(none.synth->work(buffer.data(), 32), 0);
  EXPECT_EQ(buffer, std::vector<float>(64, 0.0f));

  // Tracks but no note: 1, and the routed-in signal is discarded.
  std::fill(buffer.begin(), buffer.end(), 3.0f);
  SynthFixture idle(2, {patchRow(0, {0, 0})});
  idle.synth->tick();
  EXPECT_EQ(idle.synth->work(buffer.data(), 32), 1);
  EXPECT_EQ(buffer, std::vector<float>(64, 0.0f));

  // A machine without rows refreshes nothing and stays silent.
  std::fill(buffer.begin(), buffer.end(), 3.0f);
  SynthFixture empty(3, {});
  empty.synth->tick();
  EXPECT_EQ(empty.synth->work(buffer.data(), 32), 1);
  EXPECT_EQ(buffer, std::vector<float>(64, 0.0f));
  EXPECT_TRUE(empty.synth->voice(5).silent());
}

// Two synths in one song: machine 1's voices draw their 96 start phases
// first, voice by voice, then machine 2's.
TEST(PolySynth, StartPhasesAreDrawnInMachineOrder) {
  ImageBuilder b;
  b.add(BuilderMachine{TypePolySynth, 0, 10, 1, {patchRow(0, {0x41})}, {}});
  b.add(BuilderMachine{TypePolySynth, 0, 10, 2, {patchRow(0, {0x41, 0x45})}, {}});
  b.connect(1, 0).connect(2, 0).masterRows({{254, 8, 137}});
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  Random expected(T().randomStateAfterBuild);
  const auto* first = dynamic_cast<const PolySynth*>(engine.machine(1));
  const auto* second = dynamic_cast<const PolySynth*>(engine.machine(2));
  ASSERT_TRUE(first && second);
  for (const PolySynth* synth : {first, second})
    for (int v = 0; v < (synth == first ? 2 : 4); ++v)
      for (int j = 0; j < 32; ++j)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(synth->voice(v).phase(k, j), double(expected.unit()));
}

// In the engine a synth renders from its start tick to its end tick, while
// its rows advance on every tick.
TEST(PolySynth, RendersOnlyWithinItsTickRange) {
  ImageBuilder b;
  std::vector<Row> rows = {patchRow(0, {0x41}), notesRow({0}), notesRow({0}), notesRow({0})};
  b.add(BuilderMachine{TypePolySynth, 2, 3, 1, rows, {}});
  b.connect(1, 0).masterRows({{254, 8, 137}});
  const auto image = b.build();
  const SongLayout song = parseSongImage(image);
  Engine engine(song);
  std::vector<float> out(2 * 50);
  std::vector<bool> audible;
  for (int t = 1; t <= 4; ++t) {
    engine.advanceTick();
    engine.renderBlock(out.data(), 50);
    audible.push_back(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
  }
  EXPECT_EQ(audible, (std::vector<bool>{false, true, true, false}));
}

}  // namespace
}  // namespace sp
