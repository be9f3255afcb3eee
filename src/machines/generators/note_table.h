#pragma once
#include <array>
#include <cstdint>

namespace sp {

inline constexpr int NoteTableSize = 255;

// Note bytes of the generators' note columns besides the notes themselves.
inline constexpr uint8_t NoNote = 0;
inline constexpr uint8_t NoteOff = 255;
// C, octave 4: the note at which the sampler plays a wave at its own rate.
inline constexpr uint8_t MiddleC = 0x41;

// Frequencies in Hz of the note bytes 0..254 (octave in the high nibble,
// semitone 1..12 in the low one): entry i = 16.3516 x 2^(n / 12) with
// n = (i >> 4) x 12 + (i & 15) - 1. Entry 0x41 (C, octave 4) is 261.6256.
using NoteTable = std::array<float, NoteTableSize>;

// Builds the table, entries 0..254 in order.
NoteTable buildNoteTable();

}  // namespace sp
