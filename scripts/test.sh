#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: install the packages, build,
# start a throwaway PostgreSQL server on loopback, run every test, stop the
# server, then build the fuzz harnesses and run each briefly (scripts/fuzz.sh).
# Extra arguments go to ctest (e.g. -L unit); with them only ctest runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh
bash scripts/build.sh

pgdir="$(mktemp -d /tmp/dockhost-pg.XXXXXX)"
trap 'bash "$here/scripts/pg.sh" stop "$pgdir"' EXIT
eval "$(bash scripts/pg.sh start "$pgdir")"

# A zone with daylight saving, so that a mix-up of device wall-clock times
# and the PC's local times shows in the tests.
export TZ="${TZ:-Europe/Berlin}"
(cd "${BUILD_DIR:-$here/build}" && ctest --output-on-failure --timeout 600 -j "${TEST_JOBS:-$(nproc)}" "$@")

# The whole run (no ctest arguments) also builds every fuzz harness with
# clang and runs each for a few seconds, so that none of them rots.
if [ "$#" -eq 0 ]; then
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
fi
