// random_images SEED COUNT DIR: writes COUNT random song files (the images of
// the tests' generator, each with its stored length) as DIR/random-N.img,
// for the web studio's tests of its compiler and dump against songc.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "format/image_builder.h"
#include "random_image.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: random_images SEED COUNT DIR\n");
    return 2;
  }
  std::mt19937 rng(static_cast<std::mt19937::result_type>(std::stoul(argv[1])));
  const int count = std::stoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    const std::vector<uint8_t> file = sp::songFileFromImage(sp::test::randomImage(rng));
    const std::string path = std::string(argv[3]) + "/random-" + std::to_string(i) + ".img";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
