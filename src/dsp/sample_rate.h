#pragma once

namespace sp {

// Frames per second of every signal the program makes, sound card and WAV
// file included.
inline constexpr int SampleRate = 44100;
// Half the sample rate, the highest frequency a signal at that rate can hold.
inline constexpr int NyquistHz = SampleRate / 2;

}  // namespace sp
