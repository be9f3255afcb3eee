// The engine on several threads against its plain form, bit for bit: the
// built-in song, and random songs whose poly voices draw on the shared random
// source (noise oscillators, several voices, unison copies) and whose drum
// synths read the shared noise position, where the order of the draws is
// what threads could upset. Also the task pool on its own, and the poly
// synth's parts against its work().
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

#include "app/builtin_song.h"
#include "dsp/oscillator_table.h"
#include "dsp/random.h"
#include "dsp/tables.h"
#include "engine/engine.h"
#include "engine/task_pool.h"
#include "engine/worker_thread.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/generators/drum_synth.h"
#include "machines/generators/poly_synth.h"
#include "machines/generators/poly_voice.h"
#include "machines/machine_types.h"
#include "random_song.h"
#include "render_compare.h"

namespace sp {
namespace {

using test::RandomSong;
using test::randomSong;

// How a test renders: the plain form, or renderBlock with a number of threads.
constexpr int Plain = 0;

// Renders ticks [0, ticks) of `song`; each tick in blocks of the sizes
// `split` cycles through (whole ticks when empty). Returns every frame.
std::vector<float> render(const SongLayout& song, int threads, int ticks, const std::vector<int>& split = {},
                          const std::vector<int>& muted = {}) {
  Engine engine(song);
  if (threads != Plain) engine.setThreads(threads);
  for (const int m : muted) engine.setMuted(m, true);
  std::vector<float> out;
  std::vector<float> block(size_t(engine.blockFrames()) * 2);
  size_t next = 0;
  for (int t = 0; t < ticks; ++t) {
    engine.advanceTick();
    for (int left = engine.samplesPerTick(); left > 0;) {
      int frames = split.empty() ? left : split[next++ % split.size()];
      frames = std::min({frames, left, engine.blockFrames()});
      if (threads == Plain) engine.renderBlockPlain(block.data(), frames);
      else engine.renderBlock(block.data(), frames);
      out.insert(out.end(), block.begin(), block.begin() + 2 * frames);
      left -= frames;
    }
  }
  return out;
}

using test::firstDifference;
using test::nonzeroCount;

TEST(EngineThreads, BuiltinSongOpeningMatchesThePlainForm) {
  // The first 192 ticks (10.4 s): the pad (split into parts), the sampler,
  // their effects.
  const SongLayout song = parseSongImage(imageFromSongFile(builtinSongFile()));
  const std::vector<float> plain = render(song, Plain, 192);
  ASSERT_GT(nonzeroCount(plain), (long long)plain.size() / 2);
  for (const int threads : {1, 2, 4}) {
    Engine probe(song);
    probe.setThreads(threads);
    EXPECT_EQ(probe.threads(), threads);
    EXPECT_EQ(firstDifference(render(song, threads, 192), plain), -1) << threads << " threads";
  }
}

TEST(EngineThreads, RandomSongsWithNoiseAndDrumsMatchThePlainForm) {
  constexpr int Ticks = 20;
  int sounding = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    const RandomSong s = randomSong(seed, Ticks);
    const SongLayout song = parseSongImage(s.image);
    // Whole ticks, and blocks of uneven sizes (some below the size that
    // runs threaded at all).
    for (const std::vector<int>& split : {std::vector<int>{}, std::vector<int>{700, 37, 1100, 63, 64, 450}}) {
      const std::vector<float> plain = render(song, Plain, Ticks, split);
      sounding += nonzeroCount(plain) > 0 ? 1 : 0;
      // 8 threads: more than the song has machines.
      for (const int threads : {1, 2, 3, 8})
        EXPECT_EQ(firstDifference(render(song, threads, Ticks, split), plain), -1)
            << "seed " << seed << ", " << threads << " threads, " << split.size() << " block sizes";
    }
    // Muted machines still run and draw; their connections carry silence.
    const std::vector<int> muted = {1, s.machines - 1};
    EXPECT_EQ(firstDifference(render(song, 3, Ticks, {}, muted), render(song, Plain, Ticks, {}, muted)), -1)
        << "seed " << seed << " muted";
  }
  EXPECT_GE(sounding, 2 * 8) << "most of the songs make a sound";
}

TEST(EngineThreads, MachineOutputsAndBuffersMatchThePlainForm) {
  const RandomSong s = randomSong(5, 12);
  const SongLayout song = parseSongImage(s.image);
  Engine plain(song);
  Engine threaded(song);
  threaded.setThreads(3);
  const size_t floats = size_t(s.machines) * 2 * size_t(plain.blockFrames());
  std::vector<float> plainOutputs(floats, 1.0f), threadedOutputs(floats, 1.0f);
  plain.captureMachineOutputs(plainOutputs.data());
  threaded.captureMachineOutputs(threadedOutputs.data());
  std::vector<float> a(size_t(plain.blockFrames()) * 2), b(a.size());
  for (int t = 0; t < 12; ++t) {
    plain.advanceTick();
    threaded.advanceTick();
    for (const int frames : {1000, 1414}) {
      plain.renderBlockPlain(a.data(), frames);
      threaded.renderBlock(b.data(), frames);
      ASSERT_EQ(firstDifference(a, b), -1) << "tick " << t;
      for (int m = 1; m < s.machines; ++m) {
        const size_t at = size_t(m) * 2 * size_t(plain.blockFrames());
        ASSERT_EQ(std::memcmp(&plainOutputs[at], &threadedOutputs[at], size_t(frames) * 2 * sizeof(float)), 0)
            << "tick " << t << ", machine " << m << " as captured";
        ASSERT_EQ(std::memcmp(plain.mixBuffer(m), threaded.mixBuffer(m), size_t(frames) * 2 * sizeof(float)), 0)
            << "tick " << t << ", machine " << m << "'s buffer";
      }
    }
  }
}

TEST(EngineThreads, SongsOnlyThePlainFormPlaysStayOnOneThread) {
  // A machine listed twice in the processing order, and a connection that
  // runs backward: renderBlock plays them as the plain form does.
  // (A machine listed twice leaves another out; when that one has no
  // connections, only the listing itself shows it.)
  struct Case {
    const char* name;
    std::vector<uint8_t> order;
    bool backward;
    bool clipConnected;
  };
  for (const Case& c : {Case{"listed twice", {1, 2, 2, 0}, false, true},
                        Case{"listed twice, the one left out unconnected", {1, 2, 2, 0}, false, false},
                        Case{"backward", {1, 2, 3, 0}, true, true}}) {
    ImageBuilder b(137, 8, 6);
    b.masterRows({{254, 255, 255}});
    std::vector<uint8_t> poly(size_t(PolyVoice::ParamBytes), 0);
    poly[PolyVoice::UnisonCount] = 3;
    poly[PolyVoice::Osc1Wave] = OscNoise;
    poly[PolyVoice::Osc1Level] = 200;
    poly[PolyVoice::AmpSustain] = 255;
    poly[PolyVoice::AmpSustainTime] = 255;
    poly.push_back(0x41);
    const int synth = b.add({TypePolySynth, 0, 65535, 1, {poly}, {}});
    const int delay = b.add({TypeStereoDelay, 0, 65535, 0, {{10, 10, 100, 100, 0, 0, 0, 0, 0, 0}}, {}});
    const int clip = b.add({TypeClipper, 0, 65535, 0, {{200, 100}}, {}});
    b.order(c.order).connect(synth, delay);
    if (c.clipConnected) b.connect(delay, clip).connect(clip, 0);
    b.connect(delay, 0);
    if (c.backward) b.connect(clip, delay);
    const std::vector<uint8_t> image = b.build();
    const SongLayout song = parseSongImage(image);
    Engine e(song);
    e.setThreads(4);
    EXPECT_EQ(e.threads(), 1) << c.name;
    EXPECT_EQ(firstDifference(render(song, 4, 6), render(song, Plain, 6)), -1) << c.name;
  }
}

// The poly synth's parts, run one after the other in reverse order (so
// that no part can lean on one before it), against work().
TEST(PolySynthParts, PartsGiveTheBitsOfWork) {
  using P = PolyVoice;
  const Tables& tables = Tables::shared();
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int tracks = pick(2, 3);
    std::vector<std::vector<uint8_t>> rows;
    for (int t = 0; t < 8; ++t) {
      std::vector<uint8_t> row(size_t(P::ParamBytes), 0);
      row[P::UnisonCount] = uint8_t(pick(2, 8));
      for (int k = 0; k < 3; ++k) {
        row[size_t(P::Osc1Wave + P::OscParamStride * k)] = uint8_t(k == 0 ? OscNoise : pick(0, 5));
        row[size_t(P::Osc1Level + P::OscParamStride * k)] = uint8_t(pick(50, 255));
        row[size_t(P::Osc1Transpose + P::OscParamStride * k)] = 128;
      }
      row[P::FilterType] = uint8_t(pick(0, 6));
      row[P::FilterCutoff] = uint8_t(pick(40, 255));
      row[P::FilterResonance] = uint8_t(pick(1, 100));
      row[P::AmpAttack] = 1;
      row[P::AmpDecay] = 3;
      row[P::AmpSustain] = 180;
      row[P::AmpSustainTime] = uint8_t(pick(0, 2));
      row[P::AmpRelease] = uint8_t(pick(1, 6));
      for (int track = 0; track < tracks; ++track) row.push_back(pick(0, 2) ? uint8_t(0x30 | pick(1, 12)) : NoNote);
      rows.push_back(row);
    }
    ImageBuilder b(137, 8, 8);
    const int index = b.add({TypePolySynth, 0, 65535, tracks, rows, {}});
    const std::vector<uint8_t> image = b.build();
    const SongLayout song = parseSongImage(image);
    const MachineRecord& record = song.records[size_t(index)];
    Random whole(7), parted(7);
    NoiseReader noise(tables);
    SynthContext wholeContext{tables, whole, noise, nullptr};
    SynthContext partedContext{tables, parted, noise, nullptr};
    PolySynth a(record, wholeContext);
    PolySynth c(record, partedContext);
    size_t budget = size_t(1) << 30;
    const int parts = c.prepareParts(3, 2414, budget);
    ASSERT_EQ(parts, 3);
    EXPECT_EQ(budget, (size_t(1) << 30) - size_t(2 * tracks) * 2 * 2414 * sizeof(float));
    std::vector<float> x(2 * 2414, 5.0f), y(2 * 2414, -5.0f);
    int splits = 0;
    for (int t = 0; t < 8; ++t) {
      a.tick();
      c.tick();
      for (const int frames : {2000, 414}) {
        const uint32_t before = whole.state();
        const uint64_t draws = a.randomDraws(frames);
        EXPECT_EQ(c.randomDraws(frames), draws);
        ASSERT_EQ(a.work(x.data(), frames), 1);
        // randomDraws tells the draws of the call exactly.
        Random jumped(before);
        jumped.skip(draws);
        EXPECT_EQ(whole.state(), jumped.state()) << "seed " << seed << ", tick " << t;
        const int planned = c.planParts(frames);
        splits += planned > 1 ? 1 : 0;
        for (int p = parts - 1; p >= 0; --p) c.workPart(p, y.data(), frames, parted);
        ASSERT_EQ(c.joinParts(y.data(), frames), true);
        parted.skip(draws);
        ASSERT_EQ(std::memcmp(x.data(), y.data(), size_t(frames) * 2 * sizeof(float)), 0)
            << "seed " << seed << ", tick " << t << ", " << planned << " parts";
      }
    }
    EXPECT_GT(splits, 0) << "seed " << seed;
  }
}

// The pool alone: every task runs once, after all it waits for, in every
// run, with any number of threads.
TEST(TaskPool, RunsEveryTaskOnceAfterItsDependencies) {
  // A layered graph: task t waits for tasks t - 1 and t - 7 when they exist
  // (a chain with long jumps) and the first 10 wait for nothing.
  constexpr int Tasks = 60;
  TaskGraph graph;
  std::vector<std::vector<int>> successors(Tasks);
  graph.waitsFor.assign(Tasks, 0);
  for (int t = 10; t < Tasks; ++t)
    for (const int before : {t - 1, t - 7}) {
      successors[size_t(before)].push_back(t);
      ++graph.waitsFor[size_t(t)];
    }
  graph.successorStart.push_back(0);
  for (const auto& s : successors) {
    graph.successors.insert(graph.successors.end(), s.begin(), s.end());
    graph.successorStart.push_back(int(graph.successors.size()));
  }
  struct Record {
    std::atomic<int> clock{0};
    std::atomic<int> finishedAt[Tasks];
    std::atomic<int> runs[Tasks];
    std::atomic<int> late{0};
  };
  for (const int threads : {1, 2, 3, 8}) {
    TaskPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    pool.setGraph(graph);
    for (int round = 0; round < 50; ++round) {
      Record r;
      for (int t = 0; t < Tasks; ++t) r.finishedAt[t] = -1, r.runs[t] = 0;
      pool.run(
          [](void* context, int task) {
            Record& rec = *static_cast<Record*>(context);
            for (const int before : {task - 1, task - 7})
              if (task >= 10 && rec.finishedAt[before].load() < 0) ++rec.late;
            ++rec.runs[task];
            rec.finishedAt[task] = rec.clock++;
          },
          &r);
      for (int t = 0; t < Tasks; ++t) ASSERT_EQ(r.runs[t].load(), 1) << threads << " threads, task " << t;
      ASSERT_EQ(r.late.load(), 0) << threads << " threads";
    }
  }
}

// The order of the ready tasks, on one thread with fixed task times: the one
// with the longest chain of work after it first (its own time and its most
// expensive path of successors), ties by task number. Chains and priorities
// of each case worked out by hand.
TEST(TaskPool, ReadyTasksStartByTheLongestChainOfWorkAfterThem) {
  struct Case {
    const char* name;
    int tasks;
    std::vector<std::pair<int, int>> edges;  // {before, after}
    std::vector<double> costs;
    std::vector<int> order;
  };
  const Case cases[] = {
      // Chain 0-1-2 (3, 2, 1 to go), 3 alone (5), 4 alone (0.5).
      {"chain and singles", 5, {{0, 1}, {1, 2}}, {1, 1, 1, 5, 0.5}, {3, 0, 1, 2, 4}},
      // 4 before 0 (2 to go); then ties, taken by number.
      {"ties by number", 5, {{4, 0}}, {1, 1, 1, 1, 1}, {4, 0, 1, 2, 3}},
      // A join: 1 (3 to go) before 3 (2.5) before 0 (2), then 2.
      {"join", 4, {{0, 2}, {1, 2}}, {1, 2, 1, 2.5}, {1, 3, 0, 2}},
      // The longest path, not the sum of all that follows: 0 leads to 1 (4)
      // and 2 (3), so 5 to go, not 8; 3 leads to 4 (5), so 6: 3 starts
      // first, then 0 and 4 tie at 5.
      {"longest path", 5, {{0, 1}, {0, 2}, {3, 4}}, {1, 4, 3, 1, 5}, {3, 0, 4, 1, 2}},
  };
  for (const Case& c : cases) {
    TaskGraph graph;
    graph.waitsFor.assign(size_t(c.tasks), 0);
    std::vector<std::vector<int>> successors(size_t(c.tasks));
    for (const auto& [before, after] : c.edges) {
      successors[size_t(before)].push_back(after);
      ++graph.waitsFor[size_t(after)];
    }
    graph.successorStart.push_back(0);
    for (const auto& list : successors) {
      graph.successors.insert(graph.successors.end(), list.begin(), list.end());
      graph.successorStart.push_back(int(graph.successors.size()));
    }
    TaskPool pool(1);
    pool.setGraph(graph);
    pool.setCosts(c.costs);
    for (int round = 0; round < 3; ++round) {
      std::vector<int> order;
      pool.run([](void* context, int task) { static_cast<std::vector<int>*>(context)->push_back(task); }, &order);
      EXPECT_EQ(order, c.order) << c.name << ", round " << round;
    }
  }
}

#ifndef _WIN32
// A worker takes no signal: the stop signals reach the program's own
// threads, which handle them, never a worker in the middle of a block (on
// 32-bit x86 a signal taken there ended a stopped render in an abort). Its
// stack is the small one it is given, whatever the stack limit.
TEST(WorkerThread, BlocksEverySignalAndHasItsOwnStackSize) {
  sigset_t seen;
  sigemptyset(&seen);
  size_t stack = 0;
  WorkerThread worker;
  ASSERT_TRUE(worker.start([&] {
    pthread_sigmask(SIG_BLOCK, nullptr, &seen);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }));
  worker.join();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1})
    EXPECT_TRUE(sigismember(&seen, signal)) << signal;
  EXPECT_EQ(stack, WorkerStackBytes);
  // The thread that started it keeps its own mask.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM));
}
#endif

}  // namespace
}  // namespace sp
