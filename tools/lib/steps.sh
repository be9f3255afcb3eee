# Quiet steps for the tools/ scripts (sourced, not run): each step shows one
# line ("Building build/ ... done (1:42)") and keeps its full output in a log
# file; a failing step prints the tail of its log. VERBOSE=1 shows everything
# (and still writes the log). A step replaces its log, or with step_append=1
# adds to it under a header line that names the step and the time, so that
# several steps (or scripts) can share one log.

verbose="${VERBOSE:-0}"
step_append="${step_append:-0}"
[ -t 1 ] && on_terminal=1 || on_terminal=0

# now: seconds since the epoch.
now() { date +%s; }

# cpu_seconds: the processor time (user and system) of the main shell's
# finished child processes so far, in whole seconds (from /proc/PID/stat).
cpu_seconds() {
  local stat rest
  stat="$(cat "/proc/$$/stat")"
  rest="${stat##*) }"  # the fields after the command name: state is field 3
  awk -v tck="$(getconf CLK_TCK)" '{ printf "%d", ($14 + $15) / tck }' <<< "$rest"
}

# mmss SECONDS: "m:ss".
mmss() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

# show_log_tail LOG: the last lines of a failed step's log.
show_log_tail() {
  echo "---- last 40 lines of $1"
  tail -n 40 "$1"
  echo "---- (full log: $1)"
}

# step TEXT LOG COMMAND...: runs COMMAND with its output in LOG, showing TEXT
# and the result on one line. Returns the command's status. With STEP_NOTE set
# to a function name, `STEP_NOTE LOG` adds a few words after "done".
step() {
  local text="$1" log="$2" start status
  shift 2
  start="$(now)"
  start_log "$log" "$text"
  if [ "$verbose" = 1 ]; then
    echo "== $text (log: $log)"
    status=0
    "$@" 2>&1 | tee -a "$log" || status=$?
  else
    printf '%s ... ' "$text"
    "$@" >> "$log" 2>&1 && status=0 || status=$?
  fi
  step_result "$text" "$log" "$status" "$start"
}

# start_log LOG TEXT: empties LOG for a step, or with step_append=1 adds a
# header line for it.
start_log() {
  mkdir -p "$(dirname "$1")"
  if [ "$step_append" = 1 ]; then
    printf '\n==== %s %s: %s\n' "$(date '+%F %T')" "${0##*/}" "$2" >> "$1"
  else
    : > "$1"
  fi
}

# step_result TEXT LOG STATUS START: finishes a step's line.
step_result() {
  local elapsed=$(($(now) - $4))
  if [ "$verbose" = 1 ]; then
    [ "$3" -eq 0 ] && echo "== $1: done ($(mmss "$elapsed"))" || echo "== $1: FAILED (status $3, log: $2)"
  elif [ "$3" -eq 0 ]; then
    local note=""
    [ -n "${STEP_NOTE:-}" ] && note="$("$STEP_NOTE" "$2")"
    echo "done ($(mmss "$elapsed"))${note:+: $note}"
  else
    echo "FAILED (status $3)"
    show_log_tail "$2"
  fi
  return "$3"
}

# build_step TEXT LOG BUILD_DIR JOBS [TARGET...]: builds with cmake, showing
# the percentage on a terminal.
build_step() {
  local text="$1" log="$2" dir="$3" jobs="$4" start status
  shift 4
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  if [ "$verbose" = 1 ] || [ "$on_terminal" = 0 ]; then
    step "$text" "$log" cmake --build "$dir" -j"$jobs" "${targets[@]}"
    return
  fi
  start="$(now)"
  start_log "$log" "$text"
  printf '%s ... ' "$text"
  # Make prints "[ 42%] Building ..."; show the latest percentage in place.
  set +o pipefail
  { cmake --build "$dir" -j"$jobs" "${targets[@]}" 2>&1; echo "exit status $?"; } | tee -a "$log" |
    awk -v t="$text" '/^\[ *[0-9]+%\]/ { p = substr($0, 2, index($0, "%") - 2); gsub(/ /, "", p);
                        printf "\r%s ... %s%% ", t, p; fflush() }'
  set -o pipefail
  status="$(tail -n 1 "$log" | sed -n 's/^exit status //p')"
  printf '\r%s ... ' "$text"
  step_result "$text" "$log" "${status:-1}" "$start"
}

# ctest_step TEXT LOG BUILD_DIR [CTEST_OPTION...]: runs a build's tests; the
# line ends with how many ran.
ctest_step() {
  local text="$1" log="$2" dir="$3"
  shift 3
  STEP_NOTE=ctest_note step "$text" "$log" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"${jobs:-$(nproc)}" "$@"
}
ctest_note() { sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1 tests passed/p' "$1"; }

# side_by_side FUNCTION ARG...: runs `FUNCTION ARG` for every ARG at once, in
# the background, for steps that use one core each (fuzzers, browsers). Each
# one's lines are shown when it ends, in the order given. Returns 1 if any failed.
side_by_side() {
  local fn="$1" arg i status=0 pids=() outs=()
  shift
  for arg in "$@"; do
    outs+=("$(mktemp)")
    "$fn" "$arg" > "${outs[-1]}" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "${outs[$i]}"
    rm -f "${outs[$i]}"
  done
  return "$status"
}
