#!/usr/bin/env bash
# Installs the Debian 12 packages a script needs, when missing. Needs root (or
# sudo) only when something has to be installed; prints nothing when
# everything is there.
#
#   tools/setup.sh [--build] [--tests] [--clang] [--format] [--web] [--log FILE] [PACKAGE...]
#
#   --build   the compiler, CMake and the libraries of the build in build/
#             (the programs, their tests and benchmarks); the default when no
#             other of these options is given
#   --tests   what only the release build's tests use: ffmpeg, whose loudness
#             meter checks the render summary's
#   --clang   clang and its sanitizer and fuzzer runtime (the asan, tsan and
#             fuzz stages of tools/test.sh)
#   --format  clang-format (the format stage)
#   --web     the web player's: emscripten, Node.js, npm when Node.js came
#             without it, Chromium and Python for its tests
# Further package names are installed too (the song tools ask for sox, ffmpeg
# and graphviz this way). tools/test.sh asks for what its chosen stages use.
#
# Another package installation holding the package lock (fresh machines often
# run one at boot) is waited for, up to LOCK_WAIT seconds (default 300).
# apt's own output is added to FILE (default build/setup.log) under a header
# line, unless VERBOSE=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
  echo "usage: tools/setup.sh [--build] [--tests] [--clang] [--format] [--web] [--log FILE] [PACKAGE...]" >&2
  exit 2
}

build_packages=(
  cmake g++ make pkg-config
  libcli11-dev libgsm1-dev libsdl2-dev libasound2-dev libyaml-cpp-dev libebur128-dev libsndfile1-dev libsoxr-dev
  libmp3lame-dev libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libssl-dev
)
packages=()
grouped=0
log="$root/build/setup.log"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) packages+=("${build_packages[@]}"); grouped=1 ;;
    --tests) packages+=(ffmpeg); grouped=1 ;;
    --clang) packages+=(clang libclang-rt-14-dev); grouped=1 ;;
    --format) packages+=(clang-format); grouped=1 ;;
    --web)
      packages+=(emscripten nodejs chromium python3)
      command -v npm >/dev/null || packages+=(npm)
      grouped=1
      ;;
    --log) [ $# -ge 2 ] || usage; log="$2"; shift ;;
    -*) usage ;;
    *) packages+=("$1") ;;
  esac
  shift
done
[ "$grouped" = 1 ] || packages+=("${build_packages[@]}")

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

lock_wait="${LOCK_WAIT:-300}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "error: need root to install ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi

# The process holding one of the package locks, if any (from /proc/locks,
# which lists the holder of each lock by the lock file's inode).
lock_holder() {
  local f inode
  for f in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    inode="$(stat -c %i "$f" 2>/dev/null)" || continue
    awk -v i=":$inode" 'substr($6, length($6) - length(i) + 1) == i { print $5; found = 1; exit } END { exit !found }' \
      /proc/locks && return 0
  done
  return 1
}

if pid="$(lock_holder)"; then
  what="$(tr '\0\n' '  ' < "/proc/$pid/cmdline" 2>/dev/null | cut -c1-60)"
  echo "Waiting for another package installation to finish (process $pid: ${what:-?}), up to ${lock_wait} s"
fi

. "$root/tools/lib/steps.sh"
# apt waits for the package lock itself (DPkg::Lock::Timeout) for the rest.
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" -q -y)
install_missing() {
  echo "Installing: ${missing[*]}"
  # One more try after a pause for a transient failure (a mirror, the network).
  if ! "${apt[@]}" update; then
    echo "setup: apt-get update failed; trying once more in 10 s"
    sleep 10
    "${apt[@]}" update || return 1
  fi
  "${apt[@]}" install --no-install-recommends "${missing[@]}"
}
# The log gathers every installation, each under a header line.
step_append=1
n=${#missing[@]}
step "Installing $n package$([ "$n" -eq 1 ] || echo s) (log: ${log#"$PWD"/})" "$log" install_missing
