#include "app/render_outputs.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "machines/machine_types.h"

namespace sp {

namespace {

// The file name part for a machine's name: letters, digits, '-', '_' and
// '.' kept, anything else (a separator, a control character) written '_'.
std::string fileNamePart(const std::string& name) {
  std::string part;
  for (const char c : name)
    part += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
  if (part.empty() || part[0] == '.') part.insert(0, "_");
  return part;
}

}  // namespace

bool chooseRenderOutput(const std::optional<std::string>& formatName, const std::optional<std::string>& rateText,
                        const std::string& path, RenderOutput& output, std::string& error) {
  output.path = path;
  if (!chooseOutputFormat(formatName, path, output.format, error)) return false;
  if (rateText && !(output.rate = parseOutputRate(*rateText, error))) return false;
  return outputRateFor(output.format, output.rate, error).has_value();
}

std::vector<RenderOutput> stemOutputs(const SongLayout& song, const std::string& dir, const RenderOutput& like,
                                      const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  const std::string extension = formatInfo(like.format).extension;
  const int width = song.machineCount() > 100 ? 3 : 2;
  const bool named = names.size() == size_t(song.machineCount());
  std::vector<RenderOutput> outputs;
  for (int m = 0; m < song.machineCount(); ++m) {
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", width, m);
    const std::string name = m == 0 ? "Master" : named ? names[size_t(m)] : machineTypeName(song.records[size_t(m)].type);
    RenderOutput stem = like;
    stem.path = (fs::path(dir) / (std::string(number) + "-" + fileNamePart(name) + extension)).string();
    stem.machine = m;
    outputs.push_back(stem);
  }
  return outputs;
}

}  // namespace sp
