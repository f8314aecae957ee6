#pragma once
// What the frame stores for a test record that a dock kept in its memory
// while no PC served it: the values derived from the record (serial text,
// instrument type code, model text, generation) and the report text of its
// results row. Pure: no widgets, no I/O.

#include "links/DockConfigRecord.h"
#include "links/DockTestRecord.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

// Record counts of the dock's memory: 1 to MaxStoredRecords are downloaded,
// 0 is an empty memory, anything above is a corrupted one.
inline constexpr int MaxStoredRecords = 1863;

struct TStoredRecordValues {
    QString SerialText;   // FormatInstrSerNum of the record's serial
    QString TypeCode;     // "QN" for type 9, else "FD"
    QString ModelText;    // "Quilant" (9), "Ferrind" (10), "Unknown"
    uint8_t SensorCode = 0;
    bool GX = false;      // instrument firmware 901 or above
    int Model = 9;        // results model: 10 for type 10, else 9
    bool Passed = false;  // PassFailGlobal
};
TStoredRecordValues DeriveStoredRecordValues(const TDockTestRecord& Record);

// "%d.%02.2d" of the dock's firmware version (times 100): 610 -> "6.10".
QString DockFirmwareVersionText(int VersionTimes100);

struct TStoredRecordReportInputs {
    TDockTestRecord Record;
    QDateTime TestDate;          // the record's date and time, decoded
    TDockConfigRecord Config;    // bump limits, gas slots, Enable_O2Bump
    int32_t DockSerial = 0;
    QString DockFirmwareText;
    QString LongVersion;         // the program's version text
    QLocale FormatSettings;      // the program's date and time format
};

// The report lines of a stored record, in order.
QStringList BuildStoredRecordReport(const TStoredRecordReportInputs& In);
