#!/usr/bin/env bash
# Builds songplayer and renders the built-in song to a WAV file in the current
# directory. Extra arguments go to songplayer (for example --song FILE -o OUT.wav).
# Shows one line per step and keeps the full output of this run in one log,
# build/render.log (VERBOSE=1 shows everything). build/ is configured as
# tools/test.sh configures it, so either one builds on what the other built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/steps.sh"
. "$root/tools/lib/build_options.sh"
build="$root/build"
log="$build/render.log"
mkdir -p "$build"
: > "$log"
step_append=1

"$root/tools/setup.sh" --build --log "$log"
step "Configuring build/" "$log" cmake -S "$root" -B "$build" "${release_options[@]}" || exit 1
build_step "Building songplayer" "$log" "$build" "${JOBS:-$(nproc)}" songplayer || exit 1

# songplayer shows its own progress; its output is kept to find the file name.
start="$(now)"
status=0
start_log "$log" "Rendering"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
"$build/songplayer" -render "$@" | tee "$out" || status=$?
cat "$out" >> "$log"
[ "$status" -eq 0 ] || exit "$status"
elapsed=$(($(now) - start))

# A first summary line: where the file is, how long the song is, how long the
# render took. The WAV's data size is at byte 40 of its 44-byte header;
# 176400 bytes are one second of 16-bit stereo at 44100 Hz.
wav="$(sed -n 's/^ Output file is to "\(.*\)"$/\1/p' "$out")"
if [ -n "$wav" ] && [ -f "$wav" ]; then
  bytes="$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')"
  echo "Wrote $(realpath "$wav"): $(mmss $((bytes / 176400))) of audio, rendered in $(mmss "$elapsed")"
fi
