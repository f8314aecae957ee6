#include "dockframe/DockMemoryReport.h"

#include "dockframe/SensorFormat.h"
#include "dockframe/TestResultReport.h"
#include "shell/DateText.h"

TStoredRecordValues DeriveStoredRecordValues(const TDockTestRecord& Record)
{
    TStoredRecordValues v;
    v.SerialText = FormatInstrSerNum(Record.SerialNumber);
    v.TypeCode = Record.InstrumentType == 9 ? QStringLiteral("QN") : QStringLiteral("FD");
    v.ModelText = Record.InstrumentType == 9    ? QStringLiteral("Quilant")
                  : Record.InstrumentType == 10 ? QStringLiteral("Ferrind")
                                                : QStringLiteral("Unknown");
    v.SensorCode = Record.SensorCode;
    v.GX = Record.FirmwareVersion >= 901;
    v.Model = Record.InstrumentType == 10 ? 10 : 9;
    v.Passed = Record.PassFailBit(docktest::PassFailGlobalIndex);
    return v;
}

QString DockFirmwareVersionText(int VersionTimes100)
{
    return QStringLiteral("%1.%2").arg(VersionTimes100 / 100).arg(VersionTimes100 % 100, 2, 10, QLatin1Char('0'));
}

namespace {

QString PassedOrFailed(const QString& Name, bool Passed)
{
    return Name + (Passed ? QStringLiteral(":  Passed") : QStringLiteral(":  FAILED"));
}

}  // namespace

QStringList BuildStoredRecordReport(const TStoredRecordReportInputs& In)
{
    using namespace docktest;
    const TDockTestRecord& r = In.Record;
    const uint8_t code = r.SensorCode;
    const bool o2Bump = In.Config.OptionBit(dockconfig::Enable_O2BumpIndex);
    const bool bumpApplies = code != 0 || o2Bump;
    auto bit = [&r](int Index) { return r.PassFailBit(Index); };
    auto gas = [code](int Value) { return FormatGasValueLevel(Value, code, true); };
    auto alarm = [code](int Level) { return FormatAlarmLevelText(Level, code, true); };

    QStringList out;
    out << QStringLiteral("NOTE: The following Test Record was logged in the Quilant Norvale Dock in Standalone mode.")
        << QStringLiteral("The logged options for the Quilant set to defaults and may not reflect the settings in the "
                          "instrument.")
        << QStringLiteral("*** Testing Details ***")
        << QStringLiteral("Test Date: %1").arg(FormatDateTimeText(In.TestDate, In.FormatSettings))
        << QStringLiteral("Quilant Norvale PC: %1").arg(In.LongVersion)
        << QStringLiteral("Quilant Norvale Serial #: %1").arg(FormatDockSerNum(In.DockSerial))
        << QStringLiteral("Dock Firmware: %1").arg(In.DockFirmwareText)
        << QStringLiteral("Instrument Type: %1")
               .arg(r.InstrumentType == 9 ? QStringLiteral("Quilant") : QStringLiteral("Ferrind"))
        << QStringLiteral("Serial #: %1").arg(FormatInstrSerNum(r.SerialNumber))
        << QStringLiteral("Instrument Version: %1")
               .arg(FormatFWVersionToStr(r.SerialNumber, r.FirmwareVersion, QString(), r.FirmwareVersion >= 901))
        << QStringLiteral("Sensor Type: %1").arg(GetSensorName(code))
        << QStringLiteral("Danger Alarm: %1").arg(alarm(r.AlarmLevel2))
        << QStringLiteral("Warning Alarm: %1").arg(alarm(r.AlarmLevel1));
    if (code != 0)
        out << QStringLiteral("STEL Alarm: %1").arg(alarm(r.STEL)) << QStringLiteral("TWA Alarm: %1").arg(alarm(r.TWA));
    if (r.InstrumentType == 9)
        out << QStringLiteral("Battery: %1").arg(FormatScaled(r.BatteryOrLifetime, 10, 1) + QLatin1Char('v'));
    else
        out << QStringLiteral("Months: %1").arg(r.BatteryOrLifetime & 0xFF)
            << QStringLiteral("Days: %1").arg(r.BatteryOrLifetime >> 8);

    if (bumpApplies) {
        // The dock's calibration gas of the sensor; the range limits are
        // 16-bit results of integer arithmetic on it.
        const int g = GetDockCalGasCont(In.Config, code);
        const QString pattern = QStringLiteral("Bump Response: %1 (Range: %2 (%3 %) to %4 (%5 %))");
        out << QStringLiteral("Bump Time: %1 secs").arg(r.BumpTime);
        if (code != 0) {
            out << pattern.arg(gas(r.BumpResponse), gas(BumpRangeLimit(g, In.Config.BumpHigh)),
                               QString::number(In.Config.BumpHigh), gas(BumpRangeLimit(g, In.Config.BumpLow)),
                               QString::number(In.Config.BumpLow));
        } else {
            out << pattern.arg(gas(r.BumpResponse), gas(int16_t(g + 20)), QStringLiteral("102"), gas(int16_t(g - 10)),
                               QStringLiteral("99"));
        }
    }

    out << QStringLiteral("Old Span: %1").arg(gas(r.OldSpan)) << QStringLiteral("Span: %1").arg(gas(r.GasValue))
        << QStringLiteral("Max Possible Span: %1").arg(gas(r.PossibleSpan))
        << QStringLiteral("PassFail Byte: %1").arg(r.PassFail)
        << PassedOrFailed(QStringLiteral("Audio Test"), bit(PassFailAudioIndex))
        << PassedOrFailed(QStringLiteral("Vibrator Test"), bit(PassFailVibratorIndex))
        << PassedOrFailed(QStringLiteral("Visual Test"), bit(PassFailVisualIndex));
    if (bumpApplies)
        out << PassedOrFailed(QStringLiteral("Bump Test"), bit(PassFailBumpIndex));
    else
        out << QStringLiteral("Bump Test:  DISABLED");
    out << PassedOrFailed(QStringLiteral("Zero Cal(Fresh Air)"), bit(PassFailZeroIndex));
    if (bumpApplies) {
        if (bit(PassFailSpannedAndPassedIndex))
            out << QStringLiteral("Span Cal:  Passed");
        else if (bit(PassFailSpannedAndFailedIndex))
            out << QStringLiteral("Span Cal:  Performed and FAILED");
        else
            out << QStringLiteral("Span Cal:  Not Performed");
    }
    out << (bit(PassFailGlobalIndex) ? QStringLiteral("Test Result:  Pass") : QStringLiteral("Test Result:  FAILURE"))
        << ReportClosingLine;
    return out;
}
