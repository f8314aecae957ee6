#!/usr/bin/env bash
# Sets up dockhost for one user of a site, as the Windows installation and
# its database administration program did:
#   - writes the database settings into the registry file (DOCKHOST_REGISTRY,
#     default ~/.config/dockhost/registry.ini), with the password enciphered
#     as the programs read it (RC4 under the SHA-1 of the pass phrase, then
#     Base64; the pass phrase is the file's DBPassPhrase value when it has
#     one, else the built-in one);
#   - writes dockhostLocation and creates the empty dock table file
#     <location>/DockSetup/DockSetup.db from db/docksetup.sql; an existing dock
#     table file is never touched;
#   - with --new-database, creates the database on the server and loads
#     db/schema.sql into it (the user needs the right to create databases;
#     an existing database is refused, never changed).
#
#   bash scripts/site-setup.sh --host HOST [--port 5432] --user USER --database NAME
#        [--new-database] [--location DIR] [--data-folder DIR]
#        [--usb-ids "vvvv:pppp;..."] [--discovery-address ADDRESS]
#
# The script asks for the password at the terminal (an empty one is
# refused); it never goes on a command line. A script that runs it without
# a terminal can hand it over in the environment variable DOCKHOST_DB_PASSWORD.
#   --location DIR      the folder that holds DockSetup/ (dockhostLocation;
#                       default ${XDG_DATA_HOME:-~/.local/share}/dockhost)
#   --data-folder DIR   where downloaded instrument logs go (QuilantDataLocation;
#                       default <location>/QuilantData, set only when the
#                       registry file has no value yet); created when missing
#   --usb-ids LIST      the vendor:product ids of the site's USB docks
#   --discovery-address the address the network dock discovery sends to
#                       (default: the program's own, 255.255.255.255)
# Other values already in the registry file stay as they are. Safe to run again.
set -euo pipefail
# db/ lies beside the script where it is installed (share/dockhost/), one
# folder up in the source tree (scripts/).
here="$(cd "$(dirname "$0")" && pwd)"
[ -f "$here/db/schema.sql" ] || here="$(cd "$here/.." && pwd)"

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }

host="" port=5432 user="" database="" new_db=no location="" data_folder="" usb_ids="" discovery=""
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --user) user="$2"; shift 2 ;;
    --database) database="$2"; shift 2 ;;
    --new-database) new_db=yes; shift ;;
    --location) location="$2"; shift 2 ;;
    --data-folder) data_folder="$2"; shift 2 ;;
    --usb-ids) usb_ids="$2"; shift 2 ;;
    --discovery-address) discovery="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "site-setup: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [ -z "$host" ] || [ -z "$user" ] || [ -z "$database" ]; then
  echo "site-setup: --host, --user and --database are needed (see --help)" >&2
  exit 2
fi
case "$port" in ''|*[!0-9]*) echo "site-setup: --port needs a number" >&2; exit 2 ;; esac
if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then echo "site-setup: --port 1 to 65535" >&2; exit 2; fi

registry="${DOCKHOST_REGISTRY:-${XDG_CONFIG_HOME:-$HOME/.config}/dockhost/registry.ini}"
location="${location:-${XDG_DATA_HOME:-$HOME/.local/share}/dockhost}"
location="$(realpath -m -- "$location")"
[ -z "$data_folder" ] || data_folder="$(realpath -m -- "$data_folder")"

if [ -z "${DOCKHOST_DB_PASSWORD+set}" ]; then
  if [ -t 0 ]; then
    read -rs -p "Password of database user $user: " DOCKHOST_DB_PASSWORD
    echo >&2
  else
    echo "site-setup: run it at a terminal to be asked for the password (or set DOCKHOST_DB_PASSWORD)" >&2
    exit 2
  fi
fi
# The programs cannot start with an empty stored password (it does not
# decipher), so none is written.
if [ -z "$DOCKHOST_DB_PASSWORD" ]; then
  echo "site-setup: the password is empty; give the database user $user a password and use that" >&2
  exit 2
fi
export DOCKHOST_DB_PASSWORD

# --- the database ---------------------------------------------------------------------
if [ "$new_db" = yes ]; then
  command -v psql >/dev/null || { echo "site-setup: psql is needed for --new-database (postgresql-client)" >&2; exit 1; }
  psql_args=(-h "$host" -p "$port" -U "$user" -v ON_ERROR_STOP=1 -q -X)
  exists="$(PGPASSWORD="$DOCKHOST_DB_PASSWORD" psql "${psql_args[@]}" -d postgres -t -A -v db="$database" \
            <<<"SELECT count(*) FROM pg_database WHERE datname = :'db';")"
  if [ "$exists" != 0 ]; then
    echo "site-setup: the database \"$database\" exists already; its tables were left alone" >&2
    exit 1
  fi
  PGPASSWORD="$DOCKHOST_DB_PASSWORD" psql "${psql_args[@]}" -d postgres -v db="$database" \
    <<<'CREATE DATABASE :"db";'
  # psql reads a -d value with "=" or a URI prefix as connection text: the
  # name goes in as the quoted dbname of a connection text of our own.
  quoted="${database//\\/\\\\}"
  quoted="${quoted//\'/\\\'}"
  PGPASSWORD="$DOCKHOST_DB_PASSWORD" psql "${psql_args[@]}" -d "dbname='$quoted'" -1 -f "$here/db/schema.sql" >/dev/null
  echo "Database \"$database\" created on $host:$port with the tables of db/schema.sql."
fi

# --- the registry file and the dock table -------------------------------------------------
python3 - "$registry" "$host" "$port" "$user" "$database" "$location" "$data_folder" "$usb_ids" "$discovery" \
          "$here/db/docksetup.sql" <<'PY'
import base64, fcntl, hashlib, os, re, sqlite3, sys, tempfile

(registry, host, port, user, database, location, data_folder, usb_ids, discovery,
 docksetup_sql) = sys.argv[1:11]
password = os.environ["DOCKHOST_DB_PASSWORD"]

SQL_KEY = "Software\\Halvorn\\Vendal\\SQLServer"
VENDAL_KEY = "Software\\Halvorn\\Vendal"
NORVALE_KEY = "Software\\Halvorn\\Norvale"
USB_KEY = "Software\\Halvorn\\Norvale\\USB"
DOCK_GUID = "{6EE29A82-690F-11D8-A041-0030BD035F12}"
DEFAULT_PASS_PHRASE = "ZTRAMFELD42"

def fail(text):
    sys.stderr.write("site-setup: %s\n" % text)
    sys.exit(1)

for name, value in (("host", host), ("user", user), ("database", database), ("location", location),
                    ("data folder", data_folder), ("USB ids", usb_ids), ("discovery address", discovery),
                    ("password", password)):
    if "\n" in value or "\r" in value:
        fail("the %s holds a line break" % name)
if usb_ids and not all(re.fullmatch(r"\s*[0-9A-Fa-f]{1,4}:[0-9A-Fa-f]{1,4}\s*", e) for e in usb_ids.split(";")):
    fail("--usb-ids takes vvvv:pppp entries in hexadecimal separated by \";\"")
if discovery and not re.fullmatch(r"(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})", discovery):
    fail("--discovery-address takes a dotted IPv4 address")

# The registry file as the programs keep it: "[key path]" lines, then
# "name=value" lines; key paths and names compare without regard to case and
# to blanks and backslashes around a key path.
def normal_key(key):
    return key.strip(" \t\\").lower()

def load(path):
    sections = []  # [key, [[name, value], ...]]
    try:
        with open(path, "rb") as f:
            data = f.read().decode("utf-8")
    except FileNotFoundError:
        return sections
    current = None
    for line in data.split("\n"):
        if line.endswith("\r"):
            line = line[:-1]
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            current = next((s for s in sections if normal_key(s[0]) == normal_key(key)), None)
            if current is None:
                current = [key.strip(" \t\\"), []]
                sections.append(current)
            continue
        eq = line.find("=")
        if current is None or eq <= 0:
            continue
        set_value(current, line[:eq], line[eq + 1:])
    return sections

def set_value(section, name, value):
    for v in section[1]:
        if v[0].lower() == name.lower():
            v[1] = value
            return
    section[1].append([name, value])

def section(sections, key):
    for s in sections:
        if normal_key(s[0]) == normal_key(key):
            return s
    s = [key, []]
    sections.append(s)
    return s

def read(sections, key, name):
    for s in sections:
        if normal_key(s[0]) == normal_key(key):
            for v in s[1]:
                if v[0].lower() == name.lower():
                    return v[1]
    return None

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

def with_slash(path):
    return path if path.endswith("/") else path + "/"

folder = os.path.dirname(os.path.abspath(registry))
os.makedirs(folder, exist_ok=True)
# The same lock the programs take for each write: "<file>.lock" beside it.
lock = os.open(registry + ".lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
fcntl.flock(lock, fcntl.LOCK_EX)
try:
    sections = load(registry)
    # The programs take the stored pass phrase as it stands unless it is empty.
    phrase = read(sections, NORVALE_KEY, "DBPassPhrase") or DEFAULT_PASS_PHRASE
    try:
        plain = password.encode("latin-1")
    except UnicodeEncodeError:
        fail("the password holds characters outside Latin-1, which the programs cannot read")
    enciphered = base64.b64encode(rc4(hashlib.sha1(phrase.encode("latin-1")).digest(), plain)).decode("ascii")

    sql = section(sections, SQL_KEY)
    for name, value in (("ServerName", host), ("DatabaseName", database), ("ServerPort", port),
                        ("UserName", user), ("Password", enciphered)):
        set_value(sql, name, value)
    vendal = section(sections, VENDAL_KEY)
    set_value(vendal, "dockhostLocation", with_slash(location))
    if data_folder or read(sections, VENDAL_KEY, "QuilantDataLocation") is None:
        data_folder = data_folder or os.path.join(location, "QuilantData")
        os.makedirs(data_folder, exist_ok=True)
        set_value(vendal, "QuilantDataLocation", with_slash(data_folder))
    if discovery:
        set_value(section(sections, NORVALE_KEY), "DiscoveryBroadcastAddress", discovery)
    if usb_ids:
        set_value(section(sections, USB_KEY), DOCK_GUID, ";".join(e.strip().lower() for e in usb_ids.split(";")))

    out = "".join("[%s]\n" % s[0] + "".join("%s=%s\n" % (n, v) for n, v in s[1]) + "\n" for s in sections)
    # A new file beside the old one, renamed over it: a program reading it
    # sees the old or the new file whole. The file holds the enciphered
    # password, so only its owner reads it.
    fd, temp = tempfile.mkstemp(prefix=".registry.", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(out)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temp, 0o600)
        os.replace(temp, registry)
    except BaseException:
        os.unlink(temp)
        raise
finally:
    os.close(lock)
print("Registry file: %s" % registry)
print("  database %s on %s:%s as %s (password enciphered)" % (database, host, port, user))
print("  dockhostLocation %s" % with_slash(location))

# The dock table: created empty, never overwritten.
table_folder = os.path.join(location, "DockSetup")
table = os.path.join(table_folder, "DockSetup.db")
os.makedirs(table_folder, exist_ok=True)
if os.path.exists(table):
    print("Dock table %s exists; left as it is." % table)
else:
    temp = table + ".new"
    if os.path.exists(temp):
        os.unlink(temp)
    db = sqlite3.connect(temp)
    db.executescript(open(docksetup_sql, encoding="utf-8").read())
    db.commit()
    db.close()
    # A hard link never replaces a file that appeared in the meantime.
    try:
        os.link(temp, table)
    except FileExistsError:
        print("Dock table %s appeared meanwhile; left as it is." % table)
    finally:
        os.unlink(temp)
        for extra in ("-wal", "-shm"):
            if os.path.exists(temp + extra):
                os.unlink(temp + extra)
    if os.path.exists(table):
        print("Dock table %s created (empty)." % table)
PY
