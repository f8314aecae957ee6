#pragma once
// Shared database state of the shell, set once at start by the main window
// and only read afterwards (also from the dock frames' worker threads, which
// are started after it has been set).

#include <cstdint>

// The database settings were complete and the connection test passed at
// start. No database work at all is done while it is clear.
extern bool SQLServerAvailable;
// The schema version from the database's version table (0: not read).
extern int32_t DatabaseVersion;
// The lowest program version that the database accepts, in hundredths
// (663 stands for 6.63).
extern int32_t RequiredProgramVersion;
