#!/usr/bin/env bash
# Installs what the cross builds of `tools/test.sh cross` need, for the given
# targets (default: all three), and builds the libraries Debian does not
# package for them from their Debian sources:
#   aarch64-linux-gnu    g++-aarch64-linux-gnu, qemu-user; the arm64 multiarch
#                        packages of libgsm, GoogleTest and OpenSSL
#   i686-linux-gnu       g++-i686-linux-gnu; the i386 C library and multiarch
#                        packages; qemu-user (the programs run under qemu-i386)
#   x86_64-w64-mingw32   g++-mingw-w64-x86-64-posix, wine64 and Debian's `wine`
#                        launcher (wine64 alone has no command on PATH); a
#                        wine prefix made once (~/.wine)
# yaml-cpp (whose -dev package cannot be installed for two architectures at
# once) is built for every target; for Windows also libgsm, CLI11, GoogleTest
# and libebur128 (libsndfile and GNU MPFR are not: the Windows build writes
# no FLAC or Ogg Vorbis and leaves out the tests against MPFR). They go to build-cross/deps/TARGET/, where the toolchain files
# in cmake/toolchains/ look. Source packages come through `apt-get source`
# (a deb-src entry for bookworm main is added when there is none).
#
# Not part of tools/setup.sh: the toolchains and wine take about 4 minutes to
# install and the three cross builds about 25 minutes of processor time, more
# than CI's budget leaves. Needs root (or sudo) to install.
#
#   tools/cross-setup.sh [aarch64-linux-gnu|i686-linux-gnu|x86_64-w64-mingw32]...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/steps.sh"
all_targets=(aarch64-linux-gnu i686-linux-gnu x86_64-w64-mingw32)
targets=("${@:-${all_targets[@]}}")
jobs="${JOBS:-$(nproc)}"
deps_root="$root/build-cross/deps"
sources="$root/build-cross/sources"
log_dir="$root/build-cross"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${LOCK_WAIT:-300}" -q -y)

# --- packages
packages=(dpkg-dev cmake make)
architectures=()
for t in "${targets[@]}"; do
  case "$t" in
    aarch64-linux-gnu)
      architectures+=(arm64)
      packages+=(g++-aarch64-linux-gnu qemu-user libgsm1-dev:arm64 libgtest-dev:arm64 libssl-dev:arm64
                libebur128-dev:arm64 libsndfile1-dev:arm64 libsoxr-dev:arm64 libmp3lame-dev:arm64 libmpfr-dev:arm64) ;;
    i686-linux-gnu)
      architectures+=(i386)
      packages+=(g++-i686-linux-gnu qemu-user libc6:i386 libgsm1-dev:i386 libgtest-dev:i386 libssl-dev:i386
                libebur128-dev:i386 libsndfile1-dev:i386 libsoxr-dev:i386 libmp3lame-dev:i386 libmpfr-dev:i386) ;;
    x86_64-w64-mingw32)
      packages+=(g++-mingw-w64-x86-64-posix wine64 wine googletest) ;;
    *) echo "usage: tools/cross-setup.sh [${all_targets[*]}]..." >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
have_deb_src() { grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; }
install_packages() {
  local a
  for a in "${architectures[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$a" || $sudo dpkg --add-architecture "$a"
  done
  if ! have_deb_src; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      $sudo tee /etc/apt/sources.list.d/songplayer-deb-src.sources > /dev/null
  fi
  "${apt[@]}" update
  # Debian's gcc-multilib conflicts with its cross compilers: the 32-bit x86
  # build uses the i686 cross compiler instead of g++ -m32.
  "${apt[@]}" install --no-install-recommends "${missing[@]}"
}
if [ ${#missing[@]} -gt 0 ] || ! have_deb_src; then
  step "Installing ${missing[*]:-the deb-src entry}" "$log_dir/cross-setup.log" install_packages || exit 1
fi

# --- libraries from Debian sources
# source_dir NAME: the unpacked Debian source of NAME (patches applied), fetched once.
source_dir() {
  mkdir -p "$sources"
  local dir
  dir="$(find "$sources" -maxdepth 1 -type d -name "$1-*" | head -n 1)"
  if [ -z "$dir" ]; then
    if ! (cd "$sources" && apt-get source -q "$1") > "$log_dir/source-$1.log" 2>&1; then
      # A mirror that lacks the Debian changes (seen for libebur128): the
      # upstream source alone, when it came.
      local orig
      orig="$(find "$sources" -maxdepth 1 -name "$1_*.orig.tar.*" | head -n 1)"
      [ -n "$orig" ] || return 1
      echo "unpacking the upstream source $orig alone" >> "$log_dir/source-$1.log"
      tar -xf "$orig" -C "$sources" || return 1
    fi
    dir="$(find "$sources" -maxdepth 1 -type d -name "$1-*" | head -n 1)"
  fi
  echo "$dir"
}

# cmake_library TARGET NAME SOURCE_DIR OPTION...: configures, builds and installs
# a CMake project into the target's deps directory, as a static library.
cmake_library() {
  local target="$1" name="$2" src="$3" build="$root/build-cross/$1/deps-$2"
  shift 3
  cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$target.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps_root/$target" -DBUILD_SHARED_LIBS=OFF "$@" &&
    cmake --build "$build" -j "$jobs" && cmake --install "$build"
}

# libgsm has a plain Makefile for Unix: its library sources compiled here, with
# the options Debian builds it with (WAV49 framing, arithmetic shifts).
gsm_library() {
  local target="$1" src="$2" out="$deps_root/$1" obj="$root/build-cross/$1/deps-gsm"
  local files=(add code debug decode long_term lpc preprocess rpe gsm_destroy gsm_decode gsm_encode
               gsm_explode gsm_implode gsm_create gsm_print gsm_option short_term table)
  mkdir -p "$obj" "$out/include" "$out/lib"
  local f
  for f in "${files[@]}"; do
    "$target-gcc-posix" -c -O2 -DNeedFunctionPrototypes=1 -DSASR -DWAV49 -I"$src/inc" "$src/src/$f.c" -o "$obj/$f.o" ||
      return 1
  done
  rm -f "$out/lib/libgsm.a"
  "$target-ar" rcs "$out/lib/libgsm.a" "$obj"/*.o && cp "$src/inc/gsm.h" "$out/include/"
}

build_libraries() {
  local target="$1" done_mark="$deps_root/$1/.built"
  [ -f "$done_mark" ] && return 0
  local yaml
  yaml="$(source_dir yaml-cpp)" || return 1
  cmake_library "$target" yaml-cpp "$yaml" -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF || return 1
  if [ "$target" = x86_64-w64-mingw32 ]; then
    local cli11 gsm
    cli11="$(source_dir cli11)" && gsm="$(source_dir libgsm)" || return 1
    cmake_library "$target" cli11 "$cli11" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF \
      -DCLI11_BUILD_DOCS=OFF -DCLI11_PRECOMPILED=OFF || return 1
    cmake_library "$target" googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF || return 1
    gsm_library "$target" "$gsm" || return 1
    # libebur128 (the render summary's loudness) with its own copy of the
    # BSD queue macros, which MinGW's headers lack.
    local ebur128
    ebur128="$(source_dir libebur128)" || return 1
    cmake_library "$target" libebur128 "$ebur128" -DENABLE_INTERNAL_QUEUE_H=ON || return 1
  fi
  touch "$done_mark"
}

# The wine prefix, made before the tests' first run (which would otherwise
# make it inside a test discovery's time limit).
make_wine_prefix() { WINEDEBUG=-all wineboot --init; }
if [[ " ${targets[*]} " == *" x86_64-w64-mingw32 "* ]] && [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  step "Making the wine prefix (${WINEPREFIX:-~/.wine})" "$log_dir/wineboot.log" make_wine_prefix || exit 1
fi

for t in "${targets[@]}"; do
  if [ ! -f "$deps_root/$t/.built" ]; then
    step "Building the libraries for $t (build-cross/deps/$t/)" "$log_dir/$t/deps.log" build_libraries "$t" || exit 1
  fi
done
