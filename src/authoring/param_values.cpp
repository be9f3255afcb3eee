/*
 * Converts between parameter bytes and musical values. scaleValue maps a byte to its value through
 * one formula per ByteScale. readMusicalValue goes the other way: it takes a value name, or a
 * number with a unit converted to the unit's base, then searches the parameter's byte range for
 * the nearest byte and warns when that byte lands far away. musicalCell prints a byte's value in a
 * few forms with growing decimals and keeps the first text that readMusicalValue reads back as the
 * same byte without a warning, so what it writes reads back exactly. unitSuggestion adds the
 * parameter's unit to a bare number and tests the result with the same reader.
 */
#include "authoring/param_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/sample_rate.h"
#include "format/tempo.h"

namespace sp {

namespace {

// --- what the machines make of their bytes (the engine's formulas) ---------------

constexpr double Rate = SampleRate;
// Milliseconds per frame at the engine's sample rate; the time scales count frames and multiply by
// this.
constexpr double MsPerFrame = 1000.0 / Rate;
constexpr double Nyquist = Rate / 2;

// The state-variable filter's frequency argument f sets F = sin(pi f / 88200);
// its cutoff fc is where F = 2 sin(pi fc / 44100).
double svfCutoff(double argument) {
  const double pi = std::numbers::pi;
  // The sine is at most 1, so asin's argument is at most 0.5 and the cutoff never exceeds Rate/6,
  // whatever the argument.
  return Rate / pi * std::asin(std::sin(pi * argument / (2 * Rate)) / 2);
}

double level255(int b) { return b / 255.0; }
double level256(int b) { return b / 256.0; }
// Byte 0 counts as full volume, not silence; byte 128 is also 1.0.
double samplerVolume(int b) { return b == 0 ? 1.0 : b / 128.0; }
double clipperGain(int b) { return b / 25.5 + 1; }
double ratioGain(int b) { return b / 255.0 * 20; }
// 2.55 is rounded to float first, so the divisor is the float nearest 2.55, not the double.
double foldDrive(int b) { return b / double(2.55f) + 1; }
double drumFrequency(int b) { return b * 10.75; }         // a sine at half of byte x 21.5
double drumTime(int b) { return b * 1000.0 / 256; }       // byte x 172.265625 frames
double polyStage(int b) { return b * 441 * MsPerFrame; }  // 10 ms
double polySustainTime(int b) { return b * 4410 * MsPerFrame; }
double glideTime(int b) { return b * 510 * MsPerFrame; }
// Byte 128 is no transposition; 0 gives -128 st and 255 gives +127 st.
double transpose(int b) { return b - 128; }
double unisonDetune(int b) { return b / 255.0 * double(0.0002f) * Rate; }
double polyCutoff(int b) {
  const float x = float(b / 255.0);
  // Squared in float and scaled to Nyquist: byte 255 gives Nyquist, byte 128 about a quarter of
  // it.
  return double(float(double(x) * double(x))) * Nyquist;
}
// Byte 0 gives -Nyquist and 255 gives +Nyquist; because 255 is odd, no byte lands exactly on 0 Hz.
double sweep(int b) { return b / 255.0 * Rate - Nyquist; }  // filter envelope and LFO amounts
double lfoRate(int b) { return b / 255.0 * 32 / (2 * std::numbers::pi); }
double delayLength(int b) { return b * 340 * MsPerFrame; }
double chorusRate(int b) { return b / 25.5; }
double stereoFilterCutoff(int b) { return svfCutoff(b * (Rate / 255)); }
double chainCutoff1(int b) { return svfCutoff(2.0 * b); }
double chainCutoff(int b) { return svfCutoff(b / 255.0 * Rate); }

// The rounding of a sweep (Rate/255 Hz a byte) is no reason for a warning.
constexpr double SweepSlack = Rate / 255;

}  // namespace

double scaleValue(ByteScale scale, int b) {
  switch (scale) {
    case ByteScale::None: break;
    case ByteScale::Level255: return level255(b);
    case ByteScale::Level256: return level256(b);
    case ByteScale::SamplerVolume: return samplerVolume(b);
    case ByteScale::ClipperGain: return clipperGain(b);
    case ByteScale::RatioGain: return ratioGain(b);
    case ByteScale::FoldDrive: return foldDrive(b);
    case ByteScale::DrumFrequency: return drumFrequency(b);
    case ByteScale::DrumTime: return drumTime(b);
    case ByteScale::PolyStage: return polyStage(b);
    case ByteScale::PolySustainTime: return polySustainTime(b);
    case ByteScale::GlideTime: return glideTime(b);
    case ByteScale::Transpose: return transpose(b);
    case ByteScale::UnisonDetune: return unisonDetune(b);
    case ByteScale::PolyCutoff: return polyCutoff(b);
    case ByteScale::CutoffSweep: return sweep(b);
    case ByteScale::LfoRate: return lfoRate(b);
    case ByteScale::DelayLength: return delayLength(b);
    case ByteScale::ChorusRate: return chorusRate(b);
    case ByteScale::StereoFilterCutoff: return stereoFilterCutoff(b);
    case ByteScale::ChainCutoff1: return chainCutoff1(b);
    case ByteScale::ChainCutoff: return chainCutoff(b);
  }
  // ByteScale::None, and any value outside the switch, gives 0.
  return 0;
}

namespace {

// Case-insensitive, and the lengths must match, so "hz" equals "Hz" but "Hzz" does not.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// --- reading "1200Hz", "-6dB", "1/8." ---------------------------------------------

// A decimal number with an optional sign and fraction; the rest of `text` is left in it.
std::optional<double> leadingNumber(std::string_view& text) {
  size_t i = 0;
  // Only a sign, digits and dots are taken; an exponent or a space ends the number and stays in
  // the rest for the unit.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  // A bare sign, or text with no digit or dot at all, is no number.
  if (i == digits) return std::nullopt;
  // A leading '+' is dropped because from_chars refuses it, while '-' is kept; "1.2.3" fails,
  // since from_chars stops before the end.
  const std::string number(text.substr(text[0] == '+' ? 1 : 0, i - (text[0] == '+' ? 1 : 0)));
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  // The number is removed from `text` only on success, so on failure the caller's view is left
  // unchanged.
  text.remove_prefix(i);
  return value;
}

// A value with its unit, in the unit's base (factor, ms, Hz, semitones).
struct UnitValue {
  ValueUnit unit;
  double value;
  std::string shown;  // the unit as the cell wrote it, for messages: "dB", "%", "ms", "Hz", "st"
};

// Milliseconds of a note value "N/M" ("1/4" is one beat), dotted with '.' or
// a triplet with 't', at the song's starting tempo.
std::optional<double> noteValueMs(std::string_view text, const SourceTempo& tempo) {
  const size_t slash = text.find('/');
  // A note value needs a positive tempo; with the default zero tempo every "N/M" is refused.
  if (slash == std::string_view::npos || tempo.beatsPerMinute <= 0 || tempo.ticksPerBeat <= 0) return std::nullopt;
  double factor = 1;
  // The suffix is removed before the fraction is parsed, so "1/8." parses as "1/8" with factor
  // 1.5.
  if (!text.empty() && text.back() == '.') factor = 1.5, text.remove_suffix(1);
  else if (!text.empty() && (text.back() == 't' || text.back() == 'T')) factor = 2.0 / 3.0, text.remove_suffix(1);
  int numerator = 0, denominator = 0;
  const char* end = text.data() + text.size();
  auto [n, e1] = std::from_chars(text.data(), text.data() + slash, numerator);
  auto [d, e2] = std::from_chars(text.data() + slash + 1, end, denominator);
  // Both sides must be positive whole numbers that fill their parts exactly, so "1/8x" and "0/4"
  // are refused.
  if (e1 != std::errc() || e2 != std::errc() || n != text.data() + slash || d != end || numerator <= 0 || denominator <= 0)
    return std::nullopt;
  constexpr int BeatsPerWholeNote = 4;
  const double framesPerBeat = double(tempo.ticksPerBeat) * samplesPerTickFor(tempo.beatsPerMinute, tempo.ticksPerBeat);
  // If a beat lasts 500 ms, "1/8" is 4 x 500 x 1/8 = 250 ms and "1/8." is 375 ms.
  return BeatsPerWholeNote * framesPerBeat * numerator / denominator * factor * MsPerFrame;
}

std::optional<UnitValue> readUnitValue(std::string_view text, const SourceTempo& tempo) {
  // Note values are tried first, so any text that parses as "N/M" is a time, whatever the
  // parameter.
  if (const auto ms = noteValueMs(text, tempo)) return UnitValue{ValueUnit::Time, *ms, "ms"};
  std::string_view rest = text;
  const auto number = leadingNumber(rest);
  if (!number) return std::nullopt;
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  const double v = *number;
  if (sameWord(rest, "Hz")) return UnitValue{ValueUnit::Frequency, v, "Hz"};
  if (sameWord(rest, "kHz")) return UnitValue{ValueUnit::Frequency, v * 1000, "Hz"};
  if (sameWord(rest, "ms")) return UnitValue{ValueUnit::Time, v, "ms"};
  if (sameWord(rest, "s")) return UnitValue{ValueUnit::Time, v * 1000, "ms"};
  if (sameWord(rest, "st")) return UnitValue{ValueUnit::Semitones, v, "st"};
  // Only '%' is matched exactly; the other units ignore case.
  if (rest == "%") return UnitValue{ValueUnit::Level, v / 100, "%"};
  // Decibels become a factor in the same Level unit as a percentage: -6 dB gives about 0.501, near
  // "50%".
  if (sameWord(rest, "dB")) return UnitValue{ValueUnit::Level, std::pow(10.0, v / 20), "dB"};
  return std::nullopt;
}

// A value of the unit as a cell would write it: "21.7 Hz", "-6.02 dB", "50.2%".
std::string showValue(double value, const std::string& unit) {
  char buffer[48];
  // Converts a factor back to decibels; a factor of zero or less prints "-inf dB".
  if (unit == "dB") std::snprintf(buffer, sizeof buffer, value > 0 ? "%.3g dB" : "-inf dB", 20 * std::log10(value));
  else if (unit == "%") std::snprintf(buffer, sizeof buffer, "%.4g%%", value * 100);
  else std::snprintf(buffer, sizeof buffer, "%.4g %s", value, unit.c_str());
  return buffer;
}

constexpr double RoundingTolerance = 0.05;  // a rounding further off than 5% of the value is pointed out

}  // namespace

const char* unitName(ValueUnit unit) {
  switch (unit) {
    case ValueUnit::Level: return "% or dB";
    case ValueUnit::Time: return "ms, s or a note value";
    case ValueUnit::Frequency: return "Hz";
    case ValueUnit::Semitones: return "st";
    case ValueUnit::None: break;
  }
  return "";
}

MusicalValue readMusicalValue(const ParamInfo& p, std::string_view text, const SourceTempo& tempo, int min, int max) {
  const ValueUnit unit = unitOf(p);
  const std::string quoted = "'" + std::string(p.name) + "': ";
  // A value name's index is its byte, and it must still lie in min..max.
  for (int i = 0; i < int(p.valueNames.size()); ++i)
    if (sameWord(text, p.valueNames[size_t(i)])) {
      if (i < min || i > max) return {MusicalValue::Invalid, 0, quoted + std::string(text) + " is out of range"};
      return {MusicalValue::Valid, i, ""};
    }
  const auto v = readUnitValue(text, tempo);
  // NotMusical: the text has neither a name nor a unit, and it is left for the number and note
  // readers.
  if (!v) return {};
  if (v->unit != unit) {
    std::string message = quoted + "a value in " + v->shown + " does not fit this parameter";
    if (unit != ValueUnit::None) message += std::string("; it takes ") + unitName(unit) + " or a byte";
    else if (!p.valueNames.empty()) message += "; it takes a name or a byte";
    else message += "; it takes a byte";
    return {MusicalValue::Invalid, 0, message};
  }
  // Only a negative percentage is refused; a negative dB is a factor between 0 and 1.
  if (v->unit == ValueUnit::Level && v->shown == "%" && v->value < 0)
    return {MusicalValue::Invalid, 0, quoted + std::string(text) + " is negative"};
  // The nearest byte, ties to the even one; beyond the range, the byte at
  // its nearer end (far out, every byte's distance rounds to the same double).
  const int lowest = std::max(min, p.lowest);
  // A scale may fall as the bytes rise, so its direction decides which end a value beyond the
  // range goes to.
  const bool rising = scaleValue(p.scale, lowest) <= scaleValue(p.scale, max);
  const bool below = v->value < std::min(scaleValue(p.scale, lowest), scaleValue(p.scale, max));
  const bool above = v->value > std::max(scaleValue(p.scale, lowest), scaleValue(p.scale, max));
  // Rising and below, or falling and above, gives the lowest byte; the other two cases give max.
  int best = below == rising ? lowest : max;
  double bestError =
      below || above ? std::fabs(scaleValue(p.scale, best) - v->value) : std::numeric_limits<double>::infinity();
  // Scans only for a value inside the range. An equal error replaces the best byte only when the
  // new byte is even, which gives the ties to even.
  for (int b = lowest; b <= max && !below && !above; ++b) {
    const double error = std::fabs(scaleValue(p.scale, b) - v->value);
    if (error < bestError || (error == bestError && b % 2 == 0)) {
      best = b;
      bestError = error;
    }
  }
  MusicalValue out{MusicalValue::Valid, best, ""};
  const double slack = p.scale == ByteScale::CutoffSweep ? SweepSlack : 0.0;
  // The warning threshold is 5% of the value asked for, or one sweep step for CutoffSweep: 1000 Hz
  // accepts any byte within 50 Hz, while a value of 0 on another scale must be hit exactly.
  if (bestError <= std::max(RoundingTolerance * std::fabs(v->value), slack)) return out;
  // The byte's value is shown in the unit the cell wrote, so a cell in dB is answered in dB.
  const std::string got = showValue(scaleValue(p.scale, best), v->shown) + " (byte " + std::to_string(best) + ")";
  if (v->value < scaleValue(p.scale, lowest))
    out.message = quoted + std::string(text) + " is below the lowest value " + got + "; it is written as that";
  else if (v->value > scaleValue(p.scale, max))
    out.message = quoted + std::string(text) + " is above the highest value " + got + "; it is written as that";
  else out.message = quoted + std::string(text) + " rounds to " + got;
  return out;
}

std::string unitSuggestion(const ParamInfo& p, std::string_view number, const SourceTempo& tempo, int min, int max) {
  const ValueUnit unit = unitOf(p);
  std::string_view rest = number;
  const auto x = leadingNumber(rest);
  // Only a bare number with nothing after it gets a suggestion.
  if (unit == ValueUnit::None || !x || !rest.empty()) return "";
  std::string candidate = std::string(number);
  switch (unit) {
    case ValueUnit::Level: {
      // A fraction is a factor (0.5: 50%), a larger number a percentage.
      char buffer[32];
      // -0.5 becomes "-50%", which readMusicalValue refuses as negative, so that case falls to the
      // range message.
      std::snprintf(buffer, sizeof buffer, "%g%%", std::fabs(*x) <= 1 ? *x * 100 : *x);
      candidate = buffer;
      break;
    }
    case ValueUnit::Time: candidate += "ms"; break;
    case ValueUnit::Frequency: candidate += "Hz"; break;
    case ValueUnit::Semitones: candidate += "st"; break;
    case ValueUnit::None: break;
  }
  // Tried with the caller's min..max, so a suggestion appears only when the candidate lands on a
  // byte without a warning.
  const MusicalValue v = readMusicalValue(p, candidate, tempo, min, max);
  if (v.status == MusicalValue::Valid && v.message.empty()) return "; did you mean " + candidate + "?";
  const std::string shown = unit == ValueUnit::Level       ? "%"
                            : unit == ValueUnit::Time      ? "ms"
                            : unit == ValueUnit::Frequency ? "Hz"
                                                           : "st";
  const int lowest = std::max(min, p.lowest);
  // The range runs from the lowest byte's value to max's; on a falling scale the first number is
  // the larger one.
  return std::string("; it also takes a value in ") + unitName(unit) + " (" + showValue(scaleValue(p.scale, lowest), shown) +
         " to " + showValue(scaleValue(p.scale, max), shown) + ")";
}

std::string musicalCell(const ParamInfo& p, int byte, const SourceTempo& tempo) {
  const ValueUnit unit = unitOf(p);
  // Enumerations, scales without a unit and bytes outside the readable range, 255 included, are
  // written as plain bytes.
  if (!p.valueNames.empty() || unit == ValueUnit::None || byte < std::max(p.min, p.lowest) || byte > std::min(p.max, 254))
    return byteCell(p, byte);
  const double value = scaleValue(p.scale, byte);
  // The forms to try, each at 0 to 4 decimals: the value in its unit, and
  // for a long time in seconds, for a gain (which may exceed 1) in decibels.
  struct Form {
    double number;
    const char* unit;
    bool sign;  // "+" before a positive number
  };
  std::vector<Form> forms;
  const bool gain = p.scale == ByteScale::ClipperGain || p.scale == ByteScale::RatioGain || p.scale == ByteScale::FoldDrive;
  switch (unit) {
    case ValueUnit::Level:
      // Decibels only for the three gain scales and a positive value, and they are tried before
      // the percentage.
      if (gain && value > 0) forms.push_back({20 * std::log10(value), "dB", true});
      forms.push_back({value * 100, "%", false});
      break;
    case ValueUnit::Time:
      // A second or more is tried in seconds first, so 25400 ms can be written "25.4s".
      if (value >= 1000) forms.push_back({value / 1000, "s", false});
      forms.push_back({value, "ms", false});
      break;
    // Sweeps are written with a sign, so a positive amount shows as "+100Hz", for example.
    case ValueUnit::Frequency: forms.push_back({value, "Hz", p.scale == ByteScale::CutoffSweep}); break;
    case ValueUnit::Semitones: forms.push_back({value, "st", true}); break;
    case ValueUnit::None: break;
  }
  constexpr int MostDecimals = 4;
  for (const Form& f : forms)
    for (int decimals = 0; decimals <= MostDecimals; ++decimals) {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, f.sign ? "%+.*f" : "%.*f", decimals, f.number);
      std::string text = buffer;
      // With decimals, a trailing zero means the shorter text was already tried and failed, so
      // this one is skipped.
      if (text.find('.') != std::string::npos) {  // no trailing zeros: they would have matched with fewer decimals
        if (text.back() == '0') continue;
      }
      // A small value that rounds to a signed zero is written as plain "0".
      if (text == "-0" || text == "+0") text = "0";
      text += f.unit;
      // Read back with the same bounds that musicalCell accepts above, so only a round trip to the
      // same byte with no warning is accepted.
      const MusicalValue back = readMusicalValue(p, text, tempo, p.min, std::min(p.max, 254));
      if (back.status == MusicalValue::Valid && back.byte == byte && back.message.empty()) return text;
    }
  return byteCell(p, byte);
}

std::string byteCell(const ParamInfo& p, int byte) {
  // Bytes past the end of the names, or with no names at all, print as numbers.
  if (byte >= 0 && byte < int(p.valueNames.size())) return p.valueNames[size_t(byte)];
  return std::to_string(byte);
}

}  // namespace sp
