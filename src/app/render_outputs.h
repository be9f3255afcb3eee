#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/song_render.h"
#include "format/song_image.h"

namespace sp {

// The file `path` of a render ("" or "-": standard output): its format from
// `formatName` (--format) or else the path's extension (chooseOutputFormat),
// its rate from `rateText` (--rate: parseOutputRate, outputRateFor). False
// with `error` set to a usage error.
bool chooseRenderOutput(const std::optional<std::string>& formatName, const std::optional<std::string>& rateText,
                        const std::string& path, RenderOutput& output, std::string& error);

// The stems of `song`, whose machines are named `names` ("master" first,
// machine names: songFileMachineNames), in directory `dir`: one file per
// machine in the format and at the rate of `like`, named by number and name
// ("03-hall.wav"; the master's "00-master.wav"), numbers of three digits past
// 100 machines.
std::vector<RenderOutput> stemOutputs(const SongLayout& song, const std::vector<std::string>& names, const std::string& dir,
                                      const RenderOutput& like);

}  // namespace sp
