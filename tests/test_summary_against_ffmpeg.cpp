// The render summary's numbers against an independent meter: ffmpeg's EBU
// R128 filter on the built-in song's WAV render. ffmpeg is a test-only
// dependency (tools/setup.sh --tests installs it); without it the test is
// skipped, saying so.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "run_command.h"
#include "test_files.h"

namespace sp {
namespace {

// The number in `text` that `pattern` captures, after the first match of
// `after` (empty: from the start); NaN when there is none.
double numberAfter(const std::string& text, const std::string& after, const std::string& pattern) {
  const size_t from = after.empty() ? 0 : text.find(after);
  if (from == std::string::npos) return std::nan("");
  std::smatch m;
  const std::string rest = text.substr(from);
  if (!std::regex_search(rest, m, std::regex(pattern))) return std::nan("");
  return std::stod(m[1].str());
}

// The summary shows tenths; ffmpeg too. Two roundings of values that agree
// within 0.05 stay within 0.1.
constexpr double Tolerance = 0.1 + 1e-9;

TEST(RenderSummarySlow, LoudnessAndSamplePeakAgreeWithFfmpegOnTheBuiltInSong) {
  if (test::runCommand("ffmpeg -version").status != 0)
    GTEST_SKIP() << "ffmpeg is not installed (tools/setup.sh --tests installs it): the summary is not compared with it";
  const test::TempDir dir;
  const std::string wav = (dir / "song.wav").string();
  const test::CommandRun render = test::runCommand(std::string(SONGPLAYER_BINARY) + " -o '" + wav + "'");
  ASSERT_EQ(render.status, 0) << render.err;
  // "Rendered 3:58.2 in ... : peak -0.4 dBFS, true peak +0.3 dBTP, loudness -11.2 LUFS, ..."
  const double ourLoudness = numberAfter(render.err, "Rendered ", R"(loudness ([-+]?[0-9.]+) LUFS)");
  const double ourPeak = numberAfter(render.err, "Rendered ", R"(: peak ([-+]?[0-9.]+) dBFS)");
  ASSERT_FALSE(std::isnan(ourLoudness) || std::isnan(ourPeak)) << render.err;

  const test::CommandRun meter =
      test::runCommand("ffmpeg -nostats -hide_banner -i '" + wav + "' -af ebur128=peak=sample -f null -");
  ASSERT_EQ(meter.status, 0) << meter.err;
  // The filter's summary at the end: "Integrated loudness: I: -11.2 LUFS",
  // "Sample peak: Peak: -0.4 dBFS".
  const size_t summary = meter.err.rfind("Summary:");
  ASSERT_NE(summary, std::string::npos) << meter.err;
  const std::string theirs = meter.err.substr(summary);
  const double ffmpegLoudness = numberAfter(theirs, "Integrated loudness:", R"(I:\s+([-+]?[0-9.]+) LUFS)");
  const double ffmpegPeak = numberAfter(theirs, "Sample peak:", R"(Peak:\s+([-+]?[0-9.]+) dBFS)");
  ASSERT_FALSE(std::isnan(ffmpegLoudness) || std::isnan(ffmpegPeak)) << theirs;

  EXPECT_NEAR(ourLoudness, ffmpegLoudness, Tolerance) << render.err << theirs;
  EXPECT_NEAR(ourPeak, ffmpegPeak, Tolerance) << render.err << theirs;
  // A real song, not silence measured as -inf on both sides or -70 LUFS.
  EXPECT_GT(ourLoudness, -40.0);
}

}  // namespace
}  // namespace sp
