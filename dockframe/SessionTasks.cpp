#include "dockframe/SessionTasks.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "dockframe/SensorFormat.h"
#include "links/DeviceTime.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "shell/GenericThread.h"
#include "shell/ProgramEnd.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QPlainTextEdit>
#include <QThread>

struct TSessionTasks::TTaskRun {
    enum class TKind { Template, Database, Store };
    TKind Kind = TKind::Template;
    TSessionSnapshot Snapshot;
    uint64_t Epoch = 0;     // session epoch when armed
    uint64_t Arrivals = 0;  // arrivals when armed
    // Results, written by the worker part and read by the completion.
    TTemplateResult Template;
    bool DatabaseCalled = false;
    bool DatabaseCommitted = false;
    bool FilesWritten = true;  // the QC file after the commit
    bool ResultsPosted = false;
    bool ResultsFailed = false;
    // The task refused the record (serial out of range, unknown sensor):
    // none of its rows is in the database. The record the session read came
    // from the dock's memory, which keeps it for the next download of the
    // dock's records: that one stores every record it finds (an unknown
    // sensor under "Unkno") and saves in a file only what the server refuses
    // too, so that the record ends up once in the database or once in a
    // file that says so.
    bool Refused = false;
    // The session's test is stored: the dock's copy of it may go. A test the
    // dock reported ended but whose record the session never read is stored
    // only by a download of the dock's records.
    bool TestSaved() const
    {
        if (Refused)
            return false;
        if (Snapshot.TestInDock != 0 && !Snapshot.TestRecordRead)
            return false;
        return ResultsPosted && (!DatabaseCalled || DatabaseCommitted);
    }

    // A store task's two parts.
    std::function<void()> Work;
    std::function<void()> Done;
};

namespace {

// Attempts to post the results row before the fault lamps say it failed.
constexpr int ResultsAttempts = 11;

bool SerialOutOfRange(uint32_t Serial) { return Serial == 0 || Serial == 999999 || Serial > 999999999; }

void RunTemplateTask(TSessionTasks::TTaskRun& Task, TTemplateSeam& Templates, const TMemoSink& Memo)
{
    const TSessionSnapshot& s = Task.Snapshot;
    Templates.ApplyTemplate(s, Task.Template, Memo);
    if (IsTextFlagSet(s.Options.CalNow))
        Task.Template.ForceCalibration = 1;
    else if (IsTextFlagSet(s.Options.SkipCal))
        Task.Template.ForceCalibration = 0;
}

void RunDatabaseTask(TSessionTasks::TTaskRun& Task, TResultWritersSeam& Writers, const TMemoSink& Memo)
{
    // A task that ends with the program tries nothing more: its test stays
    // in the dock, not counted stored, for the next download of its records.
    if (ProgramEnding())
        return;
    const TSessionSnapshot& s = Task.Snapshot;
    if (SerialOutOfRange(s.InstrumentSerial)) {
        const QString line = QStringLiteral("ERROR: Database NOT Updated, Invalid Instrument serial number (out of "
                                            "range or reserved)...");
        Memo(line);
        Task.Refused = true;
        return;
    }
    const QString serialText = FormatInstrSerNum(s.InstrumentSerial);
    const bool knownGas = GetSensorName(s.SensorCode).size() <= 4;
    if (s.TestRecord.PassFailBit(docktest::PassFailGlobalIndex) && s.TestCompleted == 1 && knownGas) {
        const QString code = s.InstrumentType == 10 && s.DatabaseVersion > 15 ? QStringLiteral("FD") : QStringLiteral("QN");
        Task.DatabaseCalled = true;
        const TDatabaseOutcome outcome = Writers.UpdateDatabase(s, code, serialText, Memo);
        Task.DatabaseCommitted = outcome.Committed;
        Task.FilesWritten = outcome.FilesWritten;
    }
    // A failed session's row is filed under one moment, whichever attempt
    // stores it.
    Task.Snapshot.FailedResultTime = DeviceWallClockNow();
    if (!knownGas) {
        const QString line = QStringLiteral("Unknown sensor type...");
        Memo(line);
        Task.Refused = true;
        return;
    }
    for (int attempt = 0; attempt < ResultsAttempts && !Task.ResultsPosted && !ProgramEnding(); ++attempt)
        Task.ResultsPosted = Writers.UpdateResultsTable(s, serialText, attempt, Memo);
    Task.ResultsFailed = !Task.ResultsPosted;
}

}  // namespace

TSessionSnapshot TakeSessionSnapshot(const TfraDockInfo& Frame)
{
    const TFrameState& f = Frame.State();
    const TNorvaleDock* dock = Frame.NorvaleDock1();
    const TQuilant* q = Frame.Quilant1();
    TSessionSnapshot s;
    s.DockConfig = *dock->Config();
    s.TestRecord = *dock->TestRecord();
    s.TestRecordDateTime = dock->TestRecordDateTime();
    s.TestRecordRead = f.TestCompleted == 1;
    s.TestInDock = f.TestInDock;
    s.DockSerialNumber = f.DockSerialNumber;
    s.DockSerialText = f.DockSerialText;
    s.DockFirmwareText = f.DockFirmwareText;
    s.DockDescription = f.DockDescription;
    s.DockO2CalGasValue = f.DockO2CalGasValue;
    s.UnitPage = q->UnitPage;
    s.SensorPage = q->SensorPage;
    s.InstrumentSerial = f.InstrumentSerial;
    s.InstrumentType = f.InstrumentType;
    s.SensorCode = f.SensorCode;
    s.InstrumentModelText = f.InstrumentModelText;
    s.GenerationSuffix = f.GenerationSuffix;
    s.FirmwareText = q->FirmwareText();
    s.FlashVariant = q->FlashVariant();
    s.GXMode = q->GXMode();
    s.InstrumentTypeCode = q->InstrumentTypeCode();
    s.FerrindPowerOnDate = q->FerrindPowerOnDate();
    s.FullCalDate = f.FullCalDate;
    s.TestCompleted = f.TestCompleted;
    s.AppliedTemplateName = f.AppliedTemplateName;
    s.AppliedTemplateID = f.AppliedTemplateID;
    s.TemplateDownloadData = f.TemplateDownloadData;
    s.TemplateClearEventlogger = f.TemplateClearEventlogger;
    s.TemplateClearDatalogger = f.TemplateClearDatalogger;
    s.ForceCalibration = f.ForceCalibration;
    s.TemplateCalDueReminder = f.TemplateCalDueReminder;
    s.AudioPeakDB = f.AudioPeakDB;
    s.AudioLowDB = f.AudioLowDB;
    s.QCFailed = f.QCFailed;
    s.QCAlarmTime = f.QCAlarmTime;
    s.QCPassed = f.QCPassedArrival != 0 && f.QCPassedArrival == Frame.StepQueue().Arrivals();
    s.TestSensorCode = f.TestSensorCode;
    s.QCGasReading = f.QCGasReading;
    s.QCPurgeSeconds = f.QCPurgeSeconds;
    s.QCT90Seconds = f.QCT90Seconds;
    s.QCTimeTo195 = f.QCTimeTo195;
    s.QCSensorCounts = f.QCSensorCounts;
    s.QCBatteryCounts = f.QCBatteryCounts;
    s.QCTempCounts = f.QCTempCounts;
    s.MemoText = Frame.MemoReportText();
    s.Options = Frame.Options();
    s.DatabaseVersion = DatabaseVersion;
    s.SQLServerAvailable = SQLServerAvailable;
    s.DBSettings = DBSettings;
    s.LongVersion = LongVersion;
    return s;
}

TSessionTasks::TSessionTasks(TfraDockInfo& Frame) : Frame(Frame) {}

TSessionTasks::~TSessionTasks() = default;

void TSessionTasks::SendMessageFromThread(const QString& Line)
{
    TGenericThread* worker = Frame.WorkerThread();
    if (!worker || QThread::currentThread() == Frame.thread()) {
        Frame.Memo(Line);
        return;
    }
    TfraDockInfo* frame = &Frame;
    worker->SyncMethod([frame, Line] { frame->Memo(Line); });
}

void TSessionTasks::StartTemplateTask()
{
    auto task = std::make_shared<TTaskRun>();
    task->Kind = TTaskRun::TKind::Template;
    // A template that is not applied leaves no reminder or forced
    // calibration of an earlier instrument behind.
    Frame.F.TemplateCalDueReminder = -999;
    Frame.F.ForceCalibration = 0;
    task->Snapshot = TakeSessionSnapshot(Frame);
    Frame.Memo(QStringLiteral("Apply Template Task Started..."));
    Enqueue(std::move(task));
}

void TSessionTasks::StartDatabaseTask()
{
    auto task = std::make_shared<TTaskRun>();
    task->Kind = TTaskRun::TKind::Database;
    task->Snapshot = TakeSessionSnapshot(Frame);
    // The results row takes the memo as it stands when the row is written,
    // read on the GUI thread.
    TGenericThread* worker = Frame.WorkerThread();
    TfraDockInfo* frame = &Frame;
    task->Snapshot.ReadMemoText = [worker, frame, armed = task->Snapshot.MemoText] {
        QString text = armed;
        worker->SyncMethod([&text, frame] { text = frame->MemoReportText(); });
        return text;
    };
    Frame.Memo(QStringLiteral("Database Update Task Started..."));
    Enqueue(std::move(task));
}

void TSessionTasks::StartStoreTask(std::function<void()> Work, std::function<void()> Done)
{
    auto task = std::make_shared<TTaskRun>();
    task->Kind = TTaskRun::TKind::Store;
    task->Work = std::move(Work);
    task->Done = std::move(Done);
    Enqueue(std::move(task));
}

void TSessionTasks::Enqueue(std::shared_ptr<TTaskRun> Task)
{
    Task->Epoch = Frame.StepQueue().SessionEpoch();
    Task->Arrivals = Frame.StepQueue().Arrivals();
    Waiting.push_back(std::move(Task));
    StartNext();
}

void TSessionTasks::Resume() { StartNext(); }

void TSessionTasks::StartNext()
{
    // A download of the dock's memory stores the dock's records meanwhile:
    // the database task would write the same test at the same time. Its end
    // resumes the queue.
    if (Running || Waiting.empty() || Frame.FSeams.DockMemory->DownloadRunning())
        return;
    std::shared_ptr<TTaskRun> task = Waiting.front();
    Waiting.pop_front();
    Running = true;

    TGenericThread* worker = Frame.WorkerThread();
    TfraDockInfo* frame = &Frame;
    // Each memo line of the worker part goes to the GUI thread on its own.
    TMemoSink memo = [worker, frame](const QString& Line) {
        worker->SyncMethod([frame, Line] { frame->Memo(Line); });
    };
    if (task->Kind == TTaskRun::TKind::Template) {
        TTemplateSeam* templates = Frame.FSeams.Templates.get();
        worker->SetOnThreadB([task, templates, memo](QObject*) { RunTemplateTask(*task, *templates, memo); });
    } else if (task->Kind == TTaskRun::TKind::Store) {
        worker->SetOnThreadB([task](QObject*) { task->Work(); });
    } else {
        TResultWritersSeam* writers = Frame.FSeams.ResultWriters.get();
        worker->SetOnThreadB([task, writers, memo](QObject*) { RunDatabaseTask(*task, *writers, memo); });
    }
    worker->SetOnSyncB([this, task](QObject*) { Completed(task); });
    worker->SetEnabledB(true);
}

void TSessionTasks::Completed(const std::shared_ptr<TTaskRun>& Task)
{
    TGenericThread* worker = Frame.WorkerThread();
    worker->SetOnThreadB(nullptr);
    worker->SetOnSyncB(nullptr);
    worker->SetEnabledB(false);
    Running = false;
    if (Task->Kind == TTaskRun::TKind::Template)
        TemplateCompleted(*Task);
    else if (Task->Kind == TTaskRun::TKind::Store)
        Task->Done();
    else
        DatabaseCompleted(*Task);
    StartNext();
}

void TSessionTasks::TemplateCompleted(TTaskRun& Task)
{
    TFrameState& F = Frame.F;
    Frame.Memo(QStringLiteral("Apply Template Task Ended"));
    // Only the session that started the task goes on with its result.
    if (Frame.StepQueue().SessionEpoch() != Task.Epoch)
        return;
    const TTemplateResult& r = Task.Template;
    F.AppliedTemplateName = r.AppliedTemplateName;
    F.AppliedTemplateID = r.AppliedTemplateID;
    F.TemplateDownloadData = r.TemplateDownloadData;
    F.TemplateClearEventlogger = r.TemplateClearEventlogger;
    F.TemplateClearDatalogger = r.TemplateClearDatalogger;
    F.ForceCalibration = r.ForceCalibration;
    F.TemplateCalDueReminder = r.TemplateCalDueReminder;
    if (r.UnitPage)
        Frame.Quilant1()->UnitPage = *r.UnitPage;
    if (r.SensorPage)
        Frame.Quilant1()->SensorPage = *r.SensorPage;
    Frame.ArmStep(dsWriteUnitEE);
}

void TSessionTasks::DatabaseCompleted(TTaskRun& Task)
{
    TFrameState& F = Frame.F;
    Frame.Memo(QStringLiteral("Database Update Task Ended"));
    // A record stored (or saved for a technician) no longer keeps the dock's
    // memory from being cleared; one that is not stays counted, whichever
    // session runs now, until a download of the dock's records stores it.
    const bool saved = Task.TestSaved();
    if (saved)
        Frame.FDockHoldings.TestStored(Task.Snapshot.TestInDock);

    // Failures are shown whatever session runs now.
    const QString serial = FormatInstrSerNum(Task.Snapshot.InstrumentSerial);
    const auto withSerial = [&serial](const QString& Text) {
        return QStringLiteral("%1 (Serial #: %2)").arg(Text, serial);
    };
    QList<TLateFault> faults;
    if (Task.ResultsFailed)
        faults << TLateFault{QStringLiteral("FAILED to Update Results Table..."), QString()};
    // A QC file that failed after the commit is a failed update too (the
    // rows stay).
    if (Task.DatabaseCalled && (!Task.DatabaseCommitted || !Task.FilesWritten))
        faults << TLateFault{QStringLiteral("Database Update FAILED!!!"), QString()};
    // A refused record that the session read: the operator learns that the
    // dock keeps it.
    if (Task.Refused && Task.Snapshot.TestRecordRead)
        faults << TLateFault{withSerial(QStringLiteral("Test Record NOT Stored")),
                             QStringLiteral("FAULT: Test Record of Serial #: %1 NOT Stored - Kept in the Dock").arg(serial)};
    // A session that began since owns the idle flag and the dock.
    if (Frame.StepQueue().Arrivals() != Task.Arrivals) {
        for (TLateFault& fault : faults)
            if (fault.Line.isEmpty())
                fault.Line = withSerial(fault.Hint);
        ReportLateFaults(faults);
        return;
    }
    F.ResultsWritten = Task.ResultsPosted ? 1 : 0;
    for (const TLateFault& fault : faults) {
        if (!fault.Line.isEmpty())
            Frame.Memo(fault.Line);
        Frame.LampFault(TInstrLamp::Faulted, fault.Hint);
    }
    // A test that was not stored (a refused one too) leaves the dock's own
    // copy in its memory, for the next download of the dock's records: the
    // next session's clear runs one first.
    F.DockIdle = 1;
    Frame.FSeams.DockMemory->DatabaseTaskEnded(saved);
}

void TSessionTasks::ReportLateFaults(const QList<TLateFault>& Faults)
{
    if (Faults.isEmpty())
        return;
    LateFaults = Faults;
    // The next instrument's arrival steps, still to run, reset the memo and
    // the lamps: they show the faults again.
    LateFaultStage = LateFaultShown;
    for (uint8_t step : Frame.StepQueue().Waiting())
        if (step == dsDeviceInRange || step == dsInstrumentConnected)
            LateFaultStage = LateFaultWaiting;
    ShowLateFaults();
}

void TSessionTasks::ShowLateFaults()
{
    for (const TLateFault& fault : LateFaults) {
        Frame.Memo(fault.Line);
        Frame.LampFault(TInstrLamp::Faulted, fault.Hint);
    }
}

void TSessionTasks::ArrivalStepRan(uint8_t Step)
{
    if (LateFaults.isEmpty() || LateFaultStage == LateFaultShown)
        return;
    // A removal ends the session whose arrival showed them (the removal of
    // the session before comes ahead of that arrival).
    if (Step == dsDeviceRemoved) {
        if (LateFaultStage == LateFaultRepeated)
            LateFaultStage = LateFaultShown;
        return;
    }
    ShowLateFaults();
    // The connected step is the last that resets them.
    LateFaultStage = Step == dsInstrumentConnected ? LateFaultShown : LateFaultRepeated;
}
