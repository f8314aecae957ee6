#!/usr/bin/env bash
# The demo: dockhost serving simulated network docks that run docking
# sessions, everything on this machine's loopback addresses.
#
#   bash scripts/demo.sh [--docks N] [--offline M] [--cycle SECONDS] [--script bump|calibration|failed-bump]
#                        [--shots FOLDER] [--shot-every SECONDS]
#
# It installs the packages, builds what it runs (dockhost, docksim and the
# screenshot tool, showing the build's progress), and then sets up in a
# folder of its own ($DEMO_DIR, default a new /tmp/dockhost-demo.XXXXXX):
#   - a private PostgreSQL server on 127.0.0.1 and, through the site set-up
#     script (scripts/site-setup.sh), a new database with the schema, the
#     registry file (DOCKHOST_REGISTRY: the database settings with the password
#     enciphered, dockhostLocation, the folder for downloaded logs, the
#     discovery address) and an empty dock table;
#   - three templates, "Weekly bump" assigned to the single-gas instruments
#     as their default template (as a site does), with the log download and
#     the clearing of both loggers on;
#   - the program folder: a copy of dockhost and its gas setup file, DockFlash
#     with a dock firmware file of the simulated docks' own version (6.10);
#   - N LIVE docks (default 3) in the dock table, plus M LIVE rows for docks
#     that do not exist (--offline M; they show as off line).
# The docks live at addresses of the demo's own (127.a.b.2, 127.a.b.3 ...,
# serials 10001 ...) and the discovery goes to 127.a.b.1, so the demo neither
# hears nor disturbs another simulator or copy of the programs on this machine.
# Then it starts build/sim/docksim (the same docks, an instrument arriving every
# --cycle seconds, default 6, each holding logs to download) and dockhost.
# Without a display both run under Xvfb and a screenshot of the screen is
# saved every --shot-every seconds (default 10) into --shots (default
# $DEMO_DIR/screens, emptied of earlier demo shots). Ctrl-C (or closing
# dockhost) stops everything it started.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

docks=3
offline=0
cycle=6
script=bump
shots=""
every=10
while [ $# -gt 0 ]; do
  case "$1" in
    --docks) docks="$2"; shift 2 ;;
    --offline) offline="$2"; shift 2 ;;
    --cycle) cycle="$2"; shift 2 ;;
    --script) script="$2"; shift 2 ;;
    --shots) shots="$2"; shift 2 ;;
    --shot-every) every="$2"; shift 2 ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done
for v in "$docks" "$offline" "$cycle" "$every"; do
  case "$v" in ''|*[!0-9]*) echo "demo: --docks, --offline, --cycle and --shot-every take numbers" >&2; exit 2 ;; esac
done
if [ "$docks" -lt 1 ] || [ $((docks + offline)) -gt 50 ]; then
  echo "demo: 1 to 50 docks (live and off line together)" >&2; exit 2
fi
[ "$every" -ge 1 ] || { echo "demo: --shot-every takes 1 second or more" >&2; exit 2; }

bash scripts/install-deps.sh
build="${BUILD_DIR:-$here/build}"
echo "Building dockhost, docksim and the screenshot tool into $build ..."
BUILD_TARGETS="dockhost docksim screen_shot" bash scripts/build.sh

demo="${DEMO_DIR:-$(mktemp -d /tmp/dockhost-demo.XXXXXX)}"
mkdir -p "$demo"
demo="$(cd "$demo" && pwd)"
shots="${shots:-$demo/screens}"
mkdir -p "$shots"
shots="$(cd "$shots" && pwd)"
program="$demo/program"
location="$demo/location"
exports="$location/QuilantData"
export DOCKHOST_REGISTRY="$demo/registry.ini"
# A folder used again starts afresh: the demo's own files of an earlier run go.
rm -f "$shots"/demo-[0-9][0-9][0-9]*.png "$DOCKHOST_REGISTRY" "$DOCKHOST_REGISTRY.lock" \
      "$location/DockSetup/DockSetup.db" "$location/DockSetup/DockSetup.db-wal" "$location/DockSetup/DockSetup.db-shm" \
      "$exports"/*.qnp "$exports"/*.fdl

# --- ICMP: without it every network dock shows off line --------------------
read -r ping_lo ping_hi < /proc/sys/net/ipv4/ping_group_range
ping_ok=no
for g in $(id -G); do
  if [ "$g" -ge "$ping_lo" ] && [ "$g" -le "$ping_hi" ]; then ping_ok=yes; fi
done
if [ "$ping_ok" = no ] && [ "$(id -u)" -eq 0 ]; then ping_ok=yes; fi  # raw ICMP sockets
if [ "$ping_ok" = no ]; then
  cat >&2 <<EOF
Note: this user may not send ICMP echoes (net.ipv4.ping_group_range is "$ping_lo $ping_hi",
your groups are $(id -G)). dockhost pings every network dock before it starts it, so
every dock would show off line. To allow ICMP echo sockets for your group, run:
    sudo sysctl -w net.ipv4.ping_group_range="$(id -g) $(id -g)"
(or "0 2147483647" for every group), then start the demo again.
EOF
fi

# --- stopping: every process the demo started, and their files ----------------------
pids=()
pgdir="$(mktemp -d /tmp/dockhost-demo-pg.XXXXXX)"
# dockhost's single-instance guard keeps its files in the user's runtime
# folder; without one the demo gives it a folder of its own.
own_runtime=""
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -w "$XDG_RUNTIME_DIR" ]; then
  own_runtime="$(mktemp -d /tmp/dockhost-demo-run.XXXXXX)"
  export XDG_RUNTIME_DIR="$own_runtime"
fi
remove_guard_files() {
  # The guard names its files after the program file's canonical path:
  # base name, "-", 16 hex digits of the path's SHA-256.
  local path hash
  [ -e "$program/dockhost" ] || return 0
  path="$(realpath "$program/dockhost")"
  hash="$(printf '%s' "$path" | sha256sum | cut -c1-16)"
  rm -f "$XDG_RUNTIME_DIR/dockhost-$hash.sock" "$XDG_RUNTIME_DIR/dockhost-$hash.lock"
}
xvfb_pid=""
cleanup() {
  trap - INT TERM EXIT
  # The program, the simulator and the screenshot loop first, each to its
  # end (the loop ends after a shot it has begun), the X server last: a
  # screenshot taken while the server goes away would abort.
  local k
  for ((k = ${#pids[@]} - 1; k >= 0; k--)); do
    kill "${pids[k]}" 2>/dev/null || true
    wait "${pids[k]}" 2>/dev/null || true
  done
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  # A program ended by a signal leaves its guard's files; the demo's own
  # copy of dockhost is the only user of these names.
  remove_guard_files
  [ -z "$own_runtime" ] || rm -rf "$own_runtime"
  bash "$here/scripts/pg.sh" stop "$pgdir" >/dev/null 2>&1 || true
  # What dockhost printed (the toolkit's warnings; it logs nothing else on
  # the terminal) is kept when there was any.
  if [ -s "$demo/dockhost.log" ]; then
    echo "dockhost printed messages: $demo/dockhost.log"
  else
    rm -f "$demo/dockhost.log"
  fi
  echo "Demo stopped. Demo folder: $demo"
  echo "Screenshots: $shots"
}
trap cleanup INT TERM EXIT

# --- addresses of the demo's own ----------------------------------------------------
# A block 127.a.b.0/24 (a from 192: the tests keep below) whose dock ports
# (5000, 5001 on .2 ...) nobody holds. The discovery ports are fixed: when
# another program holds 6457 on every address, dockhost says "Dock Detection
# Failed" and serves the docks of its dock table all the same.
net="$(python3 - "$((docks + offline))" <<'PY'
import random, socket, sys
count = int(sys.argv[1])
def free(kind, address, port):
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind((address, port))
        return True
    except OSError:
        return False
    finally:
        s.close()
for _ in range(500):
    base = "127.%d.%d." % (random.randint(192, 254), random.randint(0, 255))
    if all(free(socket.SOCK_STREAM, base + str(2 + n), p) for n in range(count) for p in (5000, 5001)):
        print(base)
        break
PY
)"
[ -n "$net" ] || { echo "demo: found no free loopback address block" >&2; exit 1; }
discovery="${net}1"

# --- the database, the registry file and the dock table ------------------------------
if ! pgenv="$(bash scripts/pg.sh start "$pgdir")"; then
  echo "demo: the PostgreSQL server did not start:" >&2
  tail -n 20 "$pgdir/server.log" >&2 2>/dev/null || true
  exit 1
fi
eval "$pgenv"
database=dockhost_demo
DOCKHOST_DB_PASSWORD="$DOCKHOST_PG_PASSWORD" bash scripts/site-setup.sh \
  --host "$DOCKHOST_PG_HOST" --port "$DOCKHOST_PG_PORT" --user "$DOCKHOST_PG_USER" --database "$database" \
  --new-database --location "$location" --data-folder "$exports" --discovery-address "$discovery"

export PGPASSWORD="$DOCKHOST_PG_PASSWORD"
psql_line="PGPASSWORD='$DOCKHOST_PG_PASSWORD' psql -h $DOCKHOST_PG_HOST -p $DOCKHOST_PG_PORT -U $DOCKHOST_PG_USER -d $database"
psql -h "$DOCKHOST_PG_HOST" -p "$DOCKHOST_PG_PORT" -U "$DOCKHOST_PG_USER" -d "$database" \
     -v ON_ERROR_STOP=1 -q -X -f db/example-templates.sql

# --- the program folder and the docks in the dock table ---------------------------------
mkdir -p "$program/DockFlash" "$program/Sounds"
cp "$build/dockhost/dockhost" "$build/dockhost/NorvaleGasSetup.ini" "$program/"
python3 scripts/sim-site.py "$program" "$location" --docks "$docks" --offline "$offline" \
  --first-address "${net}2" >/dev/null

# --- a display --------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "demo: no free X display number" >&2; exit 1; }
  # A session of its own: Ctrl-C at the terminal reaches the demo, which
  # then ends the X server after everything that draws on it.
  setsid Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  echo "No display: running under Xvfb $display (1280x1024), a screenshot every ${every}s."
  (
    # Its pause is a child of its own, ended with the loop.
    sleeper=""
    trap '[ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null; exit 0' TERM
    k=0
    while :; do
      sleep "$every" & sleeper=$!
      wait "$sleeper" || true
      sleeper=""
      k=$((k + 1))
      # No shot once the display has gone.
      kill -0 "$xvfb_pid" 2>/dev/null || exit 0
      "$build/tests/screen_shot" "$shots/$(printf 'demo-%03d' "$k").png" 2>/dev/null || true
    done
  ) &
  pids+=($!)
fi

# --- the simulated docks and the program ------------------------------------------------
"$build/sim/docksim" --docks "$docks" --first-address "${net}2" --discovery-address "$discovery" \
  --cycle "$cycle" --script "$script" >"$demo/docksim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "discovery answers on" "$demo/docksim.log" 2>/dev/null && break
  sleep 0.1
done
cat "$demo/docksim.log"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
"$program/dockhost" >"$demo/dockhost.log" 2>&1 &
dockhost_pid=$!
pids+=("$dockhost_pid")
cat <<EOF

dockhost runs. Ctrl-C stops the demo.
  Demo folder:          $demo   (docksim.log, registry.ini)
  Screenshots:          $shots
  Downloaded logs:      $exports
  The demo's database:  $psql_line
     e.g. SELECT serial_number, date_time, result FROM results ORDER BY date_time;
EOF
wait "$dockhost_pid" || true
