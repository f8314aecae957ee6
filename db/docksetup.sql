-- The dock table file DockSetup.db (SQLite), at schema version 2.
--
-- dockhost never creates this file: it is supplied with the installation (the
-- demo and the tests create theirs with this script). It lies in the folder
-- DockSetup under the folder of the registry value dockhostLocation.
--
-- DockDef holds one row per dock serial number; column names keep their
-- spaces. Text compares without regard to case. db_version holds the schema
-- version and an upgrade history in information.
--
-- Statements end with ";" at the end of a line; no text below holds ";".

PRAGMA journal_mode = WAL;

CREATE TABLE DockDef (
    DockSerialNum        TEXT COLLATE NOCASE NOT NULL UNIQUE,  -- five digits, 00001 to 99999
    "IP Address"         TEXT COLLATE NOCASE,                  -- dotted IPv4, 000.000.000.000 for a USB dock without Ethernet
    "Network Connection" TEXT COLLATE NOCASE,                  -- LIVE, LISTENING or DISABLED
    Alias                TEXT COLLATE NOCASE,
    DockType             INTEGER,                              -- always 9
    UpdateDockName       INTEGER DEFAULT 0                     -- 1: write the alias into the dock at its next start
);

CREATE TABLE db_version (
    db_version  INTEGER,
    information TEXT
);

INSERT INTO db_version (db_version, information) VALUES (2, 'Dock table created at version 2');
