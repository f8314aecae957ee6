// The storing half of TLogDownload: the save step (export file or datalog
// tables), the stores on the worker thread with their progress, the rule
// that keeps a logger whose data were not stored, and the viewer button.

#include "dockframe/LogDownload.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "dockframe/SessionTasks.h"
#include "links/DeviceTime.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "shell/GenericThread.h"
#include "shell/GlobalVars.h"
#include "shell/LaunchProgram.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The datalog viewer's program file.
const QString ViewerProgram = QStringLiteral("Pellmark.exe");

}  // namespace

// --- the save step ------------------------------------------------------------------------------

void TLogDownload::SaveDownload()
{
    const TFrameState& F = Frame.F;
    const TGlobalOptions& o = Frame.Options();
    if (F.ExportSessionLines.isEmpty() && F.ExportEventLines.isEmpty()) {
        Frame.ArmStep(dsClearEventLogger);
        return;
    }
    if (!IsTextFlagSet(o.DLToVendalDb)) {
        if (CreatePellmarkFile()) {
            FEventsNotStored = false;
            FSessionsNotStored = false;
            Ui::DockFrame* ui = Frame.ui();
            ui->cmdViewSessionData->setText(QStringLiteral("View Session Data..."));
            ui->cmdViewSessionData->setToolTip(
                QStringLiteral("View Session Data in Pellmark. File: %1").arg(F.ExportFileName));
            ui->cmdViewSessionData->show();
        }
        Frame.ArmStep(dsClearEventLogger);
        return;
    }
    if (!SessionsGoToTables(o, DatabaseVersion, F.InstrumentType, Frame.Quilant1()->DLStatus())) {
        Frame.ArmStep(dsClearEventLogger);
        return;
    }
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    StoreInTables(true, [this, epoch](const TDatalogStoreResult& Result) {
        HideStoreProgress();
        // A store that ends after the next instrument arrived tells nothing
        // of that instrument's logs.
        if (Frame.StepQueue().SessionEpoch() != epoch)
            return;
        if (Result.Ok())
            FSessionsNotStored = false;
        Frame.ArmStep(dsClearEventLogger);
    });
}

bool TLogDownload::CreatePellmarkFile()
{
    const TFrameState& F = Frame.F;
    const TGlobalOptions& o = Frame.Options();
    const TQuilant* q = Frame.Quilant1();
    TExportFileInputs in;
    in.QuilantDataLocation = o.QuilantDataLocation;
    in.InstrumentModelText = F.InstrumentModelText;
    in.InstrumentSerial = F.InstrumentSerial;
    in.InstrumentType = F.InstrumentType;
    in.GXMode = q->GXMode();
    in.SoftwareType = o.SoftwareType;
    in.Stamp = ExportFileStamp(o, Frame.NorvaleDock1()->TestRecordDateTime(), DeviceWallClockNow());
    TExportLines lines = TakeLines();
    const TExportFileResult r = ::CreatePellmarkFile(lines, in);
    PutLines(std::move(lines));
    if (!r.MemoLine.isEmpty())
        Frame.Memo(r.MemoLine);
    if (!r.Written())
        return false;
    Frame.F.ExportFileName = r.FileName;
    return true;
}

// --- keeping the loggers ----------------------------------------------------------------------------

bool TLogDownload::MayClearEventLogger()
{
    if (!FEventsNotStored)
        return true;
    Frame.Memo(QStringLiteral("*** Eventlogger NOT Cleared: Event Data NOT SAVED ***"));
    return false;
}

bool TLogDownload::MayClearDatalogger()
{
    if (!FSessionsNotStored)
        return true;
    Frame.Memo(QStringLiteral("*** Datalogger NOT Cleared: Session Data NOT SAVED ***"));
    return false;
}

// --- the datalog tables ---------------------------------------------------------------------------------

TDatalogStoreInput TLogDownload::StoreInput() const
{
    const TFrameState& F = Frame.F;
    const TQuilant* q = Frame.Quilant1();
    TDatalogStoreInput in;
    in.SQLServerAvailable = SQLServerAvailable;
    in.DBSettings = DBSettings;
    in.LongVersion = LongVersion;
    in.InstrumentType = F.InstrumentType;
    in.SensorCode = F.SensorCode;
    in.InstrumentSerial = F.InstrumentSerial;
    in.SensorPage = q->SensorPage;
    in.Log = TakeInstrumentLogSnapshot(*q);
    in.SessionRecords = F.SessionRecords;
    return in;
}

void TLogDownload::StoreInTables(bool Sessions, std::function<void(const TDatalogStoreResult&)> Then)
{
    // What the store reads is taken now; the worker sees nothing else.
    auto in = std::make_shared<const TDatalogStoreInput>(StoreInput());
    auto result = std::make_shared<TDatalogStoreResult>();
    TfraDockInfo* frame = &Frame;
    TGenericThread* worker = Frame.WorkerThread();
    TDatalogStoreCallbacks out;
    out.Memo = [frame](const QString& Line) { frame->SendMessageFromThread(Line); };
    if (Sessions)
        out.Progress = [this, worker](const TDatalogProgress& P) { worker->SyncMethod([this, P] { ShowStoreProgress(P); }); };
    // The dock keeps the instrument while the rows go in.
    Frame.tmr_ENQ.start();
    Frame.DebugLine(QStringLiteral("ENQ Timer Active at %1").arg(Frame.NowText()));
    Frame.FTasks->StartStoreTask(
        [in, result, out, Sessions] { *result = Sessions ? AddSesDataToDb(*in, out) : AddEventsToDb(*in, out); },
        [this, result, Then = std::move(Then)] {
            Frame.tmr_ENQ.stop();
            Then(*result);
        });
}

void TLogDownload::ShowStoreProgress(const TDatalogProgress& P)
{
    Ui::DockFrame* ui = Frame.ui();
    ui->gauDL->setMaximum(P.Sessions);
    ui->gauDL->setValue(P.Session - 1);
    ui->gauDL->setToolTip(QStringLiteral("Session %1 of %2").arg(P.Session).arg(P.Sessions));
    ui->lbl_DLProgress->setText(QStringLiteral("%1/%2").arg(P.Session).arg(P.Sessions));
    ui->gauDL->show();
    ui->lbl_DLProgress->show();
    if (P.RecordsMax <= 0)
        return;
    ui->gauSesRecs->setMinimum(0);
    ui->gauSesRecs->setMaximum(P.RecordsMax);
    ui->gauSesRecs->setValue(std::min(P.Records, P.RecordsMax));
    ui->lblDlRecs->setText(QStringLiteral("%1/%2").arg(std::min(P.Records, P.RecordsMax)).arg(P.RecordsMax));
    ui->gauSesRecs->show();
    ui->lblDlRecs->show();
}

void TLogDownload::HideStoreProgress()
{
    Ui::DockFrame* ui = Frame.ui();
    for (QWidget* w : {static_cast<QWidget*>(ui->gauDL), static_cast<QWidget*>(ui->gauSesRecs),
                       static_cast<QWidget*>(ui->lbl_DLProgress), static_cast<QWidget*>(ui->lblDlRecs)})
        w->hide();
}

// --- the viewer ----------------------------------------------------------------------------------------

void TLogDownload::cmdViewSessionDataClick()
{
    // The viewer may have been installed or moved since the program started.
    const QString folder = ReadRegistryString(PellmarkRegKey, QStringLiteral("Location"));
    if (GlobalVars)
        GlobalVars->GlobalOptions.PellmarkLocation = folder;
    LaunchProgram(ViewerProgram, folder, {Frame.F.ExportFileName});
}
