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
# Seeds: small songs that use every machine type, compiled by the release
# build's songc, as raw images (without their stored length).
mkdir "$corpus/seeds" "$corpus/found"
for src in "$root"/tests/fixtures/songc/features.yaml "$root"/tests/fuzz/seed_*.yaml; do
  name="$(basename "$src" .yaml)"
  (cd "$(dirname "$src")" && "$root/build/songc" build "$src" -o "$corpus/$name.file" >/dev/null)
  head -c -4 "$corpus/$name.file" > "$corpus/seeds/$name.img"
  rm "$corpus/$name.file"
done
if ! "$root/build-fuzz/tests/fuzz_loader" -max_total_time=60 -max_len=65536 -rss_limit_mb=4096 \
     -artifact_prefix="$root/build-fuzz/" "$corpus/found" "$corpus/seeds" > "$corpus/fuzz.log" 2>&1; then
  tail -60 "$corpus/fuzz.log"
  echo "fuzzer: found a fault (input saved in build-fuzz/)"
  exit 1
fi
grep -E "^Done [0-9]+ runs" "$corpus/fuzz.log" || true
echo "fuzzer: no findings"
