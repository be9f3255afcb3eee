#pragma once
#include <string>
#include <string_view>

#include "authoring/machine_params.h"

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

// What a parameter's unit values measure.
enum class ValueUnit {
  None,       // bytes only
  Level,      // a factor: "50%" (0.5), "-6dB" (0.501)
  Time,       // milliseconds: "250ms", "1.5s", and note values "1/8", "1/8.", "1/8t"
  Frequency,  // hertz: "1200Hz", "1.2kHz" (with a sign where the scale has one)
  Semitones,  // "-12st", "+7st"
};

// How a parameter's byte reads as a musical value.
struct ParamScale {
  ValueUnit unit = ValueUnit::None;
  double (*value)(int byte) = nullptr;  // the byte's value in the unit: a factor, ms, Hz or semitones
  int lowest = 0;                       // the lowest byte a unit value may become (above the parameter's min)
  double slack = 0;                     // rounding up to this far off the asked value is not worth a warning
  const char* const* names = nullptr;   // the names of the values 0, 1, ... of an enumeration
  int nameCount = 0;
};

// The scale of parameter `p` of machine type `type`; a scale with unit None
// and no names for a parameter written as bytes only.
const ParamScale& paramScale(int type, const ParamInfo& p);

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
MusicalValue readMusicalValue(int type, const ParamInfo& p, std::string_view text, const SourceTempo& tempo, int min,
                              int max);

// A byte as a cell: the value's name for an enumeration, else the number.
std::string byteCell(int type, const ParamInfo& p, int byte);

// "Hz", "ms", "st", "% or dB" for the docs and messages; "" for None.
const char* unitName(ValueUnit unit);

}  // namespace sp
