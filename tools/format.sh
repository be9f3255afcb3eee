#!/usr/bin/env bash
# Lays out the C++ sources as .clang-format says, with clang-format 14 (other
# versions lay some lines out differently).
#
#   tools/format.sh [FILE...]           formats the files in place (default: all)
#   tools/format.sh --check [FILE...]   changes nothing; lists the files whose
#                                       layout differs and exits with 1 if any
#
# All files: the C++ sources, headers and included fragments in git (tracked,
# and new ones not ignored), or under src/, tests/, bench/, tools/ and
# web/module/ outside a git checkout; not the test fixtures (tests/fixtures/),
# which are test data as they are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
format=clang-format-14
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
case "${1:-}" in -h | --help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
command -v "$format" > /dev/null || { echo "error: no $format (tools/setup.sh --format installs it)" >&2; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  cd "$root"
  patterns=('*.cpp' '*.h' '*.inc' '*.c')
  if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- "${patterns[@]}" ':!tests/fixtures/')
  else
    mapfile -t files < <(find src tests bench tools web/module -path tests/fixtures -prune -o -type f \
                           \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.c' \) -print | sort)
  fi
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$format" -i
  exit 0
fi
# --dry-run names each line it would change as "FILE:LINE:COLUMN: warning: ...".
status=0
out="$(printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$format" --dry-run 2>&1)" || status=$?
differ="$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' <<< "$out" | sort -u)"
if [ -n "$differ" ]; then
  echo "Laid out otherwise than .clang-format says (tools/format.sh FILE... formats them):"
  sed 's/^/  /' <<< "$differ"
  exit 1
fi
# Any other message (a file that could not be read) is an error too.
[ "$status" -eq 0 ] || { echo "$out" >&2; exit 1; }
