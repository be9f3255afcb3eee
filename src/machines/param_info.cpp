/*
 * Looks up the unit and the written formula of a byte scale in a constant table indexed by the
 * scale's enum value. The formulas are text for the reference and for messages. Nothing here
 * evaluates them, and each entry's trailing comment names the scale it belongs to.
 */
#include "machines/param_info.h"

#include <iterator>

namespace sp {

const ByteScaleInfo& byteScaleInfo(ByteScale scale) {
  using U = ValueUnit;
  // Entries must stay in ByteScale's order, because the scale's numeric value is the index. An
  // entry moved out of place hands its neighbour's unit and formula to the wrong scale without any
  // error.
  static constexpr ByteScaleInfo Infos[] = {
      {U::None, ""},                                                   // None
      {U::Level, "value / 255"},                                       // Level255
      {U::Level, "value / 256"},                                       // Level256
      {U::Level, "value / 128, 0 as 128"},                             // SamplerVolume
      {U::Level, "1 + value / 25.5"},                                  // ClipperGain
      {U::Level, "value / 255 × 20"},                                  // RatioGain
      {U::Level, "1 + value / 2.55"},                                  // FoldDrive
      {U::Frequency, "value × 10.75"},                                 // DrumFrequency
      {U::Time, "value × 3.906"},                                      // DrumTime
      {U::Time, "value × 10"},                                         // PolyStage
      {U::Time, "value × 100"},                                        // PolySustainTime
      {U::Time, "value × 11.56"},                                      // GlideTime
      {U::Semitones, "value − 128"},                                   // Transpose
      {U::Frequency, "value / 255 × 8.82"},                            // UnisonDetune
      {U::Frequency, "(value / 255)² × 22050"},                        // PolyCutoff
      {U::Frequency, "value / 255 × 44100 − 22050"},                   // CutoffSweep
      {U::Frequency, "value × 0.01997 (up to 5.07 Hz)"},               // LfoRate
      {U::Time, "value × 7.71 (340 frames)"},                          // DelayLength
      {U::Frequency, "value / 25.5"},                                  // ChorusRate
      {U::Frequency, "argument value × 172.94 (up to 7.3 kHz)"},       // StereoFilterCutoff
      {U::Frequency, "argument 2 × value (up to 127 Hz)"},             // ChainCutoff1
      {U::Frequency, "argument value / 255 × 44100 (up to 7.3 kHz)"},  // ChainCutoff
  };
  // Catches a scale added to or dropped from only one side, because it compares counts only. It
  // does not check that the entries follow the enum's order.
  static_assert(std::size(Infos) == size_t(ByteScale::ChainCutoff) + 1, "one entry per scale");
  return Infos[size_t(scale)];
}

}  // namespace sp
