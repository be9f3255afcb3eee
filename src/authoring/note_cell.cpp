#include "authoring/note_cell.h"

#include <cctype>
#include <cstdio>

namespace sp {

namespace {

constexpr const char* NoteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

bool isEmptyCell(std::string_view cell) {
  if (cell.empty()) return false;
  const char c = cell[0];
  if (c != '.' && c != '-') return false;
  for (char x : cell)
    if (x != c) return false;
  return true;
}

std::optional<int> parseNumberCell(std::string_view cell) {
  int base = 10;
  if (cell.size() > 2 && cell[0] == '0' && (cell[1] == 'x' || cell[1] == 'X')) {
    base = 16;
    cell.remove_prefix(2);
  }
  if (cell.empty()) return std::nullopt;
  long value = 0;
  for (char c : cell) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    if (value > 99999) value = 99999;
  }
  return int(value);
}

std::optional<int> parseNoteName(std::string_view cell) {
  if (cell == "off" || cell == "OFF" || cell == "Off") return 255;
  if (cell.size() < 2) return std::nullopt;
  static constexpr int Letters[7] = {10, 12, 1, 3, 5, 6, 8};  // A B C D E F G
  const char letter = char(std::toupper(static_cast<unsigned char>(cell[0])));
  if (letter < 'A' || letter > 'G') return std::nullopt;
  int semitone = Letters[letter - 'A'];
  size_t i = 1;
  if (cell[i] == '#') {
    if (letter == 'E' || letter == 'B') return std::nullopt;
    ++semitone;
    ++i;
  } else if (cell[i] == '-') {
    ++i;
  }
  const std::string_view octaveText = cell.substr(i);
  if (octaveText.empty() || octaveText.size() > 2) return std::nullopt;
  int octave = 0;
  for (char c : octaveText) {
    if (c < '0' || c > '9') return std::nullopt;
    octave = octave * 10 + (c - '0');
  }
  if (octave > 15) return std::nullopt;
  return octave * 16 + semitone;
}

std::string formatNoteCell(int byte) {
  if (byte == 255) return "off";
  const int semitone = byte & 15, octave = byte >> 4;
  char buffer[16];
  if (semitone >= 1 && semitone <= 12)
    std::snprintf(buffer, sizeof buffer, "%s%d", NoteNames[semitone - 1], octave);
  else
    std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace sp
