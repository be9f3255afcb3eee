#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sp {

// Cells of patterns and automation in a song source.
//
// Numbers: decimal ("200") or hexadecimal ("0xC8").
// Notes: a letter C D E F G A B, "-", "#" or "b" (a flat: "Gb2" is "F#2"),
// and the octave 0..15 ("C-4", "F#3", "Db4", also "C4"); the byte is
// octave x 16 + semitone (C = 1 .. B = 12).
// "off" is the note off (255). An empty cell is a run of dots or dashes
// ("." "..." "-" "---").

// A whole number as a song source writes it: decimal or "0x" hexadecimal,
// after a '-' where negative numbers are allowed.
struct WholeNumber {
  enum Status { Valid, NotANumber, TooLarge };
  Status status = NotANumber;
  long long value = 0;  // when Valid
};
WholeNumber parseWholeNumber(std::string_view text, bool allowNegative);

// True for an empty cell.
bool isEmptyCell(std::string_view cell);

// The value of a number cell; nullopt when `cell` is not a number. Values
// above 255 come back as they are (capped at 99999) for the range check.
std::optional<int> parseNumberCell(std::string_view cell);

// The byte of a note name or "off"; nullopt when `cell` is not one.
std::optional<int> parseNoteName(std::string_view cell);

// The note byte `semitones` (negative: down) from note byte `byte`; nullopt
// when `byte` names no note (0, 255 or a semitone nibble of 0 or 13..15) or
// the note would lie outside C-0..B-15.
std::optional<int> transposeNote(int byte, int semitones);

// A note byte as a cell: "C-4", "off", or the byte in hex ("0x40") where it
// names no note (semitone nibble 0 or 13..15).
std::string formatNoteCell(int byte);

}  // namespace sp
