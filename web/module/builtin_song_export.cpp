// The built-in song, for the web player's module: the same song file, title
// and WAV file name as the command line's.
#include <cstddef>
#include <cstdint>

#include "app/builtin_song.h"

extern "C" {

// The built-in song file's bytes (a song image followed by its length).
const uint8_t* sp_builtin_song_data(void) { return sp::builtinSongFile().data(); }
size_t sp_builtin_song_size(void) { return sp::builtinSongFile().size(); }
// "Tovrel - Sarnovaquelbind" and the name its render gets.
const char* sp_builtin_song_title(void) { return sp::BuiltinSongTitle; }
const char* sp_builtin_wav_name(void) { return sp::BuiltinWavName; }

}  // extern "C"
