#!/usr/bin/env bash
# Synthesizes the two sampler waves of the built-in song with sox, from nothing
# but its own oscillators and filters (no recordings). Both are 16-bit mono PCM
# at 22050 Hz; songc compresses them to GSM 6.10 when the song is built.
#
#   wave 0, clap.wav (7360 samples, 0.334 s): a hand-clap-like hit. Three short
#     bursts of band-passed noise 11 ms apart, then a noisy tail that decays in
#     about a quarter of a second.
#   wave 1, voice.wav (7040 samples, 0.319 s): a short sung "hah" on C. A saw at
#     130.81 Hz (the C below middle C) shaped by the
#     formants of an open "a" vowel, with a breathy onset of noise. Played at
#     C-5 it sounds at its own pitch, so notes transpose it like an instrument.
#
# sox runs in repeatable mode (-R) and without dither (-D), so the script gives
# the same files on every run. Run it from anywhere: song/make_waves.sh
set -euo pipefail
dir="$(cd "$(dirname "$0")" && pwd)"
"$dir/../tools/setup.sh" sox
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fmt=(-R -D -r 22050 -c 1 -b 16 -e signed-integer)

# --- wave 0: clap
burst() {  # burst OUT.wav DELAY_SECONDS LENGTH_SECONDS FADE_OUT_SECONDS
  sox "${fmt[@]}" -n "$1" synth "$3" whitenoise \
    bandpass 1300 1.1q highpass 500 fade q 0.001 "$3" "$4" pad "$2" 0
}
burst "$tmp/b1.wav" 0.000 0.010 0.008
burst "$tmp/b2.wav" 0.011 0.010 0.008
burst "$tmp/b3.wav" 0.022 0.012 0.010
sox "${fmt[@]}" -n "$tmp/tail.wav" synth 0.300 whitenoise \
  bandpass 1150 0.9q highpass 400 lowpass 6000 fade l 0.002 0.300 0.296 pad 0.030 0
sox "${fmt[@]}" -m -v 0.9 "$tmp/b1.wav" -v 0.8 "$tmp/b2.wav" -v 0.9 "$tmp/b3.wav" -v 0.7 "$tmp/tail.wav" \
  "$tmp/clap.wav"
sox "${fmt[@]}" "$tmp/clap.wav" "$dir/clap.wav" pad 0 0.2 trim 0 7360s gain -n -1

# --- wave 1: voice
sox "${fmt[@]}" -n "$tmp/saw.wav" synth 0.32 sawtooth 130.81 gain -18 lowpass 4000
# Vowel "a": formants near 730, 1090 and 2440 Hz lifted out of the saw's spectrum.
sox "${fmt[@]}" "$tmp/saw.wav" "$tmp/vowel.wav" \
  equalizer 730 1.8q 14 equalizer 1090 2.2q 11 equalizer 2440 3q 8 equalizer 250 1q -6
sox "${fmt[@]}" -n "$tmp/breath.wav" synth 0.06 whitenoise bandpass 1400 0.7q fade q 0.005 0.06 0.05 gain -14
sox "${fmt[@]}" "$tmp/vowel.wav" "$tmp/vowel_env.wav" fade q 0.025 0.32 0.14
sox "${fmt[@]}" -m "$tmp/vowel_env.wav" "$tmp/breath.wav" "$tmp/voice.wav"
sox "${fmt[@]}" "$tmp/voice.wav" "$dir/voice.wav" trim 0 7040s gain -n -1
