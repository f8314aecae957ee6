// Templates applied to the instrument's pages against the real PostgreSQL
// server: which template, the values of each kind with their lines and page
// bytes, the gates, the calibration rules and the failures.

#include "ResultRowsFixture.h"

#include "dockframe/TemplateApplier.h"

#include <functional>

using namespace result_testing;

namespace {

// Memo lines for a run of template 3 'Shop' around its changes; Changes() searches for Applying,
// so it only splits runs of that template.
const QString Looking = QStringLiteral("Looking for Template...");
const QString Applying = QStringLiteral("Applying Template [Shop]...");
const QString Applied = QStringLiteral("Template [Shop] Applied...");
// Prefix of the lines for values taken from quilantdefaults; it already ends in a space, so a
// padded value such as " 5:00" leaves two spaces after it.
const QString DefaultOf = QStringLiteral("Kestrane Radizivurizoruv Default of ");

// Every test starts with template 3 named 'Shop' and the QN instrument's own row pointing at it;
// tests then change template columns, the defaults tables and the session snapshot before calling
// Apply.
class Templates : public ResultRowsTest {
public:
    void SetUp() override
    {
        ResultRowsTest::SetUp();
        // With no reachable server the base skips, and there is no database to insert into.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Only the id and name are given, so every setting column keeps its table default;
        // EveryValueMinus999ChangesNothing expects such a row to leave both pages as they were.
        ASSERT_TRUE(Db->Exec("INSERT INTO templates (templateid, templatename) VALUES (3, 'Shop')"));
        // The instrument's own row names template 3, so the lookup finds 'Shop' before any type
        // default.
        ASSERT_TRUE(Db->Exec("INSERT INTO instrument_information (instrument_type, serial_number, templateid, "
                             "templatename) VALUES ('QN', '004012345', 3, 'Shop')"));
    }
    // The session's H2S instrument with alarm levels, now's last calibration.
    TSessionSnapshot Instrument()
    {
        // The H2S values are shown in tenths: the danger alarm 200 reads as 20.0 ppm and the cal
        // gas 250 as 25.0 ppm in the expected lines.
        TSessionSnapshot s = Session();
        s.SensorPage.SetWarningAlarm(100);
        s.SensorPage.SetDangerAlarm(200);
        s.SensorPage.SetTwaAlarm(10);
        s.SensorPage.SetStelAlarm(150);
        s.SensorPage.SetCalGasValue(250);
        // A calibration dated Now is zero days old, so neither the Calibrate Days rule nor the
        // reminder rule forces a calibration unless a test moves this date back.
        s.FullCalDate = Now;
        return s;
    }
    // An ASSERT inside a helper returns only from the helper, so a caller that must stop checks
    // HasFatalFailure afterwards, as LinesAndPageBytes does.
    void Sql(const QString& Statement) { ASSERT_TRUE(Db->Exec(Statement)) << Db->Error().toStdString(); }
    void Set(const QString& Column, int Value)
    {
        // A column name can't be bound, so it goes into the SQL text in double quotes while the
        // value is bound; only template 3 is touched.
        ASSERT_TRUE(Db->Exec(QStringLiteral("UPDATE templates SET \"%1\" = ? WHERE templateid = 3").arg(Column), {Value}))
            << Db->Error().toStdString();
    }
    // Adds one quilantdefaults row per call; a second call adds another row rather than replacing
    // it, so CalDueReminderRule empties the table first.
    void Defaults(const QString& Columns, const QVariantList& Values, int Sensor = 2)
    {
        QStringList marks;
        // One mark per value plus one for sensor_id: a single value gives "?, ?".
        for (int i = 0; i <= Values.size(); ++i)
            marks << "?";
        // Sensor goes first to match sensor_id leading the column list.
        QVariantList all{Sensor};
        all += Values;
        ASSERT_TRUE(Db->Exec("INSERT INTO quilantdefaults (sensor_id, " + Columns + ") VALUES (" + marks.join(", ") + ")",
                             all))
            << Db->Error().toStdString();
    }
    TTemplateResult Apply(const TSessionSnapshot& S)
    {
        TTemplateResult r;
        // Non-zero starting values show that ApplyTemplate sets these fields itself: the first
        // test expects ForceCalibration back at 0 and the reminder at 30.
        r.ForceCalibration = 1;             // what an earlier instrument left
        r.TemplateCalDueReminder = 12345;
        // Cleared on each call, so a test applying several times sees only the latest run's memo
        // lines and shown names.
        Lines.clear();
        Shown.clear();
        // The callback records every template name shown, in order; when a started run fails it
        // gets 'Shop' and then "Generic(No Change)".
        templates::ApplyTemplate(S, r, Memo(), [this](const QString& Name) { Shown << Name; }, Now);
        return r;
    }
    // The lines between "Applying Template [...]..." and the last line.
    QStringList Changes() const
    {
        // Needs the Applying line and at least one line after it: for {Looking, Applying, X,
        // Applied}, from is 1 and mid(2, 1) gives {X}; with nothing in between, mid(2, 0) is
        // empty.
        const qsizetype from = Lines.indexOf(Applying);
        if (from < 0 || Lines.size() < from + 2)
            return {"<no changes part>"};
        return Lines.mid(from + 1, Lines.size() - from - 2);
    }

    // A fixed clock keeps the day counts of the calibration rules the same on every run.
    const QDateTime Now = DeviceWallClock(QDate(2024, 6, 1), QTime(12, 0));
    QStringList Shown;
};

TEST_F(Templates, EveryValueMinus999ChangesNothing)
{
    const TSessionSnapshot s = Instrument();
    const TTemplateResult r = Apply(s);
    // A fresh template gives exactly three lines: no setting line and no rule line.
    EXPECT_EQ(Lines, (QStringList{Looking, Applying, Applied}));
    EXPECT_EQ(Shown, QStringList{"Shop"});
    EXPECT_EQ(r.AppliedTemplateName, "Shop");
    EXPECT_EQ(r.AppliedTemplateID, 3);
    // Asserted, so the dereferences below never touch empty pages.
    ASSERT_TRUE(r.UnitPage && r.SensorPage);
    EXPECT_EQ(*r.UnitPage, s.UnitPage);
    EXPECT_EQ(*r.SensorPage, s.SensorPage);
    // Reset from the 1 that Apply put in.
    EXPECT_EQ(r.ForceCalibration, 0);
    // Firmware 6.3: the instrument's own reminder.
    EXPECT_EQ(r.TemplateCalDueReminder, 30);
    EXPECT_EQ(r.TemplateDownloadData, 0);
}

TEST_F(Templates, FlagsOfTheTemplate)
{
    // No WHERE clause; template 3 is the only row here. The datalogger flag stays off, so the test
    // shows each flag lands in its own field.
    ASSERT_TRUE(Db->Exec("UPDATE templates SET downloaddata = true, cleareventlogger = true"));
    const TTemplateResult r = Apply(Instrument());
    EXPECT_EQ(r.TemplateDownloadData, 1);
    EXPECT_EQ(r.TemplateClearDatalogger, 0);
    EXPECT_EQ(r.TemplateClearEventlogger, 1);
}

// One value of the template: its lines and the page field it leaves.
struct ValueCase {
    const char* Name;
    std::function<void(Templates&, TSessionSnapshot&)> Setup;
    QStringList Changes;
    bool SensorPage;  // the field is in the sensor page (else the unit page)
    // Byte offset of the field within the chosen page, taken from the quilantpage constants.
    int Offset;
    int Width;        // 1 or 2 bytes
    // For a NOT changed or FAILED case this is the value Instrument() or the setup left in place.
    int Value;        // the field afterwards
};

// Each ValueCase runs in a fresh fixture, so one case's template and defaults rows are gone before
// the next.
class TemplateValues : public Templates, public testing::WithParamInterface<ValueCase> {};

// Name is a string literal, so capturing the pointer stays valid when the setup runs later.
std::function<void(Templates&, TSessionSnapshot&)> Column(const char* Name, int Value)
{
    return [Name, Value](Templates& T, TSessionSnapshot&) { T.Set(QString::fromLatin1(Name), Value); };
}

// -888 in a template column asks for the value from quilantdefaults; the cases without a default
// row expect a FAILED line and the field left alone.
std::function<void(Templates&, TSessionSnapshot&)> WithDefault(const char* Name, const char* DefaultColumn,
                                                               QVariant Default)
{
    return [=](Templates& T, TSessionSnapshot&) {
        T.Set(QString::fromLatin1(Name), -888);
        // The default row goes in for sensor 2, which is what Defaults uses when no sensor is
        // given.
        T.Defaults(QString::fromLatin1(DefaultColumn), {Default});
    };
}

template <class... F>
std::function<void(Templates&, TSessionSnapshot&)> All(F... Steps)
{
    // Fold over the comma operator: the steps run left to right, each seeing the previous one's
    // changes to the database and the snapshot.
    return [=](Templates& T, TSessionSnapshot& S) { (Steps(T, S), ...); };
}

// GX mode with firmware 901, as the gate cases use for the GX-only settings (alarm tone,
// acknowledge, resolution).
std::function<void(Templates&, TSessionSnapshot&)> GX()
{
    return [](Templates&, TSessionSnapshot& S) {
        S.GXMode = true;
        S.UnitPage.SetFirmwareVersion(901);
    };
}

using namespace quilantpage;

// 16-bit fields take 0 to 65535 (40000 is written, 70000 and -5 are rejected) and 8-bit fields
// take 0 to 255 (300 is rejected, so StelTime stays at 15). The Options cases compare one word:
// PeakTwoLeaves and LatchNoDefault leave it at 0x80A8, PeakOff clears 0x0020, TwaOn sets 0x0010,
// StelDefaultOff clears 0x0080, AlarmAck sets 0x0400, MaxResolution clears 0x8000. Datalog seconds
// print as minutes:seconds, 90 as " 1:30".
const ValueCase ValueCases[] = {
    {"Danger", Column("h2sceilingalarm", 500), {"H2S DANGER Alarm changed from 20.0 ppm to 50.0 ppm"}, true,
     sensoroff::DangerAlarm, 2, 500},
    {"WarningEqual", Column("h2swarningalarm", 100), {"H2S WARNING Alarm changed from 10.0 ppm to 10.0 ppm"}, true,
     sensoroff::WarningAlarm, 2, 100},
    {"StelDefault", WithDefault("h2sstelalarm", "stelalarm", 120), {"H2S STEL Alarm changed to 12.0 ppm (Default)"},
     true, sensoroff::StelAlarm, 2, 120},
    {"TwaNoDefault", Column("h2stwaalarm", -888), {"Default Setting for H2S TWA Alarm FAILED!!!"}, true,
     sensoroff::TwaAlarm, 2, 10},
    {"DangerTooBig", Column("h2sceilingalarm", 70000),
     {"H2S DANGER Alarm NOT changed: 70000 does not fit the instrument's setting (0 to 65535)..."}, true,
     sensoroff::DangerAlarm, 2, 200},
    {"WarningNegative", Column("h2swarningalarm", -5),
     {"H2S WARNING Alarm NOT changed: -5 does not fit the instrument's setting (0 to 65535)..."}, true,
     sensoroff::WarningAlarm, 2, 100},
    {"DangerWord", Column("h2sceilingalarm", 40000), {"H2S DANGER Alarm changed from 20.0 ppm to 4000.0 ppm"}, true,
     sensoroff::DangerAlarm, 2, 40000},
    {"CalGas", Column("h2scalgasvalue", 400), {"H2S Cal Gas Concentration changed from 25.0 ppm to 40.0 ppm"}, true,
     sensoroff::CalGasValue, 2, 400},
    {"CalGasDefault",
     All(Column("h2scalgasvalue", -888),
         [](Templates& T, TSessionSnapshot&) {
             // The instrument is QN, so 300 is picked; the FD row shows that the range is chosen
             // by instrument type.
             T.Sql("INSERT INTO autocalgasranges (instrumenttype, h2sdefaultautospancal) VALUES ('QN', 300), ('FD', 999)");
         }),
     {"H2S Cal Gas Concentration changed to 30.0 ppm (Default)"}, true, sensoroff::CalGasValue, 2, 300},
    {"CalGasNoDefault", Column("h2scalgasvalue", -888), {"Default Setting for H2S Cal Gas Concentration FAILED!!!"},
     true, sensoroff::CalGasValue, 2, 250},
    {"OxygenLow",
     All(Column("o2lowalarm", 195),
         [](Templates&, TSessionSnapshot& S) {
             // Sensor code 0 turns the lines into O2 in %; the low alarm goes to the danger field
             // and the ceiling alarm to the warning field, with 195 shown as 19.5 %.
             S.SensorCode = 0;
             // Set to 190 so the old value in the line reads 19.0 %.
             S.SensorPage.SetDangerAlarm(190);
         }),
     {"O2 DANGER Alarm changed from 19.0 % to 19.5 %"}, true, sensoroff::DangerAlarm, 2, 195},
    {"OxygenCeiling",
     All(Column("o2ceilingalarm", 235), [](Templates&, TSessionSnapshot& S) { S.SensorCode = 0; }),
     {"O2 WARNING Alarm changed from 10.0 % to 23.5 %"}, true, sensoroff::WarningAlarm, 2, 235},
    {"Datalog", Column("samplinginterval", 90), {"Datalogger Interval changed to  1:30"}, false,
     unitoff::SamplingInterval, 2, 90},
    {"DatalogOff", Column("samplinginterval", 0), {"Datalogger Interval changed to Disabled"}, false,
     unitoff::SamplingInterval, 2, 0},
    {"DatalogBlackBox",
     All(Column("samplinginterval", 90),
         [](Templates&, TSessionSnapshot& S) { S.UnitPage.SetStatusBit(statusbit::DLStatus, false); }),
     {"Datalogger Interval changed to BlackBox"}, false, unitoff::SamplingInterval, 2, 90},
    {"DatalogDefault", WithDefault("samplinginterval", "sampling_interval", 300),
     {"Datalogger Interval changed to " + DefaultOf + " 5:00"}, false, unitoff::SamplingInterval, 2, 300},
    {"SecurityBeep", Column("securitybeepinterval", 59), {"Security Beep Interval changed to  0:59"}, false,
     unitoff::SecurityBeepInterval, 2, 59},
    {"SecurityBeepNoDefault", Column("securitybeepinterval", -888),
     {"Default Setting for H2S Security Beep FAILED!!!"}, false, unitoff::SecurityBeepInterval, 2, 30},
    {"StelTime", Column("steltime", 10), {"STEL Calculation Time changed to 10 min(s)"}, false, unitoff::StelTime, 1,
     10},
    {"StelTimeDefault", WithDefault("steltime", "steltime", 15),
     {"STEL Calculation Time changed to " + DefaultOf + "15 min(s)"}, false, unitoff::StelTime, 1, 15},
    {"StelTimeTooBig", Column("steltime", 300),
     {"STEL Calculation Time NOT changed: 300 does not fit the instrument's setting (0 to 255)..."}, false,
     unitoff::StelTime, 1, 15},
    {"Reminder", Column("instrcalduereminder", 7), {"Cal Due Reminder Interval changed to  7 day(s)"}, false,
     unitoff::CalDueReminder, 1, 7},
    {"ReminderDefault", WithDefault("instrcalduereminder", "instrcalduereminder", 180),
     {"Cal Due Reminder Interval changed to " + DefaultOf + "180 day(s)"}, false, unitoff::CalDueReminder, 1, 180},
    {"ReminderOff", Column("instrcalduereminder", 0), {"Cal Due Reminder Interval changed to Disabled"}, false,
     unitoff::CalDueReminder, 1, 0},
    {"BumpReminder", Column("bumpinterval", 30), {"Bump Test Reminder Interval changed to 30 day(s)"}, false,
     unitoff::BumpReminder, 1, 30},
    {"BumpReminderNoDefault", Column("bumpinterval", -888),
     {"Default Setting for H2S Bump Test Reminder Interval FAILED!!!"}, false, unitoff::BumpReminder, 1, 14},
    {"PeakOff", Column("peakreadingsenabled", 0), {"Peak Readings to DISABLED"}, false, unitoff::Options, 2, 0x8088},
    {"PeakTwoLeaves", Column("peakreadingsenabled", 2), {}, false, unitoff::Options, 2, 0x80A8},
    {"TwaOn", Column("twareadingsenabled", 1), {"TWA Readings to ENABLED"}, false, unitoff::Options, 2, 0x80B8},
    {"StelDefaultOff", WithDefault("stelreadingsenabled", "stelreadings", false),
     {"STEL Readings set to " + DefaultOf + "DISABLED"}, false, unitoff::Options, 2, 0x8028},
    {"LatchNoDefault", Column("alarmlatch", -888), {"Default Setting for H2S Alarm Latch FAILED!!!"}, false,
     unitoff::Options, 2, 0x80A8},
    {"CalLockOff", Column("callock", 0), {"Cal Due Lockout to DISABLED"}, false, unitoff::Status, 1, 0x07},
    {"NeverOffOff", Column("neveroff", 0), {"Never Turn Off Mode to DISABLED"}, false, unitoff::Status, 1, 0x45},
    {"VibratorDefault", WithDefault("vibratingalarm", "vibratingalarm", false),
     {"Vibrating Alarm set to " + DefaultOf + "DISABLED"}, false, unitoff::Status, 1, 0x43},
    {"AlarmTone", All(GX(), Column("alarmtone", 0)), {"Alarm Tone changed to TWO TONE"}, false, unitoff::AlarmTone, 1,
     0},
    {"AlarmToneDefault", All(GX(), WithDefault("alarmtone", "alarmtone", 3)),
     {"Alarm Tone changed to " + DefaultOf + "TRILL"}, false, unitoff::AlarmTone, 1, 3},
    {"AlarmToneNoDefault", All(GX(), Column("alarmtone", -888)), {"Default Setting for Alarm Tone Interval FAILED!!!"},
     false, unitoff::AlarmTone, 1, 1},
    {"AlarmAck", All(GX(), Column("alarmackenabled", 1)), {"STEL/TWA Alarm Acknowledge to ENABLED"}, false,
     unitoff::Options, 2, 0x84A8},
    {"MaxResolution", All(GX(), Column("h2sdecimal", 0)), {"Maximum sensor resolution to DISABLED"}, false,
     unitoff::Options, 2, 0x00A8},
};

// Runs the case's setup, applies, then checks the lines, the one field, and that every other byte
// of both pages matches the snapshot.
TEST_P(TemplateValues, LinesAndPageBytes)
{
    const ValueCase& c = GetParam();
    TSessionSnapshot s = Instrument();
    c.Setup(*this, s);
    // A failed Sql, Set or Defaults inside the setup stops the case here instead of applying a
    // half-built template.
    if (HasFatalFailure())
        return;
    const TTemplateResult r = Apply(s);
    // On failure the whole memo is printed, not only the part between Applying and the last line.
    EXPECT_EQ(Changes(), c.Changes) << Lines.join('\n').toStdString();
    EXPECT_EQ(Lines.last(), Applied);
    ASSERT_TRUE(r.UnitPage && r.SensorPage);
    // Both image types are viewed as TEEPage, so one U8 or U16 read serves either page.
    const TEEPage& page = c.SensorPage ? static_cast<const TEEPage&>(*r.SensorPage) : *r.UnitPage;
    // A width of 1 reads U8; any other width reads U16.
    EXPECT_EQ(c.Width == 1 ? int(page.U8(c.Offset)) : int(page.U16(c.Offset)), c.Value);
    // Nothing else of the pages changed.
    TUnitEEImage unit = *r.UnitPage;
    TSensorEEImage sensor = *r.SensorPage;
    TEEPage& mine = c.SensorPage ? static_cast<TEEPage&>(sensor) : unit;
    const TEEPage& before = c.SensorPage ? static_cast<const TEEPage&>(s.SensorPage) : s.UnitPage;
    // The field's bytes are copied back from the snapshot; if any other byte moved, the whole-page
    // comparisons below fail.
    for (int i = 0; i < c.Width; ++i)
        mine.SetU8(c.Offset + i, before.U8(c.Offset + i));
    EXPECT_EQ(unit, s.UnitPage);
    EXPECT_EQ(sensor, s.SensorPage);
}

// Test names come from ValueCase::Name, so each name must be unique and valid as a gtest name.
INSTANTIATE_TEST_SUITE_P(Kinds, TemplateValues, testing::ValuesIn(ValueCases),
                         [](const testing::TestParamInfo<ValueCase>& I) { return std::string(I.param.Name); });

// --- gates ------------------------------------------------------------------------------

const QString CalLockLine = QStringLiteral("Cal Due Lockout to DISABLED");
const QString NeverOffLine = QStringLiteral("Never Turn Off Mode to DISABLED");
// The gated vibrator line reads "to", while the default-valued vibrator line in the value cases
// reads "set to".
const QString VibratorLine = QStringLiteral("Vibrating Alarm to DISABLED");
// Two spaces: day counts are padded, so 7 shows as " 7".
const QString ReminderLine = QStringLiteral("Cal Due Reminder Interval changed to  7 day(s)");
const QString BumpLine = QStringLiteral("Bump Test Reminder Interval changed to 30 day(s)");
const QString ToneLine = QStringLiteral("Alarm Tone changed to TWO TONE");
const QString AckLine = QStringLiteral("STEL/TWA Alarm Acknowledge to ENABLED");
const QString DecimalLine = QStringLiteral("Maximum sensor resolution to ENABLED");
// 90 seconds shown as minutes:seconds.
const QString DatalogLine = QStringLiteral("Datalogger Interval changed to  1:30");
const QString PeakLine = QStringLiteral("Peak Readings to DISABLED");

struct GateCase {
    const char* Name;
    int Firmware;
    int Version;
    bool GXMode;
    // FlashVariant; ' ' is the plain case, and 'S' drops the three GX-only lines.
    char Variant;
    // InstrumentType; for 10 the test also switches the database row to 'FD'.
    uint8_t Type;
    uint8_t Sensor;
    QStringList Lines;  // of the gated settings, in order
};

class TemplateGates : public Templates, public testing::WithParamInterface<GateCase> {};

// Firmware 55 allows only datalog, peak and vibrator; 56 adds reminder, cal lock and never off; 60
// adds bump. At firmware 60, database version 14 drops never off and vibrator, 15 brings them
// back, and 17 adds bump. In GX mode, version 24 adds tone, acknowledge and resolution, variant
// 'S' drops those three, sensor 1 keeps all but resolution, and type 10 drops datalog and peak.
const GateCase GateCases[] = {
    {"Firmware55", 55, 24, false, ' ', 9, 2, {DatalogLine, PeakLine, VibratorLine}},
    {"Firmware56", 56, 24, false, ' ', 9, 2, {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine}},
    {"Firmware59", 59, 24, false, ' ', 9, 2, {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine}},
    {"Firmware60", 60, 24, false, ' ', 9, 2,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine}},
    {"Version14", 60, 14, false, ' ', 9, 2, {DatalogLine, ReminderLine, PeakLine, CalLockLine}},
    {"Version15", 60, 15, false, ' ', 9, 2, {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine}},
    {"Version16", 60, 16, false, ' ', 9, 2, {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine}},
    {"Version17", 60, 17, false, ' ', 9, 2,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine}},
    {"GXVersion23", 901, 23, true, ' ', 9, 2,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine}},
    {"GXVersion24", 901, 24, true, ' ', 9, 2,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine, ToneLine, AckLine,
      DecimalLine}},
    {"GXVariantS", 901, 24, true, 'S', 9, 2,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine}},
    {"GXCarbonMonoxide", 901, 24, true, ' ', 9, 1,
     {DatalogLine, ReminderLine, PeakLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine, ToneLine, AckLine}},
    {"Disposable", 901, 24, true, ' ', 10, 2, {ReminderLine, CalLockLine, NeverOffLine, VibratorLine, BumpLine}},
};

// Every gated column is set to a value that writes a line, so the expected list shows exactly
// which settings the gate lets through.
TEST_P(TemplateGates, OnlyTheSettingsOfTheInstrument)
{
    const GateCase& c = GetParam();
    for (const auto& [column, value] : std::vector<std::pair<QString, int>>{
             {"samplinginterval", 90}, {"peakreadingsenabled", 0}, {"instrcalduereminder", 7}, {"callock", 0},
             {"neveroff", 0}, {"vibratingalarm", 0}, {"bumpinterval", 30}, {"alarmtone", 0}, {"alarmackenabled", 1},
             {"h2sdecimal", 1}})
        Set(column, value);
    // For type 10 the instrument's row must say FD as well as the snapshot.
    if (c.Type == 10) {
        ASSERT_TRUE(Db->Exec("UPDATE instrument_information SET instrument_type = 'FD'"));
    }
    TSessionSnapshot s = Instrument();
    s.UnitPage.SetFirmwareVersion(int16_t(c.Firmware));
    s.DatabaseVersion = c.Version;
    s.GXMode = c.GXMode;
    s.FlashVariant = c.Variant;
    s.InstrumentType = c.Type;
    s.SensorCode = c.Sensor;
    s.UnitPage.SetOptions(0);  // the two bits that are switched on
    const TTemplateResult r = Apply(s);
    // Asserted, so a run that ended in a NOT Applied line doesn't go on to compare its memo.
    ASSERT_EQ(Lines.last(), Applied) << Lines.join('\n').toStdString();
    EXPECT_EQ(Changes(), c.Lines) << Lines.join('\n').toStdString();
    // The instrument's reminder is set from firmware 5.6 on.
    EXPECT_EQ(r.UnitPage->CalDueReminder(), c.Firmware >= 56 ? 7 : 30);
    // The template's 7 is returned in every case, even at firmware 55 where the page keeps 30.
    EXPECT_EQ(r.TemplateCalDueReminder, 7);
}

INSTANTIATE_TEST_SUITE_P(Edges, TemplateGates, testing::ValuesIn(GateCases),
                         [](const testing::TestParamInfo<GateCase>& I) { return std::string(I.param.Name); });

// --- the calibration rules ----------------------------------------------------------------

TEST_F(Templates, CalibrateDaysRuleAtItsEdge)
{
    // Forced when the days since the full calibration reach calibratedays.
    ASSERT_TRUE(Db->Exec("UPDATE templates SET calibratedaysenabled = true, calibratedays = 180"));
    const QString line = QStringLiteral("\"Calibrate Days\" template option exceeded. Calibration will be Forced!");
    // 179 days is one short of 180, so that run is not forced; 180 and 181 are.
    for (const auto& [daysAgo, forced] : std::vector<std::pair<int, bool>>{{179, false}, {180, true}, {181, true}}) {
        TSessionSnapshot s = Instrument();
        s.FullCalDate = Now.addDays(-daysAgo);
        const TTemplateResult r = Apply(s);
        EXPECT_EQ(r.ForceCalibration, forced ? 1 : 0) << daysAgo;
        EXPECT_EQ(Lines.contains(line), forced) << daysAgo;
    }
    // Not enabled, or -999 days: no rule.
    ASSERT_TRUE(Db->Exec("UPDATE templates SET calibratedaysenabled = false"));
    TSessionSnapshot s = Instrument();
    s.FullCalDate = Now.addDays(-400);
    // 400 days old, but with the rule off nothing is forced.
    EXPECT_EQ(Apply(s).ForceCalibration, 0);
    ASSERT_TRUE(Db->Exec("UPDATE templates SET calibratedaysenabled = true, calibratedays = -999"));
    // -999 days turns the rule off even though it is enabled.
    EXPECT_EQ(Apply(s).ForceCalibration, 0);
}

struct ReminderCase {
    const char* Name;
    int Template;               // InstrCalDueReminder of the template
    std::optional<int> Default; // of quilantdefaults
    // From firmware 56 on, the reminder is also written into the unit page, as the gate test
    // checks.
    int Firmware;
    int DaysAgo;                // of the last full calibration
    bool Forced;
    int Reminder;               // TemplateCalDueReminder afterwards
};

TEST_F(Templates, CalDueReminderRule)
{
    const QString due30 = QStringLiteral(
        "\"Cal Due Reminder Interval\" template option exceeded (30 day(s)). The Instrument will Calibrate!");
    // 31 days against 30 forces and 29 doesn't; 0 and negative values never force. -999 keeps -999
    // at firmware 55 but takes the page's own 30 from 56 on; -888 takes the default, or -999 when
    // no default row exists; a default of 20 at 10 days is stored without forcing.
    const ReminderCase cases[] = {
        {"Due", 30, std::nullopt, 63, 31, true, 30},
        {"NotYet", 30, std::nullopt, 63, 29, false, 30},
        {"Zero", 0, std::nullopt, 63, 4000, false, 0},
        {"UnchangedOld", -999, std::nullopt, 55, 4000, false, -999},
        {"UnchangedNew", -999, std::nullopt, 56, 4000, false, 30},  // the instrument's own
        {"DefaultDue", -888, 20, 55, 25, true, 20},
        {"DefaultNotDue", -888, 40, 55, 25, false, 40},
        {"DefaultMissing", -888, std::nullopt, 55, 4000, false, -999},
        {"DefaultStored", -888, 20, 63, 10, false, 20},
        {"Negative", -5, std::nullopt, 55, 4000, false, -5},
    };
    // All cases share one fixture, so each iteration resets the defaults table and the template
    // column itself.
    for (const ReminderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Defaults only inserts, so without this delete an earlier case's row would still be
        // there.
        ASSERT_TRUE(Db->Exec("DELETE FROM quilantdefaults"));
        if (c.Default)
            Defaults("instrcalduereminder", {*c.Default});
        Set("instrcalduereminder", c.Template);
        TSessionSnapshot s = Instrument();
        s.UnitPage.SetFirmwareVersion(int16_t(c.Firmware));
        s.FullCalDate = Now.addDays(-c.DaysAgo);
        const TTemplateResult r = Apply(s);
        EXPECT_EQ(r.ForceCalibration, c.Forced ? 1 : 0);
        EXPECT_EQ(r.TemplateCalDueReminder, c.Reminder);
        // The line names 30 days, so only the cases with a template value of 30 look for it.
        if (c.Template == 30) {
            EXPECT_EQ(Lines.contains(due30), c.Forced);
        }
        // Only DefaultStored meets both conditions, and it has a default, so *c.Default holds a
        // value here.
        if (c.Firmware >= 56 && c.Template == -888) {
            EXPECT_EQ(r.UnitPage->CalDueReminder(), *c.Default);
        }
    }
}

// --- which template ------------------------------------------------------------------------

TEST_F(Templates, OwnTemplateBeatsTheDefault)
{
    // A type default for QN: template 4, reached through instrdetails.
    ASSERT_TRUE(Db->Exec("INSERT INTO templates (templateid, templatename) VALUES (4, 'Type Default')"));
    ASSERT_TRUE(Db->Exec("INSERT INTO instrdetails (instrument_type, instrnumber, defaulttemplate) VALUES ('QN', 9, 4)"));
    // The instrument's own row still names 3, so template 4 is ignored.
    EXPECT_EQ(Apply(Instrument()).AppliedTemplateName, "Shop");
    EXPECT_TRUE(Lines.contains(Applying));
    // Without its own row, the type's default.
    ASSERT_TRUE(Db->Exec("DELETE FROM instrument_information"));
    TTemplateResult r = Apply(Instrument());
    EXPECT_EQ(r.AppliedTemplateName, "Type Default");
    EXPECT_EQ(r.AppliedTemplateID, 4);
    EXPECT_EQ(Shown, QStringList{"Type Default"});
    // Before version 15 no default: the generic template, which no row holds.
    TSessionSnapshot old = Instrument();
    // Version 14 skips the type default; the generic template has no templates row, so the run
    // ends NOT Found.
    old.DatabaseVersion = 14;
    r = Apply(old);
    EXPECT_EQ(Lines, (QStringList{Looking, "Applying Template [Generic(No Change)]...",
                                  "Template [Generic(No Change)] NOT Applied [NOT Found]..."}));
    // QC mode: the QC template of the settings.
    TSessionSnapshot qc = Instrument();
    // instrument_information is empty by now, so template 3 can only come from the QC settings.
    qc.Options.SoftwareType = RunMode::QC;
    qc.Options.TemplateID = 3;
    qc.Options.TemplateName = QStringLiteral("Shop");
    EXPECT_EQ(Apply(qc).AppliedTemplateID, 3);
}

TEST_F(Templates, NotFoundAndUnknownSensor)
{
    // Points at a template id no row holds; downloaddata is set to show that the flags of an
    // unapplied template don't reach the result.
    ASSERT_TRUE(Db->Exec("UPDATE instrument_information SET templateid = 99, templatename = 'Gone'"));
    ASSERT_TRUE(Db->Exec("UPDATE templates SET downloaddata = true"));
    TTemplateResult r = Apply(Instrument());
    EXPECT_EQ(Lines, (QStringList{Looking, "Applying Template [Gone]...", "Template [Gone] NOT Applied [NOT Found]..."}));
    EXPECT_EQ(r.AppliedTemplateName, "Generic(No Change)");
    EXPECT_EQ(r.AppliedTemplateID, 0);
    EXPECT_FALSE(r.UnitPage || r.SensorPage);
    EXPECT_EQ(r.ForceCalibration, 0);
    // -999 rather than the 12345 that Apply put in.
    EXPECT_EQ(r.TemplateCalDueReminder, -999);

    ASSERT_TRUE(Db->Exec("UPDATE instrument_information SET templateid = 3, templatename = 'Shop'"));
    TSessionSnapshot s = Instrument();
    // The applier does not know code 20; the run stops after Applying, with no pages.
    s.SensorCode = 20;
    r = Apply(s);
    EXPECT_EQ(Lines, (QStringList{Looking, Applying, "Template NOT Applied - Sensor Type Unknown..."}));
    EXPECT_FALSE(r.UnitPage || r.SensorPage);
    EXPECT_EQ(r.TemplateDownloadData, 0);
    EXPECT_EQ(r.ForceCalibration, 0);
}

TEST_F(Templates, DatabaseErrorMidTaskLeavesThePagesAlone)
{
    // The danger alarm gets a real value so that one change is logged before the failure.
    Set("h2sceilingalarm", 500);
    Set("h2swarningalarm", -888);  // the defaults are read after the danger alarm is set
    // With the table gone, the default lookup for the warning alarm fails partway through the run.
    ASSERT_TRUE(Db->Exec("DROP TABLE quilantdefaults"));
    ASSERT_TRUE(Db->Exec("UPDATE templates SET downloaddata = true"));
    const TTemplateResult r = Apply(Instrument());
    // Lines already written stay in the memo, though the result drops the pages.
    EXPECT_TRUE(Lines.contains("H2S DANGER Alarm changed from 20.0 ppm to 50.0 ppm"));
    EXPECT_EQ(Lines.last(), "Template NOT Applied - Database Error, the instrument's settings are unchanged...");
    EXPECT_FALSE(r.UnitPage || r.SensorPage);
    EXPECT_EQ(r.AppliedTemplateName, "Generic(No Change)");
    EXPECT_EQ(r.AppliedTemplateID, 0);
    EXPECT_EQ(r.TemplateDownloadData, 0);
    EXPECT_EQ(r.ForceCalibration, 0);
    EXPECT_EQ(r.TemplateCalDueReminder, -999);
    EXPECT_EQ(Shown, (QStringList{"Shop", "Generic(No Change)"}));
}

TEST_F(Templates, WithoutTheDatabase)
{
    TSessionSnapshot s = Instrument();
    // Without the server nothing is logged, and the result keeps the generic values.
    s.SQLServerAvailable = false;
    TTemplateResult r = Apply(s);
    EXPECT_TRUE(Lines.isEmpty());
    EXPECT_EQ(r.AppliedTemplateName, "Generic(No Change)");
    EXPECT_EQ(r.AppliedTemplateID, 0);
    EXPECT_EQ(r.ForceCalibration, 0);
    EXPECT_EQ(r.TemplateCalDueReminder, -999);
    EXPECT_FALSE(r.UnitPage);
    s.SQLServerAvailable = true;
    // Port "0" passes the availability check but fails as a port number; the error line follows
    // the NOT Applied line.
    s.DBSettings.ServerPort = QStringLiteral("0");
    r = Apply(s);
    EXPECT_EQ(Lines, (QStringList{"Template NOT Applied - Database Error, the instrument's settings are unchanged...",
                                  "Database Error: The database server port is not a valid number."}));
    EXPECT_FALSE(r.SensorPage);
}

}  // namespace
