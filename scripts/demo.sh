#!/usr/bin/env bash
# The demo: dockhost serving simulated network docks that run docking
# sessions, everything on this machine's loopback addresses.
#
#   bash scripts/demo.sh [--docks N] [--offline M] [--cycle SECONDS] [--script bump|calibration|failed-bump]
#                        [--shots FOLDER] [--shot-every SECONDS]
#
# It installs the packages, builds, and then sets up in a fresh folder
# ($DEMO_DIR, default a new /tmp/dockhost-demo.XXXXXX):
#   - a private PostgreSQL server on 127.0.0.1 with the schema and a few templates;
#   - the program folder: a copy of dockhost and its gas setup file
#     (NorvaleGasSetup.ini), DockFlash with a dock firmware file
#     of the simulated docks' own version (6.10), Sounds, QuilantData;
#   - the registry file (DOCKHOST_REGISTRY): the database settings with the
#     password enciphered as the administration program stores it,
#     dockhostLocation, and the discovery broadcast address 127.255.255.255;
#   - the dock table with N LIVE docks at 127.0.0.2, 127.0.0.3 ... (serials
#     10001 ...), plus M LIVE rows for docks that do not exist (--offline M,
#     default 0; they show as off line);
# then starts build/sim/docksim (N docks that answer the discovery and keep
# serving instruments, one every --cycle seconds, default 6) and dockhost.
# Without a display both run under Xvfb and a screenshot of the screen is
# saved every --shot-every seconds (default 10) into --shots (default
# $DEMO_DIR/screens). Ctrl-C (or closing dockhost) stops everything.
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
    -h|--help) sed -n '2,25p' "$0"; exit 0 ;;
    *) echo "demo: unknown argument $1" >&2; exit 2 ;;
  esac
done
case "$docks" in ''|*[!0-9]*) echo "demo: --docks needs a number" >&2; exit 2 ;; esac
case "$offline" in ''|*[!0-9]*) echo "demo: --offline needs a number" >&2; exit 2 ;; esac
if [ "$docks" -lt 1 ] || [ $((docks + offline)) -gt 50 ]; then
  echo "demo: 1 to 50 docks (live and off line together)" >&2; exit 2
fi

bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
build="${BUILD_DIR:-$here/build}"

demo="${DEMO_DIR:-$(mktemp -d /tmp/dockhost-demo.XXXXXX)}"
mkdir -p "$demo"
shots="${shots:-$demo/screens}"
mkdir -p "$shots"
echo "Demo folder: $demo"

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

pids=()
# A folder of its own, as the tests use: run as root, the server runs as the
# postgres user, who cannot enter the private demo folder.
pgdir="$(mktemp -d /tmp/dockhost-demo-pg.XXXXXX)"
cleanup() {
  trap - INT TERM EXIT
  for p in "${pids[@]:-}"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]:-}"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null || true
  done
  bash "$here/scripts/pg.sh" stop "$pgdir" >/dev/null 2>&1 || true
  echo "Demo stopped. Screenshots: $shots"
}
trap cleanup INT TERM EXIT

# --- the database ---------------------------------------------------------------
if ! pgenv="$(bash scripts/pg.sh start "$pgdir")"; then
  echo "demo: the PostgreSQL server did not start:" >&2
  tail -n 20 "$pgdir/server.log" >&2 2>/dev/null || true
  exit 1
fi
eval "$pgenv"
export PGPASSWORD="$DOCKHOST_PG_PASSWORD"
psql -h "$DOCKHOST_PG_HOST" -p "$DOCKHOST_PG_PORT" -U "$DOCKHOST_PG_USER" -d "$DOCKHOST_PG_DATABASE" \
     -v ON_ERROR_STOP=1 -q <<'SQL'
INSERT INTO templates (templatename, apply_qn, apply_fd) VALUES
  ('Annual calibration', true, false),
  ('Weekly bump', true, true),
  ('Disposable fleet', false, true);
SQL

# --- program folder, registry file, dock table ---------------------------------------
program="$demo/program"
location="$demo/location"
mkdir -p "$program/DockFlash" "$program/Sounds" "$program/QuilantData" "$location/DockSetup"
cp "$build/dockhost/dockhost" "$build/dockhost/NorvaleGasSetup.ini" "$program/"
export DOCKHOST_REGISTRY="$demo/registry.ini"
rm -f "$DOCKHOST_REGISTRY" "$location/DockSetup/DockSetup.db"
python3 - "$program" "$location" "$DOCKHOST_REGISTRY" "$docks" "$offline" "$here/db/docksetup.sql" <<'PY'
import base64, hashlib, os, sqlite3, sys
program, location, registry, docks, offline, schema = sys.argv[1:7]
docks, offline = int(docks), int(offline)

def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray(); i = j = 0
    for b in data:
        i = (i + 1) % 256; j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)

# The stored password: RC4 under the SHA-1 of the pass phrase, in Base64.
key = hashlib.sha1(b"ZTRAMFELD42").digest()
password = base64.b64encode(rc4(key, os.environ["DOCKHOST_PG_PASSWORD"].encode("latin-1"))).decode()
with open(registry, "w") as f:
    f.write("[Software\\Halvorn\\Vendal\\SQLServer]\n")
    f.write("ServerName=%s\n" % os.environ["DOCKHOST_PG_HOST"])
    f.write("DatabaseName=%s\n" % os.environ["DOCKHOST_PG_DATABASE"])
    f.write("ServerPort=%s\n" % os.environ["DOCKHOST_PG_PORT"])
    f.write("UserName=%s\n" % os.environ["DOCKHOST_PG_USER"])
    f.write("Password=%s\n" % password)
    f.write("[Software\\Halvorn\\Vendal]\n")
    f.write("dockhostLocation=%s/\n" % location)
    f.write("[Software\\Halvorn\\Norvale]\n")
    f.write("DiscoveryBroadcastAddress=127.255.255.255\n")

# A dock firmware file of the simulated docks' version (6.10): 131072 bytes,
# version x 100 big-endian at 2000, the marker at 2002, the date at 2012.
image = bytearray((k * 31 + 5) & 0xFF for k in range(131072))
image[2000:2002] = (610).to_bytes(2, "big")
image[2002:2004] = b"\x7a\xa8"
date = b"Mar 03 2009\x00"
image[2012:2012 + len(date)] = date
with open(os.path.join(program, "DockFlash", "NORVALE_0610.bin"), "wb") as f:
    f.write(image)

db = sqlite3.connect(os.path.join(location, "DockSetup", "DockSetup.db"))
db.executescript(open(schema).read())
for n in range(docks + offline):
    address = "127.0.%d.%d" % ((2 + n) // 256, (2 + n) % 256)
    alias = ("Demo bay %d" % (n + 1)) if n < docks else ("Unplugged bay %d" % (n + 1 - docks))
    db.execute('INSERT INTO DockDef (DockSerialNum, "IP Address", "Network Connection", Alias, DockType, '
               'UpdateDockName) VALUES (?, ?, ?, ?, 9, 0)', ("%05d" % (10001 + n), address, "LIVE", alias))
db.commit()
db.close()
PY

# --- a display --------------------------------------------------------------------
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "demo: no free X display number" >&2; exit 1; }
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$demo/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  echo "No display: running under Xvfb $display, a screenshot every ${every}s into $shots"
  (
    k=0
    while sleep "$every"; do
      k=$((k + 1))
      "$build/tests/screen_shot" "$shots/$(printf 'demo-%03d' "$k").png" 2>/dev/null || true
    done
  ) &
  pids+=($!)
fi

# --- the simulated docks and the program ------------------------------------------------
"$build/sim/docksim" --docks "$docks" --cycle "$cycle" --script "$script" >"$demo/docksim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  grep -q "dock $docks " "$demo/docksim.log" 2>/dev/null && break
  sleep 0.1
done
cat "$demo/docksim.log"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
"$program/dockhost" >"$demo/dockhost.log" 2>&1 &
dockhost_pid=$!
pids+=("$dockhost_pid")
echo "dockhost runs (log $demo/dockhost.log); Ctrl-C stops the demo."
wait "$dockhost_pid" || true
