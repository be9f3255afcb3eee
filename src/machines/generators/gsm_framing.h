#pragma once
#include <memory>
#include <string>

#include "machines/machine.h"

struct gsm_state;  // libgsm's codec state

namespace sp {

// The sampler's waves are GSM 06.10 in the WAVE framing of format tag 49:
// blocks of 65 bytes, each two frames of 160 samples, 320 samples a block.
// The first frame takes 32.5 bytes: the encoder writes the second frame from
// byte 32 and the decoder reads it from byte 33, carrying the shared nibble.
inline constexpr int GsmFormatTag = 49;
inline constexpr int GsmBlockBytes = 65;
inline constexpr int GsmBlockSamples = 320;
inline constexpr int GsmFrameSamples = GsmBlockSamples / 2;
inline constexpr int GsmSecondFrameEncodeOffset = 32;
inline constexpr int GsmSecondFrameDecodeOffset = 33;
// Decoded bytes of one block: 320 16-bit samples.
inline constexpr int GsmBlockDecodedBytes = GsmBlockSamples * 2;

// A libgsm codec state in that framing (its calls alternate between the two
// frames of a block); null when it cannot be made.
struct GsmStateDeleter {
  void operator()(gsm_state* state) const;
};
using GsmCodec = std::unique_ptr<gsm_state, GsmStateDeleter>;
GsmCodec makeWav49Codec();

// Empty when `format` is mono GSM 6.10 in that framing (tag 49, 1 channel,
// block align 65, 320 samples per block); otherwise what is wrong with it.
std::string gsmFormatProblem(const WaveFormat& format);

}  // namespace sp
