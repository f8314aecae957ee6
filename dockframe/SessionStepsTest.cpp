// The steps around the dock's test: writing the pages, starting the test,
// reading and showing its result, releasing the instrument and its removal.

#include "dockframe/SessionSteps.h"

#include "dockframe/DockFrame.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/SessionTasks.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Wait.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "ui_DockFrame.h"

#include <QDateTime>

namespace {
// Reads of the dock's test record after its test before the session gives up.
constexpr int TestRecordReads = 3;
}  // namespace

void TSessionSteps::CompleteWithErrors()
{
    Frame.Memo(QStringLiteral("Completing Test (ERRORS)"));
    Frame.F.TestCommandCode = 1;
    SendTest(1);
}

void TSessionSteps::CompleteTest()
{
    TFrameState& F = Frame.F;
    Frame.Memo(QStringLiteral("Completing Test"));
    if (!Frame.DisplayTestResults(FormatInstrSerNum(F.InstrumentSerial))) {
        if (Interrupted())
            return;
        F.TestRecordTries += 1;
        if (F.TestRecordTries < TestRecordReads) {
            Frame.Memo(QStringLiteral("** ERROR: Reading Dock Test Results...Retry %1! **").arg(F.TestRecordTries));
            // A pause before the next read, ended early by an event that
            // takes the session elsewhere (whose step then wins).
            const uint64_t stores = Frame.FStepQueue.ExternalStores();
            platform::PumpUntil([this, stores] { return Interrupted() || Frame.FStepQueue.ExternalStores() != stores; },
                                platform::Ms(framedelays::TestRecordRetry));
            if (Interrupted())
                return;
            Arm(dsCompleteTest);
            return;
        }
        // An older record must never be taken for this test. The dock keeps
        // the record: the session's test stays in its memory (it was marked
        // when the dock reported the test's end) until a download of the
        // dock's records stores it.
        F.TestRecordTries = 0;
        FailAndRelease(QStringLiteral("FAULT: Dock Test Results could NOT be read!"));
        return;
    }
    // Only a record read in this session counts as its result.
    F.TestCompleted = 1;
    F.TestRecordTries = 0;
    if (Interrupted())
        return;
    Store(dsCheckUnitEE);
    Frame.Quilant1()->ReadEEPage(0);
}

void TSessionSteps::FailAndRelease(const QString& Fault)
{
    Frame.Memo(Fault);
    Frame.LampFault(TInstrLamp::Faulted, Fault);
    Frame.F.FaultReported = 1;
    Arm(dsRemoveInstrument);
}

void TSessionSteps::WriteUnitEE()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    for (QWidget* w : {ui->gbQNMainInfo, ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbQNOptions, ui->gbTOX1CalGas})
        w->setEnabled(false);
    const bool qc = Frame.RunMode() == RunMode::QC;
    if (qc || F.ForceCalibration == 1) {
        Frame.Memo(QStringLiteral("*** Forced Zero and Cal:  Sensor Flags Raised ***"));
        q->SetSensorNeedsZeroCal(true);
        if (F.SensorCode != 0 || F.DockO2CalGasValue == 0 || qc)
            q->SetSensorNeedsSpanCal(true);
    }
    if (F.SensorCode == 0 && q->SensorNeedsSpanCal())
        Frame.Memo(QStringLiteral("*** WARNING: O2 Needs Nitrogen Span Calibration.  O2 Cal Gas Value MUST BE set to 0 to "
                                  "Enable.  Full Cal Date will not be updated until Performed ***"));
    q->WriteEEPage(0);
}

void TSessionSteps::WriteSensorEE() { Frame.Quilant1()->WriteEEPage(1); }

void TSessionSteps::StartDockTest()
{
    if (!IsTextFlagSet(Frame.Options().SkipCal)) {
        SendTest(Frame.F.TestCommandCode);
        return;
    }
    Frame.Memo(QStringLiteral("NOTE: Testing Bypassed - \"Skip Calibration\" Enabled"));
    Arm(dsStartDownload);
}

void TSessionSteps::RemoveInstrument()
{
    TFrameState& F = Frame.F;
    TQuilant* q = Frame.Quilant1();
    if (F.QCFailed == 1) {
        q->SetSensorNeedsZeroCal(true);
        q->SetSensorNeedsSpanCal(true);
    }
    F.InstrumentConfigured = 0;
    const bool release = F.ResumeDownload == 1 || IsTextFlagSet(Frame.Options().SkipCal);
    if (SendTest(release ? 2 : 1))
        F.ReleaseSent = 1;
    if (Frame.RunMode() == RunMode::FlashOnly && !Interrupted())
        ResetInstrumentDisplay(true);
}

void TSessionSteps::DeviceRemoved()
{
    const QString now = Frame.NowText();
    Frame.Memo(QStringLiteral("Device Removed at %1").arg(now));
    Frame.Status(QStringLiteral("Device Removed at %1...").arg(now));
    ResetInstrumentDisplay(true);
    Frame.FTasks->ArrivalStepRan(dsDeviceRemoved);
    // The session is over: no session work runs unless its database task
    // still does (whose end marks the dock idle). A session that never
    // linked did not mark it idle on its own. An instrument whose arrival
    // was reported since (its step waits behind this one) has begun the
    // next session, which its arrival marked busy.
    if (!Frame.FTasks->Busy() && !Frame.StepQueue().ArrivalWaiting())
        Frame.F.DockIdle = 1;
}

void TSessionSteps::ResetInstrumentDisplay(bool Gauge)
{
    Ui::DockFrame* ui = Frame.ui();
    ui->pgeDockInfo->setTabText(ui->pgeDockInfo->indexOf(ui->tsQuilant), QStringLiteral("Quilant/Fer"));
    for (TInstrLamp lamp : {TInstrLamp::Detected, TInstrLamp::Faulted, TInstrLamp::CalComplete, TInstrLamp::Processing,
                            TInstrLamp::Connected})
        Frame.LampOn(lamp, false, false);
    for (QWidget* w : {ui->gbQNMainInfo, ui->gbTestDetails, ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbQNOptions,
                       ui->gbTOX1CalGas, ui->gbGasReadings})
        w->hide();
    if (Gauge)
        ui->gauDL->hide();
    ui->lbl_DLProgress->hide();
}
