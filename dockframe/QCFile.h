#pragma once
// The QC file: one line of 52 comma-separated fields, appended to
// QCDir + separator + "QN_QC.txt" for every instrument whose QC passed in run
// mode 999. The line is decided and built from the session snapshot taken
// when the dock reported the released instrument disconnected, so that the
// GUI clearing or replacing the frame's fields meanwhile changes nothing.
//
// Numbers are always written with a decimal point, whatever the locale; a
// comma or a line break inside a text field (template, lot number, sensor
// name, date, version) becomes a blank, so the line always has 52 fields.
//
// BuildQCLine and its helpers are pure. UpdateQCFile runs on the frame's
// worker thread inside the database task and reads only the snapshot.

#include "dockframe/FrameSeams.h"
#include "dockframe/SessionSnapshot.h"

#include <QString>
#include <QStringList>

#include <cstdint>

inline const QString QCFileName = QStringLiteral("QN_QC.txt");
inline constexpr int QCFieldCount = 52;

// A QC line is due: run mode 999 and this session's QC finished its purge
// with no check failed.
bool QCLineDue(const TSessionSnapshot& Session);

// The first part of field 4: the instrument's variant code from the test
// record's instrument type and sensor code, the flash variant letter, the
// unit page's firmware word and its IsRussian option.
QString QCVariantCode(uint8_t InstrumentType, uint8_t SensorCode, char FlashVariant, int UnitFirmware,
                      bool IsRussian);

// The 52 fields of the session's line, in order.
QStringList QCLineFields(const TSessionSnapshot& Session);
// The line as written: the fields joined by commas, ended by CR LF.
QByteArray BuildQCLine(const TSessionSnapshot& Session);

// The QC file of a QC folder.
QString QCFilePath(const QString& QCDir);

// Appends the session's line when one is due; with nothing due it writes
// nothing and returns true. A file that cannot be opened or written is a
// failed update: a memo line says so and the result is false. A written line
// gives the memo line "QC File Updated: " + path.
bool UpdateQCFile(const TSessionSnapshot& Session, const TMemoSink& Memo);
