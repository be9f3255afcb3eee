#pragma once
#include <optional>
#include <span>
#include <string>

namespace sp {

// The kinds of audio file a render writes. Every kind holds the same stereo
// 44100 Hz samples; they differ in sample type and coding.
enum class AudioFormat {
  Wav16,     // WAV, 16-bit PCM: the default, exactly the bytes of the 16-bit conversion
  Wav24,     // WAV, 24-bit PCM: the 16-bit scale with 8 more bits below it
  WavFloat,  // WAV, 32-bit float: 1.0 is 16-bit full scale (32768), nothing clipped
  Flac,      // FLAC, 16-bit: lossless, the same samples as Wav16
  Flac24,    // FLAC, 24-bit: lossless, the same samples as Wav24
  Vorbis,    // Ogg Vorbis, from the float samples
  Opus,      // Ogg Opus, from the float samples resampled to 48000 Hz (Opus takes no 44100 Hz)
};

struct AudioFormatInfo {
  AudioFormat format;
  const char* name;       // as --format takes it
  const char* extension;  // the usual file name extension, with its dot
  const char* description;
};

// Every format, the default first.
std::span<const AudioFormatInfo> audioFormats();
const AudioFormatInfo& formatInfo(AudioFormat format);

// The format that --format NAME names (case-insensitive; "wav" is Wav16,
// "ogg" is Vorbis), or nothing.
std::optional<AudioFormat> formatByName(const std::string& name);

// The format a file name's extension asks for: ".wav" Wav16, ".flac" Flac,
// ".ogg" or ".oga" Vorbis, ".opus" Opus (case-insensitive). A name without an extension
// (a device, a pipe, "-") is Wav16. Nothing for any other extension, with
// `extension` set to it.
std::optional<AudioFormat> formatForPath(const std::string& path, std::string& extension);

// The names --format takes, for messages: "wav, wav24, ...".
std::string formatNames();

}  // namespace sp
