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
#     an existing database is refused, never changed); without it, connects
#     to the database once and writes nothing when that fails.
# Every input is checked before anything is made: a refused one leaves no
# database, folder or file behind. Needs psql (postgresql-client) and Python 3.
#
#   bash scripts/site-setup.sh --host HOST [--port 5432] --user USER --database NAME
#        [--new-database] [--location DIR] [--data-folder DIR]
#        [--usb-ids "vvvv:pppp;..."] [--discovery-address ADDRESS]
#
# The script asks for the password at the terminal (an empty one is
# refused); it never goes on a command line. A script that runs it without
# a terminal can hand it over in the environment variable DOCKHOST_DB_PASSWORD.
# The password may hold Latin-1 characters only (the programs read no others:
# no "€") and no line break; it is taken as typed, blanks at either end
# included.
#   --location DIR      the folder that holds DockSetup/ (dockhostLocation;
#                       default ${XDG_DATA_HOME:-~/.local/share}/dockhost)
#   --data-folder DIR   where downloaded instrument logs go (QuilantDataLocation;
#                       default <location>/QuilantData, set only when the
#                       registry file has no value yet); created when missing
#   --usb-ids LIST      the vendor:product ids of the site's USB docks
#   --discovery-address the address the network dock discovery sends to, four
#                       decimal parts (default: the program's own, 255.255.255.255)
# An option given is never empty: leave it out for its default. Other values
# already in the registry file stay as they are. Safe to run again.
# Whatever the umask, the folders it makes are rwxr-xr-x (the registry file's
# folder rwx------) and its files rw-r--r-- (the registry file and its lock
# rw-------); a stricter umask still holds.
set -euo pipefail
# db/ lies beside the script where it is installed (share/dockhost/), one
# folder up in the source tree (scripts/).
here="$(cd "$(dirname "$0")" && pwd)"
[ -f "$here/db/schema.sql" ] || here="$(cd "$here/.." && pwd)"

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; }
refuse() { echo "site-setup: $*" >&2; exit 2; }

host="" port=5432 user="" database="" new_db=no location="" data_folder="" usb_ids="" discovery=""
while [ $# -gt 0 ]; do
  case "$1" in
    --host|--port|--user|--database|--location|--data-folder|--usb-ids|--discovery-address)
      if [ $# -lt 2 ]; then
        echo "site-setup: $1 needs a value" >&2
        usage >&2
        exit 2
      fi
      # An empty value would silently stand for the default folder or for
      # nothing at all: refused, the option is left out instead.
      if [ -z "$2" ]; then
        case "$1" in
          --location|--data-folder) refuse "$1 is empty; name a folder, or leave the option out for the default" ;;
          --usb-ids|--discovery-address)
            refuse "$1 is empty; leave the option out to keep what the registry file holds" ;;
        esac
      fi
      case "$1" in
        --host) host="$2" ;;
        --port) port="$2" ;;
        --user) user="$2" ;;
        --database) database="$2" ;;
        --location) location="$2" ;;
        --data-folder) data_folder="$2" ;;
        --usb-ids) usb_ids="$2" ;;
        --discovery-address) discovery="$2" ;;
      esac
      shift 2 ;;
    --new-database) new_db=yes; shift ;;
    -h|--help) usage; exit 0 ;;
    *) refuse "unknown argument $1 (see --help)" ;;
  esac
done
if [ -z "$host" ] || [ -z "$user" ] || [ -z "$database" ]; then
  refuse "--host, --user and --database are needed (see --help)"
fi
# The number as written, leading zeros aside; at most five digits, so that no
# longer number wraps round in the comparison.
if [[ ! "$port" =~ ^0*([0123456789]{1,5})$ ]] || (( 10#${BASH_REMATCH[1]} < 1 || 10#${BASH_REMATCH[1]} > 65535 )); then
  refuse "--port takes a number from 1 to 65535"
fi
port=$(( 10#${BASH_REMATCH[1]} ))

registry="${DOCKHOST_REGISTRY:-${XDG_CONFIG_HOME:-$HOME/.config}/dockhost/registry.ini}"
location="${location:-${XDG_DATA_HOME:-$HOME/.local/share}/dockhost}"
location="$(realpath -m -- "$location")"
[ -z "$data_folder" ] || data_folder="$(realpath -m -- "$data_folder")"

command -v psql >/dev/null || { echo "site-setup: psql is needed to reach the database (postgresql-client)" >&2; exit 1; }

# The rest runs in one Python process: "sitefiles check" only looks at every
# input and at the files and folders the set-up will touch, and makes
# nothing; "sitefiles run" checks the same, then makes the database (or
# connects to it) and writes the registry file and the dock table.
sitefiles() {
  python3 - "$1" "$registry" "$host" "$port" "$user" "$database" "$new_db" "$location" "$data_folder" \
            "$usb_ids" "$discovery" "$here/db/docksetup.sql" "$here/db/schema.sql" <<'PY'
import base64, fcntl, hashlib, os, re, sqlite3, subprocess, sys, tempfile

(mode, registry, host, port, user, database, new_db, location, data_folder, usb_ids, discovery,
 docksetup_sql, schema_sql) = sys.argv[1:14]
registry = os.path.abspath(registry)
password = os.environ.get("DOCKHOST_DB_PASSWORD")

SQL_KEY = "Software\\Halvorn\\Vendal\\SQLServer"
VENDAL_KEY = "Software\\Halvorn\\Vendal"
NORVALE_KEY = "Software\\Halvorn\\Norvale"
USB_KEY = "Software\\Halvorn\\Norvale\\USB"
DOCK_GUID = "{6EE29A82-690F-11D8-A041-0030BD035F12}"
DEFAULT_PASS_PHRASE = "ZTRAMFELD42"
# PostgreSQL keeps names of at most this many bytes and cuts a longer one.
MAX_NAME_BYTES = 63
# The longest name of a file or folder that a Linux file system takes.
MAX_FILE_NAME_BYTES = 255

def refuse(text):
    sys.stderr.write("site-setup: %s\n" % text)
    sys.exit(2)

def fail(text):
    sys.stderr.write("site-setup: %s\n" % text)
    sys.exit(1)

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

# The discovery address in the one form the programs read: four decimal
# parts of 0 to 255 (leading zeros are decimal, not octal); written in its
# plain form.
def dotted_address(text):
    m = re.fullmatch(r"([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})", text)
    if not m or any(int(p) > 255 for p in m.groups()):
        return None
    return ".".join(str(int(p)) for p in m.groups())

# A folder the write makes when it is missing: the part of its path that
# exists must be a folder this user may make folders in.
def check_folder(path, what):
    probe = path
    while not os.path.lexists(probe):
        probe = os.path.dirname(probe)
    if not os.path.isdir(probe):
        refuse("the %s %s cannot be made: %s is not a folder" % (what, path, probe))
    if probe != path and not os.access(probe, os.W_OK | os.X_OK):
        refuse("the %s %s cannot be made: %s may not be written" % (what, path, probe))
    if probe == path and not os.access(path, os.W_OK | os.X_OK):
        refuse("the %s %s may not be written" % (what, path))

# A path the set-up makes: none of its names may be longer than the file
# system takes (it would fail half-way, after other things were made).
def check_name_lengths(path, what):
    longest = max(len(name) for name in os.fsencode(path).split(b"/"))
    if longest > MAX_FILE_NAME_BYTES:
        refuse("the %s holds a name of %d bytes; a file system takes names of at most %d bytes"
               % (what, longest, MAX_FILE_NAME_BYTES))

def phrase_of(sections):
    # The programs take the stored pass phrase as it stands unless it is empty.
    return read(sections, NORVALE_KEY, "DBPassPhrase") or DEFAULT_PASS_PHRASE

def check():
    for name, value in (("host", host), ("user", user), ("database name", database), ("location", location),
                        ("data folder", data_folder), ("USB ids", usb_ids), ("discovery address", discovery),
                        ("registry file's path", registry)):
        if "\n" in value or "\r" in value:
            refuse("the %s holds a line break" % name)
    check_name_lengths(location, "location")
    if data_folder:
        check_name_lengths(data_folder, "data folder")
    check_name_lengths(registry + ".lock", "registry file's path")
    if new_db == "yes" and len(database.encode("utf-8")) > MAX_NAME_BYTES:
        refuse("the database name is longer than the %d bytes PostgreSQL keeps of a name" % MAX_NAME_BYTES)
    if usb_ids and not all(re.fullmatch(r"[ \t]*[0-9A-Fa-f]{1,4}:[0-9A-Fa-f]{1,4}[ \t]*", e) for e in usb_ids.split(";")):
        refuse("--usb-ids takes vvvv:pppp entries in hexadecimal separated by \";\"")
    if discovery and dotted_address(discovery) is None:
        refuse("--discovery-address takes a dotted IPv4 address of four decimal parts from 0 to 255")
    if password is not None:
        # A password prompt ends at a line break, so no one could type one.
        if "\n" in password or "\r" in password:
            refuse("the password holds a line break")
        # The programs decipher the stored password into Latin-1 characters.
        try:
            password.encode("latin-1")
        except UnicodeEncodeError:
            refuse("the password holds a character outside Latin-1 (such as \"\u20ac\"), which the programs cannot read")

    sections = []
    if os.path.lexists(registry):
        if not os.path.isfile(registry):
            refuse("the registry file %s is not a file" % registry)
        if not os.access(registry, os.R_OK):
            refuse("the registry file %s may not be read" % registry)
        try:
            sections = load(registry)
        except UnicodeDecodeError:
            refuse("the registry file %s is not UTF-8 text" % registry)
        try:
            phrase_of(sections).encode("latin-1")
        except UnicodeEncodeError:
            refuse("the registry file's DBPassPhrase holds characters outside Latin-1, which the programs cannot use")
    check_folder(os.path.dirname(registry), "registry file's folder")
    lock = registry + ".lock"
    if os.path.lexists(lock) and not (os.path.isfile(lock) and os.access(lock, os.R_OK | os.W_OK)):
        refuse("the registry file's lock %s is not a file this user may write" % lock)
    check_folder(location, "location")
    check_folder(os.path.join(location, "DockSetup"), "dock table's folder")
    if data_folder:
        check_folder(data_folder, "data folder")
    elif read(sections, VENDAL_KEY, "QuilantDataLocation") is None:
        check_folder(os.path.join(location, "QuilantData"), "data folder")
    if not os.access(docksetup_sql, os.R_OK):
        fail("%s cannot be read" % docksetup_sql)
    if new_db == "yes" and not os.access(schema_sql, os.R_OK):
        fail("%s cannot be read" % schema_sql)

# Folders made with this mode and their missing parents rwxr-xr-x; the
# umask may take more away, never less.
def make_folder(path, mode):
    if os.path.isdir(path):
        return
    make_folder(os.path.dirname(path), 0o755)
    try:
        os.mkdir(path, mode)
    except FileExistsError:
        pass

def write():
    # Whatever the umask, nothing made here is writable by others; the
    # registry folder and its files are the user's alone.
    os.umask(os.umask(0o022) | 0o022)
    folder = os.path.dirname(registry)
    make_folder(folder, 0o700)
    # The same lock the programs take for each write: "<file>.lock" beside it.
    lock = os.open(registry + ".lock", os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        sections = load(registry)
        phrase = phrase_of(sections)
        enciphered = base64.b64encode(rc4(hashlib.sha1(phrase.encode("latin-1")).digest(),
                                          password.encode("latin-1"))).decode("ascii")
        sql = section(sections, SQL_KEY)
        for name, value in (("ServerName", host), ("DatabaseName", database), ("ServerPort", port),
                            ("UserName", user), ("Password", enciphered)):
            set_value(sql, name, value)
        vendal = section(sections, VENDAL_KEY)
        set_value(vendal, "dockhostLocation", with_slash(location))
        if data_folder or read(sections, VENDAL_KEY, "QuilantDataLocation") is None:
            data = data_folder or os.path.join(location, "QuilantData")
            make_folder(data, 0o755)
            set_value(vendal, "QuilantDataLocation", with_slash(data))
        if discovery:
            set_value(section(sections, NORVALE_KEY), "DiscoveryBroadcastAddress", dotted_address(discovery))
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
    make_folder(table_folder, 0o755)
    if os.path.exists(table):
        print("Dock table %s exists; left as it is." % table)
        return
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

# psql with the server's settings and the password; its errors go to the
# standard error as they come. Output: None (printed), subprocess.PIPE (kept
# in the result's stdout) or subprocess.DEVNULL.
def psql(*args, stdin=None, output=None):
    # What was printed so far comes before what psql prints.
    sys.stdout.flush()
    return subprocess.run(["psql", "-h", host, "-p", port, "-U", user, "-v", "ON_ERROR_STOP=1", "-q", "-X"]
                          + list(args), input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL,
                          stdout=output, text=True, env=dict(os.environ, PGPASSWORD=password))

# psql reads a -d value with "=" or a URI prefix as connection text: the name
# goes in as the quoted dbname of a connection text of our own.
def on_database():
    return ["-d", "dbname='%s'" % database.replace("\\", "\\\\").replace("'", "\\'")]

def make_database():
    found = psql("-d", "postgres", "-t", "-A", "-v", "db=" + database,
                 stdin="SELECT count(*) FROM pg_database WHERE datname = :'db';", output=subprocess.PIPE)
    if found.returncode != 0:
        fail("cannot reach the server %s:%s as %s (psql says why above); nothing was made" % (host, port, user))
    if found.stdout.strip() != "0":
        fail("the database \"%s\" exists already; its tables were left alone" % database)
    if psql("-d", "postgres", "-v", "db=" + database, stdin='CREATE DATABASE :"db";').returncode != 0:
        fail("the database \"%s\" could not be created (psql says why above); nothing was made" % database)
    # A schema that does not load leaves no database behind: the load is one
    # transaction, and the empty database it went into is dropped.
    if psql(*on_database(), "-1", "-f", schema_sql, output=subprocess.DEVNULL).returncode != 0:
        psql("-d", "postgres", "-v", "db=" + database, stdin='DROP DATABASE :"db";')
        fail("db/schema.sql did not load into \"%s\" (psql says why above); the database was removed" % database)
    print("Database \"%s\" created on %s:%s with the tables of db/schema.sql." % (database, host, port))

def run():
    check()
    if new_db == "yes":
        make_database()
    # Without a new database the settings are written only when they reach
    # the database, as the programs will try them.
    elif psql(*on_database(), "-t", "-A", "-c", "SELECT 1", output=subprocess.DEVNULL).returncode != 0:
        fail("cannot connect to the database \"%s\" on %s:%s as %s (psql says why above); nothing was written"
             % (database, host, port, user))
    written = False
    try:
        write()
        written = True
    except (OSError, sqlite3.Error) as e:
        # The checks leave little to fail here (a full disk, a folder taken
        # away meanwhile).
        sys.stderr.write("site-setup: the registry file or the dock table could not be written: %s\n" % e)
    finally:
        # A new database stays, so the next run goes without --new-database.
        if not written and new_db == "yes":
            sys.stderr.write("site-setup: the database \"%s\" was created; run the script again without "
                             "--new-database\n" % database)
    if not written:
        sys.exit(1)

check() if mode == "check" else run()
PY
}

# Every input is checked before the password is asked for, and again with the
# password: a refused input leaves nothing made, so a run with the input put
# right starts afresh.
if [ -z "${DOCKHOST_DB_PASSWORD+set}" ]; then
  if [ -t 0 ]; then
    sitefiles check
    # The password as typed, blanks at either end included.
    IFS= read -rs -p "Password of database user $user: " DOCKHOST_DB_PASSWORD
    echo >&2
  else
    echo "site-setup: run it at a terminal to be asked for the password (or set DOCKHOST_DB_PASSWORD)" >&2
    exit 2
  fi
fi
# The programs cannot start with an empty stored password (it does not
# decipher), so none is written.
if [ -z "$DOCKHOST_DB_PASSWORD" ]; then
  refuse "the password is empty; give the database user $user a password and use that"
fi
export DOCKHOST_DB_PASSWORD
# A server that does not answer is given up after this many seconds.
export PGCONNECT_TIMEOUT="${PGCONNECT_TIMEOUT:-15}"
sitefiles run
