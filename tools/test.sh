#!/usr/bin/env bash
# Builds everything and runs all tests, in stages:
#   format   the C++ sources' layout against .clang-format (tools/format.sh --check)
#   release  the release build (build/) and all its tests
#   asan     the tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   tsan     the threaded part's tests under ThreadSanitizer (build-tsan/)
#   fuzz     the fuzzers (song image loader, song source compiler, command lines), 60 s each,
#            side by side (built in build-asan/)
#   web      the web player (tools/build-web.sh: the engine in WebAssembly) under
#            Node (with WebAssembly SIMD and without) and in headless Chromium
#            (build-web/); skipped, saying so,
#            without emscripten, Node.js or Chromium
#
#   cross    optional, not part of all: the ARM64 (under qemu), 32-bit x86 and
#            Windows (under wine) builds and their tests (build-cross/TARGET/build/);
#            a target whose toolchain is missing is skipped with a line saying
#            so (tools/cross-setup.sh installs them: too long for CI's budget)
#
#   tools/test.sh [STAGE...|all]     (default: all, what CI runs)
#
# Every stage runs even when an earlier one failed; the end shows each stage's
# result and time, and the exit status is 1 if any failed. One line per step;
# the full output is in each build directory's *.log (VERBOSE=1 shows it all).
# JOBS sets the build and test parallelism (default: the number of cores).
#
# Adding a stage: write a function stage_NAME that runs its steps with `step`,
# `build_step` or `ctest_step` (tools/lib/steps.sh) and returns non-zero when one
# fails (`|| return 1` after each step: errexit is off inside a stage), then add
# NAME to `stages` below in the order it should run. A stage that needs another
# stage's output builds it itself (a no-op when it is built already), so that it
# can run alone. Long steps that use one core each can run at once through
# `side_by_side` (see stage_fuzz).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/tools/lib/steps.sh"
. "$root/tools/lib/build_options.sh"
jobs="${JOBS:-$(nproc)}"

stages=(format release asan tsan fuzz web)
optional_stages=(cross)

# Options of every test build. Warnings are errors in the test builds:
werror=(-DSONGPLAYER_WERROR=ON)
# Sanitizer builds: optimised like the release build, with line tables only
# (enough for the sanitizers' stack traces; full debug information takes half
# again as long to compile).
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           -DSONGPLAYER_BENCH=OFF "${werror[@]}")

# configure NAME DIR OPTION...: a "NAME: configuring" step. A build directory
# made with another compiler is configured afresh (CMake cannot switch).
configure() {
  local name="$1" dir="$2" want=c++ had arg
  shift 2
  for arg in "$@"; do
    case "$arg" in -DCMAKE_CXX_COMPILER=*) want="${arg#*=}" ;; esac
  done
  had="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt" 2>/dev/null)"
  if [ -n "$had" ] && [ "$(realpath "$(command -v "$had")")" != "$(realpath "$(command -v "$want")")" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  step "$name: configuring $(basename "$dir")/" "$dir/configure.log" cmake -S "$root" -B "$dir" "$@"
}

stage_format() {
  step "format: the C++ sources' layout" "$root/build/format.log" "$root/tools/format.sh" --check
}

stage_release() {
  configure release "$root/build" "${release_options[@]}" || return 1
  build_step "release: building" "$root/build/build.log" "$root/build" "$jobs" || return 1
  ctest_step "release: tests" "$root/build/ctest.log" "$root/build" || return 1
}

# One clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzers' coverage instrumentation serves both the asan and the fuzz stage
# (clang also compiles the sanitized code in about half the time g++ takes).
asan_dir="$root/build-asan"
configure_asan() {
  configure "$1" "$asan_dir" "${sanitized[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DSONGPLAYER_SANITIZE=ON -DSONGPLAYER_FUZZ=ON
}

stage_asan() {
  configure_asan asan || return 1
  build_step "asan: building" "$asan_dir/build.log" "$asan_dir" "$jobs" || return 1
  ctest_step "asan: tests" "$asan_dir/ctest.log" "$asan_dir" -LE slow || return 1
}

# The threaded part's tests alone, built with clang; the built-in song compiled
# by the release build's songc, so that the authoring library needs no
# ThreadSanitizer build.
stage_tsan() {
  local dir="$root/build-tsan"
  release_songc tsan || return 1
  configure tsan "$dir" "${sanitized[@]}" -DCMAKE_CXX_COMPILER=clang++ -DSONGPLAYER_TSAN=ON \
    "-DSONGPLAYER_SONGC=$root/build/songc" || return 1
  build_step "tsan: building" "$dir/build.log" "$dir" "$jobs" songplayer_thread_tests || return 1
  ctest_step "tsan: tests" "$dir/ctest.log" "$dir" -L threads -LE slow || return 1
}

# release_songc NAME: the release build's songc, built when missing or out of date.
release_songc() {
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    configure "$1" "$root/build" "${release_options[@]}" || return 1
  fi
  build_step "$1: building the release build's songc" "$root/build/songc.log" "$root/build" "$jobs" songc
}

# The fuzzers, by name: build-asan/tests/fuzz_NAME, seeded from fuzz-corpus/seeds/NAME.
fuzzers=(loader song_source command_line)
fuzz_seconds=60

stage_fuzz() {
  local dir="$asan_dir/fuzz-corpus"
  # Seeds: small songs that use every machine type, compiled by the release
  # build's songc, as raw images (without their stored length).
  release_songc fuzz || return 1
  configure_asan fuzz || return 1
  build_step "fuzz: building" "$asan_dir/fuzz_build.log" "$asan_dir" "$jobs" "${fuzzers[@]/#/fuzz_}" || return 1
  rm -rf "$dir"
  mkdir -p "$dir/seeds/loader" "$dir/seeds/song_source" "$dir/work"
  local src name
  for src in "$root"/tests/fixtures/songc/features.yaml "$root"/tests/fuzz/seed_*.yaml; do
    name="$(basename "$src" .yaml)"
    # songc's warnings about the seeds (unset parameters) stay in a log.
    # The loader's seeds: each song as a raw image (built without its names)
    # and as the whole song file with its names chunk.
    (cd "$(dirname "$src")" && "$root/build/songc" build "$src" --no-names -o "$dir/$name.file" \
       >/dev/null 2>"$asan_dir/fuzz_seed.log" &&
     "$root/build/songc" build "$src" -o "$dir/seeds/loader/$name.named" \
       >/dev/null 2>>"$asan_dir/fuzz_seed.log") || { cat "$asan_dir/fuzz_seed.log"; return 1; }
    head -c -4 "$dir/$name.file" > "$dir/seeds/loader/$name.img"
    rm "$dir/$name.file"
  done
  # The song source compiler's seeds: the test sources themselves.
  cp "$root"/tests/fixtures/songc/*.yaml "$root"/tests/fuzz/*.yaml "$dir/seeds/song_source/"
  # The command lines' seeds: a program byte (0 songplayer, 1 songc), then
  # the arguments, each after a zero byte.
  mkdir -p "$dir/seeds/command_line"
  local i=0 program args arg
  while read -r program args; do
    { printf "\\$program"; for arg in $args; do printf '\0%s' "$arg"; done; } > "$dir/seeds/command_line/$((i++))"
  done < "$root/tests/fuzz/seed_command_lines.txt"
  side_by_side run_fuzzer "${fuzzers[@]}"
}

# run_fuzzer NAME: one fuzzer for fuzz_seconds; a finding is saved as
# build-asan/fuzz_NAME-crash-... (or -leak-, -timeout-, ...).
run_fuzzer() {
  local dir="$asan_dir/fuzz-corpus"
  mkdir -p "$dir/work/$1"
  # The command lines' fuzzer prints usage errors and help: to closed outputs.
  local quiet=()
  [ "$1" = command_line ] && quiet=(-close_fd_mask=3)
  STEP_NOTE=fuzz_note step "fuzz: $1 fuzzer ${fuzz_seconds} s" "$asan_dir/fuzz_$1.log" \
    "$asan_dir/tests/fuzz_$1" -max_total_time="$fuzz_seconds" -max_len=65536 -rss_limit_mb=4096 "${quiet[@]}" \
    -artifact_prefix="$asan_dir/fuzz_$1-" "$dir/work/$1" "$dir/seeds/$1"
}
fuzz_note() { sed -n 's/^Done \([0-9]*\) runs.*/no findings in \1 runs/p' "$1" | tail -n 1; }

# The web player: its site built with emscripten, the engine module under Node
# against the native render (with WebAssembly SIMD and without), the studio's
# compiler under Node against the native songc, the page and the studio in
# Debian's Chromium through playwright-core (npm ci from
# web/package-lock.json). The native songplayer and songc of the release build
# give the renders to compare with.
stage_web() {
  local dir="$root/build-web" missing=() tool
  for tool in emcc node npm chromium; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "web: skipped: no ${missing[*]} (tools/setup.sh --web installs them)"
    return 0
  fi
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    configure web "$root/build" "${release_options[@]}" || return 1
  fi
  build_step "web: building the native songplayer, songc and random_images" "$root/build/web_native.log" "$root/build" \
    "$jobs" songplayer songc random_images || return 1
  # (npm ci from web/package-lock.json is part of it)
  step "web: building web/dist/" "$dir/build-web.log" env VERBOSE=0 "$root/tools/build-web.sh" || return 1
  step "web: the page's logic under Node" "$dir/unit_tests.log" node --test "$root/web/tests/unit/" || return 1
  step "web: the engine under Node" "$dir/node_tests.log" node --test "$root/web/tests/engine_node.test.mjs" || return 1
  # The same bits without WebAssembly SIMD: the engine module alone, built again.
  step "web: building the engine module without SIMD" "$dir/simd-off.log" \
    env VERBOSE=0 WASM_SIMD=off "$root/tools/build-web.sh" --module "$dir/simd-off" || return 1
  step "web: the engine without SIMD under Node" "$dir/node_tests_simd_off.log" \
    env SONGPLAYER_WEB_MODULE="$dir/simd-off/module" node --test "$root/web/tests/engine_node.test.mjs" || return 1
  step "web: the studio's compiler under Node" "$dir/compiler_tests.log" node --test "$root/web/tests/compiler_node.test.mjs" || return 1
  step "web: the page in Chromium" "$dir/page_tests.log" node --test "$root/web/tests/page.test.mjs" || return 1
  step "web: the studio in Chromium" "$dir/studio_tests.log" node --test "$root/web/tests/studio.test.mjs" || return 1
}

# The cross builds: Windows with real-time playback (WASAPI, tested under
# wine onto an ALSA file device), the others render-only (no SDL2 for the
# targets); the built-in song
# compiled by the release build's songc, the tests run through the toolchain
# file's emulator. The built-in song's render is checked once per target, by
# the test that also runs songc and --info there.
cross_targets=(aarch64-linux-gnu i686-linux-gnu x86_64-w64-mingw32)

stage_cross() {
  local t failed=0
  release_songc cross || return 1
  for t in "${cross_targets[@]}"; do
    cross_target "$t" || failed=1
  done
  return "$failed"
}

cross_target() {
  local t="$1" dir="$root/build-cross/$1/build" missing=() tools=() tool
  case "$t" in
    aarch64-linux-gnu) tools=(aarch64-linux-gnu-g++ qemu-aarch64) ;;
    i686-linux-gnu) tools=(i686-linux-gnu-g++ qemu-i386) ;;
    x86_64-w64-mingw32) tools=(x86_64-w64-mingw32-g++-posix wine) ;;
  esac
  for tool in "${tools[@]}"; do command -v "$tool" > /dev/null || missing+=("$tool"); done
  [ -f "$root/build-cross/deps/$t/.built" ] || missing+=("libraries in build-cross/deps/$t")
  if [ ${#missing[@]} -gt 0 ]; then
    echo "cross: $t: skipped (no ${missing[*]}; tools/cross-setup.sh $t installs them)"
    return 0
  fi
  local playback=OFF
  [ "$t" = x86_64-w64-mingw32 ] && playback=ON
  configure "cross: $t" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$t.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSONGPLAYER_PLAYBACK="$playback" -DSONGPLAYER_BENCH=OFF "${werror[@]}" \
    "-DSONGPLAYER_SONGC=$root/build/songc" || return 1
  build_step "cross: $t: building" "$dir/build.log" "$dir" "$jobs" || return 1
  ctest_step "cross: $t: tests" "$dir/ctest.log" "$dir" -E '^BuiltinSongSlow\.RenderMatchesItsPinnedSha256$' || return 1
}

# --- running the stages
usage() { (IFS='|'; echo "usage: tools/test.sh [all|${stages[*]}|${optional_stages[*]}]..." >&2); exit 2; }
chosen=()
for a in "${@:-all}"; do
  case "$a" in
    all) chosen+=("${stages[@]}") ;;
    -h|--help) usage ;;
    *) [[ " ${stages[*]} ${optional_stages[*]} " == *" $a "* ]] || usage; chosen+=("$a") ;;
  esac
done

# The packages of the chosen stages, installed when missing.
declare -A stage_packages=([format]=--format [release]="--build --tests" [asan]="--build --clang"
                           [tsan]="--build --clang" [fuzz]="--build --clang" [web]="--build --web" [cross]=--build)
setup_options=()
for s in "${chosen[@]}"; do
  read -ra options <<< "${stage_packages[$s]}"
  setup_options+=("${options[@]}")
done
"$root/tools/setup.sh" $(printf '%s\n' "${setup_options[@]}" | sort -u)
# Each stage's wall-clock time, and the processor time its commands used (all
# cores together): on a busy machine the first grows, the second does not.
start_all="$(now)"
cpu_all="$(cpu_seconds)"
results=()
failed=0
for s in "${chosen[@]}"; do
  start="$(now)"
  cpu="$(cpu_seconds)"
  if "stage_$s"; then result=passed; else result=FAILED; failed=$((failed + 1)); fi
  results+=("$(printf '  %-10s %-7s %7s %7s' "$s" "$result" "$(mmss $(($(now) - start)))" \
    "$(mmss $(($(cpu_seconds) - cpu)))")")
done

echo
echo "  Stage      Result     Time     CPU"
printf '%s\n' "${results[@]}"
printf '  %-18s %7s %7s   (load average now: %s)\n' Total "$(mmss $(($(now) - start_all)))" \
  "$(mmss $(($(cpu_seconds) - cpu_all)))" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "stages: $((${#chosen[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
