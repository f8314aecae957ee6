-- The dock table file at schema version 1, as older installations have it:
-- DockDef without the column UpdateDockName. Only the tests create it.

PRAGMA journal_mode = WAL;

CREATE TABLE DockDef (
    DockSerialNum        TEXT COLLATE NOCASE NOT NULL UNIQUE,
    "IP Address"         TEXT COLLATE NOCASE,
    "Network Connection" TEXT COLLATE NOCASE,
    Alias                TEXT COLLATE NOCASE,
    DockType             INTEGER
);

CREATE TABLE db_version (
    db_version  INTEGER,
    information TEXT
);

INSERT INTO db_version (db_version, information) VALUES (1, 'Dock table created at version 1');
