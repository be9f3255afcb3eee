// Writes a small demonstration song file (image + stored length): a bass line
// and chords on a PolySynth, a drum pattern, a delay and a reverb.
#include <cstdio>
#include <fstream>

#include "engine/image_builder.h"
#include "engine/song_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_image OUTPUT\n");
    return 2;
  }
  const int ticks = 256;
  sp::ImageBuilder b(137, 8, ticks);
  b.masterRows({{255, 8, 137}});

  // Drum synth: a kick on every beat, noise on the off-beats.
  sp::BuilderMachine drum{sp::TypeDrumSynth, 0, ticks, 1, {}, {}};
  for (int t = 0; t < ticks; ++t) {
    std::vector<uint8_t> row(17, 255);
    if (t == 0) row = {2, 6, 20, 100, 40, 60, 120, 60, 10, 100, 15, 200, 8, 200, 0, 0, 0};
    row[14] = t % 8 == 0 ? 230 : 0;
    row[16] = t % 8 == 4 ? 120 : 0;
    drum.rows.push_back(row);
  }
  const int drums = b.add(drum);

  // Poly synth, two tracks: bass and chords.
  sp::BuilderMachine synth{sp::TypePolySynth, 0, ticks, 2, {}, {}};
  const uint8_t bass[] = {0x31, 0x31, 0x2A, 0x2C};
  const uint8_t chord[] = {0x45, 0x48, 0x41, 0x43};
  for (int t = 0; t < ticks; ++t) {
    std::vector<uint8_t> row(31, 255);
    if (t == 0)
      row = {3,   2,  200, 128, 3,   120, 140, 1,  100, 116, 60,  1,  120, 40,  2,   10,
             150, 3,  20,  1,   20,  100, 3,   20, 160, 40,  140, 0,  60,  0,   0};
    row[29] = t % 4 == 0 ? bass[(t / 32) % 4] : (t % 4 == 2 ? 255 : 0);
    row[30] = t % 32 == 0 ? chord[(t / 32) % 4] : 0;
    synth.rows.push_back(row);
  }
  const int poly = b.add(synth);

  const int delay = b.add({sp::TypeStereoDelay, 0, 65535, 0, {{200, 200, 90, 110, 20, 30, 0, 0, 80, 90}}, {}});
  const int reverb = b.add({sp::TypeReverb, 0, 65535, 0, {{220, 60, 150, 180, 0}}, {}});
  b.connect(drums, reverb, 200);
  b.connect(poly, delay, 255);
  b.connect(delay, reverb, 255);
  b.connect(reverb, 0, 255);

  const auto file = sp::songFileFromImage(b.build());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return out ? 0 : 1;
}
