/*
 * Defines the shared shell globals. Each starts empty, false or zero, except the login verdict
 * (not checked) and the access level (plain user).
 */
#include "shell/ShellGlobals.h"

QString DockSetupDBPath;
bool SQLServerAvailable = false;
bool DockSetupDBAvailable = false;
uint8_t LoginResult = LoginVerdict::NotChecked;
uint16_t AccessLevel = AccessLevels::User;
QString ShortVersion;
QString LongVersion;
QStringList* ListeningDockList = nullptr;
QString SoundFolder;
int32_t DatabaseVersion = 0;
int32_t RequiredProgramVersion = 0;
bool NewDocksFound = false;
int32_t BadSerialDockIndex = 0;
