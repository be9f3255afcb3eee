#!/usr/bin/env bash
# Draws the two pictures of the built-in song shown in the README:
#   docs/song-spectrogram.png  the whole song (left and right mixed), from sox
#   docs/song-graph.svg        the machine graph, from `songc graph` through Graphviz
# Builds songplayer and songc (release) in build/ first; installs sox and
# graphviz when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" sox graphviz
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target songplayer songc -j"$(nproc)" >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && "$root/build/songplayer" -render >/dev/null)
mkdir -p "$root/docs"
sox "$tmp/tovrel_-_sarnovaquelbind.wav" -n remix - spectrogram -x 1600 -y 400 -z 90 \
  -t "Tovrel - Sarnovaquelbind (built-in song, 238 s)" -c "songplayer -render; sox spectrogram" \
  -o "$root/docs/song-spectrogram.png"
"$root/build/songc" graph "$root/song/builtin.yaml" | dot -Tsvg > "$root/docs/song-graph.svg"
echo "wrote docs/song-spectrogram.png and docs/song-graph.svg"
