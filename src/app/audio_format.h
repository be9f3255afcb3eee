#pragma once
#include <optional>
#include <span>
#include <string>

namespace sp {

// The kinds of audio file a render writes. Every kind holds the same stereo
// render, at 44100 Hz unless another output rate is asked for; they differ in
// sample type and coding.
enum class AudioFormat {
  Wav16,     // WAV, 16-bit PCM: the default, exactly the bytes of the 16-bit conversion
  Wav24,     // WAV, 24-bit PCM: the 16-bit scale with 8 more bits below it
  WavFloat,  // WAV, 32-bit float: 1.0 is 16-bit full scale (32768), nothing clipped
  Flac,      // FLAC, 16-bit: lossless, the same samples as Wav16
  Flac24,    // FLAC, 24-bit: lossless, the same samples as Wav24
  Vorbis,    // Ogg Vorbis, from the float samples
  Opus,      // Ogg Opus, from the float samples resampled to 48000 Hz (Opus takes no 44100 Hz)
  Mp3,       // MP3 (MPEG-1 Layer III, LAME's variable bit rate), from the float samples
};

// What a format's coder takes: 16-bit or 24-bit integers, or floats on the
// 16-bit scale (1.0 = 32768).
enum class SampleType { Pcm16, Pcm24, Float };

struct AudioFormatInfo {
  AudioFormat format;
  const char* name;       // as --format takes it
  const char* extension;  // the usual file name extension, with its dot
  const char* label;      // for the progress bar: "WAV", "FLAC", "Ogg Vorbis", ...
  SampleType samples;
  const char* description;
};

// Every format, the default first.
std::span<const AudioFormatInfo> audioFormats();
const AudioFormatInfo& formatInfo(AudioFormat format);

// The format that --format NAME names (case-insensitive; "wav" is Wav16,
// "ogg" is Vorbis), or nothing.
std::optional<AudioFormat> formatByName(const std::string& name);

// The format a file name's extension asks for: ".wav" Wav16, ".flac" Flac,
// ".ogg" or ".oga" Vorbis, ".opus" Opus, ".mp3" Mp3 (case-insensitive). A name without an extension
// (a device, a pipe, "-") is Wav16. Nothing for any other extension, with
// `extension` set to it.
std::optional<AudioFormat> formatForPath(const std::string& path, std::string& extension);

// The names --format takes, for messages: "wav, wav24, ...".
std::string formatNames();

// The format of an output file `path` ("" or "-": standard output): the one
// `formatName` (--format) names, else the one its extension asks for. False
// with `error` set for an unknown name, an unknown extension, or a name
// whose extension belongs to another format ("--format flac writes .flac
// files, not x.wav").
bool chooseOutputFormat(const std::optional<std::string>& formatName, const std::string& path, AudioFormat& format,
                        std::string& error);

// Output sample rates, in Hz: the render's own rate is the default; others
// are resampled to.
inline constexpr int MinOutputRate = 8000;
inline constexpr int MaxOutputRate = 192000;

// The rate --rate TEXT asks for: Hz ("48000") or kHz ("48k", "44.1k"), a
// whole number of Hz from MinOutputRate to MaxOutputRate. Nothing with
// `error` set ("--rate 4800: rates go from 8000 to 192000 Hz").
std::optional<int> parseOutputRate(const std::string& text, std::string& error);

// The rate a file of `format` is written at when `requested` is asked for
// (nothing: no --rate): the render's 44100 Hz, Opus 48000 Hz. Nothing with
// `error` set when the format cannot hold the rate (Opus holds 48000 Hz only,
// MP3 at most 48000 Hz).
std::optional<int> outputRateFor(AudioFormat format, std::optional<int> requested, std::string& error);

// Frames at `rate` that `frames` frames of the render (44100 Hz) become:
// the exact count rounded to nearest, halves up.
long long framesAtRate(long long frames, int rate);

}  // namespace sp
