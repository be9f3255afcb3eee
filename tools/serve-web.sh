#!/usr/bin/env bash
# Serves the web player (web/dist/, built by tools/build-web.sh) on localhost
# for trying it:  tools/serve-web.sh [PORT]   (default 8000), then open
# http://localhost:PORT/ in a browser. Ctrl-C stops it.
#
# The page shares memory between its threads (the engine's worker and the
# audio worklet), which browsers allow only with cross-origin isolation: the
# server sends Cross-Origin-Opener-Policy: same-origin and
# Cross-Origin-Embedder-Policy: require-corp with every file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dist="$root/web/dist"
port="${1:-8000}"
[ -f "$dist/index.html" ] || { echo "error: $dist is not built: run tools/build-web.sh" >&2; exit 1; }
exec /usr/bin/python3 "$root/tools/lib/serve_isolated.py" "$dist" "$port"
