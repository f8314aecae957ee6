#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (into build-fuzz/,
# or $FUZZ_BUILD_DIR) and runs each of them for SECONDS seconds, as many at
# once as there are cores ($FUZZ_JOBS). Each harness starts from its
# committed seed corpus (tests/fuzz/corpus/<name>/) and keeps the inputs it
# finds new in build-fuzz/corpus/<name>/, so later runs go on from there. A
# crash or a failed check stops that harness, leaves the input that caused it
# in build-fuzz/findings/ and makes the script fail.
#
#   scripts/fuzz.sh                       every harness for 3 s (what CI runs)
#   scripts/fuzz.sh 600                   every harness for ten minutes
#   scripts/fuzz.sh 300 pelko_frames ...  only the named harnesses
#
# Reproduce a finding: build-fuzz/tests/fuzz/fuzz_<name> <input file>
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${JOBS:-$(nproc)}"
runners="${FUZZ_JOBS:-$(nproc)}"
seconds="${1:-3}"
shift || true

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" -DDH_FUZZ=ON -DDH_TESTS=OFF -DDH_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  mapfile -t names < "$build/tests/fuzz/harnesses.txt"
fi

mkdir -p "$build/findings" "$build/logs"
# One fixed zone keeps runs repeatable. Like scripts/test.sh it is one with
# daylight saving, so that device times on the nights the clocks change
# (which hold the fields the device wrote, whatever the PC's zone) are
# looked at; FUZZ_TZ picks another (FUZZ_TZ=UTC).
export TZ="${FUZZ_TZ:-Europe/Berlin}"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

run_one() {
  local name="$1"
  local exe="$build/tests/fuzz/fuzz_$name"
  local corpus="$build/corpus/$name"
  local seeds="$here/tests/fuzz/corpus/$name"
  local log="$build/logs/$name.log"
  [ -x "$exe" ] || { echo "no harness fuzz_$name" >"$log"; return 1; }
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  timeout --kill-after=30 "$((seconds + 120))" \
    "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" "${dirs[@]}" >"$log" 2>&1
}

failed=()
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$runners" ]; do wait -n || true; done
  rm -f "$build/logs/$name.ok"
  ( run_one "$name" && touch "$build/logs/$name.ok" ) &
done
wait || true

for name in "${names[@]}"; do
  log="$build/logs/$name.log"
  if [ -f "$build/logs/$name.ok" ]; then
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -n 1)"
    echo "fuzz_$name: ok (${runs:-?} inputs in ${seconds}s)"
  else
    failed+=("$name")
    echo "fuzz_$name: FAILED, see $log"
    tail -n 40 "$log" | sed 's/^/    /'
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
