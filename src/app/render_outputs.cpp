/*
 * Turns the output choices of the command line into RenderOutput records. chooseRenderOutput fills
 * the path, format and rate of one file. stemOutputs copies such a record once per machine into a
 * directory, giving each copy its own path and machine index.
 */
#include "app/render_outputs.h"

#include <cstdio>
#include <filesystem>

namespace sp {

bool chooseRenderOutput(const std::optional<std::string>& formatName, const std::optional<std::string>& rateText,
                        const std::string& path, RenderOutput& output, std::string& error) {
  output.path = path;
  if (!chooseOutputFormat(formatName, path, output.format, error)) return false;
  // Without --rate, output.rate keeps the value it already held. outputRateFor then checks that
  // rate against the chosen format.
  if (rateText && !(output.rate = parseOutputRate(*rateText, error))) return false;
  return outputRateFor(output.format, output.rate, error).has_value();
}

std::vector<RenderOutput> stemOutputs(const SongLayout& song, const std::vector<std::string>& names, const std::string& dir,
                                      const RenderOutput& like) {
  namespace fs = std::filesystem;
  const std::string extension = formatInfo(like.format).extension;
  // Indices run from 0 to machineCount-1, so 100 machines fit in two digits (00..99). 101 machines
  // need 000..100.
  const int width = song.machineCount() > 100 ? 3 : 2;
  std::vector<RenderOutput> outputs;
  for (int m = 0; m < song.machineCount(); ++m) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", width, m);
    RenderOutput stem = like;
    // names.at throws std::out_of_range when `names` has fewer entries than the song has machines.
    stem.path = (fs::path(dir) / (std::string(number) + "-" + names.at(size_t(m)) + extension)).string();
    stem.machine = m;
    outputs.push_back(stem);
  }
  return outputs;
}

}  // namespace sp
