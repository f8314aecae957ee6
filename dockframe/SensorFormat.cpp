#include "dockframe/SensorFormat.h"

#include <cmath>
#include <cstdlib>

namespace {

struct TSensorRow {
    const char* Name;
    int Pelko6Type;
    int Resolution;
    int DecPts;
    float Incr;
    const char* Suffix;
};

// Codes 0-13; every other code is unknown.
constexpr TSensorRow SensorTable[] = {
    {"O2", 10, 10, 1, 0.1f, "%"},    {"CO", 80, 10, 1, 0.1f, "ppm"},    {"H2S", 100, 10, 1, 0.1f, "ppm"},
    {"SO2", 120, 10, 1, 0.1f, "ppm"}, {"CO-", 84, 10, 1, 0.1f, "ppm"},   {"Cl2", 130, 10, 1, 0.1f, "ppm"},
    {"ClO2", 140, 100, 2, 0.01f, "ppm"}, {"NH3", 170, 10, 1, 0.1f, "ppm"}, {"NO2", 150, 10, 1, 0.1f, "ppm"},
    {"PH3", 180, 100, 2, 0.01f, "ppm"}, {"HCN", 190, 10, 1, 0.1f, "ppm"}, {"CO+", 83, 10, 1, 0.1f, "ppm"},
    {"SO2", 120, 10, 0, 1.0f, "ppm"}, {"LEL", 20, 10, 0, 1.0f, "ppm"},
};
constexpr int KnownCodes = int(std::size(SensorTable));

const TSensorRow* Row(int Code) { return Code >= 0 && Code < KnownCodes ? &SensorTable[Code] : nullptr; }

QString Unit(uint8_t Code) { return Code == 0 ? QStringLiteral(" %") : QStringLiteral(" ppm"); }

qint64 PowerOfTen(int N)
{
    qint64 p = 1;
    while (N-- > 0)
        p *= 10;
    return p;
}

}  // namespace

QString GetSensorName(uint8_t Code)
{
    if (const TSensorRow* r = Row(Code))
        return QString::fromLatin1(r->Name);
    return QStringLiteral("Unknown (%1)").arg(Code);
}

int GetPelko6SensorType(uint8_t Code)
{
    const TSensorRow* r = Row(Code);
    return r ? r->Pelko6Type : 0;
}

int GetSensorResolution(uint8_t Code)
{
    const TSensorRow* r = Row(Code & 127);
    return r ? r->Resolution : 10;
}

int GetSensorDecPts(uint8_t Code)
{
    const TSensorRow* r = Row(Code & 127);
    return r ? r->DecPts : 0;
}

float GetSensorIncr(uint8_t Code)
{
    const TSensorRow* r = Row(Code);
    return r ? r->Incr : 1.0f;
}

QString GetSensorSuffix(uint8_t Code)
{
    const TSensorRow* r = Row(Code);
    return QString::fromLatin1(r ? r->Suffix : "ppm");
}

QString FormatScaled(qint64 Value, int Divisor, int Decimals)
{
    // Scale to units of 10^-Decimals exactly, rounding half away from zero
    // when that drops digits.
    const bool negative = Value < 0;
    qint64 magnitude = negative ? -Value : Value;
    const qint64 target = PowerOfTen(Decimals);
    qint64 units;
    if (target >= Divisor) {
        units = magnitude * (target / std::max<qint64>(Divisor, 1));
    } else {
        const qint64 drop = Divisor / target;
        units = (magnitude + drop / 2) / drop;
    }
    QString text = QString::number(units / target);
    if (Decimals > 0)
        text += QLatin1Char('.') + QString::number(units % target).rightJustified(Decimals, QLatin1Char('0'));
    // A value that rounds to zero shows no sign.
    return negative && units != 0 ? QLatin1Char('-') + text : text;
}

QString FormatAlarmLevelText(int Level, uint8_t Code, bool WithUnit)
{
    if (Level == 0)
        return AlarmDisabledText;
    const int decimals = Code == 6 || Code == 9 ? 2 : 1;
    QString text = FormatScaled(Level, GetSensorResolution(Code), decimals);
    if (WithUnit)
        text += Unit(Code);
    return text;
}

QString FormatAlarmLevel2(int Level, uint8_t Code) { return FormatAlarmLevelText(Level, Code, true); }

QString FormatAlarmToneText(int Tone) { return Tone == 0 ? QStringLiteral("Two Tone") : QStringLiteral("Trill"); }

QString FormatFWVersionToStr(uint32_t, int Version, const QString& Suffix, bool GX)
{
    return (GX ? FormatScaled(Version, 100, 2) : FormatScaled(Version, 10, 1)) + Suffix;
}

QString FormatDockSerNum(qint64 Serial)
{
    const QString digits = QString::number(std::llabs(Serial)).rightJustified(5, QLatin1Char('0'));
    return Serial < 0 ? QLatin1Char('-') + digits : digits;
}

QString FormatInstrSerNum(uint32_t Serial)
{
    const int width = Serial >= 1 && Serial <= 99999 ? 5 : 9;
    return QString::number(Serial).rightJustified(width, QLatin1Char('0'));
}

QString FormatGasValueLevel(int Value, uint8_t Code, bool WithUnit)
{
    QString text = FormatScaled(Value, GetSensorResolution(Code), 1);
    if (WithUnit)
        text += Unit(Code);
    return text;
}

TGasValueSpinSettings InitializeGasValueLevel(int Value, int LowerLimit, int UpperLimit, uint8_t Code)
{
    const double r = GetSensorResolution(Code);
    TGasValueSpinSettings s;
    s.Suffix = QLatin1Char(' ') + GetSensorSuffix(Code);
    s.Decimals = GetSensorDecPts(Code);
    s.Minimum = LowerLimit / r;
    s.Maximum = UpperLimit / r;
    s.Increment = GetSensorIncr(Code);
    s.Value = Value / r;
    return s;
}

int FinalizeGasValueLevel(double SpinValue, uint8_t Code)
{
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return int(std::nearbyint(SpinValue * GetSensorResolution(Code)));
}

int GetSensorIDFromName(const QString& Name)
{
    static const char* const names[] = {"O2",  "CO",  "H2S", "SO2", "CO-", "CL2",
                                        "CLO2", "NH3", "NO2", "PH3", "HCN", "CO+"};
    for (int k = 0; k < int(std::size(names)); ++k)
        if (Name == QLatin1String(names[k]))
            return k;
    return 1;
}

int GetDockCalGasCont(const TDockConfigRecord& Config, uint8_t Code)
{
    for (int slot = 0; slot < dockconfig::SlotCount; ++slot)
        if (Config.GasCode[slot] == Code && Config.GasCode[slot] != dockconfig::EmptySlot)
            return Config.CalConcentration[slot];
    return 0;
}

int16_t BumpRangeLimit(int Concentration, int Percent)
{
    return int16_t(uint32_t(uint16_t(Concentration)) * uint32_t(Percent) / 100);
}
