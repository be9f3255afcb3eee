/*
 * Maps the output options to an audio format and a sample rate. The Formats table gives each
 * format its --format name, extension, label and sample type, and the Aliases and Extensions
 * tables map more names onto those formats. chooseOutputFormat combines --format with the output
 * path's extension and refuses a pair whose extensions differ. parseOutputRate reads the --rate
 * text, outputRateFor checks the rate against what Opus and MP3 can hold, and framesAtRate
 * converts a render length to the file's rate.
 */
#include "app/audio_format.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "dsp/sample_rate.h"

namespace sp {

namespace {

// Order matters: formatInfo falls back to the first entry, and formatNames lists names in this
// order. Several formats share ".wav" or ".flac", so the Extensions table decides which format a
// bare extension gives.
constexpr AudioFormatInfo Formats[] = {
    {AudioFormat::Wav16, "wav", ".wav", "WAV", SampleType::Pcm16, "WAV, 16-bit PCM (the default)"},
    {AudioFormat::Wav24, "wav24", ".wav", "WAV", SampleType::Pcm24, "WAV, 24-bit PCM"},
    {AudioFormat::WavFloat, "wavf", ".wav", "WAV", SampleType::Float, "WAV, 32-bit float (1.0 = 16-bit full scale)"},
    {AudioFormat::Flac, "flac", ".flac", "FLAC", SampleType::Pcm16, "FLAC, 16-bit (the WAV's samples, lossless)"},
    {AudioFormat::Flac24, "flac24", ".flac", "FLAC", SampleType::Pcm24, "FLAC, 24-bit"},
    {AudioFormat::Vorbis, "ogg", ".ogg", "Ogg Vorbis", SampleType::Float, "Ogg Vorbis, quality 0.6 (about 190 kbit/s)"},
    {AudioFormat::Opus, "opus", ".opus", "Opus", SampleType::Float, "Ogg Opus, resampled to 48000 Hz (about 120 kbit/s)"},
    {AudioFormat::Mp3, "mp3", ".mp3", "MP3", SampleType::Float, "MP3, variable bit rate, LAME's -V 2 (about 190 kbit/s)"},
};

// Other names that --format takes.
struct Alias {
  const char* name;
  AudioFormat format;
};
// formatByName accepts these after the table's own names, but formatNames does not list them.
constexpr Alias Aliases[] = {{"wav16", AudioFormat::Wav16},    {"wav32f", AudioFormat::WavFloat},
                             {"float", AudioFormat::WavFloat}, {"flac16", AudioFormat::Flac},
                             {"vorbis", AudioFormat::Vorbis},  {"oga", AudioFormat::Vorbis}};

// Extensions and their formats.
constexpr Alias Extensions[] = {{".wav", AudioFormat::Wav16},  {".wave", AudioFormat::Wav16}, {".flac", AudioFormat::Flac},
                                {".ogg", AudioFormat::Vorbis}, {".oga", AudioFormat::Vorbis}, {".opus", AudioFormat::Opus},
                                {".mp3", AudioFormat::Mp3}};

// Opus is coded at 48000 Hz only (libsndfile writes no other of its rates
// but 8, 12, 16 and 24 kHz, which would lose the top of the song).
constexpr int OpusRate = 48000;
// The rates of MPEG-1, 2 and 2.5 Layer III.
constexpr int Mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Going through unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

std::span<const AudioFormatInfo> audioFormats() { return Formats; }

const AudioFormatInfo& formatInfo(AudioFormat format) {
  for (const AudioFormatInfo& f : Formats)
    if (f.format == format) return f;
  return Formats[0];
}

std::optional<AudioFormat> formatByName(const std::string& name) {
  const std::string n = lowerCase(name);
  for (const AudioFormatInfo& f : Formats)
    if (n == f.name) return f.format;
  for (const Alias& a : Aliases)
    if (n == a.name) return a.format;
  return std::nullopt;
}

std::optional<AudioFormat> formatForPath(const std::string& path, std::string& extension) {
  // Only the part after the last slash is searched for a dot, so "out.d/song" has no extension and
  // is Wav16.
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  // No extension, or a hidden file's leading dot only.
  if (dot == std::string::npos || dot == 0) return AudioFormat::Wav16;
  // The extension keeps its original case for error messages; matching uses the lowered copy.
  extension = base.substr(dot);
  const std::string e = lowerCase(extension);
  for (const Alias& a : Extensions)
    if (e == a.name) return a.format;
  return std::nullopt;
}

std::string formatNames() {
  std::string names;
  for (const AudioFormatInfo& f : Formats) names += std::string(names.empty() ? "" : ", ") + f.name;
  return names;
}

bool chooseOutputFormat(const std::optional<std::string>& formatName, const std::string& path, AudioFormat& format,
                        std::string& error) {
  std::string extension;
  // An empty path or "-" counts as Wav16 with no extension, so any --format is accepted for it.
  const auto byPath =
      path.empty() || path == "-" ? std::optional<AudioFormat>(AudioFormat::Wav16) : formatForPath(path, extension);
  if (formatName) {
    const auto named = formatByName(*formatName);
    if (!named) {
      error = "--format " + *formatName + ": not a format; the formats are " + formatNames();
      return false;
    }
    // Formats are compared by extension: "--format wav24 x.wav" passes because both use ".wav",
    // and "--format flac x.ogg" fails. An unknown extension leaves byPath empty and skips this
    // check, so "--format flac x.raw" writes FLAC.
    if (byPath && !extension.empty() && std::string(formatInfo(*byPath).extension) != formatInfo(*named).extension) {
      error = "--format " + *formatName + " writes " + formatInfo(*named).extension + " files, not " + path;
      return false;
    }
    format = *named;
    return true;
  }
  if (!byPath) {
    error = path + ": unknown extension " + extension +
            "; name the file .wav, .flac, .ogg, .opus or .mp3, or give --format (" + formatNames() + ")";
    return false;
  }
  format = *byPath;
  return true;
}

std::optional<int> parseOutputRate(const std::string& text, std::string& error) {
  std::string digits = lowerCase(text);
  double scale = 1;
  // "khz" is tested before "hz" because it also ends in "hz". Each size test leaves at least one
  // character for the number; "48k" gives digits "48" and scale 1000.
  if (digits.size() > 3 && digits.compare(digits.size() - 3, 3, "khz") == 0) {
    digits.resize(digits.size() - 3), scale = 1000;
  } else if (digits.size() > 2 && digits.compare(digits.size() - 2, 2, "hz") == 0) {
    digits.resize(digits.size() - 2);
  } else if (digits.size() > 1 && digits.back() == 'k') {
    digits.pop_back(), scale = 1000;
  }
  // Digits with at most one decimal point between them, nothing else.
  const bool plain = !digits.empty() && std::isdigit(static_cast<unsigned char>(digits.front())) &&
                     std::isdigit(static_cast<unsigned char>(digits.back())) &&
                     std::count(digits.begin(), digits.end(), '.') <= 1 &&
                     std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
  // Capping the text at 12 characters keeps the value well inside long long range for the cast
  // below. Text that is not plain becomes -1, which fails the next test.
  const double hz = plain && digits.size() <= 12 ? std::strtod(digits.c_str(), nullptr) * scale : -1;
  // A fraction left after scaling is refused: "44.1" is 44.1 Hz and fails, while "48.5k" gives
  // 48500.
  if (hz < 0 || hz != double((long long)hz)) {
    error = "--rate " + text + ": not a sample rate; give Hz (48000) or kHz (48k, 44.1k)";
    return std::nullopt;
  }
  if (hz < MinOutputRate || hz > MaxOutputRate) {
    error = "--rate " + text + ": rates go from " + std::to_string(MinOutputRate) + " to " + std::to_string(MaxOutputRate) +
            " Hz";
    return std::nullopt;
  }
  return int(hz);
}

std::optional<int> outputRateFor(AudioFormat format, std::optional<int> requested, std::string& error) {
  if (format == AudioFormat::Opus) {
    if (requested && *requested != OpusRate) {
      error = "Opus is coded at 48000 Hz only: leave out --rate, or give --rate 48000";
      return std::nullopt;
    }
    return OpusRate;
  }
  const int rate = requested.value_or(SampleRate);
  if (format == AudioFormat::Mp3 && std::find(std::begin(Mp3Rates), std::end(Mp3Rates), rate) == std::end(Mp3Rates)) {
    // The message depends on the rate: 96000 gets "at most 48000 Hz", and 40000 gets the list of
    // rates.
    error = rate > Mp3Rates[std::size(Mp3Rates) - 1]
                ? "MP3 holds at most 48000 Hz: give --rate 48000 or less, or write FLAC"
                : "MP3 holds 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not " + std::to_string(rate);
    return std::nullopt;
  }
  return rate;
}

long long framesAtRate(long long frames, int rate) {
  if (rate == SampleRate) return frames;
  // Adding half the render rate before dividing rounds to nearest. One frame at 48000 Hz is (48000
  // + 22050) / 44100 = 1, and 44100 frames give exactly 48000.
  return (frames * rate + SampleRate / 2) / SampleRate;
}

}  // namespace sp
