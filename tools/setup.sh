#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when missing.
# Further package names given as arguments are installed too (the song tools
# ask for sox, ffmpeg and graphviz this way); --web adds the web player's
# (tools/test.sh asks for them): emscripten, Node.js, Chromium for its tests,
# and npm when Node.js came without it; --tests what only the tests use
# (tools/test.sh asks for it too): ffmpeg, whose loudness meter checks the
# render summary's. Needs root (or sudo) only when
# something has to be installed; prints nothing when everything is there.
#
# Another package installation holding the package lock (fresh machines often
# run one at boot) is waited for, up to LOCK_WAIT seconds (default 300).
# apt's own output goes to build/setup.log unless VERBOSE=1.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  libcli11-dev libgsm1-dev libsdl2-dev libasound2-dev libyaml-cpp-dev libebur128-dev libsndfile1-dev libsoxr-dev
  libmp3lame-dev
  clang libclang-rt-14-dev clang-format
  libssl-dev python3
)
for a in "$@"; do
  case "$a" in
    --web)
      packages+=(emscripten nodejs chromium)
      command -v npm >/dev/null || packages+=(npm)
      ;;
    --tests)
      # What only the tests use: ffmpeg, the independent loudness meter.
      packages+=(ffmpeg)
      ;;
    *) packages+=("$a") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

root="$(cd "$(dirname "$0")/.." && pwd)"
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
  # One more try after a pause for a transient failure (a mirror, the network).
  if ! "${apt[@]}" update; then
    echo "setup: apt-get update failed; trying once more in 10 s"
    sleep 10
    "${apt[@]}" update || return 1
  fi
  "${apt[@]}" install --no-install-recommends "${missing[@]}"
}
step "Installing ${missing[*]}" "$root/build/setup.log" install_missing
