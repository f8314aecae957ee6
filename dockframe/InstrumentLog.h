#pragma once
// The downloaded instrument logs as the export file and the datalog tables
// take them: plain values copied out of the instrument component on the GUI
// thread, the instrument clock that turns instrument times into dates, and
// the small rules both stores share (type code, comment text, which
// instrument counts as disposable).

#include "links/QuilantLogRecords.h"
#include "links/QuilantProtocol.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TQuilant;

// Receives a line for the process memo (or an error text); may be empty.
using TLineSink = std::function<void(const QString& Line)>;

// Turns instrument times into dates the way the instrument component does:
// a packed date and time for the single-gas instrument (component type 9),
// seconds since power-on for any other. This is the one conversion of every
// store (the session's rows, the event and datalog tables, the export
// file): a packed time is the wall clock the instrument wrote; a count of
// seconds is the PC's local wall clock at the power-on moment plus that many
// real seconds, so a count that crosses a daylight-saving change lands on
// the hour the PC's clock showed then. Dates come back as device times
// (links/DeviceTime.h).
struct TInstrumentClock {
    int TypeCode = quilant::SingleGasType;  // the component's "WHO" type
    // The disposable instrument's power-on: a moment of the PC (a local
    // time, as the component keeps it).
    QDateTime PowerOnDate;

    // The date of an instrument time. An impossible packed date gives
    // 1 January 2000, 00:00:00 and, when OnError is set, the component's
    // conversion error text.
    QDateTime Date(uint32_t Value, const TLineSink& OnError = {}) const;
};

// The clock of the instrument the component talks to.
TInstrumentClock InstrumentClockOf(const TQuilant& Quilant);

// What a finished download holds, copied out of the component: events
// 1..EventCounter and session headers 1..SessionCounter (the first of each
// at index 0 here), and the clock their times need.
struct TInstrumentLogSnapshot {
    std::vector<TInstrumentEventRecord> Events;
    std::vector<TSessionHeaderRecord> SessionHeaders;
    TInstrumentClock Clock;
};
TInstrumentLogSnapshot TakeInstrumentLogSnapshot(const TQuilant& Quilant);

// Records 1..Count of the component's record table, in record order; a
// number the table never stored is an all-zero record.
std::vector<TDatalogRecord> SessionRecordsOf(const TDatalogRecordList& Records, int Count);

// "QN" for the single-gas instrument (unit page type 9), "FD" for any other.
QString InstrumentTypeCodeText(uint8_t InstrumentType);

// A disposable-type instrument: type 10, unless it is a GX instrument served
// in run mode 100 (the shop treats those as single-gas instruments).
bool IsDisposableType(uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType);
// A single-gas-type instrument: type 9, or type 10 as a GX instrument in run
// mode 100.
bool IsSingleGasType(uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType);

// The resource text in front of every origin note.
inline const QString DownloadedByText = QStringLiteral("Downloaded By");
// "Downloaded By Quilant Norvale - v" + the program's version: the comments
// column of the event and session rows.
QString DownloadCommentText(const QString& LongVersion);
