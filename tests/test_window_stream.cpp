// songc play's tick source between two threads: the main thread offers,
// withdraws and collects programs while the stream thread plays them, with
// no data race (the ThreadSanitizer build runs this) and nothing lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/window_tick_source.h"
#include "format/image_builder.h"
#include "format/song_image.h"

namespace sp {
namespace {

TEST(WindowTickSourceThreads, ProgramsCrossBetweenTheThreadsSafely) {
  // A short song of short ticks with one effect, so that a tick costs little.
  ImageBuilder b(255, 16, 64);
  const int clip = b.add({TypeClipper, 0, 65535, 0, {{0, 254}}, {}});
  b.connect(clip, 0);
  auto image = std::make_shared<const std::vector<uint8_t>>(b.build());
  const SongWindow window{0, 4, {}};

  WindowTickSource source;
  std::atomic<bool> done{false};
  // The stream thread plays until twenty programs have started; the bound on
  // its ticks only ends a hang.
  constexpr int Programs = 20;
  std::thread stream([&] {
    std::vector<float> block(size_t(Engine::MaxBlockFrames) * 2);
    long long frame = 0;
    for (long t = 0; source.programsStarted() < Programs && t < 100'000'000; ++t) {
      source.startsProgramNow();
      int volume = 0;
      frame += source.renderNextBlock(block.data(), frame, volume);
    }
    done.store(true);
  });
  using Start = WindowTickSource::Start;
  int offered = 0;
  while (!done.load()) {
    source.collectRetired();
    const Start when = offered % 3 == 0 ? Start::Now : Start::AfterWindow;
    if (!source.offerWaiting(when)) {
      std::unique_ptr<WindowProgram> program = prepareWindow(image, window);
      if (source.offer(program, when)) ++offered;
    } else if (offered % 7 == 6) {
      source.withdraw(when);
    }
    std::this_thread::yield();
  }
  stream.join();
  source.collectRetired();
  EXPECT_GT(offered, 0);
  EXPECT_EQ(source.programsStarted(), Programs);
  EXPECT_LE(source.programsStarted(), offered);
  // The starts' stream frames never go back.
  for (int n = Programs - WindowTickSource::StartsKept + 1; n < Programs; ++n)
    EXPECT_LE(source.programStart(n - 1).streamFrame, source.programStart(n).streamFrame);
}

}  // namespace
}  // namespace sp
