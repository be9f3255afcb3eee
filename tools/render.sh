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

# songplayer shows its own progress; its output is kept to find the file
# name, and its standard error (the summary line) to find the duration.
start="$(now)"
status=0
start_log "$log" "Rendering"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
{ "$build/songplayer" -render "$@" 2>&1 1>&3 3>&- | tee "$err" 1>&2 3>&-; } 3>&1 | tee "$out" || status=$?
cat "$out" "$err" >> "$log"
[ "$status" -eq 0 ] || exit "$status"
elapsed=$(($(now) - start))

# A first summary line: where the file (or the stems' directory) is, how
# long the song is and how long the render took. The duration is the one
# songplayer's summary gives ("Rendered 3:58.2 in ..."), whatever the format;
# with -q there is none.
wav="$(sed -n 's/^ Output file is to "\(.*\)"$/\1/p; s/^ Output files are in "\(.*\)"$/\1/p' "$out")"
length="$(sed -n 's/^Rendered \([0-9:.]*\) in .*/\1/p' "$err")"
if [ -n "$wav" ] && [ -e "$wav" ]; then
  echo "Wrote $(realpath "$wav")${length:+: $length of audio}, rendered in $(mmss "$elapsed")"
fi
