#!/usr/bin/env bash
# A throwaway PostgreSQL server on loopback, for the tests, the demo and a
# first try of the programs.
#
#   bash scripts/pg.sh start DIR   makes a new cluster in DIR (a new or empty
#                                  folder, or one an earlier start made) and
#                                  starts its server; prints "export ..." lines
#   bash scripts/pg.sh stop DIR    stops that server and removes DIR
#
# The server listens on 127.0.0.1 only (no Unix socket), on a free port from
# 55432 to 55531, with password authentication. DIR may be relative and hold
# blanks, quotes, "$" and the like; only a line break is refused. Its user dockhost_test (password dockhost_test_pw)
# may create databases and owns the database dockhost_test, which holds
# db/schema.sql. The printed lines name them (DOCKHOST_PG_HOST, _PORT, _USER,
# _PASSWORD, _DATABASE): eval "$(bash scripts/pg.sh start DIR)" sets them for
# the tests. The server takes 200 connections at a time, or as many as the
# environment variable DOCKHOST_PG_MAX_CONNECTIONS says (more than 3).
set -euo pipefail
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }
cmd="${1:-}"; dir="${2:-}"
case "$cmd" in -h|--help) usage; exit 0 ;; esac
if [ $# -ne 2 ] || [ -z "$dir" ] || { [ "$cmd" != start ] && [ "$cmd" != stop ]; }; then
  usage >&2; exit 2
fi
here="$(cd "$(dirname "$0")/.." && pwd)"
case "$dir" in *$'\n'*|*$'\r'*)
  echo "pg.sh: the folder name holds a line break; name another folder" >&2; exit 2 ;;
esac
# pg_ctl hands its data folder, log file and -o options to /bin/sh: no path
# of DIR may reach it. The data folder goes over in PGDATA, the log file is
# named relative to DIR (pg_ctl runs there), and the server gets no Unix
# socket folder. DIR is made absolute, so that a relative one names the same
# folder wherever the server runs.
case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac

# A folder this script made carries this file; start and stop remove a
# folder only when it carries it (or is empty), so a mistyped DIR never
# loses anything.
marker=".dockhost-pg"
ours() { [ -e "$1/$marker" ] || [ -z "$(ls -A "$1" 2>/dev/null)" ]; }

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

runas=()
owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then runas=(runuser -u postgres --); owner=postgres; fi

# pg_ctl of the cluster in folder $1 (as its owner), run in that folder.
pg_ctl_in() {
  local folder="$1"; shift
  (cd "$folder" && "${runas[@]}" env PGDATA="$folder/data" "$bindir/pg_ctl" "$@")
}

user="dockhost_test"
password="dockhost_test_pw"
database="dockhost_test"

case "$cmd" in
start)
  # Three of them are kept for superusers (superuser_reserved_connections).
  maxconn="${DOCKHOST_PG_MAX_CONNECTIONS:-200}"
  if ! [[ "$maxconn" =~ ^[0-9]+$ ]] || [ "$maxconn" -le 3 ]; then
    echo "pg.sh: DOCKHOST_PG_MAX_CONNECTIONS must be a number above 3" >&2; exit 2
  fi
  if [ -e "$dir" ] && ! { [ -d "$dir" ] && ours "$dir"; }; then
    echo "pg.sh: $dir is not empty and not a folder of an earlier start; name a new folder" >&2
    exit 2
  fi
  if [ -d "$dir/data" ]; then
    pg_ctl_in "$dir" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"; mkdir -p "$dir"; : >"$dir/$marker"; chown "$owner" "$dir"; chmod 700 "$dir"
  pwfile="$dir/pw"; printf '%s\n' "$password" > "$pwfile"; chown "$owner" "$pwfile"
  if ! "${runas[@]}" "$bindir/initdb" -D "$dir/data" -U "$user" --pwfile="$pwfile" \
      -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
    rm -f "$pwfile"
    tail -n 5 "$dir/initdb.log" >&2
    echo "pg.sh: initdb failed (see $dir/initdb.log)" >&2; exit 1
  fi
  rm -f "$pwfile"
  # A port that looks free may be taken before the server binds it (other
  # servers start at the same time): then the next one is tried. The
  # search starts at a place of its own per process, so that servers
  # started together seldom try the same ports.
  port=""
  first=$(( 55432 + ($$ % 100) ))
  for k in $(seq 0 99); do
    p=$(( 55432 + (first - 55432 + k) % 100 ))
    if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then continue; fi
    : >"$dir/server.log"; chown "$owner" "$dir/server.log"
    if pg_ctl_in "$dir" -l server.log -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$p -c unix_socket_directories= -c fsync=off -c max_connections=$maxconn" \
        start >/dev/null 2>"$dir/pg_ctl.err"; then
      port=$p; break
    fi
    if ! grep -q -i "could not bind\|address already in use\|could not create any TCP/IP sockets\|lock file .* already exists" \
         "$dir/server.log"; then
      cat "$dir/pg_ctl.err" >&2
      echo "PostgreSQL did not start (see $dir/server.log)" >&2; exit 1
    fi
  done
  [ -n "$port" ] || { echo "no free port for PostgreSQL" >&2; exit 1; }
  export PGPASSWORD="$password"
  psql -h 127.0.0.1 -p "$port" -U "$user" -d postgres -v ON_ERROR_STOP=1 -q \
       -c "CREATE DATABASE $database" >/dev/null
  if [ -f "$here/db/schema.sql" ]; then
    psql -h 127.0.0.1 -p "$port" -U "$user" -d "$database" -v ON_ERROR_STOP=1 -q \
         -f "$here/db/schema.sql" >/dev/null
  fi
  echo "export DOCKHOST_PG_HOST=127.0.0.1"
  echo "export DOCKHOST_PG_PORT=$port"
  echo "export DOCKHOST_PG_USER=$user"
  echo "export DOCKHOST_PG_PASSWORD=$password"
  echo "export DOCKHOST_PG_DATABASE=$database"
  ;;
stop)
  [ -e "$dir" ] || exit 0
  if ! { [ -d "$dir" ] && ours "$dir"; }; then
    echo "pg.sh: $dir is not a folder that pg.sh start made; left as it is" >&2
    exit 2
  fi
  if [ -d "$dir/data" ]; then
    pg_ctl_in "$dir" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
esac
