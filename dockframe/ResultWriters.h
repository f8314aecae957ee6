#pragma once
// The results of a docking session in PostgreSQL: the instrument
// (instrument_information), one calibration row per test (quilant), one
// sensor row per test (sensordata) and one results row with the test report
// (results).
//
// The row writers take everything they write as input: an open connection and
// a TSessionSnapshot (SessionSnapshot.h) plus the values named in their
// arguments. They never read the frame, so they serve the live session (on
// the worker thread, source 0) and the test records stored in a dock (on the
// GUI thread, source 10) alike. Which snapshot fields each one reads:
//
//   UpdateInstrTable    DatabaseVersion; Options.SoftwareType (run mode 999:
//                       Options.TemplateID and TemplateName are the default
//                       template); Options.FormatSettings (the date of the
//                       Comments column).
//   UpdateQuilantTable  TestRecord, TestRecordDateTime, DockDescription,
//                       DockConfig (option Enable_O2Bump), DatabaseVersion;
//                       source 10 also Options.CalDueReminderInterval;
//                       source 0 also UnitPage, GXMode, InstrumentTypeCode
//                       and FerrindPowerOnDate (instrument dates),
//                       AppliedTemplateName, AppliedTemplateID,
//                       TemplateCalDueReminder, AudioPeakDB, AudioLowDB and
//                       DockConfig.AudioMinimum / AudioSpan.
//   UpdateSensorTable   TestRecord, TestRecordDateTime, DockDescription,
//                       DockFirmwareText, DockConfig (Enable_O2Bump),
//                       LongVersion, Options.CalGasLotNum and CalGasPONum;
//                       source 0 also SensorPage, InstrumentTypeCode,
//                       FerrindPowerOnDate, AppliedTemplateName and
//                       AppliedTemplateID.
//
// For a record stored in the dock, fill a TSessionSnapshot with the record
// (TestRecord and its decoded TestRecordDateTime), the dock's values
// (DockConfig, DockDescription, DockFirmwareText), Options, DatabaseVersion
// and LongVersion, and call the writers with source 10 inside a transaction
// of your own. Each writer returns false on a database error; the caller
// then rolls its transaction back.
//
// Dates go to the server as wall-clock text cast to timestamp (TableRow.h).
// Lines for the process memo go to Memo, in order, on the calling thread.

#include "dockframe/FrameSeams.h"
#include "dockframe/SessionSnapshot.h"
#include "platform/Delays.h"

#include <QString>

#include <cstdint>
#include <functional>

class TDBConnection;

namespace resultrows {

// Sources of a calibration and sensor row.
inline constexpr int LiveSession = 0;
inline constexpr int DockMemory = 10;

// --- values several tables share (pure) --------------------------------------------

// The dock's system code: "QN Radadad Dock " + the dock serial text when the
// description is blank; otherwise 44 characters of the description, a blank
// and the dock serial text. TrimFirst: the 44 characters are taken from the
// trimmed description (calibration rows); otherwise the first 44 characters
// are taken and then trimmed (sensor and results rows).
QString SystemCode(const QString& Description, int32_t DockSerial, bool TrimFirst);
// The user of a calibration row: "Quilant Norvale" (live) or "Quilant
// Norvale(Standalone)" (dock memory) for a blank description; else the first
// 50 characters of the trimmed description (live) or "(Standalone) " and its
// first 37 characters (dock memory).
QString CalibrationUserID(const QString& Description, int Source);
// The user of a sensor row: "Quilant Norvale" for a blank description, else
// its first 50 characters as they are.
QString SensorUserID(const QString& Description);
// The bump-only flag of the calibration row: a bump without span (neither
// span bit) with the dock's Enable_O2Bump option set.
bool CalibrationBumpTestOnly(const TDockTestRecord& Record, const TDockConfigRecord& Dock);
// The bump-only flag of the sensor row: a bump without span, for oxygen
// (code 0) only with the dock's Enable_O2Bump option set.
bool SensorBumpTestOnly(const TDockTestRecord& Record, const TDockConfigRecord& Dock, uint8_t SensorCode);
// A time value of the instrument's pages: a packed date and time for the
// single-gas instrument (InstrumentTypeCode 9), else seconds since the
// disposable instrument's power-on. An impossible packed date gives the
// fallback date and, through Error, the conversion error text.
QDateTime InstrumentTime(const TSessionSnapshot& S, uint32_t Value, QString* Error = nullptr);

// --- the row writers --------------------------------------------------------------------

// Waits until no other transaction of these programs writes rows of the
// instrument of SerialText (in any of the four tables), and keeps the others
// from doing so until the caller's transaction ends: a transaction-level
// advisory lock keyed by the serial text. Taken first by every transaction
// that writes an instrument's rows, so that one that outlived its reply (a
// COMMIT whose link was given up while the server still ran it, which may
// yet take effect) has ended, committed or not, before the next one looks up
// what is stored; a try after a lost reply finds what the earlier one stored
// and never adds it twice. False with Error set when the wait failed (a
// silent link: after the reply time-out).
//
// LockWaitMs above 0 bounds every wait for a lock in the rest of the
// transaction, this one included (then it fails with lock_not_available).
// The GUI thread's writers need that: a worker task that holds a lock may be
// waiting for the GUI thread itself (its memo lines go there).
bool LockInstrumentRows(TDBConnection& Db, const QString& SerialText, QString* Error = nullptr, int LockWaitMs = 0);
// The bound of those waits on the GUI thread.
inline constexpr platform::NamedDelay GuiThreadLockWait{"ResultRows.GuiThreadLockWait", 5000};

// Adds the instrument when it has no row (its type's default template, see
// the header's list) or, from database version 21 on, puts its row back in
// service. An instrument that another client adds at the same moment is
// found and taken as an existing one (the insert runs under a savepoint).
// Runs inside the caller's transaction. False on a database error, after the
// line "Adding New Instrument Record FAILED!!!".
bool UpdateInstrTable(TDBConnection& Db, const TSessionSnapshot& S, const QString& TypeCode,
                      const QString& SerialText, const TMemoSink& Memo, QString* Error = nullptr);
// Adds or edits the calibration row of the test (serial and test date-time).
// TypeCode and SensorCode are not read: the row keeps the record's sensor.
bool UpdateQuilantTable(TDBConnection& Db, const TSessionSnapshot& S, int Source, const QString& ModelText,
                        int32_t DockSerial, const QString& SerialText, const QString& TypeCode, uint8_t SensorCode,
                        const TMemoSink& Memo, QString* Error = nullptr);
// Adds or edits the sensor row of the test.
bool UpdateSensorTable(TDBConnection& Db, const TSessionSnapshot& S, int Source, uint8_t SensorCode,
                       int32_t DockSerial, const QString& SerialText, const QString& TypeCode, const TMemoSink& Memo,
                       QString* Error = nullptr);

// --- the database task of a live session ---------------------------------------------

// Writes the QC file after the rows were committed (run mode 999 with
// QCFailed 0); false when the file could not be written. Runs on the
// calling thread and reads only the snapshot.
using TQCFileHook = std::function<bool(const TSessionSnapshot& Session, const TMemoSink& Memo)>;

// The instrument, calibration and sensor rows of the session (source 0) in
// one transaction on a connection of its own, then the QC hook. True when
// the rows were committed (also when the QC file failed afterwards: the rows
// stay). False when SQLServerAvailable is clear, no connection opened or
// anything failed; then none of the three rows is stored and the dock's own
// copy of the test must be kept. QCFileWritten (when given) is cleared when
// the QC file failed after the commit.
bool UpdateDatabase(const TSessionSnapshot& S, const QString& TypeCode, const QString& SerialText,
                    const TMemoSink& Memo, const TQCFileHook& QCFile = {}, bool* QCFileWritten = nullptr);
// One attempt (0, 1, 2 ...) to post the results row of the session, in a
// transaction of its own. "PASS" with the test date-time when PassFailGlobal
// is set and TestCompleted is 1; otherwise "FAIL" with S.FailedResultTime
// (the current date-time when unset), and the instrument row is written
// first. An attempt finds and edits the row that an earlier one stored, also
// when that one's reply never came (LockInstrumentRows). The post runs under a savepoint:
// a refused post keeps the instrument row. Test_Report is the process memo's
// whole text as it stands at this attempt (S.ReadMemoText, else S.MemoText).
// True when the row was posted.
bool UpdateResultsTable(const TSessionSnapshot& S, const QString& SerialText, int Attempt, const TMemoSink& Memo);

}  // namespace resultrows

// The frame's row writers (its TResultWritersSeam).
class TResultWriters : public TResultWritersSeam {
public:
    // Hook for the QC file; does nothing until the QC concern sets it. Set
    // it only while no database task runs.
    resultrows::TQCFileHook UpdateQCFile;

    TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& Session, const QString& InstrumentCode,
                                    const QString& SerialText, const TMemoSink& Memo) override;
    bool UpdateResultsTable(const TSessionSnapshot& Session, const QString& SerialText, int Attempt,
                            const TMemoSink& Memo) override;
};
