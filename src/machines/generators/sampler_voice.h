#pragma once
#include <cstdint>

#include "dsp/state_archive.h"
#include "machines/generators/wave_decoder.h"

namespace sp {

// One voice of the sampler: plays one wave from its start at a speed set by
// the note, mono into both channels.
struct SamplerVoice {
  int playing = 0;         // 1 while the voice has a note; cleared past the wave's end or by a note off
  uint8_t waveIndex = 0;   // wave slot read by the voice (above 9: none)
  uint8_t volumeByte = 0;  // the track's volume byte at the note (0 taken as 128)
  float position = 0.0f;   // read position, in samples of the wave
  float increment = 0.0f;  // samples of the wave per output frame
  float volume = 0.0f;     // volumeByte / 128

  // Read position and step kept where the read index fits 64 bits.
  static constexpr float MaxPosition = 0x1p52f;
  void exchangeState(StateArchive& archive) {
    archive.bounded(playing, 0, 1);
    archive.fields(waveIndex, volumeByte);
    archive.bounded(position, 0.0f, MaxPosition);
    archive.bounded(increment, 0.0f, MaxPosition);
    archive.field(volume);
  }
};

// Adds `frames` stereo frames of `voice` to the interleaved `buffer` (the same
// value to left and right), reading `wave` (null when the voice's wave index
// names no slot or an empty one: then the voice stops and false is returned).
// Samples are scaled by 1 / 32767 and the voice's volume, and read at
// the rounded position with a linear step towards the next sample. The voice
// stops (playing = 0) after the frame whose advance takes its position beyond
// the wave's sample count. Returns true when the voice had a wave to read.
bool renderSamplerVoice(SamplerVoice& voice, const WaveSlot* wave, float* buffer, int frames);

}  // namespace sp
