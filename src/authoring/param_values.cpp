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

#include "dsp/sample_rate.h"
#include "engine/tempo.h"

namespace sp {

namespace {

// --- what the machines make of their bytes (the engine's formulas) ---------------

constexpr double Rate = SampleRate;
constexpr double MsPerFrame = 1000.0 / Rate;
constexpr double Nyquist = Rate / 2;

// The state-variable filter's frequency argument f sets F = sin(pi f / 88200);
// its cutoff fc is where F = 2 sin(pi fc / 44100).
double svfCutoff(double argument) {
  const double pi = std::numbers::pi;
  return Rate / pi * std::asin(std::sin(pi * argument / (2 * Rate)) / 2);
}

double level255(int b) { return b / 255.0; }
double level256(int b) { return b / 256.0; }
double samplerVolume(int b) { return b == 0 ? 1.0 : b / 128.0; }
double clipperGain(int b) { return b / 25.5 + 1; }
double ratioGain(int b) { return b / 255.0 * 20; }
double foldDrive(int b) { return b / double(2.55f) + 1; }
double drumFrequency(int b) { return b * 10.75; }         // a sine at half of byte x 21.5
double drumTime(int b) { return b * 1000.0 / 256; }       // byte x 172.265625 frames
double polyStage(int b) { return b * 441 * MsPerFrame; }  // 10 ms
double polySustainTime(int b) { return b * 4410 * MsPerFrame; }
double glideTime(int b) { return b * 510 * MsPerFrame; }
double transpose(int b) { return b - 128; }
double unisonDetune(int b) { return b / 255.0 * double(0.0002f) * Rate; }
double polyCutoff(int b) {
  const float x = float(b / 255.0);
  return double(float(double(x) * double(x))) * Nyquist;
}
double sweep(int b) { return b / 255.0 * Rate - Nyquist; }  // filter envelope and LFO amounts
double lfoRate(int b) { return b / 255.0 * 32 / (2 * std::numbers::pi); }
double delayLength(int b) { return b * 340 * MsPerFrame; }
double chorusRate(int b) { return b / 25.5; }
double stereoFilterCutoff(int b) { return svfCutoff(b * (Rate / 255)); }
double chainCutoff1(int b) { return svfCutoff(2.0 * b); }
double chainCutoff(int b) { return svfCutoff(b / 255.0 * Rate); }

// --- the names of enumerations ----------------------------------------------------

constexpr const char* WaveNames[] = {"silence", "sine", "saw", "square", "noise", "triangle"};
constexpr const char* PolyFilterNames[] = {"bypass",       "lowpass", "highpass", "bandpassSkirt",
                                           "bandpassPeak", "notch",   "allpass"};
constexpr const char* StereoFilterNames[] = {"bypass", "lowpass", "highpass", "bandpass", "notch"};
constexpr const char* ChorusModeNames[] = {"wetOnly", "addWet", "subtractWet", "wetMinusDry", "ringModulate"};

constexpr ParamScale None{};
constexpr ParamScale level(double (*f)(int), int lowest = 0) { return {ValueUnit::Level, f, lowest, 0, nullptr, 0}; }
constexpr ParamScale time(double (*f)(int), int lowest = 0) { return {ValueUnit::Time, f, lowest, 0, nullptr, 0}; }
constexpr ParamScale frequency(double (*f)(int), double slack = 0) {
  return {ValueUnit::Frequency, f, 0, slack, nullptr, 0};
}
template <size_t N>
constexpr ParamScale names(const char* const (&list)[N]) {
  return {ValueUnit::None, nullptr, 0, 0, list, int(N)};
}

struct NamedScale {
  int type;
  const char* param;
  ParamScale scale;
};

const NamedScale Scales[] = {
    {TypeDrumSynth, "toneSweepFrequency", frequency(drumFrequency)},
    {TypeDrumSynth, "toneBaseFrequency", frequency(drumFrequency)},
    {TypeDrumSynth, "mixedFrequency", frequency(drumFrequency)},
    {TypeDrumSynth, "tonePitchTime", time(drumTime)},
    {TypeDrumSynth, "toneDecayTime", time(drumTime)},
    {TypeDrumSynth, "mixedPitchTime", time(drumTime)},
    {TypeDrumSynth, "mixedDecayTime", time(drumTime)},
    {TypeDrumSynth, "noiseDecayTime", time(drumTime)},
    {TypeDrumSynth, "mixedBalance", level(level256)},
    {TypeDrumSynth, "toneTrigger", level(level255, 1)},
    {TypeDrumSynth, "mixedTrigger", level(level255, 1)},
    {TypeDrumSynth, "noiseTrigger", level(level255, 1)},

    {TypePolySynth, "osc1Wave", names(WaveNames)},
    {TypePolySynth, "osc2Wave", names(WaveNames)},
    {TypePolySynth, "osc3Wave", names(WaveNames)},
    {TypePolySynth, "osc1Level", level(level255)},
    {TypePolySynth, "osc2Level", level(level255)},
    {TypePolySynth, "osc3Level", level(level255)},
    {TypePolySynth, "osc1Transpose", {ValueUnit::Semitones, transpose, 0, 0, nullptr, 0}},
    {TypePolySynth, "osc2Transpose", {ValueUnit::Semitones, transpose, 0, 0, nullptr, 0}},
    {TypePolySynth, "osc3Transpose", {ValueUnit::Semitones, transpose, 0, 0, nullptr, 0}},
    {TypePolySynth, "unisonDetune", frequency(unisonDetune)},
    {TypePolySynth, "filterType", names(PolyFilterNames)},
    {TypePolySynth, "filterCutoff", frequency(polyCutoff)},
    {TypePolySynth, "ampAttack", time(polyStage)},
    {TypePolySynth, "ampDecay", time(polyStage)},
    {TypePolySynth, "ampSustain", level(level255)},
    {TypePolySynth, "ampSustainTime", time(polySustainTime)},
    {TypePolySynth, "ampRelease", time(polyStage)},
    {TypePolySynth, "filterAttack", time(polyStage)},
    {TypePolySynth, "filterDecay", time(polyStage)},
    {TypePolySynth, "filterSustain", level(level255)},
    {TypePolySynth, "filterSustainTime", time(polySustainTime)},
    {TypePolySynth, "filterRelease", time(polyStage)},
    {TypePolySynth, "filterEnvAmount", frequency(sweep, Rate / 255)},
    {TypePolySynth, "lfoAmount", frequency(sweep, Rate / 255)},
    {TypePolySynth, "lfoRate", frequency(lfoRate)},
    {TypePolySynth, "glideTime", time(glideTime)},

    {TypeSampler, "volume", level(samplerVolume, 1)},

    {TypeClipper, "gain", level(clipperGain)},
    {TypeClipper, "level", level(level255)},
    {TypeRatioShaper, "threshold", level(level255)},
    {TypeRatioShaper, "gain", level(ratioGain)},
    {TypeFoldback, "drive", level(foldDrive)},
    {TypeFoldback, "threshold", level(level255)},
    {TypeFoldback, "fold", level(level255)},

    {TypeStereoFilter, "mode", names(StereoFilterNames)},
    {TypeStereoFilter, "cutoff", frequency(stereoFilterCutoff)},
    {TypeStereoFilter, "resonance", level(level255)},
    {TypeFilterChain, "frequency1", frequency(chainCutoff1)},
    {TypeFilterChain, "frequency2", frequency(chainCutoff)},
    {TypeFilterChain, "frequency3", frequency(chainCutoff)},
    {TypeFilterChain, "resonance1", level(level255)},
    {TypeFilterChain, "resonance2", level(level255)},
    {TypeFilterChain, "resonance3", level(level255)},

    {TypeStereoDelay, "dryLeft", level(level255)},
    {TypeStereoDelay, "dryRight", level(level255)},
    {TypeStereoDelay, "wetLeft", level(level255)},
    {TypeStereoDelay, "wetRight", level(level255)},
    {TypeStereoDelay, "feedbackLeft", level(level255)},
    {TypeStereoDelay, "feedbackRight", level(level255)},
    {TypeStereoDelay, "lengthLeft", time(delayLength, 1)},
    {TypeStereoDelay, "lengthRight", time(delayLength, 1)},
    {TypeChorus, "rate", frequency(chorusRate)},
    {TypeChorus, "mode", names(ChorusModeNames)},
    {TypeReverb, "dry", level(level255)},
    {TypeReverb, "wet", level(level255)},
    {TypeReverb, "blend", level(level255)},
};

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
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t digits = i;
  while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
  if (i == digits) return std::nullopt;
  const std::string number(text.substr(text[0] == '+' ? 1 : 0, i - (text[0] == '+' ? 1 : 0)));
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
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
  if (slash == std::string_view::npos || tempo.beatsPerMinute <= 0 || tempo.ticksPerBeat <= 0) return std::nullopt;
  double factor = 1;
  if (!text.empty() && text.back() == '.') factor = 1.5, text.remove_suffix(1);
  else if (!text.empty() && (text.back() == 't' || text.back() == 'T')) factor = 2.0 / 3.0, text.remove_suffix(1);
  int numerator = 0, denominator = 0;
  const char* end = text.data() + text.size();
  auto [n, e1] = std::from_chars(text.data(), text.data() + slash, numerator);
  auto [d, e2] = std::from_chars(text.data() + slash + 1, end, denominator);
  if (e1 != std::errc() || e2 != std::errc() || n != text.data() + slash || d != end || numerator <= 0 || denominator <= 0)
    return std::nullopt;
  constexpr int BeatsPerWholeNote = 4;
  const double framesPerBeat = double(tempo.ticksPerBeat) * samplesPerTickFor(tempo.beatsPerMinute, tempo.ticksPerBeat);
  return BeatsPerWholeNote * framesPerBeat * numerator / denominator * factor * MsPerFrame;
}

std::optional<UnitValue> readUnitValue(std::string_view text, const SourceTempo& tempo) {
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
  if (rest == "%") return UnitValue{ValueUnit::Level, v / 100, "%"};
  if (sameWord(rest, "dB")) return UnitValue{ValueUnit::Level, std::pow(10.0, v / 20), "dB"};
  return std::nullopt;
}

// A value of the unit as a cell would write it: "21.7 Hz", "-6.02 dB", "50.2%".
std::string showValue(double value, const std::string& unit) {
  char buffer[48];
  if (unit == "dB") std::snprintf(buffer, sizeof buffer, value > 0 ? "%.3g dB" : "-inf dB", 20 * std::log10(value));
  else if (unit == "%") std::snprintf(buffer, sizeof buffer, "%.4g%%", value * 100);
  else std::snprintf(buffer, sizeof buffer, "%.4g %s", value, unit.c_str());
  return buffer;
}

constexpr double RoundingTolerance = 0.05;  // a rounding further off than 5% of the value is pointed out

}  // namespace

const ParamScale& paramScale(int type, const ParamInfo& p) {
  for (const NamedScale& s : Scales)
    if (s.type == type && std::strcmp(s.param, p.name) == 0) return s.scale;
  return None;
}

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

MusicalValue readMusicalValue(int type, const ParamInfo& p, std::string_view text, const SourceTempo& tempo, int min,
                              int max) {
  const ParamScale& scale = paramScale(type, p);
  const std::string quoted = "'" + std::string(p.name) + "': ";
  for (int i = 0; i < scale.nameCount; ++i)
    if (sameWord(text, scale.names[i])) {
      if (i < min || i > max) return {MusicalValue::Invalid, 0, quoted + std::string(text) + " is out of range"};
      return {MusicalValue::Valid, i, ""};
    }
  const auto v = readUnitValue(text, tempo);
  if (!v) return {};
  if (v->unit != scale.unit) {
    std::string message = quoted + "a value in " + v->shown + " does not fit this parameter";
    if (scale.unit != ValueUnit::None) message += std::string("; it takes ") + unitName(scale.unit) + " or a byte";
    else if (scale.nameCount > 0) message += "; it takes a name or a byte";
    else message += "; it takes a byte";
    return {MusicalValue::Invalid, 0, message};
  }
  if (v->unit == ValueUnit::Level && v->shown == "%" && v->value < 0)
    return {MusicalValue::Invalid, 0, quoted + std::string(text) + " is negative"};
  // The nearest byte, ties to the even one; beyond the range, the byte at
  // its nearer end (far out, every byte's distance rounds to the same double).
  const int lowest = std::max(min, scale.lowest);
  const bool rising = scale.value(lowest) <= scale.value(max);
  const bool below = v->value < std::min(scale.value(lowest), scale.value(max));
  const bool above = v->value > std::max(scale.value(lowest), scale.value(max));
  int best = below == rising ? lowest : max;
  double bestError = below || above ? std::fabs(scale.value(best) - v->value) : std::numeric_limits<double>::infinity();
  for (int b = lowest; b <= max && !below && !above; ++b) {
    const double error = std::fabs(scale.value(b) - v->value);
    if (error < bestError || (error == bestError && b % 2 == 0)) {
      best = b;
      bestError = error;
    }
  }
  MusicalValue out{MusicalValue::Valid, best, ""};
  if (bestError <= std::max(RoundingTolerance * std::fabs(v->value), scale.slack)) return out;
  const std::string got = showValue(scale.value(best), v->shown) + " (byte " + std::to_string(best) + ")";
  if (v->value < scale.value(lowest))
    out.message = quoted + std::string(text) + " is below the lowest value " + got + "; it is written as that";
  else if (v->value > scale.value(max))
    out.message = quoted + std::string(text) + " is above the highest value " + got + "; it is written as that";
  else out.message = quoted + std::string(text) + " rounds to " + got;
  return out;
}

std::string byteCell(int type, const ParamInfo& p, int byte) {
  const ParamScale& scale = paramScale(type, p);
  if (byte >= 0 && byte < scale.nameCount) return scale.names[byte];
  return std::to_string(byte);
}

}  // namespace sp
