#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback for the db tests.
#   scripts/pg.sh start DIR   initdb + start; prints "export ..." lines for the tests
#   scripts/pg.sh stop DIR    stops it and removes DIR
# The server listens on 127.0.0.1 only, on a free port, with password
# authentication; the test user owns a database that the schema is loaded into.
set -euo pipefail
cmd="$1"; dir="$2"
here="$(cd "$(dirname "$0")/.." && pwd)"

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

runas=()
owner="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then runas=(runuser -u postgres --); owner=postgres; fi

user="dockhost_test"
password="dockhost_test_pw"
database="dockhost_test"

case "$cmd" in
start)
  rm -rf "$dir"; mkdir -p "$dir"; chown "$owner" "$dir"; chmod 700 "$dir"
  pwfile="$dir/pw"; printf '%s\n' "$password" > "$pwfile"; chown "$owner" "$pwfile"
  "${runas[@]}" "$bindir/initdb" -D "$dir/data" -U "$user" --pwfile="$pwfile" \
      -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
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
    if "${runas[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$p -c unix_socket_directories='$dir' -c fsync=off -c max_connections=200" \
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
  if [ -d "$dir/data" ]; then
    "${runas[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
