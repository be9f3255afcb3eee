#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/song_render.h"
#include "engine/song_image.h"

namespace sp {

// The file `path` of a render ("" or "-": standard output): its format from
// `formatName` (--format) or else the path's extension (chooseOutputFormat),
// its rate from `rateText` (--rate: parseOutputRate, outputRateFor). False
// with `error` set to a usage error.
bool chooseRenderOutput(const std::optional<std::string>& formatName, const std::optional<std::string>& rateText,
                        const std::string& path, RenderOutput& output, std::string& error);

// The stems of `song` in directory `dir`: the master's "00-Master" and one
// file per machine, in the format and at the rate of `like`, named by number
// and by the machine's name in `names` ("master" and one per machine) when
// it holds the song's names ("02-bass.wav"), else by its type
// ("03-Reverb.wav"); numbers of three digits past 100 machines. Names are
// kept to letters, digits, '-', '_' and '.', the rest written '_'.
std::vector<RenderOutput> stemOutputs(const SongLayout& song, const std::string& dir, const RenderOutput& like,
                                      const std::vector<std::string>& names = {});

}  // namespace sp
