// The full check of the exact-math functions (src/dsp/exact_math) against GNU
// MPFR; tests/test_exact_math.cpp is its quick subset. Four parts, each
// printing its counts and time:
//   song     every argument the built-in song passes to sinToFloat,
//            cosToFloat, sinCosToFloat and exp2ToFloat (this tool's copy of
//            the engine is built with SONGPLAYER_EXACT_MATH_RECORDER, which
//            hands each argument to the recorder below; repeats within a batch
//            of 2^20 are checked once);
//   images   the same for random song images (poly synths, drums, filters,
//            chorus, with random parameter rows);
//   random   random arguments over the ranges the engine uses, each checked
//            through all three sine entry points, and random exponents;
//   hard     a search for arguments whose sine or cosine lies within 2^-40
//            (relative) of a float midpoint: every float argument of the
//            float callers' range, and random oscillator doubles. The fast
//            path sorts out all but the ~2^-16 of them within 4096 double
//            ulps of a midpoint; MPFR measures those, and each one is checked.
// Any mismatch is printed with its argument and makes the exit status 1.
//
// Usage: exact_math_sweep [--random N] [--images N] [--search N] [--threads N]
//                         [--skip-song] [--quick]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/builtin_song.h"
#include "dsp/exact_math.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "machines/machine_types.h"
#include "mpfr_oracle.h"

namespace {

using sp::exact_math_detail::Function;

constexpr int FunctionCount = 4;
const char* const FunctionNames[FunctionCount] = {"sin", "cos", "sinCos", "exp2"};

int threadCount = 1;

// Counts of one part of the sweep, per function.
struct Tally {
  std::atomic<long long> calls[FunctionCount]{};
  std::atomic<long long> checked[FunctionCount]{};
  std::atomic<long long> exactPath[FunctionCount]{};  // the fast path left it undecided
  std::atomic<long long> mismatches{0};
};

std::mutex printLock;

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b); }

void reportMismatch(const char* part, const char* what, double x, float got, float want) {
  std::lock_guard<std::mutex> lock(printLock);
  std::printf("MISMATCH %s %s(%a): got %a, MPFR %a\n", part, what, x, double(got), double(want));
}

// Checks one argument of function f against MPFR; true when it matches.
bool check(Function f, double x, Tally& tally, const char* part) {
  const int i = int(f);
  tally.checked[i]++;
  bool ok = true;
  float fast;
  if (f == Function::Exp2) {
    tally.exactPath[i]++;  // 2^e has no fast path
    const float want = sp::oracle::exp2ToFloat(x);
    const float got = sp::exp2ToFloat(x);
    if (!same(got, want)) reportMismatch(part, "exp2", x, got, want), ok = false;
  } else {
    float s, c;
    sp::oracle::sinCosToFloat(x, s, c);
    if (f == Function::SinCos && sp::exact_math_detail::fastSinCos(x, fast, fast) != 3u) tally.exactPath[i]++;
    if (f == Function::Sin || f == Function::SinCos) {
      if (f == Function::Sin && !sp::exact_math_detail::fastSin(x, fast)) tally.exactPath[i]++;
      const float got = f == Function::Sin ? sp::sinToFloat(x) : sp::sinCosToFloat(x).sin;
      if (!same(got, s)) reportMismatch(part, FunctionNames[i], x, got, s), ok = false;
    }
    if (f == Function::Cos || f == Function::SinCos) {
      if (f == Function::Cos && !sp::exact_math_detail::fastCos(x, fast)) tally.exactPath[i]++;
      const float got = f == Function::Cos ? sp::cosToFloat(x) : sp::sinCosToFloat(x).cos;
      if (!same(got, c)) reportMismatch(part, FunctionNames[i], x, got, c), ok = false;
    }
  }
  if (!ok) tally.mismatches++;
  return ok;
}

// Runs body(thread, first, end) over [0, count) split among the threads.
template <typename Body>
void parallel(long long count, Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    const long long first = count * t / threadCount, end = count * (t + 1) / threadCount;
    threads.emplace_back([=] { body(t, first, end); });
  }
  for (std::thread& t : threads) t.join();
}

// --- the recorder: the engine's calls, batched

struct Recorder {
  bool on = false;
  const char* part = "";
  Tally* tally = nullptr;
  std::vector<double> batch[FunctionCount];
  static constexpr size_t BatchSize = size_t(1) << 20;

  void flush(int f) {
    std::vector<double>& b = batch[f];
    std::sort(b.begin(), b.end(), [](double x, double y) { return std::bit_cast<int64_t>(x) < std::bit_cast<int64_t>(y); });
    b.erase(std::unique(b.begin(), b.end(),
                        [](double x, double y) { return std::bit_cast<int64_t>(x) == std::bit_cast<int64_t>(y); }),
            b.end());
    const bool was = on;
    on = false;  // the checks call the functions too
    parallel(static_cast<long long>(b.size()), [&](int, long long first, long long end) {
      for (long long k = first; k < end; ++k) check(Function(f), b[size_t(k)], *tally, part);
    });
    on = was;
    b.clear();
  }
  void flushAll() {
    for (int f = 0; f < FunctionCount; ++f) flush(f);
  }
};

Recorder recorder;

}  // namespace

namespace sp::exact_math_detail {

void recordArgument(Function f, double x) {
  if (!recorder.on) return;
  const int i = int(f);
  recorder.tally->calls[i]++;
  recorder.batch[i].push_back(x);
  if (recorder.batch[i].size() >= Recorder::BatchSize) recorder.flush(i);
}

}  // namespace sp::exact_math_detail

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printTally(const char* part, const Tally& t, double time) {
  std::printf("%-8s", part);
  for (int f = 0; f < FunctionCount; ++f)
    std::printf("  %s %lld calls, %lld checked (%lld exact path)", FunctionNames[f], t.calls[f].load(), t.checked[f].load(),
                t.exactPath[f].load());
  std::printf("\n          mismatches %lld, %.0f s\n", t.mismatches.load(), time);
  std::fflush(stdout);
}

// Renders a song file through the engine, recording its calls.
void renderRecorded(std::span<const uint8_t> songFile, Tally& tally, const char* part) {
  const sp::SongLayout song = sp::parseSongImage(sp::imageFromSongFile(songFile));
  recorder.tally = &tally;
  recorder.part = part;
  recorder.on = true;
  {
    sp::Engine engine(song);
    std::vector<float> block(size_t(sp::Engine::MaxBlockFrames) * 2);
    for (int i = 0; i < engine.totalTicks(); ++i) sp::renderTick(engine, block.data(), [](int) { return true; });
  }
  recorder.flushAll();
  recorder.on = false;
}

// A random song image that plays: poly synths and a drum synth into filters,
// chorus and the master, random parameter rows (half of the bytes kept).
std::vector<uint8_t> randomImage(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int ticks = pick(16, 96);
  sp::ImageBuilder b(pick(60, 200), pick(2, 8), ticks);
  const int generators[] = {sp::TypePolySynth, sp::TypePolySynth, sp::TypePolySynth, sp::TypeDrumSynth};
  const int effects[] = {sp::TypeChorus, sp::TypeFilterChain, sp::TypeStereoFilter};
  std::vector<int> made;
  const int count = pick(2, 6);
  for (int i = 0; i < count; ++i) {
    sp::BuilderMachine m;
    m.type = i < count / 2 + 1 ? generators[pick(0, 3)] : effects[pick(0, 2)];
    const sp::MachineTypeInfo& info = *sp::machineTypeInfo(m.type);
    m.trackCount = info.maxTracks > 1 ? pick(1, std::min(info.maxTracks, 4)) : info.maxTracks;
    const int bytes = sp::rowBytesFor(m.type, m.trackCount);
    for (int r = 0; r < ticks; ++r) {
      std::vector<uint8_t> row(size_t(bytes), 255);
      for (uint8_t& v : row)
        if (r == 0 || pick(0, 3) == 0) v = uint8_t(pick(0, 255));
      m.rows.push_back(std::move(row));
    }
    made.push_back(b.add(m));
  }
  // Each machine feeds a later one or the master.
  for (size_t i = 0; i < made.size(); ++i) {
    const size_t target = size_t(pick(int(i) + 1, int(made.size())));
    b.connect(made[i], target < made.size() ? made[target] : 0, pick(64, 255));
  }
  return b.build();
}

// --- random arguments

double uniform(std::mt19937_64& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

struct ArgumentRange {
  const char* name;
  double (*draw)(std::mt19937_64&);
};

const ArgumentRange SineRanges[] = {
    {"oscillator phase", [](std::mt19937_64& r) { return uniform(r, 0.0, 1.0e6) * double(3.14f) * 2.0; }},
    {"long oscillator phase", [](std::mt19937_64& r) { return uniform(r, 0.0, 6.0e8) * double(3.14f) * 2.0; }},
    {"float phase", [](std::mt19937_64& r) { return double(float(uniform(r, 0.0, 16384.0))); }},
    {"float angle", [](std::mt19937_64& r) { return double(float(uniform(r, 0.0, 6.3))); }},
    {"small", [](std::mt19937_64& r) { return std::ldexp(uniform(r, -1.0, 1.0), -int(r() % 60)); }},
    {"beyond the fast path", [](std::mt19937_64& r) { return std::ldexp(uniform(r, -1.0, 1.0), 32 + int(r() % 990)); }},
    {"any double", [](std::mt19937_64& r) { return std::bit_cast<double>(r()); }},
};

const ArgumentRange ExponentRanges[] = {
    {"note exponent", [](std::mt19937_64& r) { return double(float(uniform(r, -2.0, 17.0))); }},
    {"float range", [](std::mt19937_64& r) { return uniform(r, -155.0, 130.0); }},
    {"any double", [](std::mt19937_64& r) { return std::bit_cast<double>(r()); }},
};

void randomArguments(long long perFunction, Tally& tally) {
  const int sineRanges = int(std::size(SineRanges)), exponentRanges = int(std::size(ExponentRanges));
  parallel(perFunction, [&](int t, long long first, long long end) {
    std::mt19937_64 rng(0x5eed0000u + unsigned(t));
    for (long long k = first; k < end; ++k) {
      const double x = SineRanges[k % sineRanges].draw(rng);
      // One MPFR evaluation serves the three entry points.
      float s, c;
      sp::oracle::sinCosToFloat(x, s, c);
      float fast;
      if (!sp::exact_math_detail::fastSin(x, fast)) tally.exactPath[0]++;
      if (!sp::exact_math_detail::fastCos(x, fast)) tally.exactPath[1]++;
      if (sp::exact_math_detail::fastSinCos(x, fast, fast) != 3u) tally.exactPath[2]++;
      const float got[] = {sp::sinToFloat(x), sp::cosToFloat(x), sp::sinCosToFloat(x).sin, sp::sinCosToFloat(x).cos};
      const float want[] = {s, c, s, c};
      const char* names[] = {"sin", "cos", "sinCos.sin", "sinCos.cos"};
      for (int j = 0; j < 4; ++j)
        if (!same(got[j], want[j])) reportMismatch("random", names[j], x, got[j], want[j]), tally.mismatches++;
      const double e = ExponentRanges[k % exponentRanges].draw(rng);
      check(Function::Exp2, e, tally, "random");
    }
  });
  for (int f = 0; f < 3; ++f) tally.checked[f] += perFunction;
}

// --- hard cases

struct HardCases {
  std::atomic<long long> scanned{0}, undecided{0}, within{0}, mismatches{0}, wide{0};
  std::mutex lock;
  double closest = 1.0;
  double closestArgument = 0.0;
};

constexpr double HardDistance = 0x1p-40;

// One argument of the search: if the fast path leaves it undecided, measure
// its distance from a midpoint and check it.
void searchOne(bool cosine, double x, HardCases& h) {
  h.scanned++;
  float fast;
  if (cosine ? sp::exact_math_detail::fastCos(x, fast) : sp::exact_math_detail::fastSin(x, fast)) return;
  h.undecided++;
  const double d = sp::oracle::midpointDistance(cosine ? mpfr_cos : mpfr_sin, x);
  if (!(d < HardDistance)) return;
  h.within++;
  int bits = 0;
  const float got = cosine ? sp::exact_math_detail::exactCos(x, &bits) : sp::exact_math_detail::exactSin(x, &bits);
  const float want = cosine ? sp::oracle::cosToFloat(x) : sp::oracle::sinToFloat(x);
  const float viaEntry = cosine ? sp::cosToFloat(x) : sp::sinToFloat(x);
  if (!same(got, want) || !same(viaEntry, want)) {
    reportMismatch("hard", cosine ? "cos" : "sin", x, same(got, want) ? viaEntry : got, want);
    h.mismatches++;
  }
  if (bits > 128) h.wide++;
  std::lock_guard<std::mutex> lock(h.lock);
  if (d < h.closest) h.closest = d, h.closestArgument = x;
}

// Every float in [lo, hi).
void searchFloats(bool cosine, float lo, float hi, HardCases& h) {
  const uint32_t first = std::bit_cast<uint32_t>(lo), end = std::bit_cast<uint32_t>(hi);
  parallel(end - first, [&](int, long long a, long long b) {
    for (long long k = a; k < b; ++k) searchOne(cosine, double(std::bit_cast<float>(uint32_t(first + k))), h);
  });
}

void printHard(const char* what, const HardCases& h, double time) {
  std::printf(
      "hard     %s: %lld scanned, %lld left undecided by the fast path, %lld within 2^-40 of a midpoint "
      "(closest 2^%.1f at %a), %lld needing more than 128 bits, mismatches %lld, %.0f s\n",
      what, h.scanned.load(), h.undecided.load(), h.within.load(), std::log2(h.closest), h.closestArgument, h.wide.load(),
      h.mismatches.load(), time);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long long randomCount = 100000000;
  long long searchCount = 1000000000;
  int images = 20;
  bool song = true, floatScan = true;
  threadCount = int(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? std::atoll(argv[++i]) : 0LL; };
    if (a == "--random") randomCount = value();
    else if (a == "--images") images = int(value());
    else if (a == "--search") searchCount = value();
    else if (a == "--threads") threadCount = std::max(1, int(value()));
    else if (a == "--skip-song") song = false;
    else if (a == "--quick") randomCount = 100000, searchCount = 10000000, images = 2, floatScan = false;
    else {
      std::fprintf(stderr,
                   "usage: exact_math_sweep [--random N] [--images N] [--search N] [--threads N] [--skip-song] [--quick]\n");
      return 2;
    }
  }
  std::printf("exact-math sweep against MPFR %s, %d threads\n", mpfr_get_version(), threadCount);
  const auto start = std::chrono::steady_clock::now();
  long long mismatches = 0;

  if (song) {
    Tally t;
    const auto s = std::chrono::steady_clock::now();
    renderRecorded(sp::builtinSongFile(), t, "song");
    printTally("song", t, seconds(s));
    mismatches += t.mismatches;
  }
  {
    Tally t;
    const auto s = std::chrono::steady_clock::now();
    std::mt19937_64 rng(314159);
    for (int i = 0; i < images; ++i) {
      const std::vector<uint8_t> file = sp::songFileFromImage(randomImage(rng));
      renderRecorded(file, t, "images");
    }
    printTally("images", t, seconds(s));
    mismatches += t.mismatches;
  }
  {
    Tally t;
    const auto s = std::chrono::steady_clock::now();
    randomArguments(randomCount, t);
    t.calls[3] = t.checked[3].load();
    for (int f = 0; f < 3; ++f) t.calls[f] = t.checked[f].load();
    printTally("random", t, seconds(s));
    mismatches += t.mismatches;
  }
  if (floatScan) {
    // Every float argument the float callers (LFO, chorus, filters, wave
    // table) can realistically pass: sines of [2^-30, 2^14), cosines of
    // [2^-30, 4).
    HardCases sines, cosines;
    auto s = std::chrono::steady_clock::now();
    searchFloats(false, 0x1p-30f, 16384.0f, sines);
    printHard("sin, every float in [2^-30, 2^14)", sines, seconds(s));
    s = std::chrono::steady_clock::now();
    searchFloats(true, 0x1p-30f, 4.0f, cosines);
    printHard("cos, every float in [2^-30, 4)", cosines, seconds(s));
    mismatches += sines.mismatches + cosines.mismatches;
  }
  {
    // Oscillator arguments: phases up to 6 x 10^8 cycles (a top-octave note
    // held for most of an hour) times 2 x 3.14f.
    HardCases h;
    const auto s = std::chrono::steady_clock::now();
    parallel(searchCount, [&](int t, long long a, long long b) {
      std::mt19937_64 rng(0xbadc0deu + unsigned(t));
      for (long long k = a; k < b; ++k) searchOne(k % 2 == 1, uniform(rng, 0.0, 6.0e8) * double(3.14f) * 2.0, h);
    });
    printHard("sin and cos, random oscillator doubles", h, seconds(s));
    mismatches += h.mismatches;
  }
  std::printf("total: %lld mismatches, %.0f s\n", mismatches, seconds(start));
  return mismatches == 0 ? 0 : 1;
}
