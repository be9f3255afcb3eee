// The Seeker: frames handed out after any seek (forward, back, into a tick,
// into the second block of a long tick, to the end) are those of the plain
// render at that frame, with the master volume in force there; checkpoints
// within their memory budget (thinned evenly, still exact), filled by the
// background pass without disturbing playback, handed between seekers as
// bytes, and taken without allocating after reserveCheckpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/builtin_song.h"
#include "dsp/sample_rate.h"
#include "engine/engine.h"
#include "engine/seeker.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "machines/machine_types.h"
#include "random_song.h"

namespace sp {
namespace {

// The plain render: every frame of the song, and the master volume of each.
struct Reference {
  std::vector<float> frames;
  std::vector<int> volume;
};

Reference plainRender(const SongLayout& song, const std::vector<bool>& muted = {}) {
  Engine engine(song);
  for (size_t m = 1; m < muted.size(); ++m) engine.setMuted(int(m), muted[m]);
  Reference r;
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  while (engine.position() < engine.totalTicks())
    renderTick(engine, block.data(), [&](int n) {
      r.frames.insert(r.frames.end(), block.begin(), block.begin() + 2 * n);
      r.volume.insert(r.volume.end(), size_t(n), engine.masterVolume());
      return true;
    });
  return r;
}

// Takes `frames` frames from the seeker in pieces of `piece` and checks them
// against the reference from the seeker's position; returns the first
// frame (song frame) that differs, or -1.
long long firstDifferenceAhead(Seeker& seeker, const Reference& ref, long long frames, int piece = 1000) {
  long long at = seeker.position();
  const long long end = std::min(at + frames, (long long)ref.volume.size());
  while (at < end) {
    const Seeker::Frames f = seeker.next(int(std::min<long long>(piece, end - at)));
    if (f.count == 0) return at;
    if (std::memcmp(f.samples, &ref.frames[size_t(at) * 2], size_t(f.count) * 2 * sizeof(float)) != 0) return at;
    for (int i = 0; i < f.count; ++i)
      if (ref.volume[size_t(at + i)] != f.masterVolume) return at + i;
    at += f.count;
  }
  return -1;
}

// A song whose master rows change the tempo and volume (ticks of 4009,
// 2414 and 5512 frames), of busy machines: random draws, noise, delay
// lines, choruses.
std::vector<uint8_t> tempoSong(int ticks) {
  std::vector<std::array<uint8_t, 3>> master(size_t(ticks), {KeepByte, KeepByte, KeepByte});
  master[0] = {254, 5, 132};
  master[7] = {200, 8, 137};
  master[15] = {230, 4, 120};
  return test::randomSong(3, ticks, 137, 8, master).image;
}

TEST(Seeker, SeeksAnywhereGiveThePlainRendersFrames) {
  constexpr int Ticks = 24;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const Reference ref = plainRender(song);
  const long long length = songFrames(song);
  ASSERT_EQ((long long)ref.volume.size(), length);
  for (const int threads : {1, 2}) {
    Seeker seeker(song, {0.2, size_t(64) << 20});
    seeker.engine().setThreads(threads);
    EXPECT_EQ(seeker.length(), length);
    // Played for a while in odd pieces: checkpoints every 0.2 s behind.
    ASSERT_EQ(firstDifferenceAhead(seeker, ref, length / 2, 777), -1) << threads << " threads";
    EXPECT_GT(seeker.checkpointCount(), 3);
    const long long tick9 = framesOfTicks(song, 0, 9);
    struct Target {
      const char* name;
      long long frame;
    };
    for (const Target& t :
         {Target{"back to a tick's start", tick9}, Target{"into a tick", tick9 + 1234},
          Target{"forward, past the checkpoints", length - 3000}, Target{"the start", 0}, Target{"one frame on", 1},
          Target{"back a little", length / 2 - 10}, Target{"the last frame", length - 1}}) {
      seeker.seek(t.frame);
      ASSERT_EQ(seeker.position(), t.frame) << t.name;
      EXPECT_EQ(firstDifferenceAhead(seeker, ref, 6000, 555), -1) << t.name << ", " << threads << " threads";
    }
    seeker.seek(length + 99);
    EXPECT_EQ(seeker.position(), length);
    EXPECT_EQ(seeker.next(100).count, 0) << "nothing after the end";
  }
}

TEST(Seeker, SeekIntoTheSecondBlockOfALongTick) {
  // 10 beats a minute, 2 ticks a beat: ticks of 132300 frames, rendered in
  // blocks of 88200 (the engine's longest).
  const std::vector<uint8_t> image = test::randomSong(4, 3, 10, 2).image;
  const SongLayout song = parseSongImage(image);
  ASSERT_EQ(samplesPerTickFor(10, 2), 132300);
  const Reference ref = plainRender(song);
  Seeker seeker(song);
  for (const long long frame : {132300LL + 88200 + 17, 132300LL + 88199, 20LL, 2 * 132300LL + 5}) {
    seeker.seek(frame);
    EXPECT_EQ(firstDifferenceAhead(seeker, ref, 50000, 4096), -1) << "at " << frame;
  }
}

TEST(Seeker, ThinnedCheckpointsStayWithinTheBudgetAndExact) {
  constexpr int Ticks = 40;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const Reference ref = plainRender(song);
  // Room for six checkpoints of the song's state besides the start's
  // (which may be larger: a chorus keeps its whole ring before its first
  // row); one wanted every 0.1 s.
  Engine probe(song);
  std::vector<float> block(size_t(probe.blockFrames()) * 2);
  for (int t = 0; t < 3; ++t) renderTick(probe, block.data(), [](int) { return true; });
  const size_t each = probe.stateBytes();
  const size_t budget = probe.largestStateBytes() + 6 * each + each / 2;
  Seeker seeker(song, {0.1, budget});
  long long peak = 0;
  while (seeker.next(4410).count > 0) peak = std::max(peak, (long long)seeker.checkpointBytes());
  EXPECT_LE(peak, (long long)budget);
  EXPECT_EQ(seeker.checkpointCount(), 7);
  // Evenly spread: no gap more than twice another, the last stretch included.
  long long smallest = LLONG_MAX, largest = 0;
  for (int i = 1; i < seeker.checkpointCount(); ++i) {
    const long long gap = seeker.checkpointFrame(i) - seeker.checkpointFrame(i - 1);
    smallest = std::min(smallest, gap);
    largest = std::max(largest, gap);
  }
  const long long tail = seeker.length() - seeker.checkpointFrame(seeker.checkpointCount() - 1);
  EXPECT_LE(largest, 2 * smallest + 5512) << "gaps " << smallest << " to " << largest;
  EXPECT_LE(tail, largest + 5512);
  EXPECT_GE(seeker.spacingFrames(), smallest);
  for (const long long frame : {seeker.length() / 3, seeker.length() / 7, seeker.length() - 100}) {
    seeker.seek(frame);
    EXPECT_EQ(firstDifferenceAhead(seeker, ref, 3000), -1) << "at " << frame;
  }
}

TEST(Seeker, BackgroundFillCoversTheSongWithoutMovingPlayback) {
  constexpr int Ticks = 40;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const Reference ref = plainRender(song);
  Seeker seeker(song, {0.25, size_t(64) << 20});
  ASSERT_EQ(firstDifferenceAhead(seeker, ref, 5000), -1);
  long long covered = seeker.coveredFrames();
  int slices = 0;
  while (covered < seeker.length()) {
    const long long now = seeker.fillCheckpoints(20000);
    ASSERT_GT(now, covered) << "each slice moves on";
    covered = now;
    ++slices;
    // Playback goes on between slices, exactly.
    ASSERT_EQ(firstDifferenceAhead(seeker, ref, 1500), -1) << "after slice " << slices;
  }
  EXPECT_GE(slices, 4);
  EXPECT_EQ(seeker.fillCheckpoints(20000), seeker.length());
  // Every seek now starts within one spacing (and a tick) of its target.
  for (const long long frame : {seeker.length() - 10, seeker.length() / 2, 40000LL, 100LL}) {
    const long long silent = seeker.seek(frame);
    EXPECT_LE(silent, seeker.spacingFrames() + 5512) << "at " << frame;
    EXPECT_EQ(firstDifferenceAhead(seeker, ref, 2000), -1) << "at " << frame;
  }
}

TEST(Seeker, ShortFillSlicesGoOnFromWhereTheLastOneStopped) {
  // Playback runs 1.5 s ahead (covering to the boundary at 63911, the last
  // checkpoint at 47375), then slices of one tick each fill the rest, with
  // playback still or moving 3000 frames between slices. The tempo song's
  // ticks: 7 of 4009 frames, 8 of 2414, 25 of 5512 (the end at 185175).
  // With a checkpoint every 0.5 s (22050 frames), each lands at the first
  // boundary at least that far from the one before.
  constexpr int Ticks = 40;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const Reference ref = plainRender(song);
  const std::vector<long long> expected = {0, 24054, 47375, 74935, 102495, 130055, 157615};
  for (const int playedPerSlice : {0, 3000}) {
    Seeker seeker(song, {0.5, size_t(64) << 20});
    ASSERT_EQ(seeker.length(), 185175);
    ASSERT_EQ(firstDifferenceAhead(seeker, ref, 66150), -1);
    ASSERT_EQ(seeker.coveredFrames(), 63911);
    int slices = 0;
    while (seeker.fillCheckpoints(1) < seeker.length()) {
      ASSERT_LT(++slices, 100) << "the fill stalls at " << seeker.coveredFrames() << ", playing " << playedPerSlice;
      ASSERT_EQ(firstDifferenceAhead(seeker, ref, playedPerSlice), -1) << "after slice " << slices;
    }
    // Ticks 15..39, one a slice, the last one reaching the end.
    if (playedPerSlice == 0) {
      EXPECT_EQ(slices + 1, 25);
    }
    std::vector<long long> frames;
    for (int i = 0; i < seeker.checkpointCount(); ++i) frames.push_back(seeker.checkpointFrame(i));
    EXPECT_EQ(frames, expected) << "playing " << playedPerSlice;
    EXPECT_EQ(firstDifferenceAhead(seeker, ref, 3000), -1) << "playback goes on";
    seeker.seek(160000);
    EXPECT_EQ(firstDifferenceAhead(seeker, ref, 3000), -1) << "from a filled checkpoint";
  }
}

TEST(Seeker, AChangeOfMutesLetsTheCheckpointsGoAndSeeksHearTheNewChoice) {
  // Machine 1 muted: every machine fed by it sounds otherwise from there
  // on, so a checkpoint kept from before the change would seek into the
  // unmuted song.
  constexpr int Ticks = 30;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const std::vector<bool> muteOne{false, true, false};
  const Reference open = plainRender(song);
  const Reference muted = plainRender(song, muteOne);
  ASSERT_NE(open.frames, muted.frames);
  Seeker seeker(song, {0.2, size_t(64) << 20});
  ASSERT_EQ(firstDifferenceAhead(seeker, open, 60000), -1);
  ASSERT_GT(seeker.checkpointCount(), 3);
  EXPECT_FALSE(seeker.setMuted({false, false, false})) << "no change";
  ASSERT_TRUE(seeker.setMuted(muteOne));
  EXPECT_EQ(seeker.checkpointCount(), 1) << "only the start is left";
  EXPECT_EQ(seeker.coveredFrames(), 0);
  // Playing on from a state of both choices leaves no checkpoints.
  seeker.skip(30000);
  EXPECT_EQ(seeker.checkpointCount(), 1);
  for (const long long frame : {50000LL, 20000LL, 70000LL}) {
    seeker.seek(frame);
    EXPECT_EQ(firstDifferenceAhead(seeker, muted, 8000, 999), -1) << "muted, at " << frame;
  }
  while (seeker.fillCheckpoints(30000) < seeker.length()) {
  }
  for (const long long frame : {seeker.length() - 100, 33333LL}) {
    seeker.seek(frame);
    EXPECT_EQ(firstDifferenceAhead(seeker, muted, 8000, 999), -1) << "muted after the fill, at " << frame;
  }
  ASSERT_TRUE(seeker.setMuted({}));
  seeker.seek(44444);
  EXPECT_EQ(firstDifferenceAhead(seeker, open, 8000), -1) << "unmuted again";
}

TEST(Seeker, CheckpointsMoveBetweenSeekersAsBytes) {
  constexpr int Ticks = 30;
  const std::vector<uint8_t> image = tempoSong(Ticks);
  const SongLayout song = parseSongImage(image);
  const Reference ref = plainRender(song);
  Seeker filled(song, {0.5, size_t(64) << 20});
  while (filled.fillCheckpoints(1 << 20) < filled.length()) {
  }
  ASSERT_GT(filled.checkpointCount(), 4);
  Seeker fresh(song);
  for (int i = 0; i < filled.checkpointCount(); ++i) {
    const std::vector<uint8_t> bytes = filled.checkpoint(i).encode();
    EngineSnapshot decoded;
    std::string error;
    ASSERT_TRUE(EngineSnapshot::decode(bytes, decoded, error)) << error;
    ASSERT_TRUE(fresh.addCheckpoint(decoded, error)) << error;
  }
  EXPECT_EQ(fresh.checkpointCount(), filled.checkpointCount());
  const long long target = filled.checkpointFrame(filled.checkpointCount() - 1) + 777;
  EXPECT_EQ(fresh.seek(target), 777) << "from the imported checkpoint";
  EXPECT_EQ(firstDifferenceAhead(fresh, ref, 4000), -1);

  // Another song's checkpoint is refused.
  const std::vector<uint8_t> otherImage = tempoSong(Ticks - 1);
  const SongLayout other = parseSongImage(otherImage);
  Seeker stranger(other);
  std::string error;
  EXPECT_FALSE(stranger.addCheckpoint(filled.checkpoint(1), error));
  EXPECT_NE(error.find("another song"), std::string::npos) << error;
}

TEST(Seeker, ReservedCheckpointsAreTakenWithoutNewMemory) {
  // The built-in song's first 20 s with a checkpoint every 2 s.
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  Seeker seeker(song, {2.0, size_t(64) << 20});
  seeker.reserveCheckpoints();
  const size_t held = seeker.checkpointBytes();
  EXPECT_LE(held, size_t(64) << 20);
  while (seeker.position() < 20 * SampleRate) {
    ASSERT_GT(seeker.next(SampleRate / 10).count, 0);
    ASSERT_EQ(seeker.checkpointBytes(), held) << "at " << seeker.position();
  }
  EXPECT_EQ(seeker.checkpointCount(), 10);
  EXPECT_EQ(seeker.checkpointsLeftOut(), 0);
}

}  // namespace
}  // namespace sp
