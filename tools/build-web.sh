#!/usr/bin/env bash
# Builds the web player into web/dist/: a static site (index.html, the page's
# scripts and styles, the engine's songengine.js and songengine.wasm) to serve
# from any web server that sends the cross-origin isolation headers
# (tools/serve-web.sh does); without them it works in a mode that posts its
# sound between threads instead of sharing memory.
#
# The engine is compiled to WebAssembly with Debian's emscripten through CMake
# (emcmake) in build-web/, from the same sources and target definitions as the
# native build: the engine-side layers, the C interface web/module, and libgsm
# compiled from the source of Debian's libgsm package (the version the native
# build links, fetched with apt-get source into build-web/libgsm/). The
# built-in song is compiled by the native build's songc (build/).
# One line per step; logs in build-web/*.log (VERBOSE=1 shows everything).
# WASM_SIMD=off: without WebAssembly SIMD.
#
#   tools/build-web.sh                the site, in web/dist/
#   tools/build-web.sh --module DIR   only the engine module, built in DIR
#                                     (DIR/module/songengine.js and .wasm);
#                                     the web stage's build without SIMD
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/steps.sh"
. "$root/tools/lib/build_options.sh"
web_build="$root/build-web"
dist="$root/web/dist"
jobs="${JOBS:-$(nproc)}"
module_build="$web_build"
if [ "${1:-}" = --module ]; then
  [ -n "${2:-}" ] || { echo "build-web.sh: --module needs a directory" >&2; exit 2; }
  module_build="$(mkdir -p "$2" && cd "$2" && pwd)"
fi
# WASM_SIMD=off builds the engine without WebAssembly SIMD (the same bits,
# slower; for comparing the two).
wasm_simd=ON
[ "${WASM_SIMD:-on}" = off ] && wasm_simd=OFF
# emscripten's tools find their JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

"$root/tools/setup.sh" --build --web --log "$web_build/setup.log"

# The sources of libgsm and yaml-cpp: the Debian source packages of the
# installed libgsm1-dev and libyaml-cpp-dev (the versions the native build
# links), through a private apt configuration with the system's Debian sources
# as source entries (the system's own configuration is left as it is). apt
# checks the files against the archive's signed index.
setup_source_apt() {
  local apt_dir="$web_build/apt" codename f
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache" "$apt_dir/sources.list.d"
  : > "$apt_dir/sources.list"
  # One-line entries and deb822 stanzas of the distribution's own suites
  # (codename, -updates, -security), as source entries.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '$1 == "deb" && ($3 == c || $3 == c "-updates" || $3 == c "-security") { $1 = "deb-src"; print }' \
      "$f" >> "$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" -v RS= -v ORS='\n\n' '
      $0 ~ "(^|\n)Suites:[^\n]*[ ]" c "([ -]|\n|$)" && $0 ~ "(^|\n)Types:[^\n]* deb( |\n|$)" {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); print }' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
  done
  source_apt=(apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
  "${source_apt[@]}" update
}

# fetch_source SOURCE_PACKAGE BINARY_PACKAGE DIR [patched]: the source package
# that built the installed BINARY_PACKAGE, downloaded into DIR; its upstream
# tarball unpacked there, or with `patched` the tree as Debian builds it (its
# patches applied by dpkg-source).
fetch_source() {
  local source="$1" binary="$2" dir="$3" patched="${4:-}" version
  # The native architecture's package: with other architectures added
  # (cross builds), dpkg-query lists one line per installed architecture.
  version="$(dpkg-query -W -f='${Version}\n' "$binary:$(dpkg --print-architecture)")"
  # A binary rebuild (+bN) comes from the source version without the suffix.
  version="${version%+b[0-9]*}"
  [ -n "${source_apt+set}" ] || setup_source_apt
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && "${source_apt[@]}" source --download-only "$source=$version")
  if [ "$patched" = patched ]; then
    # (apt checked the files against the signed index: no keyring needed here)
    (cd "$dir" && dpkg-source --no-check -x ./*.dsc "$source")
  else
    tar -xf "$dir"/*.orig.tar.* -C "$dir"
  fi
}
libgsm_source() { find "$web_build/libgsm" -maxdepth 2 -name inc -printf '%h\n' 2>/dev/null | head -n 1; }
if [ -z "$(libgsm_source)" ] || [ ! -f "$(libgsm_source)/inc/gsm.h" ]; then
  step "Fetching libgsm's source (Debian source package)" "$web_build/libgsm.log" \
    fetch_source libgsm libgsm1-dev "$web_build/libgsm" || exit 1
fi
yaml_cpp_source() { find "$web_build/yaml-cpp" -maxdepth 2 -name CMakeLists.txt -printf '%h\n' 2>/dev/null | head -n 1; }
if [ -z "$(yaml_cpp_source)" ] || [ ! -f "$(yaml_cpp_source)/include/yaml-cpp/yaml.h" ]; then
  step "Fetching yaml-cpp's source (Debian source package)" "$web_build/yaml-cpp.log" \
    fetch_source yaml-cpp libyaml-cpp-dev "$web_build/yaml-cpp" patched || exit 1
fi

# The native songc, for the built-in song.
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  step "Configuring build/" "$web_build/native_configure.log" cmake -S "$root" -B "$root/build" "${release_options[@]}" || exit 1
fi
build_step "Building the native songc" "$web_build/native_songc.log" "$root/build" "$jobs" songc || exit 1

step "Configuring $module_build (emscripten)" "$module_build/configure.log" \
  emcmake cmake -S "$root" -B "$module_build" -DCMAKE_BUILD_TYPE=Release "-DSONGPLAYER_WASM_SIMD=$wasm_simd" \
  "-DSONGPLAYER_SONGC=$root/build/songc" "-DSONGPLAYER_LIBGSM_SOURCE=$(libgsm_source)" \
  "-DSONGPLAYER_YAML_CPP_SOURCE=$(yaml_cpp_source)" || exit 1
if [ "$module_build" != "$web_build" ]; then
  build_step "Building the engine module (WebAssembly, SIMD $wasm_simd)" "$module_build/build.log" "$module_build" "$jobs" \
    songweb || exit 1
  echo "Built $module_build/module/songengine.js and songengine.wasm"
  exit 0
fi
build_step "Building the engine and compiler modules (WebAssembly, SIMD $wasm_simd)" "$module_build/build.log" \
  "$module_build" "$jobs" songweb songcompilerweb || exit 1

# The page's npm packages (the graph's layout: elkjs; the studio's editor:
# CodeMirror, bundled by esbuild), from web/package-lock.json;
# npm ci again only when the lock file changed (a copy of it marks the install).
installed="$root/web/node_modules/.installed-from-package-lock.json"
if ! cmp -s "$root/web/package-lock.json" "$installed"; then
  step "npm ci (web/package-lock.json)" "$web_build/npm.log" npm --prefix "$root/web" ci --no-audit --no-fund || exit 1
  cp "$root/web/package-lock.json" "$installed"
fi

# The site: the page's own files (its package.json marks them as ES modules
# for Node's tests only), ELK's layout in its worker, and the module.
rm -rf "$dist"
mkdir -p "$dist"
find "$root/web/page" -maxdepth 1 -type f ! -name package.json -exec cp {} "$dist/" \;
cp "$root/web/node_modules/elkjs/lib/elk-api.js" "$root/web/node_modules/elkjs/lib/elk-worker.min.js" "$dist/"
cp "$web_build/module/songengine.js" "$web_build/module/songengine.wasm" "$dist/"
# The studio: its modules, CodeMirror's parts it uses in one ES module
# (browsers resolve no bare package names), the compiler module, and the
# built-in song's source with its waves.
mkdir -p "$dist/studio/builtin"
find "$root/web/page/studio" -maxdepth 1 -type f -name '*.js' ! -name codemirror_bundle.js -exec cp {} "$dist/studio/" \;
step "Bundling CodeMirror (esbuild)" "$web_build/esbuild.log" \
  "$root/web/node_modules/.bin/esbuild" "$root/web/page/studio/codemirror_bundle.js" --bundle --format=esm --minify \
  "--outfile=$dist/studio/codemirror.js" || exit 1
cp "$web_build/module/songcompiler.js" "$web_build/module/songcompiler.wasm" "$dist/"
cp "$root/song/builtin.yaml" "$root/song/clap.wav" "$root/song/voice.wav" "$dist/studio/builtin/"
echo "Built $dist ($(du -sh "$dist" | cut -f1)); tools/serve-web.sh serves it"
