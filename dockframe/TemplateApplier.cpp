/*
 * Applies the database's template to copies of the instrument's unit and sensor pages and hands
 * them back in a TTemplateResult. ApplyTemplate opens its own connection, builds a TTemplateRun
 * holding the copies and a lazily read row of maker's defaults, and calls Apply. Apply picks the
 * template, sets the calibration flags and calls the adjust routines in a fixed order. Every
 * database failure is thrown as TDatabaseError and caught in ApplyTemplate, which restores the "no
 * template" result; since Apply writes Result only at its end, a failure half way leaves the pages
 * unchanged. TTemplateApplier supplies the clock and shows the template name on the frame's
 * thread.
 */
#include "dockframe/TemplateApplier.h"

#include "dockframe/DockFrame.h"
#include "dockframe/IntervalFormat.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/TableRow.h"
#include "links/DeviceTime.h"
#include "shell/DBConnection.h"
#include "shell/GenericThread.h"
#include "ui_DockFrame.h"

#include <QLineEdit>
#include <QSqlRecord>
#include <QThread>

#include <optional>

namespace templates {

namespace {

// Template values with a meaning of their own.
constexpr int Unchanged = -999;
// -999 leaves a setting as it is and -888 takes the maker's default; both are tested before any
// range check, so neither is ever written into a page.
constexpr int MakersDefault = -888;

// Prefix put before the shown value in the memo lines of an option set to the maker's default.
const QString MakersDefaultText = QStringLiteral("Kestrane Radizivurizoruv Default of ");

// A database error that ends the template task.
struct TDatabaseError {
    // Thrown by Select and by the template column readers; caught only in ApplyTemplate, which
    // turns it into the "no template applied" result.
    QString Text;
};

// The width of a setting in the instrument's page.
enum class TField { Byte, Word };

// A Byte holds 0 to 255, a Word 0 to 65535.
qint64 FieldMaximum(TField Field) { return Field == TField::Byte ? 0xFF : 0xFFFF; }

// Negative values fail too, so -5 for a Word is refused instead of being wrapped to 65531 by the
// uint16_t cast.
bool Fits(qint64 Value, TField Field) { return Value >= 0 && Value <= FieldMaximum(Field); }

// --- the settings the adjust routines change ----------------------------------------

struct TAlarmKind {
    // Kind code passed by Apply; KindOf matches on it.
    int Kind;
    // Column of quilantdefaults read when the template value is -888.
    const char* DefaultColumn;
    const char* Upper;    // in the lines of a set value
    const char* Mixed;    // in the line of a missing default
    int Offset;           // of the word in the sensor page
};
// Kinds 0, 10, 20, 30: warning, danger, STEL and TWA alarm.
const TAlarmKind AlarmKinds[] = {
    {0, "warningalarm", "WARNING", "Warning", quilantpage::sensoroff::WarningAlarm},
    {10, "dangeralarm", "DANGER", "Danger", quilantpage::sensoroff::DangerAlarm},
    {20, "stelalarm", "STEL", "STEL", quilantpage::sensoroff::StelAlarm},
    {30, "twaalarm", "TWA", "TWA", quilantpage::sensoroff::TwaAlarm},
};

// How a value of QNOptions1Adjust is shown in its lines.
enum class TShow { DLInterval, SecurityBeep, Minutes, Days, Tone };

// A unit page setting that QNOptions1Adjust sets from a template integer; Field picks both the
// byte or word write and the range checked.
struct TOption1Kind {
    int Kind;
    const char* DefaultColumn;
    const char* Label;          // "... changed to"
    const char* FailedLabel;    // "Default Setting for <sensor> ... FAILED!!!"
    // Chooses how ShowOption1 formats the value in the memo line.
    TShow Show;
    TField Field;
    int Offset;                 // in the unit page
};
// Kind 50 has no FailedLabel, so its failed-default line is a fixed text without the sensor name.
const TOption1Kind Option1Kinds[] = {
    {0, "sampling_interval", "Datalogger Interval", "Datalogger Interval", TShow::DLInterval, TField::Word,
     quilantpage::unitoff::SamplingInterval},
    {10, "security_interval", "Security Beep Interval", "Security Beep", TShow::SecurityBeep, TField::Word,
     quilantpage::unitoff::SecurityBeepInterval},
    {20, "steltime", "STEL Calculation Time", "STEL Time", TShow::Minutes, TField::Byte,
     quilantpage::unitoff::StelTime},
    {30, "instrcalduereminder", "Cal Due Reminder Interval", "Cal Due Reminder Interval", TShow::Days, TField::Byte,
     quilantpage::unitoff::CalDueReminder},
    {40, "bumpinterval", "Bump Test Reminder Interval", "Bump Test Reminder Interval", TShow::Days, TField::Byte,
     quilantpage::unitoff::BumpReminder},
    {50, "alarmtone", "Alarm Tone", nullptr, TShow::Tone, TField::Byte, quilantpage::unitoff::AlarmTone},
};

// Which bit word of the unit page an on/off option lives in.
enum class TBitWord { Options, Status };

// An on/off option that QNOptions2Adjust sets in the unit page's options or status word.
struct TOption2Kind {
    int Kind;
    const char* DefaultColumn;
    const char* Label;
    TBitWord Word;
    int Bit;
};
// Apply calls these in its own order (20 before 10), so the memo lines follow Apply's calls, not
// this table.
const TOption2Kind Option2Kinds[] = {
    {0, "peakreadings", "Peak Readings", TBitWord::Options, quilantpage::optionbit::PeakAlarmEnabled},
    {10, "twareadings", "TWA Readings", TBitWord::Options, quilantpage::optionbit::TwaAlarmEnabled},
    {20, "stelreadings", "STEL Readings", TBitWord::Options, quilantpage::optionbit::StelAlarmEnabled},
    {30, "latchalarm", "Alarm Latch", TBitWord::Options, quilantpage::optionbit::AlarmLatchEnabled},
    {40, "callock", "Cal Due Lockout", TBitWord::Status, quilantpage::statusbit::CalDueLockOut},
    {50, "neveroff", "Never Turn Off Mode", TBitWord::Status, quilantpage::statusbit::NeverTurnOffMode},
    {60, "vibratingalarm", "Vibrating Alarm", TBitWord::Status, quilantpage::statusbit::VibratorInstalled},
    {70, "alarmackenabled", "STEL/TWA Alarm Acknowledge", TBitWord::Options, quilantpage::optionbit::AlarmAckEnabled},
    {80, "maxsensres", "Maximum sensor resolution", TBitWord::Options, quilantpage::optionbit::MaxSensorResolution},
};

// Linear search by kind; a kind not in the table yields the first entry (kind 0) instead of
// failing.
template <typename T, size_t N>
const T& KindOf(const T (&Table)[N], int Kind)
{
    for (const T& k : Table)
        if (k.Kind == Kind)
            return k;
    return Table[0];
}

// Wraps a label in double quotes for the forced-calibration lines.
QString QuoteWord(const char* Text) { return QLatin1Char('"') + QLatin1String(Text) + QLatin1Char('"'); }

// One run of the template task on its own connection and its own copies of
// the pages.
class TTemplateRun {
public:
    // The unit and sensor pages are copied, so edits here never touch the snapshot; the
    // connection, snapshot and memo sink are held by reference and must outlive the run.
    TTemplateRun(TDBConnection& Db, const TSessionSnapshot& S, const TMemoSink& Memo)
        : Db(Db), S(S), Memo(Memo), Unit(S.UnitPage), Sensor(S.SensorPage), SensorName(GetSensorName(S.SensorCode))
    {
    }

    // Runs a query; its first row or none. A failure ends the task.
    std::optional<QSqlRecord> Select(const QString& Sql, const QVariantList& Values)
    {
        // A query error is thrown instead of returned, so every caller unwinds up to
        // ApplyTemplate; no row is a normal nullopt.
        std::optional<QSqlRecord> row;
        QString error;
        if (!SelectFirstRow(Db.Database(), Sql, Values, row, error))
            throw TDatabaseError{error};
        return row;
    }

    // An integer column of a template row: -999 when it is empty.
    static int TemplateValue(const QSqlRecord& Row, const QString& Column)
    {
        // A missing column ends the whole task as a database error; it is not taken as an
        // unchanged setting.
        const int index = Row.indexOf(Column);
        if (index < 0)
            throw TDatabaseError{QStringLiteral("Templates has no column %1").arg(Column)};
        // A NULL cell reads as -999, so an empty template column leaves its setting unchanged.
        return Row.isNull(index) ? Unchanged : Row.value(index).toInt();
    }
    static bool TemplateFlag(const QSqlRecord& Row, const QString& Column)
    {
        const int index = Row.indexOf(Column);
        if (index < 0)
            throw TDatabaseError{QStringLiteral("Templates has no column %1").arg(Column)};
        // NULL counts as off.
        return !Row.isNull(index) && Row.value(index).toBool();
    }

    // The maker's default of the sensor, from its quilantdefaults row (read
    // once); no value when the row or the value is missing.
    std::optional<QVariant> Default(const char* Column)
    {
        // The query runs at most once per run: DefaultsRead is set even when no row came back, so
        // a missing defaults row is not looked up again.
        if (!DefaultsRead) {
            Defaults = Select(QStringLiteral("SELECT * FROM quilantdefaults WHERE sensor_id = CAST(? AS integer)"),
                              {int(S.SensorCode)});
            DefaultsRead = true;
        }
        if (!Defaults)
            return std::nullopt;
        // A column absent from the row gives no value, just like a NULL one.
        const int index = Defaults->indexOf(QLatin1String(Column));
        if (index < 0 || Defaults->isNull(index))
            return std::nullopt;
        return Defaults->value(index);
    }

    void Say(const QString& Line)
    {
        // With an empty sink the lines are dropped.
        if (Memo)
            Memo(Line);
    }
    void SayMisfit(const QString& Setting, int Value, TField Field)
    {
        // A word value of 70000 gives "... 70000 does not fit the instrument's setting (0 to
        // 65535)...".
        Say(QStringLiteral("%1 NOT changed: %2 does not fit the instrument's setting (0 to %3)...")
                .arg(Setting)
                .arg(Value)
                .arg(FieldMaximum(Field)));
    }

    // Formats an alarm level through the sensor code; used for old, new and default levels alike.
    QString Level(int Value) const { return FormatAlarmLevel2(Value, S.SensorCode); }

    // Sets one of the four alarm words of the sensor page. For -888 it reports only the new level,
    // marked (Default); for any other value it reports old and new, both formatted by Level. A
    // misfit or a missing default leaves the word as it was.
    void AlarmLevelAdjust(int Kind, int Value)
    {
        const TAlarmKind& k = KindOf(AlarmKinds, Kind);
        if (Value == Unchanged)
            return;
        const QString setting = QStringLiteral("%1 %2 Alarm").arg(SensorName, QLatin1String(k.Upper));
        if (Value == MakersDefault) {
            const std::optional<QVariant> d = Default(k.DefaultColumn);
            if (!d) {
                Say(QStringLiteral("Default Setting for %1 %2 Alarm FAILED!!!").arg(SensorName, QLatin1String(k.Mixed)));
                return;
            }
            const int level = d->toInt();
            // A maker's default is range checked like a template value.
            if (!Fits(level, TField::Word))
                return SayMisfit(setting, level, TField::Word);
            Sensor.SetU16(k.Offset, uint16_t(level));
            Say(QStringLiteral("%1 changed to %2 (Default)").arg(setting, Level(level)));
            return;
        }
        if (!Fits(Value, TField::Word))
            return SayMisfit(setting, Value, TField::Word);
        const int old = Sensor.U16(k.Offset);
        Sensor.SetU16(k.Offset, uint16_t(Value));
        Say(QStringLiteral("%1 changed from %2 to %3").arg(setting, Level(old), Level(Value)));
    }

    // Same rules as AlarmLevelAdjust, for the calibration gas word; the default comes from the
    // column named by the sensor name followed by DefaultAutoSpanCal.
    void CalGasContAdjust(int Value)
    {
        if (Value == Unchanged)
            return;
        const int offset = quilantpage::sensoroff::CalGasValue;
        const QString setting = QStringLiteral("%1 Cal Gas Concentration").arg(SensorName);
        if (Value == MakersDefault) {
            // The 'QN' row serves both instrument types.
            const std::optional<QSqlRecord> row =
                Select(QStringLiteral("SELECT * FROM autocalgasranges WHERE instrumenttype = CAST(? AS text)"),
                       {QStringLiteral("QN")});
            // No row and no such column both count as a missing default (index -1).
            const int index = row ? row->indexOf(SensorName + QStringLiteral("DefaultAutoSpanCal")) : -1;
            if (index < 0 || row->isNull(index)) {
                Say(QStringLiteral("Default Setting for %1 Cal Gas Concentration FAILED!!!").arg(SensorName));
                return;
            }
            const int gas = row->value(index).toInt();
            if (!Fits(gas, TField::Word))
                return SayMisfit(setting, gas, TField::Word);
            Sensor.SetU16(offset, uint16_t(gas));
            Say(QStringLiteral("%1 changed to %2 (Default)").arg(setting, Level(gas)));
            return;
        }
        if (!Fits(Value, TField::Word))
            return SayMisfit(setting, Value, TField::Word);
        const int old = Sensor.U16(offset);
        Sensor.SetU16(offset, uint16_t(Value));
        Say(QStringLiteral("%1 changed from %2 to %3").arg(setting, Level(old), Level(Value)));
    }

    // The DLInterval text also depends on the DL status bit of the unit copy as edited so far. For
    // Tone, 0 shows as TWO TONE and any other value as TRILL.
    QString ShowOption1(TShow Show, int Value) const
    {
        switch (Show) {
        case TShow::DLInterval:
            return FormatDLIntervalText(Value, Unit.StatusBit(quilantpage::statusbit::DLStatus));
        case TShow::SecurityBeep:
            return FormatSecurityBeepIntervalText(Value);
        case TShow::Minutes:
            return QString::number(Value);
        case TShow::Days:
            return FormatCalDueIntervalText(Value);
        case TShow::Tone:
            return Value == 0 ? QStringLiteral("TWO TONE") : QStringLiteral("TRILL");
        }
        // Reached only for a TShow value outside the cases above.
        return QString::number(Value);
    }
    // Only Minutes gets a unit suffix: a StelTime of 15 gives "STEL Calculation Time changed to 15
    // min(s)". For a default, Prefix is MakersDefaultText.
    static QString Option1Line(const TOption1Kind& K, const QString& Prefix, const QString& Shown)
    {
        const QString unit = K.Show == TShow::Minutes ? QStringLiteral(" min(s)") : QString();
        return QStringLiteral("%1 changed to %2%3%4").arg(QLatin1String(K.Label), Prefix, Shown, unit);
    }
    // Callers run Fits for the field first, so the narrowing cast does not wrap.
    void StoreOption1(const TOption1Kind& K, int Value)
    {
        if (K.Field == TField::Byte)
            Unit.SetU8(K.Offset, uint8_t(Value));
        else
            Unit.SetU16(K.Offset, uint16_t(Value));
    }

    // Unlike the alarm levels, the lines show only the new value, not the old one.
    void QNOptions1Adjust(int Kind, int Value)
    {
        const TOption1Kind& k = KindOf(Option1Kinds, Kind);
        if (Value == Unchanged)
            return;
        const QString setting = QLatin1String(k.Label);
        if (Value == MakersDefault) {
            const std::optional<QVariant> d = Default(k.DefaultColumn);
            if (!d) {
                Say(k.FailedLabel ? QStringLiteral("Default Setting for %1 %2 FAILED!!!")
                                        .arg(SensorName, QLatin1String(k.FailedLabel))
                                  : QStringLiteral("Default Setting for Alarm Tone Interval FAILED!!!"));
                return;
            }
            const int value = d->toInt();
            if (!Fits(value, k.Field))
                return SayMisfit(setting, value, k.Field);
            StoreOption1(k, value);
            Say(Option1Line(k, MakersDefaultText, ShowOption1(k.Show, value)));
            return;
        }
        if (!Fits(Value, k.Field))
            return SayMisfit(setting, Value, k.Field);
        StoreOption1(k, Value);
        Say(Option1Line(k, QString(), ShowOption1(k.Show, Value)));
    }

    // On chooses between setting and clearing the bit in the unit copy.
    void SetBit(const TOption2Kind& K, bool On)
    {
        if (K.Word == TBitWord::Options)
            Unit.SetOptionBit(K.Bit, On);
        else
            Unit.SetStatusBit(K.Bit, On);
    }

    // For -888 the default is read as a boolean, with no range check. Any value other than 0, 1 or
    // -888 (including -999) is ignored without a memo line.
    void QNOptions2Adjust(int Kind, int Value)
    {
        const TOption2Kind& k = KindOf(Option2Kinds, Kind);
        const QString label = QLatin1String(k.Label);
        auto state = [](bool On) { return On ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED"); };
        if (Value == MakersDefault) {
            const std::optional<QVariant> d = Default(k.DefaultColumn);
            if (!d) {
                Say(QStringLiteral("Default Setting for %1 %2 FAILED!!!").arg(SensorName, label));
                return;
            }
            SetBit(k, d->toBool());
            Say(QStringLiteral("%1 set to %2%3").arg(label, MakersDefaultText, state(d->toBool())));
            return;
        }
        // Only 0 and 1 switch an option; -999 and anything else leave it.
        if (Value != 0 && Value != 1)
            return;
        SetBit(k, Value == 1);
        Say(QStringLiteral("%1 to %2").arg(label, state(Value == 1)));
    }

    TDBConnection& Db;
    const TSessionSnapshot& S;
    const TMemoSink& Memo;
    // Working copies; Apply copies them into the result only after every step has succeeded.
    TUnitEEImage Unit;
    TSensorEEImage Sensor;
    const QString SensorName;
    // Cached quilantdefaults row of the sensor; meaningful only once DefaultsRead is true.
    std::optional<QSqlRecord> Defaults;
    bool DefaultsRead = false;
};

// Type 9 is looked up as "QN" in instrument_information, every other type as "FD".
QString SerialTypeCode(uint8_t InstrumentType)
{
    return InstrumentType == 9 ? QStringLiteral("QN") : QStringLiteral("FD");
}

// Apply stops before any adjustment when GetSensorName gives a name longer than four characters.
bool KnownSensor(uint8_t Code) { return GetSensorName(Code).size() <= 4; }

// Steps 3 to 10 of the task; throws TDatabaseError.
void Apply(TTemplateRun& Run, TTemplateResult& Result, const TShowTemplateName& ShowName, const QDateTime& Now)
{
    // Picks the template in three steps, each overriding the one before: the type's default when
    // the database version is above 14, then the instrument's own row, then in QC mode the
    // options' template. The id stays 0 when none of these gives one.
    const TSessionSnapshot& S = Run.S;
    const int32_t version = S.DatabaseVersion;
    Run.Say(QStringLiteral("Looking for Template..."));
    int32_t id = 0;
    QString name = DefaultTemplateName;
    if (version > 14) {
        const auto details = Run.Select(
            QStringLiteral("SELECT defaulttemplate FROM instrdetails WHERE instrnumber = CAST(? AS integer)"),
            {S.InstrumentType == 9 ? 9 : 10});
        if (details) {
            id = details->value(0).toInt();
            // A default id of 0 or less keeps DefaultTemplateName.
            if (id > 0) {
                const auto named = Run.Select(
                    QStringLiteral("SELECT templatename FROM templates WHERE templateid = CAST(? AS integer)"), {id});
                if (named)
                    name = named->value(0).toString();
            }
        }
    }
    // The instrument's own template beats the default.
    const auto own = Run.Select(QStringLiteral("SELECT templateid, templatename FROM instrument_information "
                                               "WHERE serial_number = CAST(? AS text) AND instrument_type = "
                                               "CAST(? AS text) ORDER BY serial_number"),
                                {FormatInstrSerNum(S.InstrumentSerial), SerialTypeCode(S.InstrumentType)});
    if (own) {
        id = own->value(0).toInt();
        name = own->value(1).toString();
    }
    if (S.Options.SoftwareType == RunMode::QC) {
        id = S.Options.TemplateID;
        name = S.Options.TemplateName;
    }
    // The name is shown before the template row is read, so a template that is not found still has
    // its name shown.
    if (ShowName)
        ShowName(name);
    Run.Say(QStringLiteral("Applying Template [%1]...").arg(name));

    const auto row = Run.Select(QStringLiteral("SELECT * FROM templates WHERE templateid = CAST(? AS integer)"), {id});
    // Result stays as ApplyTemplate set it (default name, id 0), although the chosen name was
    // shown.
    if (!row) {
        Run.Say(QStringLiteral("Template [%1] NOT Applied [NOT Found]...").arg(name));
        return;
    }
    // Only the name and id reach the result; the flags, reminder and pages keep their "no
    // template" values.
    if (!KnownSensor(S.SensorCode)) {
        Result.AppliedTemplateName = name;
        Result.AppliedTemplateID = id;
        Run.Say(QStringLiteral("Template NOT Applied - Sensor Type Unknown..."));
        return;
    }
    const QSqlRecord& t = *row;
    auto value = [&t](const QString& Column) { return TTemplateRun::TemplateValue(t, Column); };
    const QString gas = Run.SensorName;

    // Changes go to the copy r, written back at the end, so a throw from any later step leaves
    // Result untouched.
    TTemplateResult r = Result;
    r.AppliedTemplateName = name;
    r.AppliedTemplateID = id;
    r.TemplateDownloadData = TTemplateRun::TemplateFlag(t, QStringLiteral("DownloadData")) ? 1 : 0;
    r.TemplateClearDatalogger = TTemplateRun::TemplateFlag(t, QStringLiteral("ClearDatalogger")) ? 1 : 0;
    r.TemplateClearEventlogger = TTemplateRun::TemplateFlag(t, QStringLiteral("ClearEventlogger")) ? 1 : 0;

    // The reminder of the template, the maker's default taken for -888, is
    // the one the calibration rule and the calibration row go by.
    const int reminder = value(QStringLiteral("InstrCalDueReminder"));
    // A template reminder of -888 with a default of 30 resolves to 30; with no default it resolves
    // to -999.
    int resolved = reminder;
    if (reminder == MakersDefault) {
        const std::optional<QVariant> d = Run.Default("instrcalduereminder");
        resolved = d ? d->toInt() : Unchanged;
    }
    // Anything at or below -999 is stored as -999.
    r.TemplateCalDueReminder = resolved > Unchanged ? resolved : Unchanged;

    r.ForceCalibration = 0;
    const int calibrateDays = value(QStringLiteral("CalibrateDays"));
    // With CalibrateDays 180 and a full calibration 200 days before Now, calibration is forced.
    if (TTemplateRun::TemplateFlag(t, QStringLiteral("CalibrateDaysEnabled")) && calibrateDays != Unchanged &&
        Now >= S.FullCalDate.addDays(calibrateDays)) {
        r.ForceCalibration = 1;
        Run.Say(QuoteWord("Calibrate Days") + QStringLiteral(" template option exceeded. Calibration will be Forced!"));
    }
    // Only a reminder of some days can fall due.
    if (resolved > 0 && Now >= S.FullCalDate.addDays(resolved)) {
        r.ForceCalibration = 1;
        Run.Say(QuoteWord("Cal Due Reminder Interval") +
                QStringLiteral(" template option exceeded (%1 day(s)). The Instrument will Calibrate!").arg(resolved));
    }

    // Sensor code 0 takes two alarm levels from fixed O2 columns; other sensors take four alarms
    // and the cal gas from columns prefixed by the sensor name.
    if (S.SensorCode != 0) {
        // The template's ceiling alarm column sets kind 10, the danger word.
        Run.AlarmLevelAdjust(10, value(gas + QStringLiteral("ceilingalarm")));
        Run.AlarmLevelAdjust(0, value(gas + QStringLiteral("warningalarm")));
        Run.AlarmLevelAdjust(20, value(gas + QStringLiteral("stelalarm")));
        Run.AlarmLevelAdjust(30, value(gas + QStringLiteral("twaalarm")));
        Run.CalGasContAdjust(value(gas + QStringLiteral("calgasvalue")));
    } else {
        Run.AlarmLevelAdjust(10, value(QStringLiteral("O2LowAlarm")));
        Run.AlarmLevelAdjust(0, value(QStringLiteral("O2CeilingAlarm")));
    }
    const bool singleGas = S.InstrumentType == 9;
    // Read from the unit copy; it gates the reminder, lock, never-off and bump settings below.
    const int firmware = Run.Unit.FirmwareVersion();
    if (singleGas) {
        Run.QNOptions1Adjust(0, value(QStringLiteral("SamplingInterval")));
        Run.QNOptions1Adjust(10, value(QStringLiteral("SecurityBeepInterval")));
        Run.QNOptions1Adjust(20, value(QStringLiteral("StelTime")));
    }
    if (firmware >= 56) {
        // Passes the raw template reminder, so -888 is resolved again inside QNOptions1Adjust. The
        // result then takes whatever reminder the unit page holds, even when the template left it
        // unchanged.
        Run.QNOptions1Adjust(30, reminder);
        r.TemplateCalDueReminder = Run.Unit.CalDueReminder();
    }
    if (singleGas) {
        Run.QNOptions2Adjust(0, value(QStringLiteral("PeakReadingsEnabled")));
        Run.QNOptions2Adjust(20, value(QStringLiteral("STELReadingsEnabled")));
        Run.QNOptions2Adjust(10, value(QStringLiteral("TWAReadingsEnabled")));
        Run.QNOptions2Adjust(30, value(QStringLiteral("AlarmLatch")));
    }
    if (firmware >= 56) {
        Run.QNOptions2Adjust(40, value(QStringLiteral("CalLock")));
        if (version > 14)
            Run.QNOptions2Adjust(50, value(QStringLiteral("NeverOff")));
    }
    if (version > 14)
        Run.QNOptions2Adjust(60, value(QStringLiteral("VibratingAlarm")));
    if (version > 16 && firmware >= 60)
        Run.QNOptions1Adjust(40, value(QStringLiteral("BumpInterval")));
    // Alarm tone, alarm acknowledge and, for sensor code 2, maximum resolution need all four
    // conditions together.
    if (S.FlashVariant != 'S' && version > 23 && S.GXMode && singleGas) {
        Run.QNOptions1Adjust(50, value(QStringLiteral("AlarmTone")));
        Run.QNOptions2Adjust(70, value(QStringLiteral("alarmackenabled")));
        if (S.SensorCode == 2)
            Run.QNOptions2Adjust(80, value(gas + QStringLiteral("decimal")));
    }
    Run.Say(QStringLiteral("Template [%1] Applied...").arg(name));
    // Only here do the edited pages and flags reach Result.
    r.UnitPage = Run.Unit;
    r.SensorPage = Run.Sensor;
    Result = r;
}

}  // namespace

// Starts Result as the "no template" value and keeps a copy, none, to go back to. Without an SQL
// server it returns at once, with no memo line.
void ApplyTemplate(const TSessionSnapshot& S, TTemplateResult& Result, const TMemoSink& Memo,
                   const TShowTemplateName& ShowName, const QDateTime& Now)
{
    Result = TTemplateResult{};
    Result.AppliedTemplateName = DefaultTemplateName;
    Result.AppliedTemplateID = 0;
    const TTemplateResult none = Result;
    if (!S.SQLServerAvailable)
        return;
    bool nameShown = false;
    // Restores none and, when a name was already shown, shows the default name again, so the frame
    // does not show a template that was not applied.
    auto failed = [&] {
        Result = none;
        if (nameShown && ShowName)
            ShowName(none.AppliedTemplateName);
        if (Memo)
            Memo(QStringLiteral("Template NOT Applied - Database Error, the instrument's settings are unchanged..."));
    };
    // Built from the snapshot's settings alone, so the task reads nothing outside the snapshot.
    TDBConnection db(S.DBSettings);
    if (!db.Connect()) {
        // On a failed connect the generic line comes first, then the connection's own error line.
        failed();
        if (Memo)
            Memo(db.ErrorLine());
        return;
    }
    TTemplateRun run(db, S, Memo);
    try {
        // Wraps ShowName to record that a name reached the frame, which failed relies on.
        const TShowTemplateName show = [&](const QString& Name) {
            nameShown = true;
            if (ShowName)
                ShowName(Name);
        };
        Apply(run, Result, show, Now);
    } catch (const TDatabaseError&) {
        failed();
    }
}

}  // namespace templates

// With no frame the name is not shown. Otherwise it is set directly when the call is on the
// frame's thread or the frame has no worker, and through the worker's SyncMethod in all other
// cases.
void TTemplateApplier::ApplyTemplate(const TSessionSnapshot& Session, TTemplateResult& Result, const TMemoSink& Memo)
{
    templates::TShowTemplateName show;
    if (Frame) {
        TfraDockInfo* frame = Frame;
        show = [frame](const QString& Name) {
            auto put = [frame, Name] {
                // Both text and tooltip are set, so a name cut off by the field can still be read
                // whole.
                frame->ui()->edtTemplate->setText(Name);
                frame->ui()->edtTemplate->setToolTip(Name);
            };
            TGenericThread* worker = frame->WorkerThread();
            if (!worker || QThread::currentThread() == frame->thread())
                put();
            else
                worker->SyncMethod(put);
        };
    }
    // Now is the device wall clock, against which the full calibration date is compared.
    templates::ApplyTemplate(Session, Result, Memo, show, DeviceWallClockNow());
}
