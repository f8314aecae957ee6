#include "dockframe/ResultDisplay.h"

#include "dockframe/DockFrame.h"
#include "dockframe/TestResultReport.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Wait.h"
#include "shell/Led.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

namespace {

TLed* LampOf(TfraDockInfo& Frame, TResultLamp Lamp)
{
    Ui::DockFrame* ui = Frame.ui();
    switch (Lamp) {
    case TResultLamp::AudioTest: return ui->ledQNAudioTest;
    case TResultLamp::VibratorTest: return ui->ledQNVibratorTest;
    case TResultLamp::VisualTest: return ui->ledQNVisualTest;
    case TResultLamp::BumpTest: return ui->ledQNBumpTest;
    case TResultLamp::ZeroCalTest: return ui->ledQNZeroCalTest;
    case TResultLamp::SpanCalTest: return ui->ledQNSpanCalTest;
    case TResultLamp::CalComplete: return Frame.FrameLamp(TInstrLamp::CalComplete);
    case TResultLamp::CalCompleteTwin: return Frame.TwinLamp(TInstrLamp::CalComplete);
    case TResultLamp::Faulted: return Frame.FrameLamp(TInstrLamp::Faulted);
    case TResultLamp::FaultedTwin: return Frame.TwinLamp(TInstrLamp::Faulted);
    }
    return nullptr;
}

void Apply(TLed* Lamp, const TLampChange& Change)
{
    if (!Lamp)
        return;
    switch (Change.Action) {
    case TLampAction::Fault: LEDFault(Lamp, Change.Hint); break;
    case TLampAction::Successful: LEDSuccessful(Lamp); break;
    case TLampAction::Reset: LEDReset(Lamp, Change.Colour, Change.Hint); break;
    case TLampAction::On: Lamp->SetLedisOn(true); break;
    case TLampAction::Off: Lamp->SetLedisOn(false); break;
    }
}

}  // namespace

bool TResultDisplay::DisplayTestResults(const QString& SerialText)
{
    platform::PumpOnce();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (!dock->ReadTestResult())
        return false;

    const TFrameState& F = Frame.State();
    const TQuilant* q = Frame.Quilant1();
    TTestResultInputs in;
    in.Record = *dock->TestRecord();
    in.TestDate = dock->TestRecordDateTime();
    in.Config = *dock->Config();
    in.SerialText = SerialText;
    in.DockSerialText = F.DockSerialText;
    in.DockFirmwareText = F.DockFirmwareText;
    in.SensorCode = F.SensorCode;
    in.DockO2CalGasValue = F.DockO2CalGasValue;
    in.AudioPeakDB = F.AudioPeakDB;
    in.AudioLowDB = F.AudioLowDB;
    in.GXMode = q->GXMode();
    in.FerrindPowerOnDate = q->FerrindPowerOnDate();
    in.LongVersion = LongVersion;
    in.Options = Frame.Options();
    const TTestResultReport report = BuildTestResultReport(in);

    Frame.F.TestSensorCode = report.TestSensorCode;
    Frame.FSeams.Certificate->SetFields(report.Certificate);
    // The alarm levels go through the scratch edit as the page formats them.
    Ui::DockFrame* ui = Frame.ui();
    const uint8_t code = report.TestSensorCode;
    Frame.FormatAlarmLevel(ui->edtDum, in.Record.AlarmLevel2, code, true);
    Frame.FormatAlarmLevel(ui->edtDum, in.Record.AlarmLevel1, code, true);
    if (code != 0) {
        Frame.FormatAlarmLevel(ui->edtDum, in.Record.STEL, code, true);
        Frame.FormatAlarmLevel(ui->edtDum, in.Record.TWA, code, true);
    }
    for (const QString& line : report.Lines)
        Frame.Memo(line);
    for (const TLampChange& change : report.Lamps)
        Apply(LampOf(Frame, change.Lamp), change);
    if (report.CertificateKind)
        Frame.FSeams.Certificate->PrintCertificate(*report.CertificateKind);
    if (report.PlayFaultSound)
        Frame.PlaySound(Frame.Options().FaultSoundFile);
    ui->gbTestDetails->show();
    return true;
}
