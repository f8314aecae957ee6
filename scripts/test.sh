#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: install the packages, build,
# start a throwaway PostgreSQL server on loopback, run every test, stop the
# server. Extra arguments go to ctest (e.g. -L unit).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

bash scripts/install-deps.sh
bash scripts/build.sh

pgdir="$(mktemp -d /tmp/dockhost-pg.XXXXXX)"
trap 'bash "$here/scripts/pg.sh" stop "$pgdir"' EXIT
eval "$(bash scripts/pg.sh start "$pgdir")"

cd "${BUILD_DIR:-$here/build}"
# A zone with daylight saving, so that a mix-up of device wall-clock times
# and the PC's local times shows in the tests.
export TZ="${TZ:-Europe/Berlin}"
ctest --output-on-failure --timeout 600 -j "${TEST_JOBS:-$(nproc)}" "$@"
