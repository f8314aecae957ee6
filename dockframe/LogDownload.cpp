// The download half of TLogDownload: the event log, the session headers, the
// records of each session, the resume of an interrupted download, the
// progress display and the answers to the clearing of the loggers. The
// storing half is in LogDownloadSave.cpp.

#include "dockframe/LogDownload.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "shell/GlobalOptions.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

const QString MissingDataWarning = QStringLiteral(
    "*** Warning: Session Datalogger Records Did NOT Match What Was Reported By Instrument. Datalogger Should Be "
    "Initialized ***");

// Records asked for per request.
constexpr int GXRecordsPerPacket = 14;
constexpr int RecordsPerPacket = 8;

bool IsShopOrQC(uint16_t Mode)
{
    return Mode == RunMode::Shop || Mode == RunMode::ShopBeta || Mode == RunMode::ShopDebug || Mode == RunMode::QC;
}

}  // namespace

TLogDownload::TLogDownload(TfraDockInfo& Frame) : Frame(Frame)
{
    TQuilant* q = Frame.Quilant1();
    q->OnEventsDownloaded = [this](QObject*) { EventsDownloaded(); };
    q->OnErrorDownloadingEvents = [this](QObject*) { ErrorDownloadingEvents(); };
    q->OnEvtDownloadProgress = [this](QObject*, int P, int T) { DownloadProgress(TProgressKind::Events, P, T); };
    q->OnSessionsDownloaded = [this](QObject*, TDownloadResult R) { SessionsDownloaded(R); };
    q->OnErrorDownloadingSessions = [this](QObject*) { ErrorDownloadingSessions(); };
    q->OnSessDownloadProgress = [this](QObject*, int P, int T) { DownloadProgress(TProgressKind::Sessions, P, T); };
    q->OnIsBlackbox = [this](QObject*) { IsBlackbox(); };
    q->OnRecordsDownloaded = [this](QObject*, TDownloadResult R) { RecordsDownloaded(R); };
    q->OnErrorDownloadingRecords = [this](QObject*) { ErrorDownloadingRecords(); };
    q->OnRecDownloadProgress = [this](QObject*, int P, int T) { DownloadProgress(TProgressKind::Records, P, T); };
    q->OnEventLoggerCleared = [this](QObject*) { EventLoggerCleared(true); };
    q->OnErrorClearingEvents = [this](QObject*) { EventLoggerCleared(false); };
    q->OnDataloggerCleared = [this](QObject*) { DataloggerCleared(); };
    q->OnErrorClearingDatalogger = [this](QObject*) { ErrorClearingDatalogger(); };

    struct TimerSetting {
        QTimer* Timer;
        const platform::NamedDelay& Delay;
        void (TLogDownload::*Handler)();
    };
    const TimerSetting timers[] = {
        {&Frame.tmr_EventsProcessing, logdelays::EventsProcessing, &TLogDownload::tmr_EventsProcessingTimer},
        {&Frame.tmr_SessionProcessing, logdelays::SessionProcessing, &TLogDownload::tmr_SessionProcessingTimer},
        {&Frame.tmr_DLRecsProcessing, logdelays::RecordsProcessing, &TLogDownload::tmr_DLRecsProcessingTimer},
        {&Frame.tmr_DLRecsProcessing2, logdelays::RecordsProcessed, &TLogDownload::tmr_DLRecsProcessing2Timer},
    };
    for (const TimerSetting& t : timers) {
        t.Timer->stop();
        t.Timer->setInterval(platform::Ms(t.Delay));
        QObject::connect(t.Timer, &QTimer::timeout, &Context, [this, h = t.Handler] { (this->*h)(); });
    }
    const std::pair<QTimer*, TProgressKind> progress[] = {{&Frame.tmr_EvtDownloadProgress, TProgressKind::Events},
                                                          {&Frame.tmr_SesDownloadProgress, TProgressKind::Sessions},
                                                          {&Frame.tmr_DLDownloadProgress, TProgressKind::Records}};
    for (const auto& [timer, kind] : progress) {
        timer->stop();
        timer->setInterval(platform::Ms(logdelays::ProgressShown));
        QObject::connect(timer, &QTimer::timeout, &Context, [this, k = kind] { ShowDownloadProgress(k); });
    }
    QObject::connect(Frame.ui()->cmdViewSessionData, &QPushButton::clicked, &Context,
                     [this] { cmdViewSessionDataClick(); });
}

TLogDownload::~TLogDownload()
{
    // The frame frees its components before its seams.
    if (TQuilant* q = Frame.Quilant1()) {
        q->OnEventsDownloaded = nullptr;
        q->OnErrorDownloadingEvents = nullptr;
        q->OnEvtDownloadProgress = nullptr;
        q->OnSessionsDownloaded = nullptr;
        q->OnErrorDownloadingSessions = nullptr;
        q->OnSessDownloadProgress = nullptr;
        q->OnIsBlackbox = nullptr;
        q->OnRecordsDownloaded = nullptr;
        q->OnErrorDownloadingRecords = nullptr;
        q->OnRecDownloadProgress = nullptr;
        q->OnEventLoggerCleared = nullptr;
        q->OnErrorClearingEvents = nullptr;
        q->OnDataloggerCleared = nullptr;
        q->OnErrorClearingDatalogger = nullptr;
    }
}

// --- shared helpers ---------------------------------------------------------------------------

bool TLogDownload::TakeTimer(QTimer& Timer)
{
    if (!Timer.isActive())
        return false;
    Timer.stop();
    return true;
}

void TLogDownload::Enable(QTimer& Timer)
{
    if (!Timer.isActive())
        Timer.start();
}

bool TLogDownload::DockBusy(QTimer& Timer)
{
    if (Frame.NorvaleDock1()->ReplyState() != TDockProtocol::rsPending)
        return false;
    // The dock takes one command at a time: try again once it has answered.
    Timer.start();
    return true;
}

bool TLogDownload::SameSession() const { return Frame.StepQueue().SessionEpoch() == RequestEpoch; }

void TLogDownload::NoteRequest() { RequestEpoch = Frame.StepQueue().SessionEpoch(); }

TExportLines TLogDownload::TakeLines()
{
    TFrameState& F = Frame.F;
    TExportLines lines;
    lines.HeaderLines = std::move(F.ExportHeaderLines);
    lines.EventLines = std::move(F.ExportEventLines);
    lines.SessionLines = std::move(F.ExportSessionLines);
    lines.RecordLines = std::move(F.ExportRecordLines);
    F.ExportHeaderLines.clear();
    F.ExportEventLines.clear();
    F.ExportSessionLines.clear();
    F.ExportRecordLines.clear();
    return lines;
}

void TLogDownload::PutLines(TExportLines&& Lines)
{
    TFrameState& F = Frame.F;
    F.ExportHeaderLines = std::move(Lines.HeaderLines);
    F.ExportEventLines = std::move(Lines.EventLines);
    F.ExportSessionLines = std::move(Lines.SessionLines);
    F.ExportRecordLines = std::move(Lines.RecordLines);
}

TExportContext TLogDownload::ExportContext() const
{
    const TQuilant* q = Frame.Quilant1();
    TExportContext c;
    c.UnitPage = q->UnitPage;
    c.SensorPage = q->SensorPage;
    c.GXMode = q->GXMode();
    c.SoftwareType = Frame.RunMode();
    c.DockSerialText = Frame.F.DockSerialText;
    c.FormatSettings = Frame.Options().FormatSettings;
    c.Clock = InstrumentClockOf(*q);
    TfraDockInfo* frame = &Frame;
    c.OnDateError = [frame](const QString& Line) { frame->Memo(Line); };
    return c;
}

bool TLogDownload::DisposableType() const
{
    return IsDisposableType(Frame.F.InstrumentType, Frame.Quilant1()->GXMode(), Frame.RunMode());
}

// --- the start of a download ------------------------------------------------------------------

void TLogDownload::StartDownload()
{
    TFrameState& F = Frame.F;
    // What an earlier download left is kept only for its resume.
    if (F.ResumeDownload != 1) {
        F.ExportHeaderLines.clear();
        F.ExportEventLines.clear();
        F.ExportSessionLines.clear();
        F.ExportRecordLines.clear();
        ResumeSession = 0;
        ResumeSessionCount = 0;
    }
    StartSessionRecords(F.SessionRecords, F.ResumeDownload == 1);
    FEventsNotStored = false;
    FSessionsNotStored = false;
}

bool TLogDownload::LogsNotSaved() const
{
    return (FEventsNotStored || FSessionsNotStored) && FNotStoredEpoch == Frame.StepQueue().SessionEpoch();
}

void TLogDownload::AbandonDownload()
{
    TFrameState& F = Frame.F;
    F.ExportHeaderLines.clear();
    F.ExportEventLines.clear();
    F.ExportSessionLines.clear();
    F.ExportRecordLines.clear();
    F.SessionRecords.clear();
    ResumeSession = 0;
    ResumeSessionCount = 0;
    // The session is a new instrument's, as if no download had been running.
    F.DownloadInProgress = 0;
    F.InstrumentConfigured = 0;
    F.TestCompleted = 0;
    F.TestInDock = 0;
}

// --- event log ---------------------------------------------------------------------------------

void TLogDownload::DownloadQNEventlogger()
{
    TFrameState& F = Frame.F;
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    F.ExportHeaderLines.clear();
    F.ExportEventLines.clear();
    Frame.LCD(QStringLiteral("   Downloading  "), QStringLiteral("   EventLogger  "));
    if (Frame.StepQueue().SessionEpoch() != epoch)
        return;  // the instrument left while the dock wrote its display
    F.DownloadInProgress = 1;
    F.DownloadStatus = 0;
    Frame.Memo(QStringLiteral("Downloading Eventlogger Data..."));
    NoteRequest();
    Frame.Quilant1()->DownloadEvents();
}

void TLogDownload::Answered(uint8_t Status, QTimer& Timer)
{
    Frame.F.DownloadStatus = Status;
    Enable(Timer);
}

void TLogDownload::EventsDownloaded() { Answered(3, Frame.tmr_EventsProcessing); }

void TLogDownload::ErrorDownloadingEvents() { Answered(2, Frame.tmr_EventsProcessing); }

void TLogDownload::tmr_EventsProcessingTimer()
{
    if (!TakeTimer(Frame.tmr_EventsProcessing) || !SameSession())
        return;
    switch (Frame.F.DownloadStatus) {
    case 1:
        Frame.Memo(QStringLiteral("** Timeout Receiving Eventlogger Data **"));
        Frame.ArmStep(dsRemoveInstrument);
        break;
    case 2:
        Frame.Memo(QStringLiteral("** Error Receiving Eventlogger Data **"));
        Frame.ArmStep(dsRemoveInstrument);
        break;
    case 3: ProcessEvents(); break;
    default: break;  // the request still runs
    }
}

void TLogDownload::ProcessEvents()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    const TGlobalOptions& o = Frame.Options();
    const bool disposable = DisposableType();
    if (disposable) {
        ui->gauDL->hide();
        ui->lbl_DLProgress->hide();
        if (!IsTextFlagSet(o.DLToVendalDb)) {
            F.ExportHeaderLines.clear();
            F.ExportEventLines.clear();
            F.ExportSessionLines.clear();
            F.ExportRecordLines.clear();
        }
        F.DownloadInProgress = 0;
    }
    Frame.Memo(QStringLiteral("EventLogger Download Completed..."));
    Frame.Memo(QStringLiteral("Processing Eventlogger Data..."));
    const TInstrumentLogSnapshot log = TakeInstrumentLogSnapshot(*Frame.Quilant1());
    const uint8_t next = disposable ? dsUpdateInstrClock : dsDownloadSessions;
    TExportLines lines = TakeLines();
    AddExportEventSection(lines, ExportContext(), log.Events);
    PutLines(std::move(lines));
    if (log.Events.empty()) {
        Frame.Memo(QStringLiteral("** No Events to Download - Eventlogger Clear **"));
        Frame.ArmStep(next);
        return;
    }
    Frame.Memo(QStringLiteral("%1 Events Found...").arg(log.Events.size()));
    FEventsNotStored = true;
    FNotStoredEpoch = Frame.StepQueue().SessionEpoch();
    if (!EventsGoToTables(o, DatabaseVersion)) {
        Frame.ArmStep(next);
        return;
    }
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    StoreInTables(false, [this, next, epoch](const TDatalogStoreResult& Result) {
        Frame.Memo(EventStoreResultLine(Result));
        // A store that ends after the next instrument arrived tells nothing
        // of that instrument's logs.
        if (Frame.StepQueue().SessionEpoch() != epoch)
            return;
        if (Result.Ok())
            FEventsNotStored = false;
        Frame.ArmStep(next);
    });
}

// --- session headers ------------------------------------------------------------------------------

void TLogDownload::DownloadSessionHeaders()
{
    TFrameState& F = Frame.F;
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    Frame.LCD(QStringLiteral("   Downloading  "), QStringLiteral(" Session Headers"));
    if (Frame.StepQueue().SessionEpoch() != epoch)
        return;
    F.DownloadInProgress = 1;
    F.DownloadStatus = 0;
    NoteRequest();
    Frame.Quilant1()->DownloadSessions();
}

void TLogDownload::IsBlackbox()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    F.DownloadInProgress = 0;
    Frame.Memo(QStringLiteral("EventLogger Download Completed..."));
    Frame.Memo(QStringLiteral("Processing Eventlogger Data..."));
    ui->gauDL->hide();
    ui->lbl_DLProgress->hide();
    if (q->DownloadBlackBox()) {
        // The component goes on with the session download.
        if (IsShopOrQC(Frame.RunMode()))
            Frame.Memo(QStringLiteral("*** SHOP Version Only: BlackBox Download Enabled ***"));
        return;
    }
    if (F.InstrFlashState == 1) {
        Frame.Memo(QStringLiteral("Downloading BLACKBOX before Flashing Instrument..."));
        Frame.ArmStep(dsDownloadSessions);
    } else if (q->EventCounter() == 0) {
        F.ExportEventLines.append(QStringLiteral("0"));
        Frame.Memo(QStringLiteral("WARNING: Quilant is BLACKBOX Datalogger! Only Eventlogger can be downloaded."));
        Frame.ArmStep(dsRemoveInstrument);
    } else {
        Frame.Memo(QStringLiteral("%1 Events Found...").arg(q->EventCounter()));
        Frame.ArmStep(dsUpdateInstrClock);
    }
}

void TLogDownload::SessionsDownloaded(TDownloadResult Result)
{
    if (Result == ddMissingData)
        Frame.Memo(MissingDataWarning);
    else
        FSessionsProcessed = 1;
    Answered(3, Frame.tmr_SessionProcessing);
}

void TLogDownload::ErrorDownloadingSessions() { Answered(2, Frame.tmr_SessionProcessing); }

void TLogDownload::tmr_SessionProcessingTimer()
{
    if (!TakeTimer(Frame.tmr_SessionProcessing) || !SameSession() || DockBusy(Frame.tmr_SessionProcessing))
        return;
    ProcessSessionHeaders();
}

void TLogDownload::ProcessSessionHeaders()
{
    TFrameState& F = Frame.F;
    Frame.NorvaleDock1()->SetPump(0, 0);  // fresh air, off
    if (!SameSession())
        return;
    switch (F.DownloadStatus) {
    case 1:
        Frame.Memo(QStringLiteral("** Timeout Receiving Session Headers Data **"));
        Frame.ArmStep(dsRemoveInstrument);
        return;
    case 2:
        Frame.Memo(QStringLiteral("*** Error Receiving Session Headers Data ***"));
        Frame.ArmStep(dsRemoveInstrument);
        return;
    case 3: break;
    default: return;  // the request still runs
    }
    Frame.Memo(QStringLiteral("Session Header Download Completed.  Processing.."));
    const TInstrumentLogSnapshot log = TakeInstrumentLogSnapshot(*Frame.Quilant1());
    if (log.SessionHeaders.empty()) {
        Frame.Memo(QStringLiteral("** No Sessions to Download - Datalogger Clear **"));
        Frame.ArmStep(dsUpdateInstrClock);
        return;
    }
    TExportLines lines = TakeLines();
    AddExportSessionSection(lines, ExportContext(), log.SessionHeaders);
    PutLines(std::move(lines));
    Frame.Memo(QStringLiteral("%1 Available Sessions Found...").arg(log.SessionHeaders.size()));
    FSessionsNotStored = true;
    FNotStoredEpoch = Frame.StepQueue().SessionEpoch();
    Frame.ArmStep(dsDownloadRecords);
}

// --- datalog records -----------------------------------------------------------------------------

int TLogDownload::MatchingSession() const
{
    const TQuilant* q = Frame.Quilant1();
    for (int j = q->SessionCounter(); j >= 1; --j) {
        const auto h = q->SessionHeaders().At(j);
        if (h && h->StartTime() == FSessionStartTime && h->StopTime() == FSessionStopTime)
            return j;
    }
    return 0;
}

int TLogDownload::GetStartSessionNum() const
{
    const int count = Frame.Quilant1()->SessionCounter();
    if (Frame.F.ResumeDownload != 1)
        return count;
    const int match = MatchingSession();
    return match > 0 ? match : count;
}

void TLogDownload::DropFinishedSessions()
{
    Frame.F.ExportRecordLines.clear();
    Frame.F.SessionRecords.clear();
}

bool TLogDownload::StartDownloadQNDLRecords()
{
    TFrameState& F = Frame.F;
    TQuilant* q = Frame.Quilant1();
    const int count = q->SessionCounter();
    FCurrentSession = GetStartSessionNum();
    if (F.ResumeDownload == 1) {
        // The records go on where they stopped only when the instrument still
        // lists the interrupted session where it was; otherwise every session
        // is fetched again from its first record, and the record lines kept
        // for the sessions finished before are dropped (they would be
        // numbered wrong, or come twice).
        const int match = MatchingSession();
        if (ResumeSession == 0 || match != ResumeSession || count != ResumeSessionCount) {
            F.ResumePending = 0;
            DropFinishedSessions();
            FCurrentSession = count;
        }
    }
    q->SetRecordsPerPacket(q->GXMode() ? GXRecordsPerPacket : RecordsPerPacket);
    if (FCurrentSession < 1)
        return false;
    Frame.Memo(QStringLiteral("Starting with Session Header %1...").arg(FCurrentSession));
    NoteRequest();
    Frame.tmr_DLRecsProcessing.start();
    return true;
}

void TLogDownload::tmr_DLRecsProcessingTimer()
{
    TFrameState& F = Frame.F;
    if (!TakeTimer(Frame.tmr_DLRecsProcessing) || !SameSession() || DockBusy(Frame.tmr_DLRecsProcessing))
        return;
    TQuilant* q = Frame.Quilant1();
    const int count = q->SessionCounter();
    if (FCurrentSession <= 0) {
        ResumeSession = 0;
        Frame.ArmStep(dsUpdateInstrClock);
        return;
    }
    Frame.NorvaleDock1()->WriteLCDLine(0, QStringLiteral("Session (%1/%2)").arg(FCurrentSession).arg(count));
    if (!SameSession())
        return;
    Frame.Memo(QStringLiteral("Downloading Datalogger Records for Session %1...").arg(FCurrentSession));
    F.DownloadStatus = 0;
    const TSessionHeaderRecord header = q->SessionHeaders().At(FCurrentSession).value_or(TSessionHeaderRecord{});
    int start = 1;
    if (F.ResumePending == 1) {
        Frame.Memo(QStringLiteral("Download Restarted at Session %1 - Record: %2").arg(FCurrentSession).arg(FRestartRecord));
        start = std::max(FRestartRecord, 1);
        F.ResumePending = 0;
    } else {
        FSessionStartTime = header.StartTime();
        FSessionStopTime = header.StopTime();
        FRestartRecord = 1;
    }
    ResumeSession = FCurrentSession;
    ResumeSessionCount = count;
    // Records before Start were received before the interruption.
    ReceivedTo = start - 1;
    RecordRequestOut = true;
    NoteRequest();
    q->DownloadRecords(FCurrentSession, start);
}

void TLogDownload::RecordsDownloaded(TDownloadResult Result)
{
    RecordRequestOut = false;
    if (Result == ddMissingData)
        Frame.Memo(MissingDataWarning);
    Answered(3, Frame.tmr_DLRecsProcessing2);
}

void TLogDownload::ErrorDownloadingRecords()
{
    RecordRequestOut = false;
    Answered(2, Frame.tmr_DLRecsProcessing2);
}

void TLogDownload::tmr_DLRecsProcessing2Timer()
{
    TFrameState& F = Frame.F;
    if (!TakeTimer(Frame.tmr_DLRecsProcessing2))
        return;
    RecordRequestOut = false;
    if (!SameSession())
        return;
    Progress[int(TProgressKind::Records)].Position = 0;
    switch (F.DownloadStatus) {
    case 1:
        Frame.Memo(QStringLiteral("*** Timeout Error Receiving Datalogger Records ***"));
        Frame.Memo(QStringLiteral("Timeout Occurred While Receiving Session %1 Records...").arg(FCurrentSession));
        Frame.ArmStep(dsRemoveInstrument);
        break;
    case 2:
        Frame.Memo(QStringLiteral("*** Error Receiving Datalogger Records ***"));
        Frame.Memo(QStringLiteral("Processing Error While Receiving Session %1 Records...").arg(FCurrentSession));
        Frame.ArmStep(dsRemoveInstrument);
        break;
    case 3: ProcessRecords(); break;
    default: break;  // the request still runs
    }
}

std::vector<TDatalogRecord> TLogDownload::ReceivedRecords() const
{
    const TQuilant* q = Frame.Quilant1();
    // The record table keeps what earlier sessions left above the records
    // this session got; only the ones received count.
    return SessionRecordsOf(q->DatalogRecords(), std::min(ReceivedTo, q->RecordCounter()));
}

void TLogDownload::ProcessRecords()
{
    TFrameState& F = Frame.F;
    const TQuilant* q = Frame.Quilant1();
    const int count = q->SessionCounter();
    const std::vector<TDatalogRecord> records = ReceivedRecords();
    Frame.Memo(QStringLiteral("Processing %1 Datalogger Records from Session %2...")
                   .arg(QString::asprintf("%4d", int(records.size())))
                   .arg(FCurrentSession));
    TExportLines lines = TakeLines();
    AddExportRecordSection(lines, FCurrentSession, records);
    PutLines(std::move(lines));
    ProcessDLs(F.SessionRecords, records, FCurrentSession, count);
    FSessionsProcessed += 1;
    FCurrentSession -= 1;
    // An interruption from here on goes on with the next session, from its
    // first record.
    if (const auto next = q->SessionHeaders().At(FCurrentSession); next && FCurrentSession >= 1) {
        FSessionStartTime = next->StartTime();
        FSessionStopTime = next->StopTime();
        FRestartRecord = 1;
        ResumeSession = FCurrentSession;
    } else {
        ResumeSession = 0;
    }
    Frame.tmr_DLRecsProcessing.start();
}

// --- progress ---------------------------------------------------------------------------------------

void TLogDownload::DownloadProgress(TProgressKind Kind, int Position, int Total)
{
    Ui::DockFrame* ui = Frame.ui();
    if (Kind == TProgressKind::Records) {
        FRestartRecord = Position;
        ReceivedTo = std::max(ReceivedTo, Position - 1);
        Position = std::min(Position, Total);
    }
    ui->gauDL->show();
    ui->lbl_DLProgress->show();
    Progress[int(Kind)] = {Position, Total};
    switch (Kind) {
    case TProgressKind::Events: Enable(Frame.tmr_EvtDownloadProgress); break;
    case TProgressKind::Sessions: Enable(Frame.tmr_SesDownloadProgress); break;
    case TProgressKind::Records: Enable(Frame.tmr_DLDownloadProgress); break;
    }
}

void TLogDownload::ShowDownloadProgress(TProgressKind Kind)
{
    QTimer* timer = Kind == TProgressKind::Events     ? &Frame.tmr_EvtDownloadProgress
                    : Kind == TProgressKind::Sessions ? &Frame.tmr_SesDownloadProgress
                                                      : &Frame.tmr_DLDownloadProgress;
    if (!TakeTimer(*timer))
        return;
    Ui::DockFrame* ui = Frame.ui();
    const TProgress p = Progress[int(Kind)];
    const char* const hint[] = {"Event %1 of %2", "Session %1 of %2", "Record %1 of %2"};
    const char* const lcd[] = {"%2d/%2d Event Recs", "%2d/%2d Ses Recs", "%4d/%4d DL Recs"};
    ui->gauDL->setMaximum(p.Total);
    ui->gauDL->setValue(p.Position);
    ui->gauDL->setToolTip(QString::fromLatin1(hint[int(Kind)]).arg(p.Position).arg(p.Total));
    ui->lbl_DLProgress->setText(QStringLiteral("%1/%2").arg(p.Position).arg(p.Total));
    if (!DockBusy(*timer))
        Frame.NorvaleDock1()->WriteLCDLine(1, QString::asprintf(lcd[int(Kind)], p.Position, p.Total));
}

// --- the clearing of the loggers ----------------------------------------------------------------------

void TLogDownload::EventLoggerCleared(bool Cleared)
{
    const TFrameState& F = Frame.F;
    Frame.Memo(Cleared ? QStringLiteral("Eventlogger Cleared...")
                       : QStringLiteral("*** Error Clearing Eventlogger Data ***"));
    uint8_t next = F.InstrFlashState == 1 ? dsUpgradeInstrFlash : dsRemoveInstrument;
    if (F.TemplateClearDatalogger == 1)
        next = dsClearDatalogger;
    Frame.ArmStep(next);
}

void TLogDownload::DataloggerCleared()
{
    Frame.Memo(QStringLiteral("Datalogger Cleared..."));
    uint8_t next = dsRemoveInstrument;
    if (Frame.F.InstrFlashState == 1) {
        next = dsUpgradeInstrFlash;
    } else if (Frame.RunMode() == RunMode::QC) {
        Frame.Status(QStringLiteral("Starting QC Mode"));
        for (const char* line : {"*****************************************", "*", "* Starting QC Mode", "*",
                                 "*****************************************"})
            Frame.Memo(QString::fromLatin1(line));
        next = dsQCFreshAirCheck;
    }
    Frame.ArmStep(next);
}

void TLogDownload::ErrorClearingDatalogger()
{
    Frame.Memo(QStringLiteral("*** Error Clearing Datalogger Data ***"));
    Frame.ArmStep(Frame.F.InstrFlashState == 1 ? dsUpgradeInstrFlash : dsRemoveInstrument);
}
