#!/usr/bin/env python3
"""Prepares an installed dockhost and its site for the simulated docks of
build/sim/docksim (the demo and a first try of the programs use it):

  - writes a dock firmware file of the simulated docks' own version (6.10)
    into the program's DockFlash folder, so that dockhost finds the file it
    checks every dock against and updates none;
  - adds a LIVE row per simulated dock to the dock table
    (<location>/DockSetup/DockSetup.db, made by the site set-up script):
    serials 10001, 10002 ... at the first address and the ones after it, as
    docksim numbers its docks; --offline M adds M rows more for docks that
    do not exist (they show as off line). A dock table that holds any of
    these docks already (an earlier run) is refused and left as it is.

The folder and the file it makes are rwxr-xr-x and rw-r--r-- whatever the
umask.

  python3 scripts/sim-site.py PROGRAM_FOLDER LOCATION [--docks N] [--offline M]
                              [--first-address 127.0.0.2]

PROGRAM_FOLDER is the folder of the dockhost program file (lib/dockhost
below the install prefix), LOCATION the folder given to the set-up script
as --location (dockhostLocation).
"""
import argparse
import ipaddress
import os
import sqlite3
import sys

FIRMWARE_FILE = "NORVALE_0610.bin"


def firmware_image():
    # 131072 bytes; the version x 100 big-endian at 2000, the marker at
    # 2002, the date text at 2012.
    image = bytearray((k * 31 + 5) & 0xFF for k in range(131072))
    image[2000:2002] = (610).to_bytes(2, "big")
    image[2002:2004] = b"\x7a\xa8"
    date = b"Mar 03 2009\x00"
    image[2012:2012 + len(date)] = date
    return bytes(image)


def main():
    parser = argparse.ArgumentParser(description="Prepares an installed dockhost and its site for docksim.")
    parser.add_argument("program_folder")
    parser.add_argument("location")
    parser.add_argument("--docks", type=int, default=1)
    parser.add_argument("--offline", type=int, default=0)
    parser.add_argument("--first-address", default="127.0.0.2")
    args = parser.parse_args()

    # Whatever the umask, the folder and the file made here are not writable
    # by others (a stricter umask still holds).
    os.umask(os.umask(0o022) | 0o022)

    try:
        first = ipaddress.IPv4Address(args.first_address)
    except ValueError:
        sys.exit("sim-site: --first-address takes a dotted address of four decimal parts, such as 127.0.0.2")
    if not first.is_loopback:
        sys.exit("sim-site: --first-address takes a loopback address (127.x.y.z)")
    if args.docks < 1 or args.offline < 0 or args.docks + args.offline > 50:
        sys.exit("sim-site: 1 to 50 docks (live and off line together)")
    if not ipaddress.IPv4Address(int(first) + args.docks + args.offline - 1).is_loopback:
        sys.exit("sim-site: the docks' addresses run past the loopback block")
    if not os.path.isfile(os.path.join(args.program_folder, "dockhost")):
        sys.exit("sim-site: %s holds no dockhost program file" % args.program_folder)
    table = os.path.join(args.location, "DockSetup", "DockSetup.db")
    if not os.path.isfile(table):
        sys.exit("sim-site: no dock table at %s; run the site set-up script with --location %s first"
                 % (table, args.location))

    serials = ["%05d" % (10001 + n) for n in range(args.docks + args.offline)]
    db = None
    try:
        db = sqlite3.connect(table)
        # Rows of an earlier run are never doubled or changed: the table must
        # hold none of these docks yet. Nothing is written before this check.
        taken = [row[0] for row in db.execute(
            "SELECT DockSerialNum FROM DockDef WHERE DockSerialNum IN (%s) ORDER BY DockSerialNum"
            % ",".join("?" * len(serials)), serials)]
        if taken:
            sys.exit("sim-site: the dock table %s holds dock %s already (an earlier run?); it was left as it is"
                     % (table, taken[0]))

        flash = os.path.join(args.program_folder, "DockFlash")
        os.makedirs(flash, exist_ok=True)
        with open(os.path.join(flash, FIRMWARE_FILE), "wb") as f:
            f.write(firmware_image())
        print("Dock firmware file: %s" % os.path.join(flash, FIRMWARE_FILE))

        for n, serial in enumerate(serials):
            alias = ("Demo bay %d" % (n + 1)) if n < args.docks else ("Unplugged bay %d" % (n + 1 - args.docks))
            address = str(ipaddress.IPv4Address(int(first) + n))
            db.execute('INSERT INTO DockDef (DockSerialNum, "IP Address", "Network Connection", Alias, DockType, '
                       'UpdateDockName) VALUES (?, ?, ?, ?, 9, 0)', (serial, address, "LIVE", alias))
            print("Dock table row: %s at %s, LIVE (%s)" % (serial, address, alias))
        db.commit()
    except sqlite3.Error as e:
        sys.exit("sim-site: the dock table %s: %s" % (table, e))
    except OSError as e:
        sys.exit("sim-site: %s" % e)
    finally:
        if db is not None:
            db.close()


if __name__ == "__main__":
    main()
