/*
 * Reads and writes the cells of a song source: runs of dots or dashes that mark an empty cell,
 * whole numbers in decimal or 0x hexadecimal, note names and note bytes. A note byte holds the
 * octave in its high nibble and the semitone 1..12 in its low nibble, and 255 is the note off.
 * parseNoteName builds that byte. transposeNote unpacks it into one count of semitones from C-0,
 * shifts the count and packs it again. formatNoteCell prints the byte, falling back to hex for
 * bytes that name no note.
 */
#include "authoring/note_cell.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace sp {

namespace {

// Indexed by semitone minus 1; the two-character spellings keep "C-4" and "C#4" the same width.
constexpr const char* NoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

bool isEmptyCell(std::string_view cell) {
  // An empty string is not an empty cell; only a run of one repeated character is, so ".-" is
  // refused.
  if (cell.empty()) return false;
  const char c = cell[0];
  if (c != '.' && c != '-') return false;
  for (char x : cell)
    if (x != c) return false;
  return true;
}

WholeNumber parseWholeNumber(std::string_view text, bool allowNegative) {
  const bool negative = allowNegative && !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  // The size check keeps a bare "0x" in base 10, where parsing then stops at the 'x' and the text
  // is not a number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Digits only: from_chars itself would take a sign.
  if (text.empty() || text[0] == '-' || text[0] == '+') return {};
  unsigned long long magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  // A trailing character such as "12a" leaves stop short of the end and gives NotANumber; an
  // out-of-range result still reaches the end, so it is handled next.
  if (stop != end || error == std::errc::invalid_argument) return {};
  // Magnitudes up to the largest long long are taken, so negating one gives at least minus that;
  // the smallest long long's magnitude counts as TooLarge.
  const unsigned long long limit = (unsigned long long)(std::numeric_limits<long long>::max());
  if (error == std::errc::result_out_of_range || magnitude > limit) return {WholeNumber::TooLarge, 0};
  const long long value = (long long)magnitude;
  return {WholeNumber::Valid, negative ? -value : value};
}

std::optional<int> parseNumberCell(std::string_view cell) {
  // Larger values come back as the cap, which every range check refuses.
  constexpr long long Cap = 99999;
  const WholeNumber n = parseWholeNumber(cell, false);
  if (n.status == WholeNumber::NotANumber) return std::nullopt;
  // "300" gives 300; "0x1000000" and any TooLarge text both give 99999.
  return int(n.status == WholeNumber::TooLarge ? Cap : std::min(n.value, Cap));
}

std::optional<int> parseNoteName(std::string_view cell) {
  // Only these three spellings of the note off are taken; "oFF" is not one.
  if (cell == "off" || cell == "OFF" || cell == "Off") return 255;
  if (cell.size() < 2) return std::nullopt;
  static constexpr int Letters[7] = {10, 12, 1, 3, 5, 6, 8};  // A B C D E F G
  const char letter = char(std::toupper(static_cast<unsigned char>(cell[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  // toupper lets "c-4" read like "C-4".
  int semitone = Letters[letter - 'A'];
  size_t i = 1;
  if (cell[i] == '#') {
    if (letter == 'E' || letter == 'B') return std::nullopt;
    ++semitone;
    ++i;
  } else if (cell[i] == 'b') {  // a flat: Db, Eb, Gb, Ab, Bb, the same pitches as C#, D#, F#, G#, A#
    // Cb would give semitone 0 and Fb would be E, so both are refused, as E# and B# are above.
    if (letter == 'C' || letter == 'F') return std::nullopt;
    --semitone;
    ++i;
  } else if (cell[i] == '-') {
    ++i;
  }
  // With no '#', 'b' or '-' the octave starts right after the letter, so "C4" reads like "C-4".
  const std::string_view octaveText = cell.substr(i);
  if (octaveText.empty() || octaveText.size() > 2) return std::nullopt;
  int octave = 0;
  for (char c : octaveText) {
    if (c < '0' || c > '9') return std::nullopt;
    octave = octave * 10 + (c - '0');
  }
  if (octave > 15) return std::nullopt;
  // "F#3": F is 6, '#' makes 7, octave 3, so the byte is 3 x 16 + 7 = 55.
  return octave * 16 + semitone;
}

std::optional<int> transposeNote(int byte, int semitones) {
  constexpr int SemitonesPerOctave = 12, Octaves = 16;
  const int semitone = byte & 15, octave = byte >> 4;
  if (byte == 255 || semitone < 1 || semitone > SemitonesPerOctave) return std::nullopt;
  // 0x4C (B-4) up 1: n = 4 x 12 + 12 - 1 + 1 = 60, which packs as octave 5, semitone 1: 0x51, C-5.
  const int n = octave * SemitonesPerOctave + semitone - 1 + semitones;
  // n runs 0..191, which is C-0..B-15; anything outside has no byte.
  if (n < 0 || n >= Octaves * SemitonesPerOctave) return std::nullopt;
  return n / SemitonesPerOctave * 16 + n % SemitonesPerOctave + 1;
}

std::string formatNoteCell(int byte) {
  if (byte == 255) return "off";
  const int semitone = byte & 15, octave = byte >> 4;
  char buffer[16];
  // Octaves 10..15 print two digits ("C-12"), matching the two-digit octaves parseNoteName reads.
  if (semitone >= 1 && semitone <= 12) std::snprintf(buffer, sizeof buffer, "%s%d", NoteNames[semitone - 1], octave);
  else std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace sp
