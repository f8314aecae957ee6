#pragma once
// The datalog export file read by the datalog viewer: its lines, built as the
// download goes (event log, session headers, the records of each session),
// its name, and the writing of the file.
//
// The file is single-byte (Latin-1) text, one line per entry, each ended by
// CR LF, in this order: the header lines as added, the session lines in
// reverse order of adding (session 1 first), the record lines in reverse
// order of adding (session 1's records first, record 1 first within each
// session), the event lines as added. Dates are written "#" date "#" in the
// program's format settings (short date, a blank, the long time without a
// zone name; the date alone at exactly midnight); numbers in plain decimal.
//
// Everything here but CreatePellmarkFile is pure; CreatePellmarkFile writes
// one file and never replaces an existing one.

#include "dockframe/InstrumentLog.h"
#include "links/QuilantLogRecords.h"
#include "links/QuilantPages.h"
#include "shell/GlobalOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The four line lists of the export file (the frame's ExportHeaderLines,
// ExportEventLines, ExportSessionLines and ExportRecordLines).
struct TExportLines {
    QStringList HeaderLines;
    QStringList EventLines;
    QStringList SessionLines;
    QStringList RecordLines;

    void Clear();
    bool operator==(const TExportLines&) const = default;
};

// What the lines are built from, taken when the download step builds them.
struct TExportContext {
    TUnitEEImage UnitPage;        // the unit page as read in this session
    TSensorEEImage SensorPage;    // the sensor page as read in this session
    bool GXMode = false;
    uint16_t SoftwareType = RunMode::Normal;
    QString DockSerialText;       // "%5.5d" of the dock serial
    QLocale FormatSettings = QLocale::c();
    TInstrumentClock Clock;
    // Receives the conversion error of an impossible instrument date (the
    // line then carries 1 January 2000).
    TLineSink OnDateError;
};

// --- lines -------------------------------------------------------------------------

// "#" + the date and time text + "#".
QString ExportDate(const QDateTime& Moment, const QLocale& FormatSettings);
// The instrument line of an event-only file: eleven fields from the unit page.
QString ExportInstrumentLine(const TExportContext& Context);
// One session header: 29 fields.
QString ExportSessionLine(const TExportContext& Context, const TSessionHeaderRecord& Header);
// One datalog record of session CurrentSession: 5 fields.
QString ExportRecordLine(int CurrentSession, const TDatalogRecord& Record);
// One event: 6 fields.
QString ExportEventLine(const TExportContext& Context, const TInstrumentEventRecord& Event);

// --- sections, as the download adds them ------------------------------------------------

// After the event log download. With events: "1" and the instrument line are
// added to the header lines, the event count and one line per event (event 1
// first) to the event lines. Without: "0" to the event lines.
void AddExportEventSection(TExportLines& Lines, const TExportContext& Context,
                           const std::vector<TInstrumentEventRecord>& Events);
// After the session header download (Headers: session 1 first, not empty):
// the header lines become "1" and the session count (replacing an instrument
// line), the session lines one line per session from the highest number
// down to 1.
void AddExportSessionSection(TExportLines& Lines, const TExportContext& Context,
                             const std::vector<TSessionHeaderRecord>& Headers);
// After the records of session CurrentSession (Records: record 1 first): one
// line per record from the highest record number down to 1.
void AddExportRecordSection(TExportLines& Lines, int CurrentSession, const std::vector<TDatalogRecord>& Records);

// The bytes of the file the lines make.
QByteArray ExportFileBytes(const TExportLines& Lines);

// --- the file ------------------------------------------------------------------------

// The date and time the file is named after: the dock test's, or the PC
// clock's (Now) when SkipCal or FlashQuilant is "True", in run modes 200 and
// 201, and when no test date is known.
QDateTime ExportFileStamp(const TGlobalOptions& Options, const QDateTime& TestRecordDateTime, const QDateTime& Now);
// ".qnp" with at least one session line for a single-gas-type instrument,
// ".fdl" in every other case.
QString ExportFileExtension(int SessionLineCount, uint8_t InstrumentType, bool GXMode, uint16_t SoftwareType);
// Folder (a separator added when missing) + ModelText + "-#" + serial text +
// "_" + year-MM-DD_hh-mm of Stamp + Extension, e.g.
// "Quilant-#00161_2009-03-07_14-05.qnp".
QString GetDLSessionFilename(const QString& Folder, const QString& ModelText, uint32_t InstrumentSerial,
                             const QDateTime& Stamp, const QString& Extension);

// What naming and writing the file needs.
struct TExportFileInputs {
    QString QuilantDataLocation;
    QString InstrumentModelText;  // "Quilant" or "Ferrind", with " GX" for the newer generation
    uint32_t InstrumentSerial = 0;
    uint8_t InstrumentType = 0;   // unit page byte 0
    bool GXMode = false;
    uint16_t SoftwareType = RunMode::Normal;
    QDateTime Stamp;              // ExportFileStamp
};

enum class TExportFileStatus : uint8_t {
    Written,         // the whole file is on disk
    NothingToWrite,  // no session line and fewer than two event lines
    Failed,          // the file could not be created or written whole: nothing was kept
};

struct TExportFileResult {
    TExportFileStatus Status = TExportFileStatus::NothingToWrite;
    QString FileName;  // the path written (or tried)
    QString MemoLine;  // the line for the process memo; empty when nothing was to be written
    bool Written() const { return Status == TExportFileStatus::Written; }
};

// Writes the file when there is at least one session line or at least two
// event lines. A file of the same name is never replaced: the name gets
// "_2", "_3" ... before its extension. A file that cannot be written whole is
// removed again and reported as Failed, so the caller keeps the instrument's
// loggers. The four lists are emptied in every case.
TExportFileResult CreatePellmarkFile(TExportLines& Lines, const TExportFileInputs& Inputs);
