# Turns a song image file (raw image + 32-bit little-endian length) into a C++
# source that defines the built-in song.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include \"app/builtin_song.h\"\n\nnamespace sp {\nnamespace {\nalignas(4) const unsigned char kSongFile[${size}] = {\n${bytes}};\n}  // namespace\n\nstd::span<const unsigned char> builtinSongFile() { return {kSongFile, ${size}}; }\n\n}  // namespace sp\n")
