#include "app/audio_format.h"

#include <algorithm>
#include <cctype>

namespace sp {

namespace {

constexpr AudioFormatInfo Formats[] = {
    {AudioFormat::Wav16, "wav", ".wav", "WAV, 16-bit PCM (the default)"},
    {AudioFormat::Wav24, "wav24", ".wav", "WAV, 24-bit PCM"},
    {AudioFormat::WavFloat, "wavf", ".wav", "WAV, 32-bit float (1.0 = 16-bit full scale)"},
    {AudioFormat::Flac, "flac", ".flac", "FLAC, 16-bit (the WAV's samples, lossless)"},
    {AudioFormat::Flac24, "flac24", ".flac", "FLAC, 24-bit"},
    {AudioFormat::Vorbis, "ogg", ".ogg", "Ogg Vorbis, quality 0.6 (about 190 kbit/s)"},
    {AudioFormat::Opus, "opus", ".opus", "Ogg Opus, resampled to 48000 Hz (about 120 kbit/s)"},
};

// Other names that --format takes.
struct Alias {
  const char* name;
  AudioFormat format;
};
constexpr Alias Aliases[] = {{"wav16", AudioFormat::Wav16},    {"wav32f", AudioFormat::WavFloat},
                             {"float", AudioFormat::WavFloat}, {"flac16", AudioFormat::Flac},
                             {"vorbis", AudioFormat::Vorbis},  {"oga", AudioFormat::Vorbis}};

// Extensions and their formats.
constexpr Alias Extensions[] = {{".wav", AudioFormat::Wav16},  {".wave", AudioFormat::Wav16}, {".flac", AudioFormat::Flac},
                                {".ogg", AudioFormat::Vorbis}, {".oga", AudioFormat::Vorbis}, {".opus", AudioFormat::Opus}};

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
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  // No extension, or a hidden file's leading dot only.
  if (dot == std::string::npos || dot == 0) return AudioFormat::Wav16;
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

}  // namespace sp
