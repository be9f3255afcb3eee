#!/usr/bin/env bash
# Builds everything and runs all tests: the release build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the stream tests under
# ThreadSanitizer, and the loader fuzzer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/tools/setup.sh"

echo "== release build and tests"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONGPLAYER_SANITIZE=ON \
  -DSONGPLAYER_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -LE slow

echo "== ThreadSanitizer build and stream tests"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONGPLAYER_TSAN=ON \
  -DSONGPLAYER_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" --target songplayer_tests -j"$jobs"
ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -LE slow

echo "== loader fuzzer (60 s)"
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONGPLAYER_FUZZ=ON \
  -DSONGPLAYER_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" --target fuzz_loader -j"$jobs"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
cp "$root"/tests/fixtures/images/*.img "$corpus"/ 2>/dev/null || true
cp "$root/song/builtin.img" "$corpus"/
"$root/build-fuzz/tests/fuzz_loader" -max_total_time=60 -max_len=65536 -rss_limit_mb=4096 "$corpus"
echo "fuzzer: no findings"
