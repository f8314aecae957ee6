#include "dockframe/DockMemory.h"

#include "dockframe/DockConfigWrite.h"
#include "dockframe/DockFrame.h"
#include "dockframe/DockMemoryReport.h"
#include "dockframe/ListenDockPanel.h"
#include "dockframe/RefusedRecordFile.h"
#include "dockframe/ResultWriters.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/SessionSteps.h"
#include "dockframe/SessionTasks.h"
#include "dockframe/TableRow.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/AddMemoLine.h"
#include "shell/BusyCursor.h"
#include "shell/DateText.h"
#include "shell/DBConnection.h"
#include "shell/DockStatus.h"
#include "shell/GenericThread.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>

using platform::Dialogs;

namespace {

// Run modes whose dock page shows the advanced settings.
bool AdvancedRunMode(int RunMode) { return RunMode == 100 || RunMode == 101 || RunMode == 102 || RunMode == 999; }
bool CounterRunMode(int RunMode) { return RunMode >= 100 && RunMode <= 102; }

// Whether the table holds a row with the key's values. False with Error
// set when the query failed.
bool RowExists(QSqlDatabase& Db, const char* Table, const TRowValues& Key, bool& Exists, QString& Error)
{
    TTableRow row(Db, QString::fromLatin1(Table));
    TRowLocation where;
    if (!row.Find(Key, where)) {
        Error = row.Error();
        return false;
    }
    Exists = where.Exists();
    return true;
}

// The box of a download that failed, with the reason when there is one.
QString FailureText(const QString& Failed, const QString& Reason)
{
    return Reason.trimmed().isEmpty() ? Failed : Failed + QStringLiteral("\n\n") + Reason.trimmed();
}

// Saved files a box names one by one; the rest are counted.
constexpr qsizetype SavedFilesNamed = 10;

}  // namespace

TDockMemory::TDockMemory(TfraDockInfo& Frame) : Frame(Frame) {}

bool TDockMemory::DockDownload(int Index)
{
    // One download at a time: a second one asked for from inside this one's
    // event loop would interleave its commands with it on the same dock.
    if (Downloading)
        return false;
    // A database task of the frame that runs now stores a test this download
    // may store as well: it ends first. (A step of the session never waits:
    // the worker waits for the step, so no task runs meanwhile.)
    QPointer<TfraDockInfo> alive(&Frame);
    if (Frame.FTasks->Busy() && !Frame.FSteps->StepRunning()) {
        platform::PumpUntil([&] { return !alive || !alive->FTasks->Busy(); });
        if (!alive || Downloading)
            return false;
    }
    TBusyCursor cursor;
    Downloading = true;
    Panel = Frame.F.LiveMode == 1 || !Panels ? nullptr : Panels(Index);
    const bool result = Download();
    Panel = nullptr;
    Downloading = false;
    ++Downloads;
    LastResult = result;
    ConversationEnded();
    return result;
}

void TDockMemory::ConversationEnded()
{
    // Steps and tasks that came meanwhile were held: they run now.
    if (!Frame.FStepQueue.Empty())
        Frame.FWorkerThread->SetEnabledA(true);
    Frame.FTasks->Resume();
    Frame.FSeams.Network->DockFree();
}

bool TDockMemory::ClearPending() const { return Frame.tmr_ClearDockEeprom.isActive(); }

void TDockMemory::ListenMemo(const QString& Text)
{
    if (Panel)
        AddMemoLine(Panel->memDLDetails(), Frame.NowText() + QStringLiteral(" - ") + Text, 1000);
}

bool TDockMemory::Download()
{
    TFrameState& F = Frame.F;
    TDockHoldings& holdings = Frame.FDockHoldings;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const bool live = F.LiveMode == 1;
    bool result = true;
    bool stored = false;

    Frame.Status(QStringLiteral("Checking Dock %1 Memory...").arg(F.DockSerialText));
    // The record words as the dock states them now: a live dock may have
    // kept records since its configuration was last read (its last session's
    // test, tests while it was off line), and a count that leaves them out
    // would clear them unstored. The rest of the record stays as the frame
    // holds it (changes not yet sent to the dock included). The listening
    // visit reads the configuration just before, and marks the moment it
    // asked for the count as this does.
    if (live) {
        TDockConfigRecord held = *dock->Config();
        holdings.CountAsked();
        if (!dock->ReadConfig()) {
            // Whatever the memory holds now is not known.
            holdings.MarkUnknown();
            return FailureExit();
        }
        held.RecordCount = dock->Config()->RecordCount;
        held.FirstRecord = dock->Config()->FirstRecord;
        held.NextRecord = dock->Config()->NextRecord;
        *dock->Config() = held;
    }
    // Tests the dock reported ended since the count was asked for may be
    // missing from it.
    const uint64_t mark = holdings.LastCountAsked();
    F.DockFirmwareText = DockFirmwareVersionText(dock->Config()->FirmwareVersion);
    const int n = dock->Config()->RecordCount;

    if (n >= 1 && n <= MaxStoredRecords) {
        const TFetch fetch = FetchAndStore(n);
        // Records that are not all stored stay in the dock: no live
        // session's clear may take them before a download stores them.
        if (fetch != TFetch::Stored)
            holdings.RecordsKept();
        switch (fetch) {
        case TFetch::Stored: stored = true; break;
        case TFetch::NotDownloaded: result = false; break;
        case TFetch::Failed: return FailureExit();
        }
    } else if (!live) {
        ListeningDockWithoutRecords(n, mark);
    }
    if (n > MaxStoredRecords && live && InitializeMemory(mark))
        Frame.Status(QStringLiteral("Initializing Dock %1 Memory...").arg(F.DockSerialText));
    if (n == 0 || stored)
        holdings.EveryRecordStored(mark);
    if (stored)
        ClearAfterDownload(n, mark);

    Frame.Status(QStringLiteral("Dock Memory Status Checked..."));
    if (live) {
        Frame.ui()->gbDockEepromDownload->hide();
        if (F.FlashUploaded == 0)
            Frame.Quilant1()->SetOnline(true);
        RestoreLayout(false);
    } else if (Panel) {
        LEDReset(Panel->ledDownloading(), lampcolor::Yellow, QString());
        LEDReset(Panel->ledProcessing(), lampcolor::Yellow, QString());
    }
    return result;
}

TDockMemory::TFetch TDockMemory::FetchAndStore(int N)
{
    const TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TfraDockStatus* status = Frame.F.LiveMode == 1 ? nullptr : Frame.DockStatusFrame();

    Frame.show();
    if (!SQLServerAvailable) {
        Dialogs().ShowMessage(QStringLiteral("Database was NOT Found"), platform::MsgKind::Error);
        return TFetch::Failed;
    }
    TDBConnection db;
    if (!db.Connect()) {
        Dialogs().ShowMessage(FailureText(QStringLiteral("Database Connection Failed..."), db.LastError()),
                              platform::MsgKind::Error);
        return TFetch::Failed;
    }
    if (Panel)
        LEDBlinking(Panel->ledDownloading(), lampcolor::Yellow);
    if (status)
        LEDBlinking(status->ledQNConnected(), lampcolor::Yellow);
    const QString failed = QStringLiteral("Downloading of Test Records from Dock %1 FAILED!").arg(F.DockSerialText);
    if (!dock->DownloadTestRecords()) {
        Dialogs().ShowMessage(failed, platform::MsgKind::Error);
        return TFetch::NotDownloaded;
    }

    Frame.Status(QStringLiteral("Downloading Dock %1 Memory...").arg(F.DockSerialText));
    for (QWidget* w : {static_cast<QWidget*>(ui->gbDockMainInfo), static_cast<QWidget*>(ui->gbDockGasSetup),
                       static_cast<QWidget*>(ui->gbDockAdvanced), static_cast<QWidget*>(ui->gbLCDDisplay),
                       static_cast<QWidget*>(ui->gbAccessPin), static_cast<QWidget*>(ui->gbDockCalInterval),
                       static_cast<QWidget*>(ui->gbDockActions), static_cast<QWidget*>(ui->lblPumpSpeed),
                       static_cast<QWidget*>(ui->tbrPumpSpeed)})
        w->hide();
    ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    ui->gbDockEepromDownload->setTitle(QStringLiteral("Dock %1 Download Status").arg(F.DockSerialText));
    ui->gbDockEepromDownload->show();
    ui->gauDockDownload->setMaximum(N);
    if (Panel) {
        LEDReset(Panel->ledDownloading(), lampcolor::Yellow, QString());
        LEDReset(Panel->ledProcessing(), lampcolor::Yellow, QString());
    }
    if (status) {
        LEDReset(status->ledQNConnected(), lampcolor::Yellow, QString());
        if (TLed* records = status->ledQNDetected()) {
            records->SetLedOnColor(lampcolor::Green);
            records->SetLedisOn(true);
            records->SetBlinking(false);
        }
    }

    const int32_t dockSerial = F.DockSerialText.toInt();
    // Records the server refused for their own values: saved in files once
    // every other record is stored, just before the memory may be cleared.
    std::vector<TRefusedRecord> refused;
    for (int r = 1; r <= N; ++r) {
        // Only a record that arrived whole is stored: a missing one fails the
        // download like a record that cannot be stored.
        const bool selected = dock->SelectStoredTestRecord(r - 1);
        ui->lblDockDLProgress->setText(QStringLiteral("Record %1 out of %2 from Dock %3").arg(r).arg(N).arg(F.DockSerialText));
        ui->gauDockDownload->setValue(r);
        QCoreApplication::processEvents();
        if (!selected) {
            Dialogs().ShowMessage(failed, platform::MsgKind::Error);
            return TFetch::Failed;
        }
        const TStoredRecordValues values = DeriveStoredRecordValues(*dock->TestRecord());
        ui->lblCurrentRecInfo->setText(
            QStringLiteral("Adding Test Record for %1 Serial #: %2").arg(values.ModelText, values.SerialText));
        QString error;
        ForgetSqlFailure();
        if (StoreRecord(db, values, dockSerial, error))
            continue;
        // A refusal of the record's own values comes again with every
        // download: the record goes to a file for a technician, so that it
        // does not keep the memory from ever being cleared. Any other
        // refusal (a full disk, a read-only or overloaded server, a lock
        // conflict, a lost or silent link) passes once the server recovers:
        // the download fails and the dock keeps every record.
        if (!RefusesTheValues(LastSqlFailureState())) {
            const QString reason = db.LinkGivenUp() ? db.LastError() : error;
            Dialogs().ShowMessage(FailureText(failed, reason), platform::MsgKind::Error);
            return TFetch::Failed;
        }
        refused.push_back(RefusedRecord(values, dockSerial, error));
    }
    if (!refused.empty() && !SaveRefusedRecords(refused)) {
        Dialogs().ShowMessage(failed, platform::MsgKind::Error);
        return TFetch::Failed;
    }
    return TFetch::Stored;
}

void TDockMemory::ListeningDockWithoutRecords(int N, uint64_t Mark)
{
    if (Frame.NorvaleDock1()->SetClock(QDateTime::currentDateTime()))
        ListenMemo(QStringLiteral("Dock Date/Time Updated"));
    if (N > MaxStoredRecords) {
        if (Panel)
            Panel->lblRecordsValue()->setText(QStringLiteral("??"));
        ListenMemo(QStringLiteral("Dock Memory Corrupted!!!!"));
        if (InitializeMemory(Mark))
            ListenMemo(QStringLiteral("Dock Memory Initialized!!!!"));
    } else {
        if (Panel)
            Panel->lblRecordsValue()->setText(QString::number(0));
        ListenMemo(QStringLiteral("No Records Available"));
    }
}

void TDockMemory::ClearAfterDownload(int N, uint64_t Mark)
{
    Ui::DockFrame* ui = Frame.ui();
    if (Panel) {
        Panel->lblRecordsValue()->setText(QString::number(N));
        ListenMemo(QString::number(N) + QStringLiteral(" records downloaded"));
        Panel->SetRecordTotal(Panel->RecordTotal() + N);
        Panel->lblTotRecordsValue()->setText(QString::number(Panel->RecordTotal()));
    }
    if (Frame.F.LiveMode != 1)
        Frame.F.ListeningTotalRecords += N;
    ui->lblCurrentRecInfo->setText(QStringLiteral("Clearing Dock Memory"));
    Frame.Status(QStringLiteral("Clearing Dock %1 Memory...").arg(Frame.F.DockSerialText));
    // The records are stored either way; a memory that stays full only makes
    // the next download find their rows in place. A test the dock reported
    // ended since the count was asked for may not be among them: the memory
    // stays for the next download. That is looked at again right before the
    // clear goes out, after the dock's slave mode command.
    const TDockHoldings& holdings = Frame.FDockHoldings;
    if (ClearDockEeprom(true, true, uint16_t(N), false, [&holdings, Mark] { return !holdings.TestEndedSince(Mark); })) {
        ui->lblCurrentRecInfo->setText(QStringLiteral("Dock Memory Cleared"));
        ListenMemo(QStringLiteral("Eeprom Cleared"));
    } else {
        ui->lblCurrentRecInfo->setText(QStringLiteral("Dock Memory NOT Cleared"));
        ListenMemo(QStringLiteral("Eeprom NOT Cleared"));
    }
}

bool TDockMemory::InitializeMemory(uint64_t Mark)
{
    // A test the dock reported ended since its count was read went into the
    // memory after that count: words of zero would set the dock back over
    // it. The memory stays as it is, counted as keeping records, and the
    // next download reads its count again.
    TDockHoldings& holdings = Frame.FDockHoldings;
    if (holdings.TestEndedSince(Mark)) {
        holdings.RecordsKept();
        return false;
    }
    // A corrupted memory: its record words start again at 0.
    TNorvaleDock* dock = Frame.NorvaleDock1();
    dock->Config()->NextRecord = 0;
    dock->Config()->FirstRecord = 0;
    dock->Config()->RecordCount = 0;
    const bool written = dock->WriteConfig();
    if (written)
        holdings.EveryRecordStored(Mark);
    else
        holdings.MarkUnknown();
    Frame.FSeams.DockConfig->DockConfigUpdated();
    return written;
}

bool TDockMemory::FailureExit()
{
    if (Frame.F.FlashUploaded == 0)
        Frame.Quilant1()->SetOnline(true);
    Frame.Status(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
    if (Frame.F.LiveMode == 1)
        RestoreLayout(true);
    return false;
}

void TDockMemory::RestoreLayout(bool BumpDurations)
{
    Ui::DockFrame* ui = Frame.ui();
    for (QWidget* w : {static_cast<QWidget*>(ui->gbDockMainInfo), static_cast<QWidget*>(ui->gbDockGasSetup),
                       static_cast<QWidget*>(ui->gbLCDDisplay), static_cast<QWidget*>(ui->gbDockCalInterval)})
        w->show();
    ui->gbAccessPin->hide();
    if (AdvancedRunMode(Frame.RunMode())) {
        ui->gbDockAdvanced->show();
        ui->gbLCDDisplay->hide();
        ui->gbAccessPin->hide();
        ui->gbDockCalInterval->hide();
        ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        ui->lblPumpSpeed->show();
        ui->tbrPumpSpeed->show();
        if (BumpDurations)
            for (QWidget* w : {static_cast<QWidget*>(ui->lblDockBumpDuration1),
                               static_cast<QWidget*>(ui->lblDockBumpDuration2),
                               static_cast<QWidget*>(ui->lblDockBumpDuration3),
                               static_cast<QWidget*>(ui->lblDockBumpDuration4), static_cast<QWidget*>(ui->tbrBumpDur1),
                               static_cast<QWidget*>(ui->tbrBumpDur2), static_cast<QWidget*>(ui->tbrBumpDur3),
                               static_cast<QWidget*>(ui->tbrBumpDur4)})
                w->show();
    }
    ui->gbDockActions->show();
    ui->gbDockEepromDownload->hide();
}

// --- one stored record ----------------------------------------------------------------------------

bool TDockMemory::StoreRecord(TDBConnection& Db, const TStoredRecordValues& Values, int32_t DockSerial,
                              QString& Error)
{
    const TFrameState& F = Frame.F;
    const TNorvaleDock* dock = Frame.NorvaleDock1();
    // What the row writers read: the record and the dock, no instrument pages.
    TSessionSnapshot s;
    s.DockConfig = *dock->Config();
    s.TestRecord = *dock->TestRecord();
    s.TestRecordDateTime = dock->TestRecordDateTime();
    s.DockSerialNumber = DockSerial;
    s.DockSerialText = F.DockSerialText;
    s.DockFirmwareText = F.DockFirmwareText;
    s.DockDescription = F.DockDescription;
    s.InstrumentSerial = s.TestRecord.SerialNumber;
    s.InstrumentType = s.TestRecord.InstrumentType;
    s.SensorCode = Values.SensorCode;
    s.InstrumentModelText = Values.ModelText;
    s.Options = Frame.Options();
    s.DatabaseVersion = DatabaseVersion;
    s.SQLServerAvailable = SQLServerAvailable;
    s.DBSettings = DBSettings;
    s.LongVersion = LongVersion;
    TfraDockInfo* frame = &Frame;
    const TMemoSink memo = [frame](const QString& Line) { frame->Memo(Line); };

    // The record's rows are one transaction: all of them or none.
    QSqlDatabase& sql = Db.Database();
    if (!sql.transaction()) {
        Error = sql.lastError().text();
        NoteSqlFailure(sql.lastError());
        return false;
    }
    // One transaction at a time writes an instrument's rows.
    bool ok = resultrows::LockInstrumentRows(Db, Values.SerialText, &Error,
                                             platform::Ms(resultrows::GuiThreadLockWait)) &&
              resultrows::UpdateInstrTable(Db, s, Values.TypeCode, Values.SerialText, memo, &Error);
    // A test whose failure a live session filed is stored already.
    bool filed = false;
    if (ok)
        ok = LiveSessionFiledFailure(Db, Values, filed, Error);
    if (ok && !filed && Values.Passed) {
        // A test that a live session wrote keeps the rows it wrote.
        bool found = false;
        ok = RowExists(sql, "quilant",
                       TRowValues().Text("serial_number", Values.SerialText).Time("date_time", s.TestRecordDateTime),
                       found, Error);
        if (ok && !found)
            ok = resultrows::UpdateQuilantTable(Db, s, resultrows::DockMemory, Values.ModelText, DockSerial,
                                                Values.SerialText, Values.TypeCode, Values.SensorCode, memo, &Error);
        if (ok)
            ok = RowExists(sql, "sensordata",
                           TRowValues()
                               .Time("date_time", s.TestRecordDateTime)
                               .Text("instrument_type", Values.TypeCode)
                               .Text("instr_serial_number", Values.SerialText)
                               .Text("sensor_name", GetSensorName(Values.SensorCode).left(5))
                               .Text("sensor_serial", Values.SerialText.right(6)),
                           found, Error);
        if (ok && !found)
            ok = resultrows::UpdateSensorTable(Db, s, resultrows::DockMemory, Values.SensorCode, DockSerial,
                                               Values.SerialText, Values.TypeCode, memo, &Error);
    }
    if (ok && !filed)
        ok = UpdateResultsTable2(Db, Values.ModelText, Values.SensorCode, DockSerial, s.TestRecord.InstrumentType,
                                 Values.SerialText, Error);
    if (ok) {
        ok = sql.commit();
        if (!ok) {
            Error = sql.lastError().text();
            NoteSqlFailure(sql.lastError());
        }
    }
    if (!ok)
        sql.rollback();
    return ok;
}

TStoredRecordReportInputs TDockMemory::ReportInputs(int32_t DockSerial) const
{
    const TNorvaleDock* dock = Frame.NorvaleDock1();
    TStoredRecordReportInputs in;
    in.Record = *dock->TestRecord();
    in.TestDate = dock->TestRecordDateTime();
    in.Config = *dock->Config();
    in.DockSerial = DockSerial;
    in.DockFirmwareText = Frame.F.DockFirmwareText;
    in.LongVersion = LongVersion;
    in.FormatSettings = Frame.Options().FormatSettings;
    return in;
}

TRefusedRecord TDockMemory::RefusedRecord(const TStoredRecordValues& Values, int32_t DockSerial,
                                         const QString& Error) const
{
    TRefusedRecord r;
    r.Record = *Frame.NorvaleDock1()->TestRecord();
    r.SerialText = Values.SerialText;
    r.DockSerialText = Frame.F.DockSerialText;
    r.Reason = Error.trimmed().isEmpty() ? QStringLiteral("The database refused the record's rows")
                                         : QStringLiteral("The database refused the record's rows: %1").arg(Error.trimmed());
    r.Report = BuildStoredRecordReport(ReportInputs(DockSerial));
    return r;
}

bool TDockMemory::SaveRefusedRecords(const std::vector<TRefusedRecord>& Records)
{
    const QStringList folders = RefusedRecordFolders(Frame.Options().QuilantDataLocation);
    QStringList paths;
    QStringList savedNow;
    for (const TRefusedRecord& r : Records) {
        // A record an earlier download saved (whose clear was withheld, or
        // failed) keeps its one file.
        QString path = FindRefusedRecordFile(folders, r);
        if (path.isEmpty()) {
            path = ::SaveRefusedRecord(folders, r, QDateTime::currentDateTime());
            if (path.isEmpty()) {
                // The records stay in the dock, for the next download: no
                // file of this one may say they are stored nowhere else.
                for (const QString& saved : std::as_const(savedNow))
                    QFile::remove(saved);
                return false;
            }
            savedNow << path;
        }
        paths << path;
    }
    for (qsizetype k = 0; k < paths.size(); ++k)
        ListenMemo(QStringLiteral("Record of Serial #: %1 NOT Stored - Saved to File: %2")
                       .arg(Records[size_t(k)].SerialText, paths[k]));
    // One box for the download, however many records it saved.
    const QString& dock = Frame.F.DockSerialText;
    if (paths.size() == 1)
        Dialogs().ShowMessage(QStringLiteral("Test Record of Serial #: %1 from Dock %2 NOT Stored in the Database - "
                                             "Saved to File: %3")
                                  .arg(Records.front().SerialText, dock, paths.front()),
                              platform::MsgKind::Error);
    else {
        QStringList named = paths.mid(0, SavedFilesNamed);
        if (paths.size() > SavedFilesNamed)
            named << QStringLiteral("and %1 more in the same folders").arg(paths.size() - SavedFilesNamed);
        Dialogs().ShowMessage(QStringLiteral("%1 Test Records from Dock %2 NOT Stored in the Database - Saved to "
                                             "Files:\n%3")
                                  .arg(paths.size())
                                  .arg(dock, named.join(QLatin1Char('\n'))),
                              platform::MsgKind::Error);
    }
    return true;
}

bool TDockMemory::LiveSessionFiledFailure(TDBConnection& Db, const TStoredRecordValues& Values, bool& Filed,
                                          QString& Error)
{
    // A live session files a failed test (and one whose end it did not see)
    // under the moment it wrote the row, not under the test's own date, so
    // the lookup by date misses it. Its report holds the test date of the
    // record the session read from the dock: a failed results row of this
    // instrument whose report names this record's test date is that
    // session's row of this very test. A record without a valid date of its
    // own is never taken for one.
    Filed = false;
    const std::optional<QDateTime> date = docktest::DecodePackedDateTime(Frame.NorvaleDock1()->TestRecord()->DateTime);
    if (!date)
        return true;
    // Reports are stored with CR LF line ends; rows written before that
    // have LF alone: the line is matched with either.
    const QString line = QStringLiteral("\nTest Date: %1").arg(FormatDateTimeText(*date, Frame.Options().FormatSettings));
    QSqlQuery q(Db.Database());
    bool looked = q.prepare(QStringLiteral("SELECT count(*) FROM results WHERE serial_number = ? AND model = ? AND "
                                           "result = ? AND (strpos(test_report, ?) > 0 OR strpos(test_report, ?) > 0)"));
    if (looked) {
        q.addBindValue(Values.SerialText);
        q.addBindValue(Values.Model);
        q.addBindValue(QStringLiteral("FAIL"));
        q.addBindValue(line + QStringLiteral("\n"));
        q.addBindValue(line + QStringLiteral("\r\n"));
        looked = q.exec() && q.next();
    }
    if (!looked) {
        // A failed lookup of the test's results row, as in UpdateResultsTable2.
        Frame.ClearMemo();
        Error = q.lastError().text();
        NoteSqlFailure(q.lastError());
        return false;
    }
    Filed = q.value(0).toLongLong() > 0;
    // The process memo is left as UpdateResultsTable2 leaves it.
    if (Filed)
        Frame.ClearMemo();
    return true;
}

bool TDockMemory::UpdateResultsTable2(TDBConnection& Db, const QString& ModelText, uint8_t SensorCode,
                                      int32_t DockSerial, uint8_t InstrumentType, const QString& SerialText,
                                      QString& Error)
{
    Q_UNUSED(ModelText);
    Q_UNUSED(SensorCode);
    const TNorvaleDock* dock = Frame.NorvaleDock1();
    const TDockTestRecord& record = *dock->TestRecord();
    const QDateTime date = dock->TestRecordDateTime();
    const QString result =
        record.PassFailBit(docktest::PassFailGlobalIndex) ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    TTableRow row(Db.Database(), QStringLiteral("results"));
    const TRowValues key =
        TRowValues().Time("date_time", date).Int("model", InstrumentType == 10 ? 10 : 9).Text("serial_number", SerialText);
    TRowLocation where;
    bool looked = row.Find(key, where);
    // A row of this test with the record's result (a live session's) is kept
    // as it is. A row of that moment with another result is the row a
    // session filed, under the moment it wrote it, for a test whose record it
    // never read: the record's own row takes its place.
    bool keep = false;
    if (looked && where.Exists()) {
        TRowLocation same;
        looked = row.Find(TRowValues(key).Text("result", result), same);
        keep = same.Exists();
    }

    Frame.ClearMemo();
    for (const QString& line : BuildStoredRecordReport(ReportInputs(DockSerial)))
        Frame.Memo(line);
    const QString report = Frame.MemoReportText();

    bool stored = looked && keep;
    if (looked && !keep)
        stored = row.Post(where, TRowValues()
                                     .Text("systemcode", resultrows::SystemCode(Frame.F.DockDescription, DockSerial, true))
                                     .Time("date_time", date)
                                     .Text("serial_number", SerialText)
                                     .Int("model", InstrumentType == 10 ? 10 : 9)
                                     .Text("result", result)
                                     .Text("test_report", report));
    // A failed lookup is a database error like a failed post.
    if (!stored)
        Error = row.Error();
    Frame.ClearMemo();
    return stored;
}

// --- clearing the dock's memory ---------------------------------------------------------------------

bool TDockMemory::ClearDockEeprom(bool Write, bool Slave, uint16_t Value, bool Silent,
                                  const std::function<bool()>& StillClear)
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const TDockHoldings& holdings = Frame.FDockHoldings;
    if (Slave) {
        bool busy = false;
        if (!dock->SetSlaveMode(true, busy))
            return false;
    }
    // Events came in while the slave mode command waited for its reply: a
    // test that ended meanwhile would go with the clear.
    if (StillClear && !StillClear())
        return false;
    if (!dock->ClearTestMemory(Value)) {
        if (!Silent)
            Dialogs().ShowMessage(QStringLiteral("Clearing of the Dock Eeprom FAILED!"), platform::MsgKind::Error);
        return false;
    }
    const uint64_t readMark = holdings.TestsEnded();
    if (!dock->ReadConfig()) {
        if (!Silent)
            Dialogs().ShowMessage(QStringLiteral("Downloading the Dock Eeprom FAILED!"), platform::MsgKind::Error);
        return false;
    }
    bool result = true;
    if (Write) {
        // The write carries the record words just read. A test the dock
        // reported ended during that read or since may be missing from
        // them, and the write would set the dock's count back over its
        // record: the words are read again first. Words that keep moving
        // are not written at all: the dock holds its configuration as it
        // stated it, and the write would only set them back.
        const TConfigWrite written = holdings.TestsEnded() == readMark
                                         ? (dock->WriteConfig() ? TConfigWrite::Written : TConfigWrite::NotWritten)
                                         : WriteConfigKeepingRecords(*dock, holdings);
        result = written == TConfigWrite::Written || written == TConfigWrite::WordsMoving;
    }
    if (CounterRunMode(Frame.RunMode())) {
        Ui::DockFrame* ui = Frame.ui();
        ui->edtDockRecordCtr->setText(QString::number(dock->Config()->RecordCount));
        ui->edtDockFirstRec->setText(QString::number(dock->Config()->FirstRecord));
        ui->edtDockNextRec->setText(QString::number(dock->Config()->NextRecord));
    }
    if (Write)
        Frame.FSeams.DockConfig->DockConfigUpdated();
    return result;
}

void TDockMemory::ClearDockEepromTimer()
{
    // Ticks while the dock is in another conversation (a clear or a download
    // of this frame, a step of the session, a command that waits for its
    // reply) run nothing and count no try: a command sent now would come
    // between another one and its reply.
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (TickRunning || Downloading || Frame.FSteps->StepRunning() ||
        dock->ReplyState() == TDockProtocol::rsPending)
        return;
    TFrameState& F = Frame.F;
    // The next session's test would go with the clear: leave the memory to
    // the next download, which adds only the rows that are missing.
    if (Frame.StepQueue().Arrivals() != ArrivalsAtClear) {
        Frame.tmr_ClearDockEeprom.stop();
        ConversationEnded();
        return;
    }
    if (!Frame.FDockHoldings.MayClear()) {
        // The memory may keep records stored nowhere else: the download
        // stores every record (adding only what is missing, so the session's
        // own test is not stored twice) and clears the memory once all are.
        Frame.tmr_ClearDockEeprom.stop();
        DockDownload(1);
        return;
    }
    TickRunning = true;
    bool silent = true;
    if (F.ClearDockEepromTries <= 5) {
        ++F.ClearDockEepromTries;
    } else {
        Frame.tmr_ClearDockEeprom.stop();
        silent = false;
    }
    // Looked at again right before the clear goes out: an arrival or a
    // test's end while the slave mode command waited withholds it, and the
    // next tick sees why.
    const TDockHoldings& holdings = Frame.FDockHoldings;
    const TStepQueue& steps = Frame.StepQueue();
    const uint64_t arrivals = ArrivalsAtClear;
    const auto stillClear = [&holdings, &steps, arrivals] {
        return steps.Arrivals() == arrivals && holdings.MayClear();
    };
    if (ClearDockEeprom(false, true, 1, silent, stillClear))
        Frame.tmr_ClearDockEeprom.stop();
    TickRunning = false;
    if (!Frame.tmr_ClearDockEeprom.isActive())
        ConversationEnded();
    else if (!Frame.FStepQueue.Empty())
        Frame.FWorkerThread->SetEnabledA(true);
}

void TDockMemory::DatabaseTaskEnded(bool RecordStored)
{
    if (!RecordStored) {
        // Clearing would take the unstored record with it (the dock's
        // holdings still count it).
        ConversationEnded();
        return;
    }
    Frame.F.ClearDockEepromTries = 0;
    ArrivalsAtClear = Frame.StepQueue().Arrivals();
    Frame.tmr_ClearDockEeprom.start(platform::Ms(framedelays::ClearDockEeprom));
}
