#pragma once
// A test record the database refused (a sensor code without a gas name, a
// serial the database task does not take, rows the server rejects) is not
// stored, but it must not be lost either: before the dock's copy may be
// cleared, the record is saved in a text file of its own where a technician
// can recover it, and the operator is told where.
//
// The file "UnstoredTestRecord_<serial>_<yyyy>-<mm>-<dd>_<hh>-<nn>-<ss>.txt"
// (the moment it was saved) goes into the session download folder, or, when
// that folder cannot take it, into the error-log folders. It is never
// written over an existing file ("..._2.txt" and so on) and is synced to the
// disk before the save counts. Its lines end with CR LF: a heading, the
// reason, the dock and the instrument serial, the test date, the record's 34
// bytes as the dock sends them and each of its fields, then the test report
// as the frame built it.
//
// Pure functions and file writing only: safe on any thread.

#include "links/DockTestRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

struct TRefusedRecord {
    TDockTestRecord Record;  // as the dock reported it
    QString SerialText;      // the instrument serial as the rows would have held it
    QString DockSerialText;
    QString Reason;          // why the database does not hold it
    QStringList Report;      // the report lines, as shown or as built for the record
};

// The file name for a record of SerialText saved at When.
QString RefusedRecordFileName(const QString& SerialText, const QDateTime& When);
// The file's lines (without line ends).
QStringList RefusedRecordLines(const TRefusedRecord& Record, const QDateTime& When);
// Where such files go, in order: the session download folder (when set),
// then the error-log folders.
QStringList RefusedRecordFolders(const QString& SessionFolder);
// Saves the record into the first folder that takes a new file. The file's
// full path (native separators); empty when no folder took it. A save counts
// only when the file's bytes and its name in the folder are on the disk.
QString SaveRefusedRecord(const QStringList& Folders, const TRefusedRecord& Record, const QDateTime& When);

// The file an earlier save left of this very record (the same 34 bytes from
// the same dock), in any of the folders; empty when there is none. A record
// the dock still holds is refused again by every download until the memory
// is cleared: it keeps the one file it has.
QString FindRefusedRecordFile(const QStringList& Folders, const TRefusedRecord& Record);

// Puts what was written through a file or folder descriptor on the disk
// (fsync by default); 0 when done. A test stands in for it to see each call
// and to make one fail.
using TDiskSync = int (*)(int Fd);
void SetRefusedRecordDiskSync(TDiskSync Sync);  // nullptr: fsync again
