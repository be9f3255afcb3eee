#pragma once
#include <string>
#include <vector>

#include "format/song_image.h"

namespace sp {

// Graphviz DOT of a song's machine graph: one node per machine (name, type
// and place in the processing order; generators as filled boxes, effects as
// ellipses, the master as a double octagon), one edge per connection labelled
// with its gain; connections whose signal is lost are dashed and red.
// `names` names the machines (defaultMachineNames() when it does not fit the song).
std::string songGraphDot(const SongLayout& song, const std::string& title, std::vector<std::string> names = {});

}  // namespace sp
