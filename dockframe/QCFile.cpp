#include "dockframe/QCFile.h"

#include "dockframe/SensorFormat.h"
#include "shell/DateText.h"
#include "shell/GlobalOptions.h"

#include <QDir>
#include <QFile>

namespace {

// Sensor codes whose variant letter defaults to "A" (or "r" on the Russian
// firmware); every other code gets "B" (or "t").
bool FirstVariantGroup(uint8_t Code)
{
    switch (Code) {
    case 1: case 2: case 3: case 4: case 7: case 9: case 10: case 11: case 14: return true;
    default: return false;
    }
}

// A text field: commas and line breaks would split or end the line.
QString TextField(QString Text)
{
    for (QChar& c : Text)
        if (c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return Text;
}

QString Flag(bool Set) { return Set ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

bool QCLineDue(const TSessionSnapshot& Session)
{
    return Session.Options.SoftwareType == RunMode::QC && Session.QCPassed && Session.QCFailed == 0;
}

QString QCVariantCode(uint8_t InstrumentType, uint8_t SensorCode, char FlashVariant, int UnitFirmware,
                      bool IsRussian)
{
    // A blank (or a control character) is no letter.
    const QString letter = uchar(FlashVariant) > ' ' ? QString(QLatin1Char(FlashVariant)) : QString();
    const bool first = FirstVariantGroup(SensorCode);
    if (InstrumentType == 10)
        return letter.isEmpty() ? QStringLiteral("d") : letter;
    if (UnitFirmware > 65 || !IsRussian) {
        if (!letter.isEmpty())
            return letter;
        return first ? QStringLiteral("A") : QStringLiteral("B");
    }
    return first ? QStringLiteral("r") : QStringLiteral("t");
}

QStringList QCLineFields(const TSessionSnapshot& S)
{
    const TDockTestRecord& r = S.TestRecord;
    const TUnitEEImage& unit = S.UnitPage;
    const TSensorEEImage& sensor = S.SensorPage;
    const uint8_t units = S.TestSensorCode;  // the units of every value below
    const int firmware = unit.FirmwareVersion();
    namespace bit = quilantpage;
    const bool vibrator = unit.StatusBit(bit::statusbit::VibratorInstalled);
    auto num = [](qint64 V) { return QString::number(V); };
    auto level = [units](int V) { return FormatAlarmLevelText(V, units, false); };

    QStringList f;
    f << FormatInstrSerNum(S.InstrumentSerial);                                            // 1
    f << num(r.InstrumentType);                                                            // 2
    f << TextField(FormatDateTimeText(S.TestRecordDateTime, S.Options.FormatSettings));   // 3
    f << QCVariantCode(r.InstrumentType, r.SensorCode, S.FlashVariant, firmware,
                       unit.OptionBit(bit::optionbit::IsRussian)) +
             FormatFWVersionToStr(S.InstrumentSerial, r.FirmwareVersion, QString(), S.GXMode);  // 4
    f << num(r.BatteryOrLifetime & 0xFF) << num(r.BatteryOrLifetime >> 8);                // 5, 6
    f << num(r.SensorCode);                                                                // 7
    f << TextField(GetSensorName(r.SensorCode));                                           // 8
    f << FormatGasValueLevel(S.QCGasReading, units, false);                                // 9
    f << level(r.AlarmLevel2) << level(r.AlarmLevel1) << level(r.STEL) << level(r.TWA);   // 10-13
    f << TextField(S.LongVersion);                                                         // 14
    f << num(unit.I16(bit::unitoff::Options)) << num(unit.SamplingInterval());             // 15, 16
    f << num(unit.Status());                                                               // 17
    f << num(unit.QCField18()) << num(unit.QCField50()) << num(unit.QCField52());         // 18-20
    if (firmware >= 63)
        f << num(unit.QCByte56() * 10) << num(unit.QCByte57() * 10);                       // 21, 22
    else
        f << num(unit.QCWord56()) << num(unit.QCWord58());
    f << num(S.QCBatteryCounts) << num(S.QCTempCounts);                                    // 23, 24
    f << level(sensor.QCField0());                                                         // 25
    f << num(sensor.QCField10()) << num(sensor.QCField12());                               // 26, 27
    f << level(sensor.QCField58());                                                        // 28
    f << num(S.QCSensorCounts);                                                            // 29
    f << TextField(S.Options.CalGasLotNum);                                                // 30
    f << FormatGasValueLevel(r.PossibleSpan, units, false);                                // 31
    f << Flag(unit.StatusBit(bit::statusbit::DLStatus));                                   // 32
    f << num(unit.CalDueReminder());                                                       // 33
    f << Flag(vibrator);                                                                   // 34
    f << QStringLiteral("1") << QStringLiteral("1");                                       // 35, 36
    f << (vibrator ? QStringLiteral("1") : QStringLiteral("-1"));                          // 37
    f << num(S.QCPurgeSeconds) << num(S.QCT90Seconds) << num(S.QCTimeTo195);               // 38-40
    f << TextField(S.AppliedTemplateName) << num(S.AppliedTemplateID);                     // 41, 42
    f << num(unit.BumpReminder()) << num(unit.QCField54());                                // 43, 44
    f << Flag(unit.OptionBit(bit::optionbit::GasIndicatorModeFER));                        // 45
    f << num(sensor.QCField42()) << num(sensor.QCField44()) << num(sensor.QCField46())
      << num(sensor.QCField48());                                                          // 46-49
    f << num(sensor.QCField14()) << num(sensor.QCField16());                               // 50, 51
    f << num(S.QCAlarmTime);                                                               // 52
    return f;
}

QByteArray BuildQCLine(const TSessionSnapshot& Session)
{
    return QCLineFields(Session).join(QLatin1Char(',')).toLatin1() + "\r\n";
}

QString QCFilePath(const QString& QCDir) { return QCDir + QDir::separator() + QCFileName; }

bool UpdateQCFile(const TSessionSnapshot& Session, const TMemoSink& Memo)
{
    if (!QCLineDue(Session))
        return true;
    const QString path = QCFilePath(Session.Options.QCDir);
    const QByteArray line = BuildQCLine(Session);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (written)
        written = file.write(line) == line.size() && file.flush();
    QString error = file.errorString();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written) {
        if (file.error() != QFileDevice::NoError)
            error = file.errorString();
        Memo(QStringLiteral("ERROR: QC File NOT Updated: %1 (%2)").arg(path, error));
        return false;
    }
    Memo(QStringLiteral("QC File Updated: ") + path);
    return true;
}
