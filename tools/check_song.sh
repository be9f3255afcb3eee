#!/usr/bin/env bash
# Measures a rendered song and checks it against the bars the built-in song
# must clear. Prints every measurement and exits 1 if any bar fails.
#
#   tools/check_song.sh tovrel_-_sarnovaquelbind.wav
#
# The bars:
#   - no 16-bit sample at full scale (32767 or -32768);
#   - true peak below -0.5 dBFS (ffmpeg ebur128 with peak=true);
#   - integrated loudness between -16 and -10 LUFS (ffmpeg ebur128);
#   - DC offset of each channel at most 0.001 of full scale;
#   - no silent stretch (below -60 dBFS in both channels) longer than 2 s, except
#     within the first bar and a final fade: a stretch that runs to the end of the
#     file and begins within the last FADE_BARS bars (default 4);
#   - the side signal (L-R)/2 at most 20 dB below the mid signal (L+R)/2 (RMS).
#
# BAR_FRAMES (default 77248, one bar of 4 beats at 137 bpm, 8 ticks per beat)
# and FADE_BARS can be set in the environment. Installs ffmpeg when missing.
set -euo pipefail

wav="${1:?usage: tools/check_song.sh WAV}"
"$(dirname "$0")/setup.sh" ffmpeg
[ -r "$wav" ] || { echo "check_song: $wav: cannot read the file" >&2; exit 1; }
bar_frames="${BAR_FRAMES:-77248}"
fade_bars="${FADE_BARS:-4}"
failed=0

ff() { ffmpeg -nostats -hide_banner -nostdin -i "$wav" "$@" -f null - 2>&1; }
num() { awk -v s="$1" 'BEGIN { printf "%s", s + 0 }'; }
# check NAME VALUE CONDITION(awk expression on v) LIMIT_TEXT
check() {
  if awk -v v="$2" "BEGIN { exit !($3) }"; then
    printf '  %-34s %-16s ok   (%s)\n' "$1" "$2" "$4"
  else
    printf '  %-34s %-16s FAIL (%s)\n' "$1" "$2" "$4"
    failed=1
  fi
}

rate="$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$wav")"
frames="$(ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=duration_ts -of csv=p=0 "$wav")"
duration="$(awk -v f="$frames" -v r="$rate" 'BEGIN { printf "%.3f", f / r }')"
bar="$(awk -v b="$bar_frames" -v r="$rate" 'BEGIN { printf "%.4f", b / r }')"
echo "$wav: ${duration} s at ${rate} Hz, bar ${bar} s"

# Full-scale samples, counted exactly on the 16-bit data.
full="$(ffmpeg -nostats -hide_banner -nostdin -v error -i "$wav" -f s16le -acodec pcm_s16le - |
  od -An -v -td2 -w2 | grep -c -E '^ *(32767|-32768)$' || true)"
check "full-scale samples" "$full" "v == 0" "none allowed"

# True peak and integrated loudness.
loud="$(ff -af ebur128=peak=true)"
tp="$(echo "$loud" | awk '/True peak:/ { f = 1 } f && /Peak:/ { print $2; exit }')"
lufs="$(echo "$loud" | awk '/Integrated loudness:/ { f = 1 } f && /I:/ { print $2; exit }')"
lra="$(echo "$loud" | awk '/Loudness range:/ { f = 1 } f && /LRA:/ { print $2; exit }')"
check "true peak (dBFS)" "$tp" "v < -0.5" "below -0.5"
check "integrated loudness (LUFS)" "$lufs" "v >= -16 && v <= -10" "-16 to -10"
printf '  %-34s %-16s\n' "loudness range (LU)" "$lra"

# DC offset per channel, as a fraction of full scale.
stats="$(ff -af astats=measure_overall=none:measure_perchannel=DC_offset+Peak_level+RMS_level)"
dc="$(echo "$stats" | awk '/DC offset:/ { v = $NF < 0 ? -$NF : $NF; if (v > m) m = v } END { printf "%.6f", m }')"
check "DC offset (largest channel)" "$dc" "v <= 0.001" "at most 0.001"
echo "$stats" | awk '/Channel:/ { c = $NF } /RMS level dB:/ { printf "  %-34s %-16s\n", "RMS level ch" c " (dBFS)", $NF }'

# Silent stretches.
silences="$(ff -af silencedetect=noise=-60dB:d=2 | grep -E 'silence_(start|end)' || true)"
fade_start="$(awk -v d="$duration" -v b="$bar" -v n="$fade_bars" 'BEGIN { printf "%.4f", d - b * n }')"
bad="$(echo "$silences" | awk -v d="$duration" -v bar="$bar" -v fs="$fade_start" '
  /silence_start/ { s = $NF + 0; open = 1; next }
  /silence_end/ { e = $5 + 0; judge(s, e); open = 0 }
  END { if (open) judge(s, d, 1) }
  function judge(s, e, toEnd) {
    if (s < bar) s = bar                    # the first bar may be silent
    if (e - s <= 2) return
    if ((toEnd || e >= d - 0.01) && s >= fs) { printf "    final fade: silent from %.2f s to the end\n", s; return }
    printf "    silent from %.2f s to %.2f s (%.2f s)\n", s, e, e - s; n++
  }
  END { exit n > 0 }' || true)"
nbad="$(echo "$bad" | grep -c "silent from .* to [0-9]" || true)"
check "silent stretches over 2 s" "$nbad" "v == 0" "none outside the first bar and the final fade"
[ -n "$bad" ] && echo "$bad"

# Side signal relative to mid.
ms="$(ff -af 'pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0-0.5*c1,astats=measure_overall=none:measure_perchannel=RMS_level' |
  awk '/RMS level dB:/ { print $NF }')"
mid="$(echo "$ms" | sed -n 1p)"
side="$(echo "$ms" | sed -n 2p)"
rel="$(awk -v m="$mid" -v s="$side" 'BEGIN { if (s == "-inf") print -999; else printf "%.1f", s - m }')"
printf '  %-34s %-16s\n' "mid RMS (dBFS)" "$mid" "side RMS (dBFS)" "$side"
check "side relative to mid (dB)" "$rel" "v >= -20" "at least -20"

if [ "$failed" -ne 0 ]; then
  echo "check_song: $wav fails at least one bar"
  exit 1
fi
echo "check_song: $wav clears every bar"
