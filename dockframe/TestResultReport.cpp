#include "dockframe/TestResultReport.h"

#include "shell/DateText.h"
#include "dockframe/SensorFormat.h"

namespace {

const QString CalibratedByText = QStringLiteral("Quilant Norvale");

class TReportBuilder {
public:
    explicit TReportBuilder(const TTestResultInputs& In) : In(In), Rec(In.Record) {}

    TTestResultReport Build();

private:
    bool Bit(int Index) const { return Rec.PassFailBit(Index); }
    void Line(const QString& Text) { Out.Lines << Text; }
    void Lamp(TResultLamp L, TLampAction A, const QString& Hint = QString(), const QColor& Colour = QColor())
    {
        Out.Lamps.push_back({L, A, Colour, Hint});
    }
    void Success(TResultLamp L) { Lamp(L, TLampAction::Successful); }
    void Fault(TResultLamp L, const QString& Hint = QString()) { Lamp(L, TLampAction::Fault, Hint); }
    void ResetLime(TResultLamp L) { Lamp(L, TLampAction::Reset, QString(), LampLime); }
    QString Gas(int Value) const { return FormatGasValueLevel(Value, Code, true); }
    // "<Name>:  Passed" with the lamp lime, or "<Name>:  FAILED" with it red.
    void PassOrFail(int Index, const QString& Name, TResultLamp L)
    {
        if (Bit(Index)) {
            Line(Name + QStringLiteral(":  Passed"));
            Success(L);
        } else {
            Line(Name + QStringLiteral(":  FAILED"));
            Fault(L);
        }
    }

    void Identity();
    void PowerLines();
    void BumpResponse();
    void ResultLines();
    void Overall();

    const TTestResultInputs& In;
    const TDockTestRecord& Rec;
    uint8_t Code = 0;            // the record's sensor code
    bool BumpApplies = false;    // not O2, or the dock bumps O2
    TTestResultReport Out;
};

void TReportBuilder::Identity()
{
    const QString model = Rec.InstrumentType == 9 ? QStringLiteral("Quilant") : QStringLiteral("Ferrind");
    const QString dateText = FormatDateTimeText(In.TestDate, In.Options.FormatSettings);
    const QString sensorName = GetSensorName(Code);

    Line(QStringLiteral("*** Testing Details ***"));
    Line(QStringLiteral("Test Date: %1").arg(dateText));
    Line(QStringLiteral("Quilant Norvale PC: %1").arg(In.LongVersion));
    Line(QStringLiteral("Quilant Norvale Serial #: %1").arg(In.DockSerialText));
    Line(QStringLiteral("Dock Firmware: %1").arg(In.DockFirmwareText));
    Line(QStringLiteral("Instrument Type: %1").arg(model));
    Line(QStringLiteral("Serial #: %1").arg(In.SerialText));
    Line(QStringLiteral("Instrument Version: %1").arg(FormatFWVersionToStr(0, Rec.FirmwareVersion, QString(), In.GXMode)));
    Line(QStringLiteral("Sensor Type: %1").arg(sensorName));
    Line(QStringLiteral("Danger Alarm: %1").arg(FormatAlarmLevelText(Rec.AlarmLevel2, Code, true)));
    Line(QStringLiteral("Warning Alarm: %1").arg(FormatAlarmLevelText(Rec.AlarmLevel1, Code, true)));
    if (Code != 0) {
        Line(QStringLiteral("STEL Alarm: %1").arg(FormatAlarmLevelText(Rec.STEL, Code, true)));
        Line(QStringLiteral("TWA Alarm: %1").arg(FormatAlarmLevelText(Rec.TWA, Code, true)));
    }

    TCertificateFields& c = Out.Certificate;
    c.CalibratedBy = CalibratedByText;
    c.DateOfCalibration = dateText;
    c.InstrumentModel = model;
    c.SerialNumber = In.SerialText;
    c.SensorSerial1 = In.SerialText;
    c.SensorName1 = sensorName;
}

void TReportBuilder::PowerLines()
{
    if (Rec.InstrumentType == 9) {
        Line(QStringLiteral("Battery: %1").arg(FormatScaled(Rec.BatteryOrLifetime, 10, 1) + QLatin1Char('v')));
        return;
    }
    Line(QStringLiteral("Power On Date: %1").arg(FormatDateTimeText(In.FerrindPowerOnDate, In.Options.FormatSettings)));
    Line(QStringLiteral("Months: %1").arg(Rec.BatteryOrLifetime & 0xFF));
    Line(QStringLiteral("Days: %1").arg(Rec.BatteryOrLifetime >> 8));
}

void TReportBuilder::BumpResponse()
{
    const QString pattern = QStringLiteral("Bump Response: %1 (Range: %2 (%3 %) to %4 (%5 %))");
    if (Code != 0) {
        const int c = GetDockCalGasCont(In.Config, Code);
        const int16_t high = BumpRangeLimit(c, In.Config.BumpHigh);
        const int16_t low = BumpRangeLimit(c, In.Config.BumpLow);
        Line(pattern.arg(Gas(Rec.BumpResponse), Gas(high), QString::number(In.Config.BumpHigh), Gas(low),
                         QString::number(In.Config.BumpLow)));
    } else if (BumpApplies) {
        const int o = In.DockO2CalGasValue;
        Line(pattern.arg(Gas(Rec.BumpResponse), Gas(o + 20), QStringLiteral("102"), Gas(o - 10), QStringLiteral("99")));
    }
}

void TReportBuilder::ResultLines()
{
    using namespace docktest;
    PassOrFail(PassFailAudioIndex, QStringLiteral("Audio Test"), TResultLamp::AudioTest);

    const bool installed = Rec.VibratorInstalled();
    if (Bit(PassFailVibratorIndex) && installed) {
        Line(QStringLiteral("Vibrator Test:  Passed"));
        Success(TResultLamp::VibratorTest);
    } else if (installed) {
        Fault(TResultLamp::VibratorTest);
        Line(QStringLiteral("Vibrator Test:  FAILED"));
    } else {
        ResetLime(TResultLamp::VibratorTest);
        Line(QStringLiteral("Vibrator Test:  Not Installed"));
    }

    PassOrFail(PassFailVisualIndex, QStringLiteral("Visual Test"), TResultLamp::VisualTest);

    if (BumpApplies) {
        if (Bit(PassFailBumpIndex)) {
            Line(QStringLiteral("Bump Test:  Passed"));
            Success(TResultLamp::BumpTest);
        } else {
            Line(QStringLiteral("Bump Test:  FAILED"));
            ResetLime(TResultLamp::BumpTest);
            if (Code == 0 && !Bit(PassFailSpannedAndFailedIndex) && !Bit(PassFailSpannedAndPassedIndex))
                Fault(TResultLamp::BumpTest);
        }
    } else {
        Line(QStringLiteral("Bump Test:  DISABLED"));
        ResetLime(TResultLamp::BumpTest);
    }

    PassOrFail(PassFailZeroIndex, QStringLiteral("Zero Cal(Fresh Air)"), TResultLamp::ZeroCalTest);

    if (BumpApplies) {
        if (Bit(PassFailSpannedAndPassedIndex)) {
            Line(QStringLiteral("Span Cal:  Passed"));
            Success(TResultLamp::SpanCalTest);
        } else if (Bit(PassFailSpannedAndFailedIndex)) {
            Line(QStringLiteral("Span Cal:  Performed and FAILED"));
            Fault(TResultLamp::SpanCalTest);
        } else {
            Line(QStringLiteral("Span Cal:  Not Performed"));
        }
    } else {
        Lamp(TResultLamp::SpanCalTest, TLampAction::Off);
        Lamp(TResultLamp::BumpTest, TLampAction::Off);
    }
}

void TReportBuilder::Overall()
{
    using namespace docktest;
    Out.Passed = Bit(PassFailGlobalIndex);
    if (Out.Passed) {
        Line(QStringLiteral("Test Result:  Pass"));
        Lamp(TResultLamp::CalComplete, TLampAction::On);
        Lamp(TResultLamp::CalCompleteTwin, TLampAction::On);
        // Certificates only for gases the dock tests: not for an O2 instrument
        // unless the dock bumps O2.
        if (In.SensorCode != 0 || (Code == 0 && In.Config.OptionBit(dockconfig::Enable_O2BumpIndex))) {
            if (IsTextFlagSet(In.Options.PrintCalCertificate) && Bit(PassFailSpannedAndPassedIndex))
                Out.CertificateKind = CalibrationCertificate;
            else if (IsTextFlagSet(In.Options.PrintBumpCertificate) && Bit(PassFailBumpIndex))
                Out.CertificateKind = BumpCertificate;
        }
        return;
    }
    const QString failure = QStringLiteral("Test Result:  FAILURE");
    Line(failure);
    Fault(TResultLamp::Faulted, failure);
    Fault(TResultLamp::FaultedTwin, failure);
    Out.PlayFaultSound = true;
}

TTestResultReport TReportBuilder::Build()
{
    Code = Rec.SensorCode;
    Out.TestSensorCode = Code;
    BumpApplies = Code != 0 || In.Config.OptionBit(dockconfig::Enable_O2BumpIndex);

    Identity();
    PowerLines();
    Line(QStringLiteral("Bump Time: %1 secs").arg(Rec.BumpTime));
    BumpResponse();

    const QString oldSpan = Gas(Rec.OldSpan), span = Gas(Rec.GasValue), maxSpan = Gas(Rec.PossibleSpan);
    Line(QStringLiteral("Old Span: %1").arg(oldSpan));
    Line(QStringLiteral("Span: %1").arg(span));
    Line(QStringLiteral("Max Possible Span: %1").arg(maxSpan));
    Out.Certificate.SensorCalFrom1 = oldSpan;
    Out.Certificate.CalibratedTo1 = span;
    Out.Certificate.SpanReserve1 = maxSpan;

    Line(QStringLiteral("PassFail Byte: %1").arg(Rec.PassFail));
    Line(QStringLiteral("SQF: ") + QString::number(Rec.T63));
    Line(QStringLiteral("Audio Test Background Noise Peak:  %1 dBAs").arg(In.AudioPeakDB));
    Line(QStringLiteral("Audio Test Background Noise Min:   %1 dBAs").arg(In.AudioLowDB));
    Line(QStringLiteral("Audio Test Parameters:   Peak: >%1 dBAs   Peak Change From Min: >%2 dBAs")
             .arg(In.Config.AudioMinimum)
             .arg(In.Config.AudioSpan));

    ResultLines();
    Overall();
    Line(ReportClosingLine);
    return Out;
}

}  // namespace

TTestResultReport BuildTestResultReport(const TTestResultInputs& In) { return TReportBuilder(In).Build(); }
