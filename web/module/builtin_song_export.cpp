// The built-in song, for the web player's module: the same song file the
// command line plays, compiled into the module.
#include <cstddef>
#include <cstdint>

#include "app/builtin_song.h"

extern "C" {

// The built-in song file's bytes (a song image followed by its length).
const uint8_t* sp_builtin_song_data(void) { return sp::builtinSongFile().data(); }
size_t sp_builtin_song_size(void) { return sp::builtinSongFile().size(); }

}  // extern "C"
