/*
 * Creates libgsm codec states with the WAV49 option set, and checks that a wave format describes
 * mono GSM 6.10 in that framing.
 */
#include "machines/generators/gsm_framing.h"

#include <gsm.h>

namespace sp {

void GsmStateDeleter::operator()(gsm_state* state) const { gsm_destroy(state); }

GsmCodec makeWav49Codec() {
  GsmCodec codec(gsm_create());
  int wav49 = 1;
  // If setting the option fails, the state is destroyed and the codec comes back null, the same as
  // when gsm_create fails.
  if (codec && gsm_option(codec.get(), GSM_OPT_WAV49, &wav49) < 0) codec.reset();
  return codec;
}

std::string gsmFormatProblem(const WaveFormat& f) {
  // All four fields must match. Otherwise the message lists the values found beside the expected
  // ones.
  if (f.formatTag == GsmFormatTag && f.channels == 1 && f.blockAlign == GsmBlockBytes &&
      f.samplesPerBlock == GsmBlockSamples)
    return {};
  return "format tag " + std::to_string(f.formatTag) + ", " + std::to_string(f.channels) + " channels, block align " +
         std::to_string(f.blockAlign) + ", " + std::to_string(f.samplesPerBlock) +
         " samples per block is not mono GSM 6.10 (tag 49, 1 channel, block align 65, 320 samples per block)";
}

}  // namespace sp
