/*
 * Defines the shared database state: no server, version zero at start.
 */
#include "shell/DatabaseGlobals.h"

bool SQLServerAvailable = false;
int32_t DatabaseVersion = 0;
int32_t RequiredProgramVersion = 0;
