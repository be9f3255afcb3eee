// Real-time mode end to end: the songplayer program on SDL's disk audio
// driver, which writes what it plays to a file at the pace of a sound card.
// Escape from a pipe or a terminal, the stop signals, the restored terminal,
// the two-second lead-in and the played song against the render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "app/builtin_song.h"
#include "app/sample_scale.h"
#include "authoring/gsm_encoder.h"
#include "authoring/song_source.h"
#include "dsp/pcm16.h"
#include "engine/engine.h"
#include "format/image_builder.h"
#include "format/song_image.h"
#include "format/song_info.h"
#include "process_watch.h"
#include "songc_helpers.h"
#include "test_files.h"

extern char** environ;

namespace sp {
namespace {

// A path in this test program's own temporary directory.
std::string tempPath(const std::string& name) {
  static const test::TempDir dir;
  return (dir / name).string();
}

using test::readText;

// Interleaved 16-bit stereo frames.
using Pcm = std::vector<int16_t>;

// The whole frames of a capture (a device may be writing its next one).
Pcm readPcm(const std::string& path) {
  Pcm samples = test::readSamples16(path);
  samples.resize(samples.size() / 2 * 2);
  return samples;
}

// The song as the render makes it: the ticks in the engine's blocks, scaled
// by `gain`, at least `frames` frames.
Pcm renderSong(std::span<const uint8_t> songFile, long long frames, double gain = 1.0) {
  const SongLayout song = parseSongImage(imageFromSongFile(songFile));
  Engine engine(song);
  std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
  Pcm out;
  while ((long long)out.size() / 2 < frames) {
    renderTick(engine, block.data(), [&](int n) {
      applyGain(block.data(), 2 * n, gain);
      for (int i = 0; i < 2 * n; ++i) out.push_back(convertToPcm16(block[size_t(i)], engine.masterVolume()));
      return true;
    });
  }
  return out;
}

// The song with every machine type (tests/fixtures/songc/every_machine.yaml) as a song file.
std::vector<uint8_t> everyMachineSong() {
  return songFileFromImage(compileSongFile(test::songcFixtures() / "every_machine.yaml").image);
}

std::string writeSong(const std::string& name, const std::vector<uint8_t>& file) {
  const std::string path = tempPath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

// A songplayer process with its standard input on a pipe or on a terminal
// (a pseudo-terminal that is its controlling terminal), its output in files
// in the test's temporary directory. Its waits have no time limit: they end
// on what the program does (a file written, its end); ctest's TIMEOUT stops a
// program that hangs.
class Player {
 public:
  enum class Input { Pipe, Terminal };

  Player(std::vector<std::string> args, std::map<std::string, std::string> env, Input input = Input::Pipe) {
    out_ = tempPath("out.txt");
    err_ = tempPath("err.txt");
    int childInput = -1;
    if (input == Input::Pipe) {
      int fds[2];
      if (pipe(fds) != 0) return;
      childInput = fds[0];
      input_ = fds[1];
    } else {
      if (openpty(&input_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
      childInput = terminal_;
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("SDL_", 0) != 0) envStrings.push_back(entry);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    args.insert(args.begin(), SONGPLAYER_BINARY);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
      if (input == Input::Terminal) {
        setsid();
        ioctl(childInput, TIOCSCTTY, 0);
      }
      dup2(childInput, 0);
      const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (input == Input::Pipe) close(childInput);
    if (pid_ > 0) {
      watch_ = std::make_unique<test::ProcessWatch>(pid_);
      watch_->watchDirectory(tempPath(""));
    }
  }

  ~Player() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (terminal_ >= 0) close(terminal_);
    std::remove(out_.c_str());
    std::remove(err_.c_str());
  }

  bool started() const { return pid_ > 0; }
  void send(const std::string& bytes) { ASSERT_EQ(write(input_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void signal(int sig) { kill(pid_, sig); }
  int terminal() const { return terminal_; }
  std::string output() const { return readText(out_); }
  std::string errors() const { return readText(err_); }

  // Waits until `done()` holds, looking again whenever a file in the
  // temporary directory (the output, a capture) changes: true. False when
  // the program ended first.
  bool waitUntil(const std::function<bool()>& done) { return watch_ && watch_->waitUntil(done); }

  // Waits until the status line is being drawn; false when the program ended first.
  bool waitForDisplay() {
    static const std::regex statusLine(R"((^|\n) *\d+ [.*]{60} )");
    return waitUntil([&] { return std::regex_search(output(), statusLine); });
  }

  // Waits for the process to end: its wait status.
  std::optional<int> waitForExit() {
    while (!status_ && pid_ > 0) {
      int status = 0;
      const pid_t ended = waitpid(pid_, &status, 0);
      if (ended == pid_) status_ = status;
      else if (ended < 0 && errno != EINTR) break;
    }
    return status_;
  }

  // True while the process runs.
  bool running() const { return watch_ && !watch_->ended(); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int terminal_ = -1;
  std::optional<int> status_;
  std::string out_, err_;
  std::unique_ptr<test::ProcessWatch> watch_;
};

bool exitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The leading silent frames of a stream, and its frames up to the last sound.
struct Span {
  long long firstSound = 0;
  long long end = 0;
};

Span soundSpan(const Pcm& pcm) {
  const long long frames = (long long)pcm.size() / 2;
  auto silent = [&](long long i) { return pcm[size_t(2 * i)] == 0 && pcm[size_t(2 * i + 1)] == 0; };
  Span s;
  while (s.firstSound < frames && silent(s.firstSound)) ++s.firstSound;
  s.end = frames;
  while (s.end > s.firstSound && silent(s.end - 1)) --s.end;
  return s;
}

// The song's place in a capture of `frames` frames: after the device's own
// silence and the latency's worth of cleared buffer (two seconds unless
// --latency), found by lining up the first sounding frames of the capture
// and of the render. Sets `end` to the capture's last sounding frame + 1. The
// device's silence is the set-up time, which grows with the machine's load:
// it has no upper bound here; the comparisons of the song that follow show
// whether the lining up is right.
long long songOffset(const Pcm& captured, const Pcm& rendered, long long frames, long long& end, long long latency = 88200) {
  const Span c = soundSpan(captured);
  const Span r = soundSpan(Pcm(rendered.begin(), rendered.begin() + std::ptrdiff_t(2 * frames)));
  EXPECT_LT(r.firstSound, r.end) << "the render is silent";
  const long long offset = c.firstSound - r.firstSound;
  EXPECT_GE(offset, latency);
  end = c.end;
  return offset;
}

// Frames [from, to) of `captured` equal `expected` from frame `at` on.
::testing::AssertionResult sameFrames(const Pcm& captured, long long from, long long to, const Pcm& expected, long long at) {
  if (to < from || 2 * (at + to - from) > (long long)expected.size())
    return ::testing::AssertionFailure() << "the stretch [" << from << ", " << to << ") is past the render";
  for (long long k = from; k < to; ++k, ++at)
    if (captured[size_t(2 * k)] != expected[size_t(2 * at)] || captured[size_t(2 * k + 1)] != expected[size_t(2 * at + 1)])
      return ::testing::AssertionFailure() << "captured frame " << k << " is not rendered frame " << at;
  return ::testing::AssertionSuccess();
}

// A short mono wave at 22050 Hz, GSM 6.10 in the 65-byte WAV framing: a
// decaying tone with some overtones.
BuilderWave toneWave(int waveIndex, double hz, int blocks) {
  std::vector<int16_t> pcm(size_t(blocks) * GsmBlockSamples);
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i) / 22050.0;
    const double v = std::exp(-3.0 * t) * (std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(2 * M_PI * 3 * hz * t));
    pcm[i] = int16_t(std::lrint(12000.0 * v));
  }
  BuilderWave w;
  w.waveIndex = waveIndex;
  w.format = gsmWaveFormat(22050);
  w.payload = encodeGsmWav49(pcm);
  w.decodedLength = uint32_t(blocks * GsmBlockDecodedBytes);
  return w;
}

// A song whose output does not depend on where blocks start: sampler notes
// without note-offs into a stereo delay and a reverb.
std::vector<uint8_t> blockIndependentSong(int ticks = 96) {
  ImageBuilder b(137, 8, ticks);
  b.masterRows({{200, 8, 137}});
  BuilderMachine sampler{TypeSampler, 0, ticks, 1, {}, {toneWave(0, 330.0, 20), toneWave(1, 523.0, 12)}};
  const uint8_t notes[] = {0x41, 0x45, 0x48, 0x51};
  for (int t = 0; t < ticks; ++t) {
    if (t % 6 == 0) sampler.rows.push_back({notes[(t / 6) % 4], uint8_t((t / 6) % 2), 100, 0, 0});
    else sampler.rows.push_back({0, 0, 0, 0, 0});
  }
  const int s = b.add(sampler);
  const int delay = b.add({TypeStereoDelay, 0, 65535, 0, {{200, 200, 90, 110, 20, 30, 0, 0, 80, 90}}, {}});
  const int reverb = b.add({TypeReverb, 0, 65535, 0, {{220, 60, 150, 180, 0}}, {}});
  b.connect(s, delay, 255);
  b.connect(delay, reverb, 200);
  b.connect(s, 0, 128);
  b.connect(delay, 0, 160);
  b.connect(reverb, 0, 255);
  return songFileFromImage(b.build());
}

// Keys sent while playing, and then how long to let the device play on
// (its own record: frames added to the capture, however loaded the
// machine) and, when given, until what the capture must show.
struct Step {
  std::string keys;
  int playMs;
  std::function<bool(const Pcm& captured)> until = {};
};

// The most a step waits for its condition, in captured frames (10 s).
constexpr long long StepLimitFrames = 10 * 44100;

// Plays `args` on the disk driver, its input on a pipe or a terminal, until
// the capture holds `songMs` of song after its first sound, then takes the
// `steps`, then sends Escape. Returns the captured stream; `fellBehind`
// tells whether the program warned that it could not keep up (the device
// then played old audio again, by design).
Pcm playSession(std::vector<std::string> args, Player::Input input, int songMs, const std::vector<Step>& steps,
                bool& fellBehind, std::string* output = nullptr) {
  const std::string capture = tempPath("capture.raw");
  Pcm pcm;
  {
    Player player(std::move(args), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}}, input);
    EXPECT_TRUE(player.started());
    if (!player.waitForDisplay()) {
      ADD_FAILURE() << "no display; stderr: " << player.errors();
      return pcm;
    }
    // The disk driver writes each buffer it plays to the capture.
    const long long wanted = (long long)songMs * 44100 / 1000;
    bool reached = player.waitUntil([&] {
      const Span s = soundSpan(readPcm(capture));
      return s.end - s.firstSound >= wanted;
    });
    for (const Step& step : steps) {
      if (!reached) break;
      player.send(step.keys);
      const long long until = (long long)readPcm(capture).size() / 2 + (long long)step.playMs * 44100 / 1000;
      // A condition that never comes true (a fault, or a machine too loaded
      // for the song's length) ends the wait after StepLimitFrames more; the
      // test's checks then say what is missing.
      reached = player.waitUntil([&] {
        const Pcm captured = readPcm(capture);
        const long long frames = (long long)captured.size() / 2;
        return frames >= until && (!step.until || frames >= until + StepLimitFrames || step.until(captured));
      });
    }
    if (!reached) {
      ADD_FAILURE() << "the program ended before the capture got as far as asked; stderr: " << player.errors();
      return pcm;
    }
    player.send("\x1b");
    const auto status = player.waitForExit();
    EXPECT_TRUE(status) << "no wait status";
    EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status.value_or(-1) << "; stderr: " << player.errors();
    EXPECT_EQ(player.errors().find("ThreadSanitizer"), std::string::npos) << player.errors();
    // Falling behind, or a loop's next pass late: what the device played is
    // not all the song, by design.
    fellBehind = player.errors().find("warning: playback cannot keep up") != std::string::npos ||
                 player.errors().find("warning: the loop's next pass was not ready in time") != std::string::npos;
    if (output) *output = player.output();
  }
  pcm = readPcm(capture);
  std::remove(capture.c_str());
  return pcm;
}

Pcm playAndEscape(std::vector<std::string> args, int songMs, bool& fellBehind, std::string* output = nullptr) {
  return playSession(std::move(args), Player::Input::Pipe, songMs, {}, fellBehind, output);
}

// The song with every machine type, the gain applied as a render applies it:
// the capture is the lead-in, then exactly the render.
TEST(Playback, EscapeEndsPlaybackAndTheCaptureIsTheLeadInThenTheRender) {
  const std::vector<uint8_t> file = everyMachineSong();
  const std::string songPath = writeSong("song.img", file);
  std::string output;
  bool fellBehind = false;
  const Pcm captured = playAndEscape({"--song", songPath, "--gain", "-4.5"}, 1200, fellBehind, &output);
  std::remove(songPath.c_str());
  ASSERT_FALSE(captured.empty());
  if (fellBehind) GTEST_SKIP() << "the stream fell behind on a loaded machine (it warned): old audio was played again";

  // Banner, hint, the song's length and tempo, then status lines only, the
  // first at 0 with the star first, in bar 1, beat 1; a line each (the
  // output is a file).
  const std::string hint = " Use \"-render\" to write out a .WAV\n\n";
  const size_t hintAt = output.find(hint);
  ASSERT_NE(hintAt, std::string::npos) << output;
  const size_t songLine = hintAt + hint.size(), lines = output.find('\n', songLine) + 1;
  EXPECT_NE(output.substr(songLine, lines - songLine).find(" beats per minute\n"), std::string::npos) << output;
  const std::string first = output.substr(lines, output.find('\n', lines) + 1 - lines);
  EXPECT_EQ(first.substr(0, 70), "       0 *" + std::string(59, '.') + " ") << first;
  EXPECT_EQ(first.substr(75), "      1:1        \n") << first;

  // Frames: the device's silence before the start, two seconds of cleared
  // buffer, then the song exactly as rendered, up to the stop.
  const long long frames = (long long)captured.size() / 2;
  const Pcm rendered = renderSong(file, frames, gainFactor(-4.5));
  long long end = 0;
  const long long offset = songOffset(captured, rendered, frames, end);
  // The capture was awaited until it held 1.2 s of song.
  ASSERT_GE(end - offset, 44100) << "less than a second of the song was played";
  EXPECT_TRUE(sameFrames(captured, offset, end, rendered, 0));
}

// What a playback of the block-independent song plays after its lead-in:
// --start runs the song silently to the start (a frame inside a tick here),
// and the display shows the song's position from the first line on; --loop
// plays the song (from the start, with --start from there) again and again
// with a fresh engine (the effects' tails cut), without a gap. The capture is
// awaited until it holds `passes` passes of song: the device's own record,
// so the machine's load does not matter.
TEST(Playback, StartAndLoopPlayExactlyTheRenderedStretches) {
  // 24 ticks of 2414 frames: 57936 frames, 1.31 s.
  const std::vector<uint8_t> file = blockIndependentSong(24);
  const std::string songPath = tempPath("short.img");
  std::ofstream(songPath, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  constexpr long long SongFrames = 24 * 2414;
  ASSERT_EQ(songFrames(parseSongImage(imageFromSongFile(file))), SongFrames);
  struct Case {
    std::vector<std::string> args;
    long long startFrame;  // where each pass starts in the song
    bool loop;
    std::string firstLine;  // the display's first position and star place
  };
  const Case cases[] = {
      {{"--start", "0.5"}, 22050, false, "     500 " + std::string(12, '.') + "*" + std::string(47, '.')},
      {{"--loop"}, 0, true, "       0 *" + std::string(59, '.')},
      {{"--loop", "--start", "0:00.25"}, 11025, true, "     250 " + std::string(6, '.') + "*" + std::string(53, '.')},
  };
  // The whole song as rendered, and its tail past the end for a playback
  // without a loop (the engine plays on).
  const Pcm rendered = renderSong(file, 2 * SongFrames);
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(songPath);
    SCOPED_TRACE(::testing::PrintToString(args));
    // The expected stream: passes of [start, end) for a loop, the song from
    // the start on without.
    Pcm expected;
    for (int pass = 0; pass < (c.loop ? 4 : 1); ++pass)
      expected.insert(expected.end(), rendered.begin() + std::ptrdiff_t(2 * c.startFrame),
                      rendered.begin() + std::ptrdiff_t(2 * (c.loop ? SongFrames : 2 * SongFrames)));
    const long long passFrames = SongFrames - c.startFrame;
    const int wantedMs = int((c.loop ? 2 * passFrames + 11025 : passFrames) * 1000 / 44100);
    std::string output;
    bool fellBehind = false;
    const Pcm captured = playAndEscape(args, wantedMs, fellBehind, &output);
    ASSERT_FALSE(captured.empty());
    if (fellBehind) {
      std::printf("skipped %s: the stream fell behind on a loaded machine\n", c.args.front().c_str());
      continue;
    }
    const size_t songLine = output.find(" beats per minute\n");
    ASSERT_NE(songLine, std::string::npos) << output;
    const size_t lines = songLine + std::strlen(" beats per minute\n");
    EXPECT_EQ(output.substr(lines, 69), c.firstLine) << output.substr(lines, 76);

    const long long frames = (long long)captured.size() / 2;
    long long end = 0;
    const long long offset = songOffset(captured, expected, std::min(frames, (long long)expected.size() / 2), end);
    ASSERT_GE(end - offset, c.loop ? 2 * passFrames : passFrames) << "not all of the awaited song was played";
    for (long long k = 0; offset + k < end && k < (long long)expected.size() / 2; ++k) {
      ASSERT_EQ(captured[size_t(2 * (offset + k))], expected[size_t(2 * k)]) << "frame " << k;
      ASSERT_EQ(captured[size_t(2 * (offset + k) + 1)], expected[size_t(2 * k + 1)]) << "frame " << k;
    }
  }
  std::remove(songPath.c_str());
}

// Where a capture that follows the render from `offset` on jumps to
// another place of it (a seek): returns the captured frame k (counted from
// `offset`) from which the capture is the render again from `to` on. The
// new place is found 4410 frames after the first frame that differs from
// the render, among the render's frames [toFirst, toEnd), and followed back
// to where it starts (the device may play the guard's worth of the old
// place after the key). -1 when there is none.
long long jumpIn(const Pcm& captured, long long offset, long long captureEnd, const Pcm& rendered, long long toFirst,
                 long long toEnd, long long& to) {
  auto same = [&](long long c, long long r) {
    return captured[size_t(2 * c)] == rendered[size_t(2 * r)] && captured[size_t(2 * c + 1)] == rendered[size_t(2 * r + 1)];
  };
  long long differs = 0;
  while (offset + differs < captureEnd && same(offset + differs, differs)) ++differs;
  const long long probe = differs + 4410;
  if (offset + probe + 4410 > captureEnd) return -1;
  for (long long x = toFirst; x < toEnd; ++x) {
    if (!sameFrames(captured, offset + probe, offset + probe + 4410, rendered, x)) continue;
    long long k = probe;
    while (k > 0 && x - (probe - k) > 0 && same(offset + k - 1, x - (probe - k) - 1)) --k;
    to = x - (probe - k);
    return k;
  }
  return -1;
}

// The longest run of silent frames in [from, to).
long long longestSilence(const Pcm& pcm, long long from, long long to) {
  long long longest = 0, run = 0;
  for (long long k = from; k < to; ++k) {
    run = pcm[size_t(2 * k)] == 0 && pcm[size_t(2 * k + 1)] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Frames at the end of `pcm` since its last silence of at least `frames` frames.
long long framesSinceSilence(const Pcm& pcm, long long frames) {
  const long long total = (long long)pcm.size() / 2;
  long long run = 0;
  for (long long k = total - 1; k >= 0; --k) {
    run = pcm[size_t(2 * k)] == 0 && pcm[size_t(2 * k + 1)] == 0 ? run + 1 : 0;
    if (run >= frames) return total - 1 - k - run + 1;
  }
  return total;
}

// Home goes back to the start: the capture is the render up to the key, then
// the render from the start again; space pauses (the device plays silence)
// and resumes where it paused. A short latency. Each key is followed by
// playing until the capture shows what it did.
TEST(Playback, HomeGoesBackToTheStartAndSpacePausesAndResumes) {
  const std::vector<uint8_t> file = everyMachineSong();
  const std::string songPath = writeSong("keys.img", file);
  const Pcm rendered = renderSong(file, 20 * 44100);
  const long long renderedFirst = soundSpan(rendered).firstSound;
  // Where the capture jumps back to the start, counted from where the song starts in it.
  auto homeIn = [&](const Pcm& captured, long long& offset) {
    offset = soundSpan(captured).firstSound - renderedFirst;
    long long to = -1;
    const long long home = jumpIn(captured, offset, (long long)captured.size() / 2, rendered, 0, 4 * 44100, to);
    return to == 0 ? home : -1;
  };
  long long offset = 0;
  const std::vector<Step> steps = {
      {"\x1b[H", 0,
       [&](const Pcm& c) {
         const long long home = homeIn(c, offset);
         return home >= 0 && (long long)c.size() / 2 - offset - home >= 11025;
       }},
      {" ", 0, [](const Pcm& c) { return framesSinceSilence(c, 13230) == 0; }},
      {" ", 0, [](const Pcm& c) { return framesSinceSilence(c, 13230) >= 4410; }},
  };
  bool fellBehind = false;
  const Pcm captured = playSession({songPath, "--latency", "300"}, Player::Input::Terminal, 800, steps, fellBehind);
  std::remove(songPath.c_str());
  ASSERT_FALSE(captured.empty());
  if (fellBehind) GTEST_SKIP() << "the stream fell behind on a loaded machine (it warned): old audio was played again";
  const long long home = homeIn(captured, offset);
  ASSERT_GE(home, 30000) << "no jump back to the start";
  EXPECT_GE(offset, 13230) << "less than the latency's lead-in";
  const long long end = soundSpan(captured).end;  // the pause lies before the last sound
  // Before it, the render; after it, the render from the start with the
  // pause's silence in it: the sounding frames are the render's, and there
  // is a silence longer than any in the song there.
  EXPECT_TRUE(sameFrames(captured, offset, offset + home, rendered, 0));
  auto sounding = [](const Pcm& pcm, long long from, long long until) {
    Pcm out;
    for (long long k = from; k < until; ++k)
      if (pcm[size_t(2 * k)] != 0 || pcm[size_t(2 * k + 1)] != 0)
        out.insert(out.end(), {pcm[size_t(2 * k)], pcm[size_t(2 * k + 1)]});
    return out;
  };
  const Pcm played = sounding(captured, offset + home, end);
  long long heard = 0;  // the render's frames the sounding frames after Home cover
  for (size_t n = 0; n < played.size(); ++heard)
    if (rendered[size_t(2 * heard)] != 0 || rendered[size_t(2 * heard + 1)] != 0) n += 2;
  const Pcm expected = sounding(rendered, 0, heard);
  EXPECT_TRUE(played == expected) << "the sound after Home is not the render's";
  if (heard >= soundSpan(rendered).end)
    GTEST_SKIP() << "the whole song sounded after Home before the pause (a machine too loaded for the song's length)";
  ASSERT_LT(longestSilence(rendered, 0, heard), 8820) << "the song itself has a long silence there";
  EXPECT_GE(longestSilence(captured, offset + home, end), 13230) << "no pause";
}

// --once: the song, its tails, a second of silence, and the program ends by
// itself with status 0.
TEST(Playback, OnceEndsAfterTheSongAndASecondOfSilence) {
  ImageBuilder b(137, 8, 12);
  b.masterRows({{200, 8, 137}});
  BuilderMachine sampler{TypeSampler, 0, 12, 1, {{0x41, 0, 128, 0, 0}}, {toneWave(0, 330.0, 20)}};
  for (int t = 1; t < 12; ++t) sampler.rows.push_back({0, 0, 0, 0, 0});
  b.connect(b.add(sampler), 0);
  const std::vector<uint8_t> file = songFileFromImage(b.build());
  const std::string songPath = writeSong("once.img", file);
  const std::string capture = tempPath("once.raw");
  std::optional<int> status;
  std::string errors;
  {
    Player player({songPath, "--once", "--latency", "200"}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", capture}});
    status = player.waitForExit();
    errors = player.errors();
  }
  EXPECT_TRUE(exitedWith(status, 0)) << "wait status " << status.value_or(-1) << "; stderr: " << errors;
  const Pcm captured = readPcm(capture);
  std::remove(capture.c_str());
  std::remove(songPath.c_str());
  if (errors.find("warning: playback cannot keep up") != std::string::npos)
    GTEST_SKIP() << "the stream fell behind on a loaded machine (it warned): old audio was played again";
  const long long frames = (long long)captured.size() / 2;
  const Pcm rendered = renderSong(file, frames);
  long long end = 0;
  const long long offset = songOffset(captured, rendered, frames, end, 8820);
  // The song's ticks, then at least a second of silence (the tail is over
  // before the song's end here).
  EXPECT_GE(frames - offset, 12 * 2414 + 44100) << "the song was not played to its end and a second on";
  EXPECT_TRUE(sameFrames(captured, offset, frames, rendered, 0));
}

// The built-in song plays exactly as it renders (the drum synth and the
// poly voices, which act at block starts, too); the right arrow then jumps
// five seconds on (from the position shown, which is within half a second
// of the one heard), exactly onto the render's frames there.
TEST(PlaybackSlow, TheBuiltInSongIsItsRenderAndTheRightArrowSeeksFiveSeconds) {
  bool fellBehind = false;
  const Pcm captured = playSession({}, Player::Input::Terminal, 4000, {{"\x1b[C", 1500}}, fellBehind);
  if (fellBehind) GTEST_SKIP() << "the stream fell behind on a loaded machine (it warned): old audio was played again";
  const long long frames = (long long)captured.size() / 2;
  ASSERT_GE(frames, 88200 + 5 * 44100);
  const Pcm rendered = renderSong(builtinSongFile(), frames + 10 * 44100);
  long long end = 0;
  const long long offset = songOffset(captured, rendered, frames, end);
  long long to = -1;
  const long long seek = jumpIn(captured, offset, end, rendered, 4 * 44100, frames - offset + 8 * 44100, to);
  ASSERT_GE(seek, 4 * 44100 - 1) << "no jump after the 4 s played";
  EXPECT_NEAR(double(to - seek) / 44100, 5.0, 1.0);
  EXPECT_TRUE(sameFrames(captured, offset + seek, end, rendered, to));
}

TEST(Playback, WithoutAnOutputDeviceItSaysSoAndExitsWithOne) {
  Player player({}, {{"SDL_AUDIODRIVER", "no-such-driver"}});
  const auto status = player.waitForExit();
  EXPECT_TRUE(exitedWith(status, 1)) << status.value_or(-1);
  const std::string errors = player.errors();
  EXPECT_NE(errors.find("error: no audio output device ("), std::string::npos) << errors;
  EXPECT_NE(errors.find("); use -render to write a WAV file\n"), std::string::npos) << errors;
  EXPECT_FALSE(std::regex_search(player.output(), std::regex(R"( *\d+ [.*]{60} )"))) << "a status line";
}

// ALSA prints its own lines on stderr when it cannot open a device (here: an
// empty ALSA configuration, which has no default device). They stay out of
// the terminal unless --verbose; our error line comes in both cases.
TEST(Playback, AudioLibraryMessagesOnlyWithVerbose) {
  const std::string ourError = "error: no audio output device (ALSA: ";
  for (const bool verbose : {false, true}) {
    std::vector<std::string> args;
    if (verbose) args.push_back("--verbose");
    SCOPED_TRACE(verbose ? "--verbose" : "quiet");
    Player player(args, {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", "/dev/null"}});
    const auto status = player.waitForExit();
    EXPECT_TRUE(exitedWith(status, 1)) << status.value_or(-1);
    const std::string errors = player.errors();
    EXPECT_EQ(errors.find("ALSA lib ") != std::string::npos, verbose) << errors;
    // Quiet: our line alone. Verbose: the library's lines, then ours.
    const size_t ours = errors.find(ourError);
    ASSERT_NE(ours, std::string::npos) << errors;
    EXPECT_EQ(ours == 0, !verbose) << errors;
    EXPECT_EQ(errors.find('\n', ours), errors.size() - 1) << errors;
  }
}

bool sameTerminalModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How playback is ended, and the exit status it must give.
struct Stop {
  int signal;  // 0: the Escape key
  int status;
  const char* name;
};

void PrintTo(const Stop& stop, std::ostream* os) { *os << stop.name; }

class PlaybackOnTerminal : public ::testing::TestWithParam<Stop> {};

TEST_P(PlaybackOnTerminal, StopsCleanlyWithItsStatusAndRestoresTheTerminal) {
  Player player({}, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}}, Player::Input::Terminal);
  ASSERT_TRUE(player.started());
  termios before{};
  ASSERT_EQ(tcgetattr(player.terminal(), &before), 0);
  ASSERT_TRUE(player.waitForDisplay()) << player.errors();
  termios playing{};
  ASSERT_EQ(tcgetattr(player.terminal(), &playing), 0);
  EXPECT_EQ(playing.c_lflag & (ICANON | ECHO), 0u) << "not in non-canonical, no-echo mode while playing";

  if (GetParam().signal == 0) {
    // Arrow keys, a function key and Alt+x send ESC with more bytes: no
    // stop (nor is the space bar's pause).
    player.send("\x1b[A");
    player.send("\x1bOP");
    player.send("\x1bx");
    player.send("q ");
    // The program has read the keys once the terminal holds no input for it;
    // two status lines drawn after that (a line each: the output is a file)
    // show that it plays on.
    bool keysRead = false;
    size_t linesThen = 0;
    const bool playsOn = player.waitUntil([&] {
      const std::string output = player.output();
      const size_t lines = size_t(std::count(output.begin(), output.end(), '\n'));
      if (!keysRead) {
        int queued = 0;
        if (ioctl(player.terminal(), FIONREAD, &queued) != 0 || queued > 0) return false;
        keysRead = true;
        linesThen = lines;
      }
      return lines >= linesThen + 2;
    });
    ASSERT_TRUE(playsOn && player.running()) << "an escape sequence ended playback";
    player.send("\x1b");
  } else {
    player.signal(GetParam().signal);
  }
  const auto status = player.waitForExit();
  EXPECT_TRUE(exitedWith(status, GetParam().status))
      << "wait status " << status.value_or(-1) << "; stderr: " << player.errors();
  termios after{};
  ASSERT_EQ(tcgetattr(player.terminal(), &after), 0);
  EXPECT_TRUE(sameTerminalModes(before, after)) << "terminal modes not restored";
}

std::string stopName(const ::testing::TestParamInfo<Stop>& info) { return info.param.name; }

// Escape ends playback with 0; a stop signal with 128 + its number, as shells
// report a program ended by it.
INSTANTIATE_TEST_SUITE_P(Stops, PlaybackOnTerminal,
                         ::testing::Values(Stop{0, 0, "Escape"}, Stop{SIGINT, 130, "Sigint"}, Stop{SIGTERM, 143, "Sigterm"},
                                           Stop{SIGHUP, 129, "Sighup"}, Stop{SIGQUIT, 131, "Sigquit"}),
                         stopName);

}  // namespace
}  // namespace sp
