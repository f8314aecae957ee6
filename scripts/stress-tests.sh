#!/usr/bin/env bash
# The gui and integration tests on a machine that is busy on purpose (not
# part of CI): a busy loop on every core, and twice as many ctest jobs as
# cores, N times in a row (default 3). Prints each run's failures and at the
# end every failing case with the number of runs it failed in; exits 1 when
# any case failed.
#   scripts/stress-tests.sh [N] [extra ctest arguments, e.g. -R Discovery]
# Uses the build in build/ (or $BUILD_DIR; scripts/build.sh makes it) and a
# throwaway PostgreSQL server of its own unless DOCKHOST_PG_HOST is set. The
# busy loops and the server are started by this script and ended by it,
# by process id, also on Ctrl-C.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
runs="${1:-3}"
shift || true
case "$runs" in '' | *[!0-9]*) echo "usage: $0 [N] [ctest arguments]" >&2; exit 2 ;; esac
[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build: run scripts/build.sh first" >&2; exit 2; }

cores="$(nproc)"
jobs=$((2 * cores))
busy=()
pgdir=""

stop_busy() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
cleanup() {
  stop_busy
  if [ -n "$pgdir" ]; then
    bash "$here/scripts/pg.sh" stop "$pgdir" || true
    pgdir=""
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DOCKHOST_PG_HOST:-}" ]; then
  pgdir="$(mktemp -d /tmp/dockhost-stress-pg.XXXXXX)"
  eval "$(bash "$here/scripts/pg.sh" start "$pgdir")"
fi
export TZ="${TZ:-Europe/Berlin}"

declare -A failed_runs=()
for run in $(seq 1 "$runs"); do
  # One busy loop per core, started anew for every run.
  for _ in $(seq 1 "$cores"); do
    ( while :; do :; done ) &
    busy+=("$!")
  done
  echo "=== run $run of $runs: $jobs ctest jobs, $cores busy loops"
  status=0
  (cd "$build" && ctest -L 'gui|integration' -j "$jobs" --output-on-failure "$@") \
    > "$build/stress-run-$run.log" 2>&1 || status=$?
  stop_busy
  grep -E 'tests passed|tests failed' "$build/stress-run-$run.log" || tail -n 3 "$build/stress-run-$run.log"
  if [ "$status" -ne 0 ]; then
    list="$build/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$list" ]; then
      while IFS= read -r line; do
        name="${line#*:}"
        echo "  failed: $name"
        failed_runs["$name"]=$(( ${failed_runs["$name"]:-0} + 1 ))
      done < "$list"
    else
      echo "  ctest ended with status $status; see $build/stress-run-$run.log"
      failed_runs["(ctest itself, status $status)"]=$(( ${failed_runs["(ctest itself, status $status)"]:-0} + 1 ))
    fi
  fi
done

echo "=== $runs run(s); the output of each is in $build/stress-run-<n>.log"
if [ "${#failed_runs[@]}" -eq 0 ]; then
  echo "no failures"
  exit 0
fi
echo "failing cases (runs failed in, of $runs):"
for name in "${!failed_runs[@]}"; do
  printf '%4d  %s\n' "${failed_runs[$name]}" "$name"
done | sort -k2
exit 1
