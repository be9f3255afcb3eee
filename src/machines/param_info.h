#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "machines/param_rows.h"

namespace sp {

// How the cells of a parameter are written in a song source.
enum class CellKind : uint8_t {
  Number,  // a byte value, decimal or 0x hex
  Note,    // a note name (C-4, C#4, Db4), "off", or a raw byte
  Wave,    // a sampler wave slot; the range is the sampler's wave count
};

// What a parameter's musical values measure.
enum class ValueUnit : uint8_t {
  None,       // bytes only (or the names of an enumeration)
  Level,      // a factor: "50%" (0.5), "-6dB" (0.501)
  Time,       // milliseconds: "250ms", "1.5s", and note values "1/8", "1/8.", "1/8t"
  Frequency,  // hertz: "1200Hz", "1.2kHz" (with a sign where the scale has one)
  Semitones,  // "-12st", "+7st"
};

// The formula that turns a parameter's byte into its musical value, as the
// machine reading the byte computes it. The authoring layer evaluates them
// (scaleValue); ByteScaleInfo says their unit and writes them out.
enum class ByteScale : uint8_t {
  None,                // no musical value
  Level255,            // value / 255
  Level256,            // value / 256
  SamplerVolume,       // value / 128, 0 as 128
  ClipperGain,         // 1 + value / 25.5
  RatioGain,           // value / 255 x 20
  FoldDrive,           // 1 + value / 2.55
  DrumFrequency,       // value x 10.75 Hz
  DrumTime,            // value x 3.906 ms (172.27 frames)
  PolyStage,           // value x 10 ms
  PolySustainTime,     // value x 100 ms
  GlideTime,           // value x 510 frames
  Transpose,           // value - 128 semitones
  UnisonDetune,        // value / 255 x 8.82 Hz
  PolyCutoff,          // (value / 255)^2 x 22050 Hz
  CutoffSweep,         // value / 255 x 44100 - 22050 Hz
  LfoRate,             // value / 255 x 32 / 2 pi Hz
  DelayLength,         // value x 340 frames
  ChorusRate,          // value / 25.5 Hz
  StereoFilterCutoff,  // the state-variable cutoff of argument value x 44100/255
  ChainCutoff1,        // the state-variable cutoff of argument 2 x value
  ChainCutoff,         // the state-variable cutoff of argument value / 255 x 44100
};

// The unit of a scale and its formula as the reference writes it.
struct ByteScaleInfo {
  ValueUnit unit;
  const char* formula;  // "value × 10.75"; "" for None
};
const ByteScaleInfo& byteScaleInfo(ByteScale scale);

// When a song source that never sets a parameter (so that it stays 0 for
// the whole song) is warned about it.
struct UnsetWarning {
  bool warns = false;
  // Warn only when every group of these is set (to a value other than 0) at
  // some tick: groups are separated by spaces, alternatives within a group by
  // '|' ("filterType filterAttack|filterSustain"). Null: always.
  const char* needs = nullptr;
  // Do not warn when any of these (separated by spaces) is set. Null: none.
  const char* unless = nullptr;
};
inline constexpr UnsetWarning WarnWhenUnset{true, nullptr, nullptr};
constexpr UnsetWarning warnWhenUnsetAnd(const char* needs) { return {true, needs, nullptr}; }
constexpr UnsetWarning warnWhenUnsetUnless(const char* unless) { return {true, nullptr, unless}; }

// One byte of a machine type's parameter row: where it lies, the values a
// song source may write, how the source spells them and what they do.
struct ParamInfo {
  const char* name = "";  // as a song source names it: "toneSweepFrequency"
  // The byte's index in a row of one track: the global bytes come first,
  // then the track part, whose bytes repeat per track (the table of a type
  // lists them in this order, checked against the machine's enum).
  int byte = 0;
  bool perTrack = false;     // one copy per track
  int min = 0, max = 254;    // the bytes a source may write (unless it lists the name as unchecked)
  uint8_t empty = KeepByte;  // the row byte that leaves this parameter alone
  CellKind kind = CellKind::Number;
  ByteScale scale = ByteScale::None;
  int lowest = 0;                                // the lowest byte a musical value may become (above `min`)
  std::span<const char* const> valueNames = {};  // the names of the values 0, 1, ... of an enumeration
  const char* neutral = "";                      // a cell that leaves the sound plain: "254", "saw", "1/8"; "" for none
  const char* neutralGives = "";                 // what it gives: "a kick at 54 Hz"; "" when nothing needs saying
  const char* atZero = "";                       // what 0 does, after "0": "mutes the reverb"
  const char* meaning = "";                      // what the byte does
  UnsetWarning unset = {};
};

// --- checks of a table against the machine's enum -------------------------------

// True when entry i of `table` is byte i of a one-track row, the global bytes
// first: the table lists the machine's enum in its order.
constexpr bool followsRowOrder(std::span<const ParamInfo> table) {
  bool inTrackPart = false;
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].byte != int(i)) return false;
    if (inTrackPart && !table[i].perTrack) return false;
    inTrackPart = table[i].perTrack;
  }
  return true;
}

// True when every parameter warned about when unset says what its 0 does and
// what to write instead.
constexpr bool unsetWarningsSayTheFix(std::span<const ParamInfo> table) {
  for (const ParamInfo& p : table)
    if (p.unset.warns && (p.atZero[0] == '\0' || p.neutral[0] == '\0' || p.neutralGives[0] == '\0')) return false;
  return true;
}

// Bytes before the track part, and bytes of one track's part.
constexpr int globalBytesOf(std::span<const ParamInfo> table) {
  int n = 0;
  for (const ParamInfo& p : table) n += p.perTrack ? 0 : 1;
  return n;
}
constexpr int trackBytesOf(std::span<const ParamInfo> table) { return int(table.size()) - globalBytesOf(table); }

}  // namespace sp
