/*
 * Fills the note-byte frequency table by evaluating the header's formula once for each byte.
 */
#include "machines/generators/note_table.h"

#include "dsp/exact_math.h"

namespace sp {

NoteTable buildNoteTable() {
  NoteTable table{};
  for (int i = 0; i < NoteTableSize; ++i) {
    // For i = 0x41, n = 48 and the entry is 16.3516 x 16. A low nibble of 0 gives the semitone
    // just below that octave's C.
    const int n = (i >> 4) * 12 + (i & 15) - 1;
    const float exponent = float(double(n) / 12.0);
    const float power = exp2ToFloat(double(exponent));
    table[size_t(i)] = float(16.3516 * double(power));
  }
  return table;
}

}  // namespace sp
