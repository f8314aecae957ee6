/*
 * Holds every user-facing string of the flash upload window as an inline const QString, so each
 * text exists once across all translation units and keeps the exact wording the user sees. The
 * strings are grouped by the stage that shows them: the status line, transport choice, instrument
 * checks, file choice and the end of the upload. The last group holds the short lines written to
 * the dock's display. Several strings are heads, tails or prefixes that are joined with a value at
 * run time.
 */
#pragma once
// The texts of the flash upload window: captions, status lines, dock LCD
// lines and message boxes, as the program shows them.

#include <QString>

namespace flashtexts {

// Window and program.
inline const QString ApplicationTitle = QStringLiteral("Quilant Flash Utility");
inline const QString OpenCaption = QStringLiteral("Open");
// Follows the Qt file dialog filter form: a description followed by the glob in parentheses.
inline const QString BinaryFileFilter = QStringLiteral("Binary File (*.bin)");

// Status line.
inline const QString StatusWaiting = QStringLiteral("Waiting");
inline const QString StatusConnecting = QStringLiteral("Connecting to Instrument");
inline const QString StatusConnected = QStringLiteral("Connected");
inline const QString StatusUploading = QStringLiteral("Uploading Flash to Intrument");

// Instrument information labels at rest.
inline const QString TypeLabel = QStringLiteral("Type:");
// These bare labels, shown before an instrument is connected, end without a space; their prefixed
// forms further down add one for the value.
inline const QString FlashVersionLabel = QStringLiteral("Flash Version:");
inline const QString UpgradingToLabel = QStringLiteral("Upgrading to:");
inline const QString FlashDateLabel = QStringLiteral("(Flash Date)");

// Transport choice.
inline const QString NoUsbDocks = QStringLiteral(
    "No docks connected to the USB bus were found, Please enter the address of remote dock, or pick one from the list.");
// Breaks its lines with carriage return and line feed pairs, while the file-choice questions below
// use a carriage return alone.
inline const QString UseUsbDock = QStringLiteral(
    "Do you want to use a dock connected to this computer via USB?\r\n\r\nSelect \"No\" if you want to select a Network dock.");
inline const QString UsbDockItem = QStringLiteral("Norvale Dock(USB) ");
inline const QString PickUsbDock = QStringLiteral("Please select one dock from the drop down list.");
inline const QString EnterNetworkDock = QStringLiteral("Please enter the remote dock address, or pick one from the list.");

// Start.
inline const QString EraseWarning = QStringLiteral(
    "This operation will erase the Instrument's Datalogger data. Cancel if you want to download the data before "
    "performing this operation.");
inline const QString PlaceInDock = QStringLiteral(
    "Please Click OK and Place the Instrument in the Norvale dock with \"Insert Instr To FLASH\". on LCD.");
inline const QString PlaceInFrontOfIrda = QStringLiteral(
    "Please put the Instrument in IrDA mode by holding the mode key until IrDA shows on the screen, place it in front "
    "of the PC IrDA(Infrared) port. Then Click OK.");
inline const QString ConnectionTimeOut = QStringLiteral("Connection Time Out!");

// Checks of the connected instrument.
inline const QString TypeQuilant = QStringLiteral("Type: Quilant");
inline const QString TypeFerrind = QStringLiteral("Type: Ferrind");
// Ends in a space so the version text can follow it directly.
inline const QString FlashVersionPrefix = QStringLiteral("Flash Version: ");
inline const QString FerrindRefused = QStringLiteral(
    "Some Ferrinds do not support Flash Upload via Infrared! Please contact Kestrane Radizivurizoruv about upgrade "
    "options.");
// "The current Flash version (" + firmware text + OldFirmwareRefusedTail.
inline const QString OldFirmwareRefusedHead = QStringLiteral("The current Flash version (");
inline const QString OldFirmwareRefusedTail =
    QStringLiteral(") does not support Flash Upload via Infrared! Please contact Kestrane Radizivurizoruv.");

// The file choice.
inline const QString NotValidQuilantGX = QStringLiteral("This is not a valid flash file for Quilant GX!");
// The four file-rejection texts differ only in the instrument family they name.
inline const QString NotValidFerrindGX = QStringLiteral("This is not a valid flash file for Ferrind GX!");
inline const QString NotValidQuilant = QStringLiteral("This is not a valid flash file for Quilant!");
inline const QString NotValidFerrind = QStringLiteral("This is not a valid flash file for Ferrind (KJ)!");
// The head ends and the tail begins with a space, so the flash file type joined between them
// stands apart from both.
inline const QString TypeDiffersHead = QStringLiteral("The flash file type that you are loading ");
inline const QString TypeDiffersTail = QStringLiteral(" is different then the instrument type!\rProceed anyway?");
// UpgradeToVersion, UpgradingToPrefix, AddressPrefix and PagePrefix all end in a space for a value
// appended after them.
inline const QString UpgradeToVersion = QStringLiteral("Upgrade To Version ");
inline const QString OlderVersion = QStringLiteral("The flash version you are loading is older then the existing one!\rProceed anyway?");
inline const QString UpgradingToPrefix = QStringLiteral("Upgrading to: ");

// The upload and its end.
inline const QString AddressPrefix = QStringLiteral("Address: ");
inline const QString PagePrefix = QStringLiteral("Sending PAGE ");
inline const QString ProgramCommandFailed = QStringLiteral("Program Command Failed!");
inline const QString CompletedGX = QStringLiteral(
    "Flash upload completed, Please remove instrument from dock.   \"STP\" will now appear on the instrument's LCD "
    "while it's reconfiguring.   Please wait.  This may take up to 30 seconds before instrument restarts.");
inline const QString CompletedThroughDock = QStringLiteral(
    "Flash Upload Completed, Please remove instrument from dock and wait for the instrument to restart.");
inline const QString CompletedThroughInfrared = QStringLiteral(
    "Flash Upload Completed. Please wait for the instrument to restart.");
inline const QString UnexpectedDisconnect = QStringLiteral("Unexpected Disconnect, Flash upload aborted!");
inline const QString ConnectionClosed = QStringLiteral("Connection to Instrument Closed!");

// Dock LCD lines.
inline const QString LcdInsertInstr = QStringLiteral("Insert Instr");
// Padded to 14 characters (3 + 8 + 3), the same width as LcdLoadingInstr and LcdBlank.
inline const QString LcdToFlash = QStringLiteral("   To Flash   ");
// LcdPleaseRemove, LcdInstrument and both LcdUploadDone lines are padded to 16 characters each,
// for example 3 + 10 + 3 in "   Instrument   ".
inline const QString LcdPleaseRemove = QStringLiteral(" Please Remove  ");
inline const QString LcdInstrument = QStringLiteral("   Instrument   ");
inline const QString LcdLoadingInstr = QStringLiteral("Loading Instr ");
inline const QString LcdFlash = QStringLiteral("FLASH  ");
inline const QString LcdUploadDone0 = QStringLiteral(" FLASH Upload   ");
inline const QString LcdUploadDone1 = QStringLiteral("   Completed    ");
// Fourteen spaces, made with QString's fill constructor; this matches the 14-character lines such
// as LcdToFlash.
inline const QString LcdBlank = QString(14, QLatin1Char(' '));

}  // namespace flashtexts
