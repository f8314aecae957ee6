// The steps of the log download, QC mode, network restore and instrument
// firmware upgrade. The answers to their requests are handled by the
// concerns that own those requests.

#include "dockframe/SessionSteps.h"

#include "shell/DateText.h"
#include "dockframe/DockFrame.h"
#include "dockframe/QCMode.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "links/Quilant.h"
#include "shell/DockStatus.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QApplication>
#include <QDateTime>

#include <cmath>


// --- log download -------------------------------------------------------------------------

void TSessionSteps::StartDownload()
{
    // Starts the download through the downloads concern, then arms the event-log step directly
    // without waiting for an answer here.
    Frame.FSeams.Downloads->StartDownload();
    Arm(dsDownloadEvents);
}

// Downloads the event log only when the template asks for it; the downloads concern handles the
// answer and stores the next step. Without the flag, the chain jumps straight to clearing the
// event logger, skipping the session headers and records.
void TSessionSteps::DownloadEvents()
{
    if (Frame.F.TemplateDownloadData == 1) {
        Frame.Memo(QStringLiteral("*** Downloading EventLogger ***"));
        Frame.Status(QStringLiteral("*** Downloading EventLogger ***"));
        Frame.FSeams.Downloads->DownloadQNEventlogger();
        return;
    }
    Arm(dsClearEventLogger);
}

// Only sends the request; the downloads concern's answer decides the next step.
void TSessionSteps::DownloadSessions()
{
    Frame.Memo(QStringLiteral("*** Downloading Session Headers ***"));
    Frame.Status(QStringLiteral("*** Downloading Session Headers ***"));
    Frame.FSeams.Downloads->DownloadSessionHeaders();
}

// Stores the removal step before the request so that it stands as the next step unless the
// records' answers store another one.
void TSessionSteps::DownloadRecords()
{
    TFrameState& F = Frame.F;
    Store(dsRemoveInstrument);
    if (Frame.FSeams.Downloads->StartDownloadQNDLRecords())
        return;  // the records' answers store the next step
    // No records download started, so the session's download state and export lines are cleared
    // before the instrument is released.
    F.DownloadInProgress = 0;
    F.ExportSessionLines.clear();
    F.ExportRecordLines.clear();
    Arm(dsRemoveInstrument);
}

// Sends the clock only; the instrument's answer arrives as the next event and carries the chain
// on.
void TSessionSteps::UpdateInstrClock()
{
    Frame.Memo(QStringLiteral("Updating Instrument Clock"));
    Frame.Quilant1()->SetClock(QDateTime::currentDateTime());
}

// Hides the download gauge and clears the in-progress flag before saving, whether or not the save
// succeeds.
void TSessionSteps::SaveDownload()
{
    Ui::DockFrame* ui = Frame.ui();
    ui->gauDL->hide();
    ui->lbl_DLProgress->hide();
    Frame.F.DownloadInProgress = 0;
    // The export file or the datalog tables; dsClearEventLogger follows once
    // the data are stored (or were not).
    Frame.FSeams.Downloads->SaveDownload();
}

// Clears the event log only when the template asks for it and the downloads concern allows it;
// otherwise the chain moves on to the datalogger.
void TSessionSteps::ClearEventLogger()
{
    if (Frame.F.TemplateClearEventlogger == 1 && Frame.FSeams.Downloads->MayClearEventLogger()) {
        Frame.Status(QStringLiteral("Clearing Eventlogger"));
        Frame.LCD(QStringLiteral("   Clearing     "), QStringLiteral("  Eventlogger   "));
        // The LCD write may wait for the dock; if the session ended meanwhile, no clear command is
        // sent to an instrument that may be gone.
        if (Interrupted())
            return;
        Frame.Quilant1()->ClearEvents();
        return;
    }
    Arm(dsClearDatalogger);
}

// Like the event-log step, but it also picks the step that follows both clears: firmware upgrade,
// QC mode or removal.
void TSessionSteps::ClearDatalogger()
{
    TFrameState& F = Frame.F;
    const uint16_t mode = Frame.RunMode();
    // In run mode 0, Beta, Normal or Debug, an instrument whose DLStatus is false has its
    // datalogger clear switched off for the rest of the session; other modes keep the template's
    // flag.
    if ((mode == 0 || mode == RunMode::Beta || mode == RunMode::Normal || mode == RunMode::Debug) &&
        !Frame.Quilant1()->DLStatus())
        F.TemplateClearDatalogger = 0;
    if (F.TemplateClearDatalogger == 1 && Frame.FSeams.Downloads->MayClearDatalogger()) {
        Frame.Status(QStringLiteral("Clearing Datalogger"));
        Frame.LCD(QStringLiteral("    Clearing    "), QStringLiteral("   Datalogger   "));
        if (Interrupted())
            return;
        Frame.Quilant1()->ClearDatalogger();
        return;
    }
    // A pending firmware upgrade (InstrFlashState 1) takes precedence over QC mode; QCFailed is
    // reset on every path that reaches here.
    uint8_t next = dsRemoveInstrument;
    F.QCFailed = 0;
    if (F.InstrFlashState == 1) {
        next = dsUpgradeInstrFlash;
    } else if (mode == RunMode::QC) {
        Frame.Status(QStringLiteral("Starting QC Mode"));
        for (const char* line : {"*****************************************", "*", "* Starting QC Mode", "*",
                                 "*****************************************"})
            Frame.Memo(QString::fromLatin1(line));
        next = dsQCFreshAirCheck;
    }
    Arm(next);
}

// --- QC mode -----------------------------------------------------------------------------

void TSessionSteps::QCStep(uint8_t Step)
{
    // QC mode runs its own steps, but through these three callbacks, so its stores, arms and
    // interruption checks follow the same rules as the steps here.
    Frame.FQCMode->RunStep(Step, {[this](uint8_t Next) { Store(Next); }, [this](uint8_t Next) { Arm(Next); },
                                  [this] { return Interrupted(); }});
}

// --- network restore -----------------------------------------------------------------------

void TSessionSteps::SuperviseAfterStep(std::optional<uint8_t> Step)
{
    // Docks are verified only while they are idle, never mid-session; the
    // end of a session re-arms the verification whatever the session left
    // (one that never linked never set the idle flag).
    const bool sessionEnded = Step && (*Step == dsIdle || *Step == dsDeviceRemoved);
    // KeepNetworkTimerOff blocks the re-arm even when the dock is idle or a session just ended.
    if (!KeepNetworkTimerOff && (Frame.F.DockIdle == 1 || sessionEnded))
        Frame.RearmNetworkTimer();
    // Work that waits for a free dock runs only when the dock is idle and no step is queued.
    if (Frame.F.DockIdle == 1 && Frame.FStepQueue.Empty())
        Frame.FSeams.Network->DockFree();
}

// Reports a failed network verification and returns the frame to idle with the network-dependent
// controls disabled.
void TSessionSteps::NetworkCheckFailed()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    Frame.ClearMemo();
    ui->gauDL->hide();
    ui->lbl_DLProgress->hide();
    const QString now = Frame.NowText();
    // PingMode 2 logs the failure only; PingMode 3 also sets the status line and logs the next
    // verification time, 60 seconds from now.
    if (F.PingMode == 2 || F.PingMode == 3)
        Frame.Memo(QStringLiteral("Network Verification FAILED at %1").arg(now));
    if (F.PingMode == 3) {
        Frame.Status(QStringLiteral("Network Test Verification FAILED at %1 ...").arg(now));
        Frame.Memo(QStringLiteral("Next Verification Scheduled at %1")
                       .arg(FormatDateTimeText(QDateTime::currentDateTime().addSecs(60), Frame.Options().FormatSettings)));
    }
    // These controls are disabled in both branches; an active dock keeps only the IP test and the
    // dock actions usable.
    QWidget* const offWhenDown[] = {ui->cmd_Ethernet, ui->cmd_Email, ui->cbGetConfig, ui->cbSetConfig,
                                    ui->gbDockAdvanced, ui->gbLCDDisplay, ui->gbAccessPin, ui->gbDockCalInterval};
    if (F.DockActive == 1) {
        ui->cmd_TestIPAddress->setEnabled(true);
        ui->gbDockActions->setEnabled(true);
        for (QWidget* w : offWhenDown)
            w->setEnabled(false);
    } else {
        ResetInstrumentDisplay(false);
        ui->gbPumpControl->setEnabled(false);
        for (QWidget* w : offWhenDown)
            w->setEnabled(false);
        ui->lbl_Notes->hide();
    }
    // Marks the dock idle, which makes the dock eligible for the network re-arm and the free-dock
    // work that SuperviseAfterStep checks for.
    F.DockIdle = 1;
}

// Handles three cases: an enabled, active dock is restarted and downloaded; an enabled, inactive
// dock is restarted and its configuration re-read; a disabled dock is marked offline.
void TSessionSteps::NetworkRestore()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TLed* lamp = Frame.DockStatusFrame() ? Frame.DockStatusFrame()->ledDockConnectiontStatus() : nullptr;
    const QString address = Frame.Ping1()->Address();
    const QString now = Frame.NowText();
    auto steadyGreen = [lamp] {
        if (!lamp)
            return;
        lamp->SetBlinking(false);
        lamp->SetLedOnColor(lampcolor::Green);
        lamp->SetLedisOn(true);
    };
    auto hint = [lamp](const QString& Text) {
        if (lamp)
            lamp->SetHint(Text);
    };
    // The restart collects the dock's records itself (after its clock, or in
    // the dock's start-up): its download stands for the one that follows it.
    TDockMemorySeam& memory = *Frame.FSeams.DockMemory;
    // Example: if 4 downloads were done before the restart and 5 are done after it, download()
    // returns that last result. If the count is still 4, it requests a new DockDownload(1).
    const uint64_t downloadsBefore = memory.DownloadsDone();
    auto download = [&memory, downloadsBefore] {
        return memory.DownloadsDone() != downloadsBefore ? memory.LastDownloadResult() : memory.DockDownload(1);
    };
    const bool enabled = Frame.DockEnable();
    if (enabled && F.DockActive == 1) {
        Frame.Status(QStringLiteral("Check Dock Enabled Status at %1").arg(now));
        // The connection flags and the green lamp are set only when both the restart and the
        // download succeed; otherwise the flags keep their earlier values.
        if (Frame.FSeams.Network->RestartDock()) {
            Frame.FSeams.DockConfig->ShowDockConfiguration();
            if (download()) {
                // Restored, not shut down: the program's end still shuts it
                // down properly.
                F.DockConnected = 1;
                F.DockIdle = 1;
                F.DockShutDown = 0;
                F.DockActive = 1;
                steadyGreen();
                hint(QStringLiteral("Connection: IP Address: %1 (Re-established)").arg(address));
            }
        }
    } else if (enabled) {
        LEDBlinking(lamp, lampcolor::Yellow);
        hint(QStringLiteral("Connection: IP Address: %1 (Re-established)").arg(address));
        Frame.Status(QStringLiteral("Establishing Network Connection Passed at %1").arg(now));
        // A successful restart enables Set Config, and Ethernet and Email only for a network dock
        // component. NetLinkState becomes 0, and on a good config read the dock serial is put in
        // the tab and the captions.
        if (Frame.FSeams.Network->RestartDock()) {
            ui->cbGetConfig->setEnabled(false);
            if (Frame.IsNetworkDockComponent()) {
                ui->cmd_Ethernet->setEnabled(true);
                ui->cmd_Email->setEnabled(true);
            }
            ui->cbSetConfig->setEnabled(true);
            hint(QStringLiteral("Connection: IP Address: %1").arg(address));
            F.NetLinkState = 0;
            steadyGreen();
            if (dock->ReadConfig()) {
                F.DockSerialText = FormatDockSerNum(dock->Config()->DockSerial);
                ui->pgeDockInfo->setTabText(ui->pgeDockInfo->indexOf(ui->tsNorvaleDock),
                                            QStringLiteral("Dock (%1)").arg(F.DockSerialText));
                Frame.ShowDockCaptions(F.DockSerialText);
                Frame.FSeams.DockConfig->ShowDockConfiguration();
                download();
            }
        } else {
            for (QWidget* w : {ui->cbGetConfig, ui->cmd_Ethernet, ui->cmd_Email, ui->cbSetConfig})
                w->setEnabled(false);
            LEDBlinking(lamp, lampcolor::Yellow);
            Frame.Status(QStringLiteral("Dock Restart FAILED at %1").arg(now));
            F.NetLinkState = 2;
        }
    } else {
        // A disabled dock blinks red and is marked inactive; the status goes to panel 0 of the
        // action bar rather than through Status.
        LEDBlinking(lamp, lampcolor::Red);
        hint(QStringLiteral("Connection: IP Address: %1 (OffLine)").arg(address));
        ui->stbAction->SetPanelText(0, QStringLiteral("Reestablishing Network Connection FAILED at %1").arg(now));
        F.DockActive = 0;
    }
}

// --- instrument firmware -------------------------------------------------------------------

void TSessionSteps::CheckInstrFlash()
{
    // InstrFlashState becomes 2 when there is nothing to flash, or 1 when the upgrade is due; the
    // chain then continues at the unit EEPROM check, a download, the upgrade or removal, depending
    // on the run mode.
    TFrameState& F = Frame.F;
    TQuilant* q = Frame.Quilant1();
    const uint16_t mode = Frame.RunMode();
    Frame.Status(QStringLiteral("Checking Instrument FLASH Version"));
    Frame.Memo(QStringLiteral("Checking Instrument FLASH Version"));
    F.InstrumentModelText = QStringLiteral("Quilant") + F.GenerationSuffix;
    // Without a flash file, the session goes on to the unit EEPROM check as if the firmware were
    // current.
    if (!q->LoadFlashFileForInstrument()) {
        F.InstrFlashState = 2;
        Frame.Memo(QStringLiteral("*** Error Loading Quilant Flash File ***"));
        Frame.Memo(QStringLiteral("*** Error Loading Quilant Flash File ***"));
        F.DownloadInProgress = 0;
        Arm(dsCheckUnitEE);
        return;
    }
    Frame.Memo(QStringLiteral("Available Flash: v%1").arg(q->FlashFileVersion()));
    Frame.Memo(QStringLiteral("Quilant Flash: v%1").arg(q->FirmwareVersion()));
    uint8_t next = dsCheckUnitEE;
    // Example: firmware 12 against a file of 12 counts as current; in the flash-only and
    // download-and-flash modes, there is then nothing left to do but release the instrument.
    if (q->FirmwareVersion() >= q->FlashFileVersion()) {
        F.InstrFlashState = 2;
        Frame.Memo(QStringLiteral("Quilant FLASH is Latest Version"));
        if (mode == RunMode::FlashOnly || mode == RunMode::DownloadAndFlashOnly)
            next = dsRemoveInstrument;
        F.DownloadInProgress = 0;
    } else {
        Frame.Memo(QStringLiteral("Quilant FLASH Needs Update!"));
        F.InstrFlashState = 1;
        q->SetDownloadBlackBox(true);
        // The download assignment comes after the upgrade one and so wins. ClearDatalogger later
        // sees InstrFlashState 1 and arms the upgrade after the logs are handled. In other modes,
        // next stays at the unit EEPROM check.
        if (mode == RunMode::FlashOnly || mode == RunMode::FlashAndCalOnly)
            next = dsUpgradeInstrFlash;
        if (mode == RunMode::DownloadAndFlashOnly || IsTextFlagSet(Frame.Options().FlashQuilant)) {
            // The logs are downloaded before the upgrade.
            next = dsStartDownload;
            F.TemplateDownloadData = 1;
        }
    }
    Arm(next);
}

void TSessionSteps::UpgradeInstrFlash()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    // The upgrade erases the instrument's logs: never while this session's
    // download of them is not stored.
    if (Frame.FSeams.Downloads->LogsNotSaved()) {
        FailAndRelease(QStringLiteral("FAULT: Instrument Data NOT SAVED.  Instrument NOT Upgraded!"));
        return;
    }
    // The percentage shown is reset so that FlashProgress writes the LCD again from the first
    // percent.
    F.FlashPercentShown = 0;
    Frame.NorvaleDock1()->SetPump(0, 0);
    Frame.LCD(QStringLiteral("   Upgrading    "), QStringLiteral("  Instrument    "));
    // The LCD write may wait for the dock; a session that ended meanwhile gets no upload.
    if (Interrupted())
        return;
    // The header is framed by two rows of 78 stars.
    const QString stars(78, QLatin1Char('*'));
    Frame.Memo(stars);
    // A blank variant or file-type character trims away, so only a printable suffix is appended to
    // the version text.
    Frame.Memo(QStringLiteral("Upgrading Quilant From V%1 To V%2 (%3)")
                   .arg(q->FirmwareText() + QString(QLatin1Char(q->FlashVariant())).trimmed(),
                        q->FlashFileVersionText() + QString(QLatin1Char(q->FlashFileType())).trimmed(),
                        q->FlashFileDateText()));
    Frame.Memo(stars);
    ui->gauDL->show();
    ui->lbl_DLProgress->show();
    Frame.FSeams.FirmwareCheck->InstrumentUploadStarting();
    // An upload without an image, or one the component refuses (a GX upload
    // without its loader file), ends as a failed upgrade that releases the
    // instrument, instead of waiting for progress that never comes.
    if (q->FlashImage().isEmpty() || !q->StartFlash()) {
        ui->gauDL->hide();
        ui->lbl_DLProgress->hide();
        // Reports FlashStopped to the firmware check, just as the component would report it, so
        // the usual failure handling releases the instrument.
        Frame.FSeams.FirmwareCheck->Quilant1ProgFlashSent(quilant::FlashStopped);
        return;
    }
    // Set only once StartFlash has accepted the upload.
    F.InstrFlashStarted = 1;
}

void TSessionSteps::FlashProgress()
{
    TFrameState& F = Frame.F;
    const QProgressBar* gauge = Frame.ui()->gauDL;
    // A gauge with no maximum yet would divide by zero.
    if (gauge->maximum() <= 0)
        return;
    // Example: a value of 37 with a maximum of 120 gives 30.83, which rounds to 31%. The LCD is
    // written only when the percentage rises, so at most once per new percentage.
    const int percent = int(std::lround(double(gauge->value()) / gauge->maximum() * 100.0));
    if (percent > F.FlashPercentShown) {
        Frame.NorvaleDock1()->WriteLCDLine(1, QStringLiteral("QN %1% done").arg(percent));
        F.FlashPercentShown = percent;
    }
}

void TSessionSteps::FlashDone()
{
    // The ENQ timer is stopped, and the upgrade is marked done (state 3) before the release.
    Frame.tmr_ENQ.stop();
    Frame.F.InstrFlashState = 3;
    // The instrument has left the link to program itself, and the dock
    // reports the dropped link at any moment: the release goes out in this
    // step, so that the link loss cannot take its place in the queue.
    Frame.F.DockStep = dsRemoveInstrument;
    RemoveInstrument();
}
