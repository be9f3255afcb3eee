#pragma once
#include <string>
#include <string_view>

#include "machines/machine_params.h"

namespace sp {

// Musical spellings of parameter bytes in a song source: names for the values
// of an enumeration ("saw", "lowpass", "addWet") and values with a unit
// ("1200Hz", "250ms", "1/8", "-12st", "50%", "-6dB"), turned into the byte
// whose value lies nearest.

// The tempo a song starts at: note values ("1/8") are lengths at this tempo.
struct SourceTempo {
  int beatsPerMinute = 0;
  int ticksPerBeat = 0;
};

// The musical value of `byte` on `scale`: a factor, ms, Hz or semitones
// (0 for ByteScale::None).
double scaleValue(ByteScale scale, int byte);
// The unit of a parameter's values (None for bytes only).
inline ValueUnit unitOf(const ParamInfo& p) { return byteScaleInfo(p.scale).unit; }

// The outcome of reading a cell as a musical value.
struct MusicalValue {
  enum Status {
    NotMusical,  // no name and no unit: a number or a note, read as such
    Valid,       // `byte`; `message` is a warning when it is not empty
    Invalid,     // `message` says what is wrong
  };
  Status status = NotMusical;
  int byte = 0;
  std::string message;
};

// Reads `text` as a name of parameter `p`'s values or as a value with a unit,
// at the byte nearest to it within min..max (ties to the even byte). A
// warning comes with a value beyond the bytes' reach or one that rounds more
// than 5% away (and more than the scale's slack).
MusicalValue readMusicalValue(const ParamInfo& p, std::string_view text, const SourceTempo& tempo, int min, int max);

// For a bare number `number` that is not a byte parameter `p` can take
// (a fraction, a negative number, one beyond min..max): "; did you mean
// 0.2Hz?" when the number in the parameter's unit is a value it takes, else
// "; it also takes a value in Hz (0 Hz to 5.09 Hz)"; "" for a parameter
// without a unit or text that is no number.
std::string unitSuggestion(const ParamInfo& p, std::string_view number, const SourceTempo& tempo, int min, int max);

// A byte as a cell: the value's name for an enumeration, else the number.
std::string byteCell(const ParamInfo& p, int byte);

// A byte as a musical cell: the value's name for an enumeration; the
// shortest value in the parameter's unit that reads back as exactly this
// byte without a warning ("54Hz", "250ms", "25.4s", "-12st", "50%", "+6dB"
// for gains above 1); else the number.
std::string musicalCell(const ParamInfo& p, int byte, const SourceTempo& tempo);

// "Hz", "ms", "st", "% or dB" for the docs and messages; "" for None.
const char* unitName(ValueUnit unit);

}  // namespace sp
