// The session's rows against the real PostgreSQL server: the instrument,
// calibration, sensor and results rows, their columns by database version,
// the transactions and the dates as wall-clock times.

#include "ResultRowsFixture.h"

#include "dockframe/ResultWriters.h"
#include "shell/DateTimeToSQLStr.h"
#include "support/ScopedTimeZone.h"

#include <QLocale>

using namespace result_testing;
using namespace resultrows;

namespace {

const QString Serial = QStringLiteral("004012345");

// Runs the results writer as the database task does: attempts 0, 1, 2 ...
// until one posts, at most 11.
int PostResults(const TSessionSnapshot& S, const TMemoSink& Memo)
{
    for (int attempt = 0; attempt < 11; ++attempt)
        if (UpdateResultsTable(S, Serial, attempt, Memo))
            return attempt + 1;
    return 0;
}

class ResultWriters : public ResultRowsTest {};

TEST_F(ResultWriters, FirstDockingWritesEveryRowAndItsLines)
{
    const TSessionSnapshot s = Session();
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo())) << Lines.join('\n').toStdString();
    EXPECT_EQ(Lines, (QStringList{"Updating Database...", "New Instrument - Adding Record...", "New Instrument Added...",
                                  "Adding Instrument Cal Record...", "Sensor Record Task Started...",
                                  "Adding Sensor Record...", "Sensor Record Task Completed..."}));
    EXPECT_EQ(Count("instrument_information"), 1);
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_EQ(Count("sensordata"), 1);

    const QVariantMap i = Row("SELECT * FROM instrument_information");
    ExpectColumns(i, {
        {"instrument_type", "QN"},
        {"serial_number", Serial},
        {"username", " "},
        {"co2_serial", " "},
        {"templateid", 0},
        {"templatename", "Generic(No Change)"},
    });
    EXPECT_EQ(i["instrplaceinservice"].toDateTime().date(), QDate::currentDate());
    EXPECT_EQ(i["comments"], "Placed in Service on " + QLocale::c().toString(QDate::currentDate(), QLocale::ShortFormat));
    EXPECT_EQ(i["rechargeable"], -999);
    EXPECT_EQ(i["locked"], false);

    const QVariantMap q = Row("SELECT *, date_time::text AS dt, fullcaldate::text AS fc FROM quilant");
    ExpectColumns(q, {
        {"type", "Quilant"},
        {"systemcode", "QN Radadad Dock 12345"},
        {"dt", "2024-03-31 02:30:00"},
        {"id_num", 9},
        {"otp_ver", "N/A"},
        {"software_ver", "6.3"},
        {"voltage", "3.7"},
        {"disposablemonths", 0},
        {"sensor_id", 2},
        {"controllerid", "QN Radadad Dock 12345"},
        {"dockid", "12345"},
        {"userid", "Quilant Norvale"},
        {"settings", -32600},  // the option word 0x80A8 taken as signed
        {"security_interval", 30},
        {"sampling_interval", 60},
        {"remindinterval", 45},
        {"steltime", 15},
        {"peakreadingsenabled", true},
        {"stelreadingsenabled", true},
        {"twareadingsenabled", false},
        {"alarmlatch", true},
        {"option_flags", 0x47},
        {"fc", "2024-01-15 09:05:07"},
        {"templatename", "Shop"},
        {"templateid", 3},
        {"neveroff", true},
        {"vibratingalarm", true},
        {"bumpinterval", 14},  // firmware 6.3: the bump reminder
        {"bumptestonly", true},
        {"livemode", 1},
        {"nextgen", false},
        {"audiotstpeak", 95},
        {"audiotstmin", 80},
        {"audiotstparmmin", 70},
        {"audiotstparmspan", 20},
        {"alarmtone", -999},
        {"twahours", -999},
        {"clamping", -999},
    });

    const QVariantMap d = Row("SELECT *, zero_date_time1::text AS z1, span_date_time1::text AS s1, "
                              "zero_date_time8::text AS z8 FROM sensordata");
    ExpectColumns(d, {
        {"userid", "Quilant Norvale"},
        {"systemcode", "QN Radadad Dock 12345"},
        {"instrument_type", "QN"},
        {"sensor_name", "H2S"},
        {"sensor_serial", "012345"},
        {"manuf_serial", "N/A"},
        {"def_low_alarm", -999},
        {"dockfirmware", "6.10"},
        {"pcsoftwareversion", "6.63.0.0"},
        {"low_alarm", 100},
        {"ceiling_alarm", 200},
        {"ceiling_warning", 100},
        {"stel_alarm", 150},
        {"twa_alarm", 10},
        {"sensor_display_order", 1},
        {"cal_gas_value", 250},
        {"cal_gas_concentration", 250},
        {"max_possible_span", 900},
        {"old_span", 800},
        {"bumpresponse", 240},
        {"bumptime", 12},
        {"t63", 20},
        {"bumptestonly", true},
        {"span_band", -999},
        {"z1", "2024-03-30 23:59:59"},
        {"s1", "2024-02-01 00:00:00"},
        {"z8", "1990-01-01 00:00:00"},
        {"calgaslotnum", "LOT-7"},
        {"calgasponum", "PO-9"},
        {"templatename", "Shop"},
        {"templateid", 3},
    });
    // Every column of the three tables has its value.
    EXPECT_EQ(NullColumns("instrument_information", "instrumentid"), std::set<std::string>{});
    EXPECT_EQ(NullColumns("quilant", "quilantid"), std::set<std::string>{});
    EXPECT_EQ(NullColumns("sensordata", "sensordataid"), std::set<std::string>{});
}

TEST_F(ResultWriters, VariantsOfTheLiveColumns)
{
    // Oxygen: the alarms the other way round; a GX instrument with firmware
    // 9.01 and option bits; a description; the voltage in a comma locale.
    struct DefaultLocale {
        QLocale Previous;
        DefaultLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
        ~DefaultLocale() { QLocale::setDefault(Previous); }
    } german;
    TSessionSnapshot s = Session();
    s.SensorCode = 0;
    s.TestRecord.SensorCode = 0;
    s.TestRecord.FirmwareVersion = 901;
    s.TestRecord.BatteryOrLifetime = 41;
    s.GXMode = true;
    s.UnitPage.SetFirmwareVersion(901);
    s.UnitPage.SetOptions(uint16_t(1u << quilantpage::optionbit::AlarmAckEnabled));
    s.UnitPage.SetAlarmTone(2);
    s.DockFirmwareText.clear();
    s.DockConfig.SetOptionBit(dockconfig::Enable_O2BumpIndex, false);
    s.DockDescription = QStringLiteral("  North Shop Bay  ");
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo())) << Lines.join('\n').toStdString();

    const QVariantMap q = Row("SELECT * FROM quilant");
    ExpectColumns(q, {
        {"voltage", "4.1"},
        {"software_ver", "9.01"},
        {"settings", 1 << 10},
        {"nextgen", true},
        {"alarmtone", 2},
        {"alarmackenabled", 1},
        {"maxsensres", 0},
        {"twahours", 8},
        {"bumpinterval", 14},
        {"bumptestonly", false},
        {"systemcode", "North Shop Bay 12345"},
        {"userid", "North Shop Bay"},
    });
    const QVariantMap d = Row("SELECT * FROM sensordata");
    ExpectColumns(d, {
        {"sensor_name", "O2"},
        {"low_alarm", 200},
        {"ceiling_alarm", 100},
        {"ceiling_warning", 100},
        {"bumptestonly", false},
        {"dockfirmware", "N/A"},
        {"systemcode", "North Shop Bay 12345"},
        {"userid", "  North Shop Bay  "},
    });
}

TEST_F(ResultWriters, BumpReminderOnlyFromUnitFirmware60)
{
    for (int firmware : {59, 60}) {
        TSessionSnapshot s = Session();
        s.UnitPage.SetFirmwareVersion(int16_t(firmware));
        s.TestRecordDateTime = s.TestRecordDateTime.addSecs(firmware);
        ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
        const QVariant bump = Db->Scalar("SELECT bumpinterval FROM quilant WHERE date_time = CAST(? AS timestamp)",
                                         {DateTimeToSQLStr(s.TestRecordDateTime)});
        EXPECT_EQ(bump, firmware >= 60 ? 14 : 0) << firmware;
    }
}

TEST_F(ResultWriters, DisposableRecordKeepsMonthsAndDays)
{
    TSessionSnapshot s = Session();
    s.TestRecord.InstrumentType = 10;
    s.TestRecord.BatteryOrLifetime = (20 << 8) | 7;
    ASSERT_TRUE(UpdateDatabase(s, "FD", Serial, Memo()));
    const QVariantMap q = Row("SELECT * FROM quilant");
    EXPECT_EQ(q["voltage"], "0.0");
    EXPECT_EQ(q["disposablemonths"], 7);
    EXPECT_EQ(q["disposabledays"], 20);
    EXPECT_EQ(Row("SELECT * FROM sensordata")["instrument_type"], "FD");
}

TEST_F(ResultWriters, SecondDockingEditsTheRowsOfTheSameTest)
{
    const TSessionSnapshot s = Session();
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    ASSERT_EQ(PostResults(s, Memo()), 1);
    ASSERT_TRUE(Db->Exec("UPDATE instrument_information SET outofservice = true"));
    Lines.clear();
    TSessionSnapshot again = s;
    again.AppliedTemplateName = QStringLiteral("Again");
    again.MemoText = QStringLiteral("second report");
    ASSERT_TRUE(UpdateDatabase(again, "QN", Serial, Memo()));
    ASSERT_EQ(PostResults(again, Memo()), 1);
    EXPECT_EQ(Lines, (QStringList{"Updating Database...", "Updating Instrument Record...",
                                  "Adding Instrument Cal Record...", "Sensor Record Task Started...",
                                  "Sensor Record Exists, Editing...", "Sensor Record Task Completed...",
                                  "Results Record Exists, Editing...", "Results Table Updated...",
                                  "Database Updated..."}));
    for (const char* table : {"instrument_information", "quilant", "sensordata", "results"})
        EXPECT_EQ(Count(table), 1) << table;
    EXPECT_EQ(Db->Scalar("SELECT outofservice FROM instrument_information"), false);
    EXPECT_EQ(Db->Scalar("SELECT templatename FROM quilant"), "Again");
    EXPECT_EQ(Db->Scalar("SELECT templatename FROM sensordata"), "Again");
    EXPECT_EQ(Db->Scalar("SELECT test_report FROM results"), "second report");
}

TEST_F(ResultWriters, OutOfServiceIsLeftAloneBeforeVersion21)
{
    TSessionSnapshot s = Session();
    s.DatabaseVersion = 20;
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    ASSERT_TRUE(Db->Exec("UPDATE instrument_information SET outofservice = true"));
    Lines.clear();
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_FALSE(Lines.contains("Updating Instrument Record..."));
    EXPECT_EQ(Count("instrument_information"), 1);
    EXPECT_EQ(Db->Scalar("SELECT outofservice FROM instrument_information"), true);
}

TEST_F(ResultWriters, NewInstrumentTakesItsTypesDefaultTemplate)
{
    ASSERT_TRUE(Db->Exec("INSERT INTO templates (templateid, templatename) VALUES (5, 'Shop Floor')"));
    ASSERT_TRUE(Db->Exec("INSERT INTO instrdetails (instrument_type, instrnumber, defaulttemplate) "
                         "VALUES ('QN', 9, 5), ('FD', 10, 6)"));
    TSessionSnapshot s = Session();
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_EQ(Row("SELECT * FROM instrument_information WHERE instrument_type = 'QN'")["templatename"], "Shop Floor");
    EXPECT_EQ(Row("SELECT * FROM instrument_information WHERE instrument_type = 'QN'")["templateid"], 5);
    // A default that names no template row gives the generic template.
    ASSERT_TRUE(UpdateDatabase(s, "FD", Serial, Memo()));
    EXPECT_EQ(Row("SELECT * FROM instrument_information WHERE instrument_type = 'FD'")["templateid"], 0);
    EXPECT_EQ(Row("SELECT * FROM instrument_information WHERE instrument_type = 'FD'")["templatename"],
              "Generic(No Change)");
    // Before version 15 there is no type default; in QC mode the QC template.
    ASSERT_TRUE(Db->Exec("DELETE FROM instrument_information"));
    s.DatabaseVersion = 14;
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_EQ(Row("SELECT * FROM instrument_information")["templateid"], 0);
    ASSERT_TRUE(Db->Exec("DELETE FROM instrument_information"));
    s.Options.SoftwareType = RunMode::QC;
    s.Options.TemplateID = 77;
    s.Options.TemplateName = QStringLiteral("QC Line");
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_EQ(Row("SELECT * FROM instrument_information")["templateid"], 77);
    EXPECT_EQ(Row("SELECT * FROM instrument_information")["templatename"], "QC Line");
}

// --- columns by database version ---------------------------------------------------------

const std::set<std::string> Version24Columns{"livemode",  "nextgen",         "audiotstpeak", "audiotstmin",
                                             "audiotstparmmin", "audiotstparmspan", "alarmtone", "alarmackenabled",
                                             "maxsensres", "twahours",        "clamping"};

std::set<std::string> Plus(std::set<std::string> A, const std::set<std::string>& B)
{
    A.insert(B.begin(), B.end());
    return A;
}

struct VersionCase {
    int Version;
    bool DropLaterColumns;  // the schema of that version
    std::set<std::string> Unwritten;
};

TEST_F(ResultWriters, ColumnsByDatabaseVersion)
{
    const std::vector<VersionCase> cases{
        {14, false, Plus(Version24Columns, {"neveroff", "vibratingalarm", "bumpinterval", "bumptestonly"})},
        {15, false, Plus(Version24Columns, {"bumpinterval", "bumptestonly"})},
        {16, false, Plus(Version24Columns, {"bumpinterval", "bumptestonly"})},
        {17, false, Plus(Version24Columns, {"bumptestonly"})},
        {18, false, Version24Columns},
        {20, false, Version24Columns},
        {23, false, Version24Columns},
        {24, false, {}},
        {23, true, {}},
        {20, true, {}},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.Version << (c.DropLaterColumns ? " schema" : ""));
        ASSERT_TRUE(Db->Exec("DELETE FROM quilant"));
        ASSERT_TRUE(Db->Exec("DELETE FROM sensordata"));
        ASSERT_TRUE(Db->Exec("DELETE FROM instrument_information"));
        if (c.DropLaterColumns) {
            ASSERT_TRUE(Db->Exec("ALTER TABLE quilant DROP COLUMN IF EXISTS livemode, DROP COLUMN IF EXISTS nextgen, "
                                 "DROP COLUMN IF EXISTS audiotstpeak, DROP COLUMN IF EXISTS audiotstmin, "
                                 "DROP COLUMN IF EXISTS audiotstparmmin, DROP COLUMN IF EXISTS audiotstparmspan, "
                                 "DROP COLUMN IF EXISTS alarmtone, DROP COLUMN IF EXISTS alarmackenabled, "
                                 "DROP COLUMN IF EXISTS maxsensres, DROP COLUMN IF EXISTS twahours, "
                                 "DROP COLUMN IF EXISTS clamping"))
                << Db->Error().toStdString();
            if (c.Version < 21) {
                ASSERT_TRUE(Db->Exec("ALTER TABLE instrument_information DROP COLUMN IF EXISTS outofservice"));
            }
        }
        TSessionSnapshot s = Session();
        s.DatabaseVersion = c.Version;
        Lines.clear();
        // Twice: the second docking edits the rows of this schema too.
        ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo())) << Lines.join('\n').toStdString();
        ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo())) << Lines.join('\n').toStdString();
        EXPECT_EQ(NullColumns("quilant", "quilantid"), c.Unwritten);
        EXPECT_EQ(NullColumns("sensordata", "sensordataid"), std::set<std::string>{});
        EXPECT_EQ(Count("quilant"), 1);
        EXPECT_EQ(Count("sensordata"), 1);
        EXPECT_EQ(Count("instrument_information"), 1);
        ASSERT_EQ(PostResults(s, Memo()), 1) << Lines.join('\n').toStdString();
    }
}

// --- transactions ---------------------------------------------------------------------------

TEST_F(ResultWriters, AFailingWriterLeavesNoneOfTheThreeRows)
{
    ASSERT_TRUE(Db->Exec("ALTER TABLE sensordata ADD CONSTRAINT refuse_h2s CHECK (sensor_name <> 'H2S')"));
    EXPECT_FALSE(UpdateDatabase(Session(), "QN", Serial, Memo()));
    EXPECT_EQ(Count("instrument_information"), 0);
    EXPECT_EQ(Count("quilant"), 0);
    EXPECT_EQ(Count("sensordata"), 0);
    ASSERT_GE(Lines.size(), 2);
    EXPECT_EQ(Lines[Lines.size() - 2], "Database Update FAILED!!!");
    EXPECT_TRUE(Lines.last().startsWith("Database Error: ")) << Lines.last().toStdString();
    EXPECT_FALSE(Lines.contains("Sensor Record Task Completed..."));
}

TEST_F(ResultWriters, AFailingInstrumentRowSaysSoAndStoresNothing)
{
    ASSERT_TRUE(Db->Exec("ALTER TABLE instrument_information ADD CONSTRAINT refuse_all CHECK (serial_number = 'x')"));
    EXPECT_FALSE(UpdateDatabase(Session(), "QN", Serial, Memo()));
    EXPECT_TRUE(Lines.contains("Adding New Instrument Record FAILED!!!"));
    EXPECT_TRUE(Lines.contains("Database Update FAILED!!!"));
    EXPECT_FALSE(Lines.contains("Adding Instrument Cal Record..."));
    EXPECT_EQ(Count("quilant"), 0);
}

// Another client adds the same new instrument while the session's rows are
// written: the insert waits for it and finds the key taken; the session goes
// on with that row as an existing one (back in service) and stores its rows.
TEST_F(ResultWriters, AnInstrumentAnotherClientAddsMeanwhileIsTakenAsItsRow)
{
    testing_support::SideTransaction other(Db->Server(),
                                           {"INSERT INTO instrument_information (instrument_type, serial_number, outofservice) "
                                            "VALUES ('QN', '004012345', true)"},
                                           60000);
    ASSERT_TRUE(other.WaitOpen()) << other.Error().toStdString();
    EXPECT_TRUE(UpdateDatabase(Session(), "QN", Serial, Memo())) << Lines.join('\n').toStdString();
    EXPECT_TRUE(other.Finish()) << "the insert did not wait for the other client " << other.Error().toStdString();
    EXPECT_EQ(Lines, (QStringList{"Updating Database...", "New Instrument - Adding Record...",
                                  "Updating Instrument Record...", "Adding Instrument Cal Record...",
                                  "Sensor Record Task Started...", "Adding Sensor Record...",
                                  "Sensor Record Task Completed..."}));
    EXPECT_EQ(Count("instrument_information"), 1);
    EXPECT_EQ(Db->Scalar("SELECT outofservice FROM instrument_information"), false);
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_EQ(Count("sensordata"), 1);
}

TEST_F(ResultWriters, NothingWithoutTheDatabase)
{
    TSessionSnapshot s = Session();
    s.SQLServerAvailable = false;
    EXPECT_FALSE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_FALSE(UpdateResultsTable(s, Serial, 0, Memo()));
    EXPECT_TRUE(Lines.isEmpty());
    s.SQLServerAvailable = true;
    s.DBSettings.ServerPort = QStringLiteral("0");
    EXPECT_FALSE(UpdateDatabase(s, "QN", Serial, Memo()));
    EXPECT_FALSE(UpdateResultsTable(s, Serial, 0, Memo()));
    // Each says why; the results row only at its first attempt.
    EXPECT_FALSE(UpdateResultsTable(s, Serial, 1, Memo()));
    const QString reason = "Database Error: The database server port is not a valid number.";
    EXPECT_EQ(Lines, (QStringList{"Database Connection Failed...", reason, reason}));
}

TEST_F(ResultWriters, QCFileAfterTheCommitInQCModeOnly)
{
    TSessionSnapshot s = Session();
    int calls = 0;
    qint64 rowsSeen = -1;
    TQCFileHook hook = [&](const TSessionSnapshot& Seen, const TMemoSink& Memo) {
        ++calls;
        rowsSeen = Count("quilant");  // committed: visible to another connection
        Memo("qc line " + Seen.InstrumentModelText);
        return true;
    };
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo(), hook));
    EXPECT_EQ(calls, 0);
    s.Options.SoftwareType = RunMode::QC;
    s.QCFailed = 1;
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo(), hook));
    EXPECT_EQ(calls, 0);
    s.QCFailed = 0;
    bool written = false;
    ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo(), hook, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rowsSeen, 1);
    EXPECT_EQ(Lines.last(), "qc line Quilant");

    // A QC file that fails: the line, and the rows stay committed.
    Lines.clear();
    ASSERT_TRUE(Db->Exec("DELETE FROM quilant"));
    EXPECT_TRUE(UpdateDatabase(
        s, "QN", Serial, Memo(), [](const TSessionSnapshot&, const TMemoSink&) { return false; }, &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(Lines.last(), "Database Update FAILED!!!");
    EXPECT_EQ(Count("quilant"), 1);
}

// --- the results row --------------------------------------------------------------------

TEST_F(ResultWriters, PassRowTakesTheTestTime)
{
    const TSessionSnapshot s = Session();
    ASSERT_EQ(PostResults(s, Memo()), 1);
    EXPECT_EQ(Lines, (QStringList{"Adding Results Record...", "Results Table Updated...", "Database Updated..."}));
    const QVariantMap r = Row("SELECT *, date_time::text AS dt FROM results");
    ExpectColumns(r, {
        {"result", "PASS"},
        {"dt", "2024-03-31 02:30:00"},
        {"serial_number", Serial},
        {"model", 9},
        {"systemcode", "QN Radadad Dock 12345"},
        {"test_report", s.MemoText},
    });
    // A passed test adds no instrument row here.
    EXPECT_EQ(Count("instrument_information"), 0);
}

TEST_F(ResultWriters, FailAfterPassLeavesThePassRow)
{
    const TSessionSnapshot passed = Session();
    ASSERT_EQ(PostResults(passed, Memo()), 1);
    // The next session fails before its test: the dock still holds the
    // passed record, which this session did not read.
    TSessionSnapshot failed = passed;
    failed.TestCompleted = 0;
    failed.InstrumentType = 10;
    failed.MemoText = QStringLiteral("failed report");
    const QDateTime before = DeviceWallClockNow().addSecs(-1);
    Lines.clear();
    ASSERT_EQ(PostResults(failed, Memo()), 1);
    const QDateTime after = DeviceWallClockNow().addSecs(1);
    EXPECT_EQ(Lines, (QStringList{"New Instrument - Adding Record...", "New Instrument Added...",
                                  "Adding Results Record...", "Results Table Updated...", "Database Updated..."}));
    EXPECT_EQ(Count("results"), 2);
    const QVariantMap pass = Row("SELECT *, date_time::text AS dt FROM results WHERE result = 'PASS'");
    EXPECT_EQ(pass["dt"], "2024-03-31 02:30:00");
    EXPECT_EQ(pass["test_report"], passed.MemoText);
    const QVariantMap fail = Row("SELECT *, date_time::text AS dt FROM results WHERE result = 'FAIL'");
    const QDateTime failTime = DeviceWallClock(QDateTime::fromString(fail["dt"].toString(), "yyyy-MM-dd HH:mm:ss"));
    EXPECT_GE(failTime, before.addMSecs(-before.time().msec()));
    EXPECT_LE(failTime, after);
    EXPECT_EQ(fail["model"], 10);
    EXPECT_EQ(fail["test_report"], "failed report");
    // The failed instrument is known: a disposable one.
    EXPECT_EQ(Row("SELECT * FROM instrument_information")["instrument_type"], "FD");
}

TEST_F(ResultWriters, FailWithoutTheGlobalPassBitWritesAnotherRowEachTime)
{
    TSessionSnapshot s = Session();
    s.TestRecord.PassFail = 0x7C;
    ASSERT_EQ(PostResults(s, Memo()), 1);
    platform::PumpFor(1100);  // the next second
    ASSERT_EQ(PostResults(s, Memo()), 1);
    EXPECT_EQ(Count("results"), 2);
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM results WHERE result = 'FAIL'"), 2);
    EXPECT_EQ(Count("instrument_information"), 1);
}

TEST_F(ResultWriters, RefusedPostsGiveRetryLinesAndKeepTheInstrumentRow)
{
    ASSERT_TRUE(Db->Exec("CREATE SEQUENCE refusals"));
    ASSERT_TRUE(Db->Exec("CREATE FUNCTION refuse_results() RETURNS trigger AS $$ BEGIN "
                         "IF nextval('refusals') <= 3 THEN RAISE EXCEPTION 'results refused'; END IF; "
                         "RETURN NEW; END $$ LANGUAGE plpgsql"))
        << Db->Error().toStdString();
    ASSERT_TRUE(Db->Exec("CREATE TRIGGER refuse BEFORE INSERT ON results FOR EACH ROW EXECUTE FUNCTION refuse_results()"));
    TSessionSnapshot s = Session();
    s.TestCompleted = 0;  // the failure path writes the instrument row first
    ASSERT_EQ(PostResults(s, Memo()), 4);
    EXPECT_EQ(Lines, (QStringList{"New Instrument - Adding Record...", "New Instrument Added...",
                                  "Adding Results Record...", "FAILED Results Table - Retry 1...",
                                  "FAILED to Update Results Table...", "Updating Instrument Record...",
                                  "FAILED Results Table - Retry 2...", "FAILED to Update Results Table...",
                                  "Updating Instrument Record...", "FAILED Results Table - Retry 3...",
                                  "FAILED to Update Results Table...", "Updating Instrument Record...",
                                  "Results Table Updated...", "Database Updated..."}));
    EXPECT_EQ(Count("instrument_information"), 1);
    EXPECT_EQ(Count("results"), 1);
}

TEST_F(ResultWriters, TheLastAttemptsSayTheUpdateFailed)
{
    ASSERT_TRUE(Db->Exec("ALTER TABLE results ADD CONSTRAINT refuse_all CHECK (model = 0)"));
    TSessionSnapshot s = Session();
    EXPECT_EQ(PostResults(s, Memo()), 0);
    EXPECT_EQ(Lines.count("FAILED to Update Results Table..."), 11);
    EXPECT_EQ(Lines.count("Database Update FAILURE..."), 2);  // attempts 10 and 11
    EXPECT_EQ(Lines.last(), "Database Update FAILURE...");
    EXPECT_TRUE(Lines.contains("FAILED Results Table - Retry 11..."));
}

// --- dates are wall-clock times -------------------------------------------------------------

TEST_F(ResultWriters, DatesAreTheWallClockInEveryZone)
{
    ASSERT_TRUE(Db->Exec("ALTER DATABASE " + Db->Server().Database + " SET timezone TO 'Pacific/Auckland'"));
    testing_support::ScopedTimeZone zone("America/New_York");
    const QList<QDateTime> times{DeviceWallClock(QDate(2024, 3, 31), QTime(2, 30)),
                                 DeviceWallClock(QDate(2024, 3, 10), QTime(2, 15)),
                                 DeviceWallClock(QDate(2024, 11, 3), QTime(1, 30)),
                                 DeviceWallClock(QDate(2024, 10, 27), QTime(0, 0))};
    for (const QDateTime& t : times) {
        TSessionSnapshot s = Session();
        s.TestRecordDateTime = t;
        ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
        ASSERT_EQ(PostResults(s, Memo()), 1);
        const QString text = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const char* table : {"quilant", "sensordata", "results"}) {
            const QVariant found = Db->Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE date_time::text = ?")
                                                  .arg(QLatin1String(table)),
                                              {text});
            EXPECT_EQ(found.toInt(), 1) << table << " " << text.toStdString();
        }
        // Written again, the same rows are found by their time.
        ASSERT_TRUE(UpdateDatabase(s, "QN", Serial, Memo()));
        EXPECT_EQ(Db->Scalar("SELECT count(*) FROM quilant WHERE date_time::text = ?", {text}).toInt(), 1);
    }
    EXPECT_EQ(Count("quilant"), times.size());
}

// --- rows of records stored in the dock --------------------------------------------------

class DockMemoryRows : public ResultRowsTest {
protected:
    // A record the dock kept: only the record, the dock and the settings.
    TSessionSnapshot Stored()
    {
        const TSessionSnapshot live = Session();
        TSessionSnapshot s;
        s.SQLServerAvailable = true;
        s.DBSettings = DBSettings;
        s.DatabaseVersion = 24;
        s.LongVersion = live.LongVersion;
        s.Options = live.Options;
        s.Options.CalDueReminderInterval = 30;
        s.TestRecord = live.TestRecord;
        s.TestRecordDateTime = live.TestRecordDateTime;
        s.DockConfig = live.DockConfig;
        s.DockDescription = QStringLiteral(" Bay 7 ");
        s.DockFirmwareText = live.DockFirmwareText;
        return s;
    }
    bool Write(const TSessionSnapshot& S)
    {
        TDBConnection db(S.DBSettings);
        if (!db.Connect() || !db.Database().transaction())
            return false;
        const bool ok = UpdateInstrTable(db, S, "QN", Serial, Memo()) &&
                        UpdateQuilantTable(db, S, DockMemory, "Quilant", 12345, Serial, "QN", 2, Memo()) &&
                        UpdateSensorTable(db, S, DockMemory, 2, 12345, Serial, "QN", Memo());
        return ok ? db.Database().commit() : (db.Database().rollback(), false);
    }
};

TEST_F(DockMemoryRows, FixedDefaultsAndTheRecord)
{
    ASSERT_TRUE(Write(Stored())) << Lines.join('\n').toStdString();
    EXPECT_FALSE(Lines.contains("Adding Instrument Cal Record..."));
    const QVariantMap q = Row("SELECT *, fullcaldate::text AS fc FROM quilant");
    ExpectColumns(q, {
        {"userid", "(Standalone) Bay 7"},
        {"systemcode", "Bay 7 12345"},
        {"settings", 0},
        {"security_interval", 0},
        {"sampling_interval", 60},
        {"remindinterval", 30},
        {"steltime", 15},
        {"peakreadingsenabled", true},
        {"alarmlatch", false},
        {"fc", "2024-03-31 02:30:00"},
        {"templatename", "Generic(No Change)"},
        {"templateid", 0},
        {"neveroff", false},
        {"bumpinterval", 0},
        {"livemode", 0},
        {"nextgen", false},
        {"audiotstpeak", -999},
        {"alarmtone", -999},
    });
    EXPECT_EQ(NullColumns("quilant", "quilantid"), std::set<std::string>{"clamping"});
    const QVariantMap d = Row("SELECT *, zero_date_time1::text AS z1 FROM sensordata");
    ExpectColumns(d, {
        {"z1", "2024-03-31 02:30:00"},
        {"templatename", "Generic(No Change)"},
        {"userid", " Bay 7 "},
        {"systemcode", "Bay 7 12345"},
    });
}

TEST_F(DockMemoryRows, ReminderOfTheNewestEarlierRow)
{
    for (const auto& [date, reminder] : std::vector<std::pair<QString, int>>{
             {"2024-01-01 08:00:00", 60}, {"2024-03-01 08:00:00", 90}, {"2024-05-01 08:00:00", 120}})
        ASSERT_TRUE(Db->Exec("INSERT INTO quilant (serial_number, date_time, remindinterval) "
                             "VALUES ('004012345', CAST(? AS timestamp), ?)",
                             {date, reminder}));
    ASSERT_TRUE(Db->Exec("INSERT INTO quilant (serial_number, date_time, remindinterval) "
                         "VALUES ('000000001', '2024-03-30 08:00:00', 7)"));
    ASSERT_TRUE(Write(Stored()));
    EXPECT_EQ(Db->Scalar("SELECT remindinterval FROM quilant WHERE date_time = '2024-03-31 02:30:00'"), 90);
}

}  // namespace
