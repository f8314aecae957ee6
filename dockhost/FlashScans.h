#pragma once
// The two firmware scans of the main window: the newest dock firmware file
// in the program's DockFlash folder, and the newest instrument firmware file
// of each type in the folder that the flash upload utility's installation
// names in the registry.

#include "shell/GlobalOptions.h"

#include <QString>

#include <array>

class TNorvaleDock;

// The newest dock firmware file of Folder (the program's DockFlash folder,
// dockflashfiles::Folder(), for the main window): every
// "*.bin" file (letter case ignored) but the one named exactly "Kernel.bin",
// read through Reader's FlashFileVersion and FlashFileDate (whose messages a
// file too short for its fields shows). A later file becomes the best when
// its version is at least the best's and the best's date text sorts before
// its own. The file name without its folder; empty when there is none.
QString GetLatestFlashVersion(const QString& Folder, TNorvaleDock& Reader);

// Registry value naming the instrument firmware folder.
inline const QString QuilantFlashValue = QStringLiteral("Quilant");

// The ten newest instrument firmware files, in the order of the options'
// fields: A, B, C, U, V, P, GX A, GX B, GX S, GX D. A type without a file
// keeps a single blank.
using TQuilantFlashNames = std::array<QString, 10>;

// Scans Base + "/A", Base + "/B" and Base itself (each "*.bin" file in name
// order, read as an older file and then as a GX file). A missing folder
// gives the error "Location not found: <folder>" and the scan goes on with
// the next. Every file of folder A counts as type A, every file of folder B
// as type B; otherwise its type letter decides. Each type keeps the file of
// its highest version (the first of equal ones). True when any file was
// found. An empty Base scans nothing.
bool ScanQuilantFlash(const QString& Base, TQuilantFlashNames& Names);

// ScanQuilantFlash over the folder of registry key
// SOFTWARE\Halvorn\Flash Upload Utilities, value Quilant, into the ten
// flash file names of Options.
bool GetLatestQuilantFlash(TGlobalOptions& Options);
