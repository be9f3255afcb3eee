#!/usr/bin/env bash
# Draws the pictures of the docs:
#   docs/song-spectrogram.png  the whole built-in song (left and right mixed), from sox
#   docs/song-graph.svg        its machine graph, from `songc graph` through Graphviz
#   docs/drum-layers.svg, docs/adsr.svg, docs/filter-responses.svg
#                              the machines' layers, envelope and filters in
#                              docs/song-format.md, drawn by build/draw_pictures
#                              (tools/pictures) with the engine's own code
# Builds songplayer and songc (release) in build/ first; installs sox and
# graphviz when missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/build_options.sh"
"$root/tools/setup.sh" --build sox graphviz
cmake -S "$root" -B "$root/build" "${release_options[@]}" >/dev/null
cmake --build "$root/build" --target songplayer songc draw_pictures -j"$(nproc)" >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && "$root/build/songplayer" -render >/dev/null)
mkdir -p "$root/docs"
sox "$tmp/tovrel_-_sarnovaquelbind.wav" -n remix - spectrogram -x 1600 -y 400 -z 90 \
  -t "Tovrel - Sarnovaquelbind (built-in song, 238 s)" -c "songplayer -render; sox spectrogram" \
  -o "$root/docs/song-spectrogram.png"
"$root/build/songc" graph "$root/song/builtin.yaml" | dot -Tsvg > "$root/docs/song-graph.svg"
"$root/build/draw_pictures" "$root/docs"
echo "wrote docs/song-spectrogram.png and docs/song-graph.svg"
