#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/song_image.h"

namespace sp {

// The side file that carries a source's machine names along with its image
// ("IMAGE.names.yaml"): an image holds no names, so `songc build --names`
// writes them beside it and `songc dump` names the machines after them.
//
//   # Machine names of song.img, written by songc build --names.
//   machines:
//     - {name: drums, type: DrumSynth}
//     - {name: room, type: Reverb}

// The names file of an image: the image's path with ".names.yaml" added.
std::filesystem::path namesFilePath(const std::filesystem::path& image);

// The text of the names file for `song`, whose machines are named `names`
// ("master" first, one per machine). `imageName` goes into its comment.
std::string namesFileText(const SongLayout& song, const std::vector<std::string>& names, const std::string& imageName);

// The names in a names file's `text`, "master" first, if they fit `song`: one
// per machine of the same type, each a valid and distinct machine name.
// Otherwise nullopt with `problem` saying why.
std::optional<std::vector<std::string>> readNamesFile(const std::string& text, const SongLayout& song, std::string& problem);

}  // namespace sp
