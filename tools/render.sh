#!/usr/bin/env bash
# Builds songplayer and renders the built-in song to a WAV file in the current
# directory. Extra arguments go to songplayer (for example --song FILE -o OUT.wav).
# Shows one line per step and keeps the full output in build/*.log
# (VERBOSE=1 shows everything).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/steps.sh"
build="$root/build"

"$root/tools/setup.sh"
step "Configuring build/" "$build/configure.log" \
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release || exit 1
build_step "Building songplayer" "$build/build.log" "$build" "$(nproc)" songplayer || exit 1

# songplayer shows its own progress; its output is kept to find the file
# name, and its standard error (the summary line) to find the duration.
start="$(now)"
status=0
{ "$build/songplayer" -render "$@" 2>&1 1>&3 3>&- | tee "$build/render.err" 1>&2 3>&-; } 3>&1 |
  tee "$build/render.log" || status=$?
[ "$status" -eq 0 ] || exit "$status"
elapsed=$(($(now) - start))

# A first summary line: where the file (or the stems' directory) is, how
# long the song is and how long the render took. The duration is the one
# songplayer's summary gives ("Rendered 3:58.2 in ..."), whatever the format;
# with -q there is none.
out="$(sed -n 's/^ Output file is to "\(.*\)"$/\1/p; s/^ Output files are in "\(.*\)"$/\1/p' "$build/render.log")"
length="$(sed -n 's/^Rendered \([0-9:.]*\) in .*/\1/p' "$build/render.err")"
if [ -n "$out" ] && [ -e "$out" ]; then
  echo "Wrote $(realpath "$out")${length:+: $length of audio}, rendered in $(mmss "$elapsed")"
fi
