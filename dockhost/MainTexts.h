#pragma once
// The main window's own texts.

#include <QString>

namespace maintexts {

inline const QString WindowCaption = QStringLiteral("Kestrane Radizivurizoruv - Quilant Norvale");
inline const QString LaunchCaption = QStringLiteral("Launch Database Manager");
inline const QString AboutCaption = QStringLiteral("About Quilant Norvale");
inline const QString DatabaseManagerFile = QStringLiteral("Tallyvane.exe");
inline const QString AdministratorFile = QStringLiteral("Vendal_Stewardry.exe");
// Arguments: the database name, the product name.
inline const QString LaunchAdministratorQuestion = QStringLiteral(
    "The default database is has NOT been assigned or deleted (Database: %1)!  Vendal Stewardry will assign the "
    "default server and database.  After the defaults are defined, please shutdown %2 and try again.\r\n\r\n"
    "Do you want to launch Vendal Stewardry?");
inline const QString LoadingAdministratorText = QStringLiteral("Loading Vendal Stewardry, Please Wait...");
// Without database settings and without the administration program (which
// exists on Windows only): where the settings live here and how to write
// them. Arguments: the database name, the product name, the settings file.
inline const QString NoDatabaseSettingsText = QStringLiteral(
    "The default database is has NOT been assigned or deleted (Database: %1)!\r\n\r\n"
    "%2 reads its database settings (key Software\\Halvorn\\Vendal\\SQLServer) from the settings file %3. "
    "The environment variable DOCKHOST_REGISTRY names that file; without it the file is "
    "~/.config/dockhost/registry.ini.\r\n\r\n"
    "Write the settings with the site set-up script (scripts/site-setup.sh in the source, "
    "share/dockhost/site-setup.sh where installed), for example:\r\n"
    "    site-setup.sh --host SERVER --port 5432 --user USER --database NAME\r\n"
    "then start %2 again.");
// The settings file is there but cannot be read (a folder at its path, no
// read permission): every setting read as missing. Arguments: the settings
// file, the system's reason, the product name.
inline const QString UnreadableSettingsText = QStringLiteral(
    "The settings file %1 cannot be read (%2)!\r\n\r\n"
    "%3 reads its database settings (key Software\\Halvorn\\Vendal\\SQLServer) from that file. "
    "Make it a file that the user who runs %3 may read, then start %3 again.");
inline const QString CancelTemplateName = QStringLiteral("CANCEL");
inline const QString SerialPromptCaption = QStringLiteral(" [Serial # Prompt]");

// Loading the docks.
inline const QString ScanningText = QStringLiteral("Scanning for Network Quilant Norvale Docks Definitions...");
inline const QString DockTableMissingText = QStringLiteral(
    "The Dock Setup Database is missing!\r\n\r\nThis database must be restored for support for network connection "
    "of docks. Only USB connections will be supported.\r\nNote: This database can be restore re-installing the "
    "Quilant Norvale software.\r\n\r\nDatabase Location: %1");
inline const QString UpdatingListText = QStringLiteral("Updating Docks List...");
inline const QString InitializingDefinedText = QStringLiteral("Initializing for %1 Defined Quilant Norvale Docks...");
inline const QString CreatingFrameText = QStringLiteral("Creating Dock Frame %1/%2...");
inline const QString NewDocksNoneConnectedText =
    QStringLiteral("New Network Docks have been detected.  Use %1 to set the Network Connection");
inline const QString NewDocksAvailableStatus = QStringLiteral("New Quilant Norvale Docks Available!");
inline const QString NoDocksText =
    QStringLiteral("No Quilant Norvale Docks Connected.  Please check cable connections and %1 and try again.");
inline const QString NoDocksStatus = QStringLiteral("No Quilant Norvale Docks Connected.");
inline const QString DocksFoundText = QStringLiteral("%1 Quilant Norvale Docks Found, Initializing...");
inline const QString NetworkVerificationText = QStringLiteral("Network Verification at %1");
inline const QString EnablingText = QStringLiteral("Enabling Dock %1/%2 ...");
inline const QString EnablingAttemptText = QStringLiteral("Enabling Dock %1/%2 (Attempt %3/%4) ...");
inline const QString InitialVerificationFailedText = QStringLiteral("Initial Network Verification FAILED at %1");
inline const QString LocalUsbHint = QStringLiteral("Connection: Local USB");
inline const QString IPAddressHint = QStringLiteral("Connection: IP Address: %1");
inline const QString OffLineCaption = QStringLiteral("Dock(OffLine)");
inline const QString OffLineHintSuffix = QStringLiteral(" (OffLine)");
inline const QString WaitingForPingText = QStringLiteral("Waiting for Ping Return from IP Address:  %1");
inline const QString ReadyText = QStringLiteral(" Quilant Norvale Dock(s) Ready on StartUp...");
inline const QString ListeningOnlyText = QStringLiteral(" Dock(s) set for \"Listening\" Mode on StartUp...");
inline const QString LiveAndListeningText =
    QStringLiteral(" \"Live\"/%1 \"Listening\" Quilant Norvale Dock(s) Ready on StartUp...");
inline const QString FlashUploadedText = QStringLiteral(
    "Some of the Dock(s) were Flash Uploaded!  The software must be restarted to complete the Flash upload");
inline const QString SomeDocksFailedText = QStringLiteral(
    "%1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions for USB Connected Docks:\n\r1) Verify power to "
    "Dock(s).  Restart software.\n\r2) Check all USB cables are securely connected to the Dock(s) with serial numbers "
    "that do not appear in the list.  Restart software.\n\r3) A Dock should NOT have both the Ethernet and USB cables "
    "connected at the same time.  Remove one and restart software.\n\r\n\rPossible Solutions for Network Connected "
    "Docks:\n\r1) Verify power to Dock(s).  Restart software.\n\r2) A Dock should NOT have both the Ethernet and USB "
    "cable connected at the same time.  Remove one and restart software.\n\r3) Check the Ethernet dock connections on "
    "the dock with a RED connection led!  Restart software.\n\r4) Verify another Quilant Norvale program does not "
    "already have control of the Dock(s)!\n\r5) Verify the dock does not have an IP Address conflict with another "
    "device.\n\r6) If DHCP option is enabled, check if a firewall or a network bridge is preventing the dock from "
    "responding.");
inline const QString AllDocksFailedText = QStringLiteral(
    "All %1 Dock(s) Failed to Initialize!\n\r\n\rPossible Solutions:\n\r\n\r1) Check all USB/Ethernet cables are "
    "securely connected to Dock.  Restart Software.\n\r2) Verify another Quilant Norvale program does not already have "
    "control of the Dock(s)!");
inline const QString DatabaseNameText = QStringLiteral("Database Name: %1");
inline const QString DatabaseHintText = QStringLiteral("Database Name: %1\r\nServer: %2 Port: %3\r\nServer Version: %4");
inline const QString NewDocksDetectedText = QStringLiteral(
    "New networked dock(s) have been detected.  The \"%1\" list will now be loaded to set the network connection(s)");
inline const QString NewDocksDetectedStatus = QStringLiteral("New Quilant Norvale Dock(s) Available.");
inline const QString EscapeText = QStringLiteral("User Pressed <ESC>, Terminating...");
inline const QString DetectionFailedText = QStringLiteral("Dock Detection Failed, Check Network Cable...");

// Closing.
inline const QString ReviewChangesText =
    QStringLiteral("Changes have been made to Dock %1!  Do you want to review your changes before closing?");
inline const QString SavingIniText = QStringLiteral("Saving Local INI Settings...");
inline const QString SavingRegistryText = QStringLiteral("Saving Registry Settings...");
inline const QString AttemptingShutDownText = QStringLiteral("Attempting ShutDown...");
inline const QString AttemptingDockShutdownText = QStringLiteral("Attempting Dock %1/%2 Shutdown...");
inline const QString DockShutdownText = QStringLiteral("Dock %1/%2 Shutdown...");
inline const QString ShutdownDelayedText = QStringLiteral("SHUTDOWN DELAYED: All Processes Must Be Completed...");
inline const QString TestingInProgressText = QStringLiteral("Testing is Inprogress.  Are you sure you want to exit?");

// Commands.
inline const QString NoRightsText = QStringLiteral(
    "The current User ID does not have Administrative or Technician Level rights to modify the program options.");
inline const QString LoginNotValidText = QStringLiteral("User ID and Password are not valid");

}  // namespace maintexts
