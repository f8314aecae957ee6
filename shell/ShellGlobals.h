#pragma once
// Shared state of the shell beside the settings object (GlobalVars.h).
// GUI thread unless a user says otherwise.

#include <QString>
#include <QStringList>

#include <cstdint>

// Full path of the dock table file.
extern QString DockSetupDBPath;
// The database settings were complete and the connection test passed at start.
extern bool SQLServerAvailable;
// The dock table file exists; every user of the dock table tests it.
extern bool DockSetupDBAvailable;

// Verdict of the security login.
namespace LoginVerdict {
inline constexpr uint8_t Accepted = 0;
inline constexpr uint8_t NotValid = 1;
inline constexpr uint8_t NotChecked = 2;  // cancelled or not checked
}  // namespace LoginVerdict
extern uint8_t LoginResult;

namespace AccessLevels {
inline constexpr uint16_t User = 100;
inline constexpr uint16_t Technician = 200;
inline constexpr uint16_t Administrator = 300;
inline constexpr uint16_t Service = 900;
}  // namespace AccessLevels
extern uint16_t AccessLevel;

// Program version as Major + separator + Minor, and as Major.Minor.Release.Build.
extern QString ShortVersion;
extern QString LongVersion;

// The same object as GlobalVars->ListeningDocks; nullptr while there is no
// settings object.
extern QStringList* ListeningDockList;

// Program folder + "Sounds" + separator.
extern QString SoundFolder;

// From the database's version table: the schema version, and the lowest
// program version the database accepts, in hundredths.
extern int32_t DatabaseVersion;
extern int32_t RequiredProgramVersion;

// The network discovery added a dock table row during the start-up.
extern bool NewDocksFound;
// Index of the frame that reported an unusable instrument serial number.
extern int32_t BadSerialDockIndex;
