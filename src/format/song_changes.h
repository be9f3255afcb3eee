#pragma once
#include "format/song_image.h"

namespace sp {

// The first tick at which a song played from `after` may sound different
// from one played from `before` (two versions of a song being edited): the
// engine's state after ticks 0..t-1 is the same for both for every t up to
// the tick returned, so what was saved of the earlier version at those tick
// boundaries holds for the later one. Machines are compared one by one and
// their rows (row r is consumed at tick r) row by row, as are the master's
// rows; a machine's active range counts from its first changed bound. A
// change of the starting tempo, the machines or their types, tracks or
// waves, the processing order or the connections changes everything: 0.
// The song's length changes nothing before either end. Returns INT_MAX when
// nothing differs.
int firstChangedTick(const SongLayout& before, const SongLayout& after);

}  // namespace sp
