/*
 * Writes and reads a YAML side file, kept beside an image, that names each machine other than the
 * master. namesFileText writes one {name, type} entry per machine, starting after the master.
 * readNamesFile parses that text back, checks the entry count and each type against the layout,
 * and rejects names that are not identifiers or that appear twice. It returns the names with
 * "master" at index 0, so list positions match machine indexes. Every failure sets problem and
 * returns nullopt instead of throwing.
 */
#include "authoring/names_file.h"

#include <yaml-cpp/yaml.h>

#include <set>

#include "authoring/source_reader.h"
#include "machines/machine_types.h"

namespace sp {

std::filesystem::path namesFilePath(const std::filesystem::path& image) {
  std::filesystem::path path = image;
  path += ".names.yaml";
  return path;
}

std::string namesFileText(const SongLayout& song, const std::vector<std::string>& names, const std::string& imageName) {
  std::string out = "# Machine names of " + imageName + ", written by songc build --names for songc dump.\nmachines:\n";
  // Starts at 1 because the master is implied, and stops at whichever is shorter: the layout or
  // the names.
  for (int i = 1; i < song.machineCount() && size_t(i) < names.size(); ++i)
    out += "  - {name: " + names[size_t(i)] + ", type: " + machineTypeName(song.machineTypes[size_t(i)]) + "}\n";
  return out;
}

std::optional<std::vector<std::string>> readNamesFile(const std::string& text, const SongLayout& song,
                                                      std::string& problem) {
  try {
    const YAML::Node root = YAML::Load(text);
    const YAML::Node list = root["machines"];
    if (!list || !list.IsSequence()) {
      problem = "it has no list 'machines'";
      return std::nullopt;
    }
    // The list leaves out the master: a layout of 4 machines needs 3 entries.
    if (list.size() + 1 != size_t(song.machineCount())) {
      problem = "it names " + std::to_string(list.size()) + " machines, the image has " +
                std::to_string(song.machineCount() - 1) + " besides the master";
      return std::nullopt;
    }
    std::vector<std::string> names = {"master"};
    // Seeding the set with "master" turns any entry named master into a duplicate.
    std::set<std::string> seen = {"master"};
    for (const auto& item : list) {
      const int i = int(names.size());
      // A missing key gives an empty string here rather than a YAML exception.
      const std::string name = item["name"] ? item["name"].as<std::string>() : "";
      const std::string type = item["type"] ? item["type"].as<std::string>() : "";
      if (type != machineTypeName(song.machineTypes[size_t(i)])) {
        problem = "machine " + std::to_string(i) + " is a " + machineTypeName(song.machineTypes[size_t(i)]) +
                  " in the image, not a " + type;
        return std::nullopt;
      }
      if (!isIdentifier(name) || !seen.insert(name).second) {
        problem = "'" + name + "' is not a machine name or is used twice";
        return std::nullopt;
      }
      names.push_back(name);
    }
    return names;
  } catch (const YAML::Exception& e) {
    problem = e.what();
    return std::nullopt;
  }
}

}  // namespace sp
