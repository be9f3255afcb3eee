#!/usr/bin/env bash
# Builds songplayer and renders the built-in song to a WAV file in the current
# directory. Extra arguments go to songplayer (for example --song FILE -o OUT.wav).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target songplayer -j"$(nproc)"
"$root/build/songplayer" -render "$@"
