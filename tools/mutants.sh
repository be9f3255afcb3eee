#!/usr/bin/env bash
# Mutation testing: applies each small change of a list (tools/mutants.txt)
# on its own to a scratch copy of the tree under build/mutants/, rebuilds
# incrementally, runs the fast tests (ctest -LE slow) and reports which
# changes no test noticed, and the kill ratio. A developer tool, not part of CI.
#
#   tools/mutants.sh [--list FILE] [--only TEXT] [--timeout SECONDS] [--keep-going] [--quick]
#
# --only TEXT     runs only the mutants whose line contains TEXT
# --timeout S     limit for one mutant's tests (default 300 s); a timeout kills
# --keep-going    runs every test of a mutant (default: stop at the first failure)
# --quick         runs the same tests by running each test program once, side
#                 by side, instead of one process per test through ctest: about
#                 four times faster on a busy machine
#
# A list line is: file @@ original text @@ replacement [@@ reason]. The
# original text must occur exactly once in the file; \n in it (and in the
# replacement) stands for a line break, for a change that needs a few lines
# around it to be found once. A reason says why the
# change cannot alter the output; such a mutant is expected to survive and
# does not count against the ratio. Lines starting with # are comments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh" --build python3
list="$root/tools/mutants.txt"
only=""
limit=300
stop="--stop-on-failure"
quick=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --list) list="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --timeout) limit="$2"; shift 2 ;;
    --keep-going) stop=""; shift ;;
    --quick) quick=1; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "mutants.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[[ -f "$list" ]] || { echo "mutants.sh: no list file $list" >&2; exit 2; }

work="$root/build/mutants"
tree="$work/tree"
build="$work/build"
logs="$work/logs"
mkdir -p "$tree" "$build" "$logs"
jobs="$(nproc)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# The copy: the working tree as it is now (uncommitted changes included).
# Files whose content differs are written anew (a fresh time stamp, so that
# the build sees them); files gone from the tree are removed.
python3 - "$root" "$tree" <<'EOF'
import filecmp, os, shutil, sys
src, dst = sys.argv[1:3]
def skip(rel):
    return rel == ".git" or rel.startswith("build") or rel.endswith("node_modules")
seen = set()
for top, dirs, files in os.walk(src):
    rel_top = os.path.relpath(top, src)
    dirs[:] = [d for d in dirs if not skip(os.path.normpath(os.path.join(rel_top, d)))]
    for name in files:
        rel = os.path.normpath(os.path.join(rel_top, name))
        a, b = os.path.join(src, rel), os.path.join(dst, rel)
        if os.path.islink(a) or not os.path.isfile(a):
            continue
        seen.add(rel)
        if not os.path.exists(b) or not filecmp.cmp(a, b, shallow=False):
            os.makedirs(os.path.dirname(b), exist_ok=True)
            shutil.copyfile(a, b)
            shutil.copymode(a, b)
for top, dirs, files in os.walk(dst):
    for name in files:
        rel = os.path.normpath(os.path.join(os.path.relpath(top, dst), name))
        if rel not in seen:
            os.remove(os.path.join(dst, rel))
EOF

compile() {
  cmake --build "$build" -j"$jobs" > "$1" 2>&1
}
fast_tests() {
  if [[ $quick -eq 0 ]]; then
    # shellcheck disable=SC2086
    timeout "$limit" ctest --test-dir "$build" -LE slow -j"$jobs" $stop --output-on-failure > "$1" 2>&1
    return
  fi
  local program status=0 pids=()
  : > "$1"
  for program in "$build"/tests/songplayer*_tests; do
    timeout "$limit" "$program" --gtest_filter='-*Slow*' ${stop:+--gtest_fail_fast} > "$1.$(basename "$program")" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  cat "$1".* >> "$1"
  rm -f "$1".*
  return $status
}
# The names of the tests that failed, from the log of fast_tests.
failed_tests() {
  if [[ $quick -eq 0 ]]; then
    grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception)' "$1" \
      | sed -E 's/^\s*[0-9]+ - //; s/ +# GetParam\(\) = [^(]*//; s/ \(.*//'
  else
    grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$1" | sed -E 's/^\[  FAILED  \] //; s/[, ].*//' | sort -u
  fi
}

echo "mutants: building the unchanged copy in $build"
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONGPLAYER_BENCH=OFF "${launcher[@]}" > "$logs/configure.log" 2>&1
if ! compile "$logs/baseline-build.log"; then
  echo "mutants: the unchanged tree does not build (see $logs/baseline-build.log)" >&2
  exit 1
fi
if ! fast_tests "$logs/baseline-tests.log"; then
  echo "mutants: the unchanged tree fails its tests (see $logs/baseline-tests.log)" >&2
  exit 1
fi
# The built-in song's image does not depend on the changed code: it is
# compiled by the unchanged songc once, not again after every change.
cp "$build/songc" "$work/songc"
cmake -S "$tree" -B "$build" -DSONGPLAYER_SONGC="$work/songc" >> "$logs/configure.log" 2>&1

trim() { local s="$1"; s="${s#"${s%%[![:space:]]*}"}"; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# Replaces the one occurrence of $2 in file $1 by $3; fails when it does not
# occur exactly once.
apply() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = (a.replace("\\n", "\n") for a in sys.argv[1:4])
text = open(path, encoding="utf-8").read()
count = text.count(old)
if count != 1:
    sys.exit(f"found {count} times")
open(path, "w", encoding="utf-8").write(text.replace(old, new))
EOF
}

total=0 killed=0 survived=0 equivalent=0 broken=0 expectedKilled=0
survivors=() brokenList=()
n=0
while IFS= read -r line || [[ -n "$line" ]]; do
  [[ -z "$(trim "$line")" || "$(trim "$line")" == \#* ]] && continue
  [[ -n "$only" && "$line" != *"$only"* ]] && continue
  n=$((n + 1))
  rest="$line"
  file="$(trim "${rest%%@@*}")"; rest="${rest#*@@}"
  original="$(trim "${rest%%@@*}")"; rest="${rest#*@@}"
  if [[ "$rest" == *@@* ]]; then
    replacement="$(trim "${rest%%@@*}")"; reason="$(trim "${rest#*@@}")"
  else
    replacement="$(trim "$rest")"; reason=""
  fi
  label="#$n $file: '$original' -> '$replacement'"
  log="$logs/mutant-$n.log"
  # The copy's own text is put back afterwards, not the working tree's: the
  # tree may change while the mutants run.
  if [[ -f "$tree/$file" ]]; then cp -p "$tree/$file" "$work/original"; fi
  if [[ ! -f "$tree/$file" ]] || ! problem="$(apply "$tree/$file" "$original" "$replacement" 2>&1)"; then
    echo "LIST ERROR  $label (${problem:-no such file})"
    broken=$((broken + 1)); brokenList+=("$label: not applicable")
    continue
  fi
  total=$((total + 1))
  if ! compile "$log"; then
    echo "NO BUILD    $label"
    broken=$((broken + 1)); brokenList+=("$label: does not build (see $log)")
    total=$((total - 1))
  elif fast_tests "$log.tests"; then
    if [[ -n "$reason" ]]; then
      echo "EQUIVALENT  $label ($reason)"
      equivalent=$((equivalent + 1))
    else
      echo "SURVIVED    $label"
      survived=$((survived + 1)); survivors+=("$label")
    fi
  else
    killers="$(failed_tests "$log.tests" | head -3 | paste -sd, - || true)"
    [[ -z "$killers" ]] && killers="a crash, a timeout after ${limit}s or a test runner error"
    echo "KILLED      $label by ${killers}"
    killed=$((killed + 1))
    if [[ -n "$reason" ]]; then
      expectedKilled=$((expectedKilled + 1))
      echo "            (listed as unable to change the output: '$reason'; the list is wrong)"
    fi
  fi
  cp "$work/original" "$tree/$file"
  touch "$tree/$file"  # newer than the mutant's objects: rebuilt next time
done < "$list"

echo
echo "mutants: $total applied, $killed killed, $survived survived, $equivalent survived as listed (cannot change the output)"
if [[ $total -gt 0 ]]; then
  scored=$((total - equivalent))
  if [[ $scored -gt 0 ]]; then
    echo "kill ratio: $killed of $total ($((100 * killed / total))%); of the $scored that can change the output: $((100 * killed / scored))%"
  fi
fi
for s in "${survivors[@]+"${survivors[@]}"}"; do echo "survivor: $s"; done
for b in "${brokenList[@]+"${brokenList[@]}"}"; do echo "list problem: $b"; done
[[ $survived -eq 0 && $broken -eq 0 && $expectedKilled -eq 0 ]]
