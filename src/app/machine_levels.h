#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"

namespace sp {

// Renders the whole song of `engine` (fresh, at tick 0) and returns each
// machine's peak level: the largest sample of its block as it is mixed
// (before the connection gains), and for the master (index 0) of the mix,
// in dB relative to 16-bit full scale at the tick's master volume
// (20 log10(volume x |x| x 127 / 32768)); -infinity for a silent machine.
std::vector<double> measureMachinePeaks(Engine& engine);

// The lines --info --measure adds: "Peak levels ...", then one line a machine.
std::string describePeaks(const SongLayout& song, const std::vector<double>& peaks);

}  // namespace sp
