// The dock memory of a frame against the simulated dock and the real
// PostgreSQL server: every stored record downloaded, stored in one
// transaction of its own and the memory cleared; the rows and the exact
// report of a passed and a failed record; downloads that fail (no database,
// no connection, "STD" refused, fewer records than counted, the connection
// lost at record k, its link silent at record k) leave the memory alone
// and the next download adds no duplicate; a record whose own values the
// server refuses is saved in a file for a technician, the operator is told,
// and the memory is cleared once every other record is stored, while any
// other refusal fails the download and the dock keeps its records; a test
// that a live session wrote keeps its rows.

#include "DockMemoryRig.h"
#include "RecordFixtures.h"
#include "shell/ShellDbFixture.h"

#include "dockframe/DockStep.h"
#include "dockframe/RefusedRecordFile.h"
#include "dockframe/ResultWriters.h"
#include "platform/Delays.h"
#include "shell/DBConnection.h"
#include "shell/ErrorLog.h"
#include "support/SilentLinkProxy.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QSqlQuery>

#include <atomic>

using namespace dockmemory_testing;

void PrintTo(const QString& Text, std::ostream* Os) { *Os << '"' << Text.toStdString() << '"'; }

namespace {

QStringList Messages() { return testing_support::Recorder().Messages(); }
// Each box's text up to the reason a failed download adds after a blank line.
QStringList MessageHeads()
{
    QStringList out;
    for (const QString& m : Messages())
        out << m.section(QStringLiteral("\n\n"), 0, 0);
    return out;
}

class DockMemoryDb : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DatabaseVersion = 24;
        LongVersion = QStringLiteral("6.63.0.0");
        Rig = std::make_unique<DockMemoryRig>();
    }
    void TearDown() override
    {
        Rig.reset();
        Release.reset();
        Proxy.reset();
        ShellDbTest::TearDown();
    }

    // The first column of every row of a query, in order.
    QStringList Column(const QString& Sql, const QVariantList& Values = {})
    {
        return Db->Column(Sql, Values);
    }
    int Count(const QString& Table) { return Column("SELECT count(*) FROM " + testing_support::QuotedTable(Table)).value(0).toInt(); }
    // Every row of the four tables of a test, as PostgreSQL writes a row value.
    QStringList AllRows()
    {
        QStringList out;
        for (const char* t : {"instrument_information", "quilant", "sensordata", "results"})
            out << Column("SELECT t::text FROM " + testing_support::QuotedTable(QLatin1String(t)) + " t ORDER BY 1");
        return out;
    }
    // Tests stored more than once.
    int Duplicates()
    {
        return Column("SELECT count(*) - count(DISTINCT (serial_number, date_time, model)) FROM results").value(0).toInt() +
               Column("SELECT count(*) - count(DISTINCT (serial_number, date_time)) FROM quilant").value(0).toInt() +
               Column("SELECT count(*) - count(DISTINCT (instr_serial_number, date_time)) FROM sensordata").value(0).toInt() +
               Column("SELECT count(*) - count(DISTINCT (instrument_type, serial_number)) FROM instrument_information")
                   .value(0)
                   .toInt();
    }
    // Rows of tables refused at the serial given: a trigger raises.
    void Refuse(const QString& Table, const QString& SerialColumn, const QString& Serial)
    {
        Trigger(Table, SerialColumn, Serial, QStringLiteral("RAISE EXCEPTION 'row refused'"));
    }
    // The connection that writes a row of the table at the serial given is
    // lost: a trigger ends its own server process.
    void Lose(const QString& Table, const QString& SerialColumn, const QString& Serial)
    {
        Trigger(Table, SerialColumn, Serial, QStringLiteral("PERFORM pg_terminate_backend(pg_backend_pid())"));
    }
    void Trigger(const QString& Table, const QString& SerialColumn, const QString& Serial, const QString& Action)
    {
        ASSERT_TRUE(Db->Exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_%1() RETURNS trigger LANGUAGE plpgsql "
                                            "AS $$ BEGIN IF NEW.%2 = '%3' THEN %4; END IF; RETURN NEW; END $$")
                                 .arg(Table, SerialColumn, Serial, Action)))
            << Db->Error().toStdString();
        ASSERT_TRUE(Db->Exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 FOR EACH ROW EXECUTE "
                                            "FUNCTION refuse_%1()")
                                 .arg(Table)))
            << Db->Error().toStdString();
    }
    void Allow(const QString& Table)
    {
        ASSERT_TRUE(Db->Exec(QStringLiteral("DROP TRIGGER refuse_%1 ON %1").arg(Table)));
    }
    // The download's connection goes through a relay whose link goes silent
    // where the client first sends Pattern (the connect and reply time-outs
    // shortened). The download runs on this thread: should it wait on the
    // silent link, the relay's links are closed long after any time-out.
    void SilentAt(const QByteArray& Pattern)
    {
        ASSERT_TRUE(RouteThroughRelay(Proxy, Db->Server()));
        ShortConnect.emplace(DBConnectTimeout, 1000);
        ShortReply.emplace(DBReplyTimeout, 1000);
        Proxy->SilenceWhenClientSends(Pattern);
        Release.emplace(*Proxy, 60000);
    }
    void Answering()
    {
        EXPECT_FALSE(Release->Released()) << "the download waited on the silent link";
        EXPECT_EQ(Proxy->SilencedAtPattern(), 1);
        EXPECT_TRUE(Messages().value(0).endsWith(
            "\n\nThe database server did not answer within 1 s; the connection was given up."))
            << Messages().value(0).toStdString();
        Release.reset();
        DBSettings = DBSettingsOf(Db->Server());
        Proxy.reset();
        // The next download goes straight to the server with the usual
        // time-outs.
        ShortReply.reset();
        ShortConnect.reset();
    }

    // A live frame that started with an empty memory, then the dock's memory
    // read again after it came to hold Records.
    void StartThenKeep(const std::vector<QByteArray>& Records)
    {
        ASSERT_TRUE(Rig->Start());
        Rig->Keep(Records);
        ASSERT_TRUE(Rig->Frame->NorvaleDock1()->ReadConfig());
        Rig->Dock().ClearRecord();
        testing_support::Recorder().Clear();
    }
    bool Download() { return Rig->Frame->Seams().DockMemory->DockDownload(1); }
    // The dock records a test of serial 20009 and reports its end when the
    // command Prefix comes, before it answers it.
    void EndATestAt(const QByteArray& Prefix)
    {
        const QByteArray ended = StoredRecord(20009, sim::PackDockTime(2010, 3, 2, 9, 0, 0)).Wire();
        Rig->Session().WhenCommand(Prefix, [this, ended] {
            Rig->Dock().AddStoredRecord(ended);
            Rig->Dock().SendEvent('3', QByteArray(1, '\0'));
        });
    }
    // A case of a table starts with empty tables, no message and a new rig.
    void Afresh()
    {
        for (const char* t : {"results", "sensordata", "quilant", "instrument_information"})
            ASSERT_TRUE(Db->Exec("DELETE FROM " + testing_support::QuotedTable(QLatin1String(t))));
        testing_support::Recorder().Clear();
        Rig.reset();  // the old rig goes first: each rig sets and restores the flash folder
        Rig = std::make_unique<DockMemoryRig>();
    }
    void FiledFailureGetsNoSecondRow(bool LfAlone);

    std::unique_ptr<DockMemoryRig> Rig;
    std::optional<testing_support::SilentLinkProxy> Proxy;
    std::optional<platform::ScopedDelay> ShortConnect, ShortReply;
    std::optional<testing_support::ReleaseWhenStuck> Release;
};

// --- counts -------------------------------------------------------------------------------

TEST_F(DockMemoryDb, EveryRecordIsStoredAndTheMemoryClearedOnALiveFrameAndAListeningDock)
{
    struct Case {
        bool Live;
        int Count;
    };
    // Each record costs some thirty round trips to the server: a few dozen
    // records show every kind of row; the full memory follows below.
    for (const Case& c : {Case{true, 1}, Case{true, 40}, Case{false, 1}, Case{false, 40}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.Live ? "live" : "listening").arg(c.Count).toStdString());
        ASSERT_NO_FATAL_FAILURE(Afresh());
        const std::vector<QByteArray> records = StoredRecords(c.Count);
        Rig->Keep(records);
        if (c.Live) {
            ASSERT_TRUE(Rig->Start());
        } else {
            ASSERT_TRUE(Rig->VisitAsListening(2));
        }

        const int passed = c.Count - c.Count / 5;
        EXPECT_EQ(Count("results"), c.Count);
        EXPECT_EQ(Column("SELECT count(*) FROM results WHERE result = 'FAIL'").value(0).toInt(), c.Count / 5);
        EXPECT_EQ(Count("quilant"), passed);
        EXPECT_EQ(Count("sensordata"), passed);
        EXPECT_EQ(Count("instrument_information"), std::min(c.Count, 7));
        EXPECT_EQ(Duplicates(), 0);
        EXPECT_EQ(Column("SELECT min(date_time)::text || ' ' || max(date_time)::text FROM results").value(0),
                  c.Count == 1 ? "2010-03-02 08:00:00 2010-03-02 08:00:00" : "2010-03-02 08:00:00 2010-03-02 08:39:00");
        EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", QStringLiteral("CLT%1").arg(c.Count), "WEE"}));
        EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
        EXPECT_EQ(sim::dockimage::RecordCount(Rig->Dock().ConfigImage), 0);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();

        EXPECT_EQ(Rig->Label("lblDockDLProgress"), QStringLiteral("Record %1 out of %1 from Dock 12345").arg(c.Count));
        EXPECT_EQ(Rig->Label("lblCurrentRecInfo"), "Dock Memory Cleared");
        EXPECT_EQ(Rig->Widget<QProgressBar>("gauDockDownload")->maximum(), c.Count);
        EXPECT_EQ(Rig->Widget<QProgressBar>("gauDockDownload")->value(), c.Count);
        EXPECT_EQ(Rig->Widget<QGroupBox>("gbDockEepromDownload")->title(), "Dock 12345 Download Status");
        EXPECT_TRUE(Rig->Widget<QPlainTextEdit>("memInProcess")->toPlainText().isEmpty());
        if (c.Live) {
            EXPECT_FALSE(Rig->Visible("gbDockEepromDownload"));
            EXPECT_TRUE(Rig->Visible("gbDockActions"));
        } else {
            EXPECT_TRUE(Rig->Visible("gbDockEepromDownload"));
            EXPECT_FALSE(Rig->Visible("gbDockActions"));
            // (A live frame's start-up goes on with the dock firmware check.)
            EXPECT_EQ(Rig->StatusText(), "Last Action: Dock Memory Status Checked...");
            EXPECT_EQ(Rig->Panel->Lines(), (QStringList{QStringLiteral("%1 records downloaded").arg(c.Count),
                                                        "Eeprom Cleared"}));
            EXPECT_EQ(Rig->Panel->Records.text(), QString::number(c.Count));
            EXPECT_EQ(Rig->Panel->Total.text(), QString::number(c.Count));
            EXPECT_EQ(Rig->Frame->State().ListeningTotalRecords, c.Count);
            EXPECT_FALSE(Rig->Panel->Downloading.LedisOn());
            EXPECT_FALSE(Rig->Panel->Processing.LedisOn());
            EXPECT_FALSE(Rig->Status.ledQNConnected()->LedisOn());
            EXPECT_TRUE(Rig->Status.ledQNDetected()->LedisOn());
        }
    }

    // A full memory (1863 records) is downloaded whole, not taken for a
    // corrupted one. Its store ends at the first record (the connection is
    // lost there), which keeps this case cheap; the dock keeps every record.
    SCOPED_TRACE("full memory");
    ASSERT_NO_FATAL_FAILURE(Afresh());
    StartThenKeep(StoredRecords(1863));
    ASSERT_NO_FATAL_FAILURE(Lose("instrument_information", "serial_number", "20001"));
    EXPECT_FALSE(Download());
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Frame->NorvaleDock1()->DataloggerSize(), uint32_t(34 * 1863));
    EXPECT_EQ(Rig->Label("lblDockDLProgress"), "Record 1 out of 1863 from Dock 12345");
    EXPECT_EQ(Rig->Widget<QProgressBar>("gauDockDownload")->maximum(), 1863);
    EXPECT_EQ(MessageHeads(), QStringList{"Downloading of Test Records from Dock 12345 FAILED!"});
    EXPECT_EQ(Count("results"), 0);
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 1863u);
    EXPECT_EQ(sim::dockimage::RecordCount(Rig->Dock().ConfigImage), 1863);
    Allow("instrument_information");
}

TEST_F(DockMemoryDb, ListeningTotalsGrowWithEveryVisit)
{
    Rig->Keep(StoredRecords(3));
    ASSERT_TRUE(Rig->VisitAsListening(0));
    const std::vector<QByteArray> five = StoredRecords(5);
    Rig->Dock().SetStoredRecords({five.begin() + 3, five.end()});
    ASSERT_TRUE(Rig->Frame->NorvaleDock1()->ReadConfig());
    ASSERT_TRUE(Rig->Frame->Seams().DockMemory->DockDownload(0));
    EXPECT_EQ(Rig->Panel->Records.text(), "2");
    EXPECT_EQ(Rig->Panel->Total.text(), "5");
    EXPECT_EQ(Rig->Frame->State().ListeningTotalRecords, 5);
    EXPECT_EQ(Count("results"), 5);
    EXPECT_EQ(Rig->Panel->Lines(), (QStringList{"3 records downloaded", "Eeprom Cleared", "2 records downloaded",
                                                "Eeprom Cleared"}));
    // The rows name the listening dock by its description.
    EXPECT_EQ(Column("SELECT DISTINCT systemcode FROM results"), QStringList{"Stores 12345"});
    EXPECT_EQ(Column("SELECT DISTINCT userid FROM quilant"), QStringList{"(Standalone) Stores"});
}

// --- rows and report ---------------------------------------------------------------------

TEST_F(DockMemoryDb, PassedAndFailedRecordsGiveTheirRowsAndTheExactReport)
{
    TDockTestRecord pass = record_fixtures::CoBumpPassRecord();
    pass.DateTime = sim::PackDockTime(2009, 5, 17, 12, 34, 56);
    TDockTestRecord fail = record_fixtures::DisposableO2FailRecord();
    fail.DateTime = sim::PackDockTime(2009, 5, 17, 13, 0, 0);
    Rig->Keep({record_fixtures::WireOf(pass), record_fixtures::WireOf(fail)});
    ASSERT_TRUE(Rig->Start());
    ASSERT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();

    const QString head = "NOTE: The following Test Record was logged in the Quilant Norvale Dock in Standalone mode.\n"
                         "The logged options for the Quilant set to defaults and may not reflect the settings in the "
                         "instrument.\n"
                         "*** Testing Details ***\n";
    const QString passReport = head +
                               "Test Date: 17 May 2009 12:34:56\n"
                               "Quilant Norvale PC: 6.63.0.0\n"
                               "Quilant Norvale Serial #: 12345\n"
                               "Dock Firmware: 6.10\n"
                               "Instrument Type: Quilant\n"
                               "Serial #: 004012345\n"
                               "Instrument Version: 9.5\n"
                               "Sensor Type: CO\n"
                               "Danger Alarm: 200.0 ppm\n"
                               "Warning Alarm: 35.0 ppm\n"
                               "STEL Alarm: 100.0 ppm\n"
                               "TWA Alarm: 25.0 ppm\n"
                               "Battery: 3.9v\n"
                               "Bump Time: 45 secs\n"
                               "Bump Response: 98.0 ppm (Range: 120.0 ppm (120 %) to 90.0 ppm (90 %))\n"
                               "Old Span: 118.0 ppm\n"
                               "Span: 100.0 ppm\n"
                               "Max Possible Span: 250.0 ppm\n"
                               "PassFail Byte: 252\n"
                               "Audio Test:  Passed\n"
                               "Vibrator Test:  Passed\n"
                               "Visual Test:  Passed\n"
                               "Bump Test:  Passed\n"
                               "Zero Cal(Fresh Air):  Passed\n"
                               "Span Cal:  Not Performed\n"
                               "Test Result:  Pass\n" +
                               QString(46, '*');
    const QString failReport = head +
                               "Test Date: 17 May 2009 13:00:00\n"
                               "Quilant Norvale PC: 6.63.0.0\n"
                               "Quilant Norvale Serial #: 12345\n"
                               "Dock Firmware: 6.10\n"
                               "Instrument Type: Ferrind\n"
                               "Serial #: 00777\n"
                               "Instrument Version: 9.12\n"
                               "Sensor Type: O2\n"
                               "Danger Alarm: 23.0 %\n"
                               "Warning Alarm: 19.5 %\n"
                               "Months: 11\n"
                               "Days: 12\n"
                               "Old Span: 20.9 %\n"
                               "Span: 20.9 %\n"
                               "Max Possible Span: 30.0 %\n"
                               "PassFail Byte: 88\n"
                               "Audio Test:  Passed\n"
                               "Vibrator Test:  FAILED\n"
                               "Visual Test:  Passed\n"
                               "Bump Test:  DISABLED\n"
                               "Zero Cal(Fresh Air):  FAILED\n"
                               "Test Result:  FAILURE\n" +
                               QString(46, '*');
    EXPECT_EQ(Column("SELECT systemcode || '|' || date_time::text || '|' || serial_number || '|' || model || '|' || "
                     "result FROM results ORDER BY date_time"),
              (QStringList{"QN Radadad Dock 12345|2009-05-17 12:34:56|004012345|9|PASS",
                           "QN Radadad Dock 12345|2009-05-17 13:00:00|00777|10|FAIL"}));
    // Stored with CR LF line ends, as the site's other programs read them.
    auto crlf = [](QString Report) { return Report.replace("\n", "\r\n"); };
    EXPECT_EQ(Column("SELECT test_report FROM results ORDER BY date_time"),
              (QStringList{crlf(passReport), crlf(failReport)}));
    EXPECT_EQ(Column("SELECT instrument_type || ' ' || serial_number FROM instrument_information ORDER BY 1"),
              (QStringList{"FD 00777", "QN 004012345"}));
    // Calibration and sensor rows for the passed test only, from the dock-memory source.
    EXPECT_EQ(Column("SELECT serial_number || '|' || date_time::text || '|' || userid || '|' || templatename || '|' || "
                     "dockid FROM quilant"),
              QStringList{"004012345|2009-05-17 12:34:56|Quilant Norvale(Standalone)|Generic(No Change)|12345"});
    EXPECT_EQ(Column("SELECT instr_serial_number || '|' || date_time::text || '|' || sensor_name FROM sensordata"),
              QStringList{"004012345|2009-05-17 12:34:56|CO"});
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT2", "WEE"}));
}

// --- downloads that fail ---------------------------------------------------------------------

TEST_F(DockMemoryDb, FailedDownloadKeepsTheMemoryAndTheNextOneAddsNoDuplicate)
{
    struct Case {
        const char* Name;
        std::function<void()> Arm;
        std::function<void()> Disarm;
        QStringList Messages;
        QString Status;
        int StoredBefore;  // records of the five committed by the failed download
        QStringList Commands;
    };
    const QString failed = "Downloading of Test Records from Dock 12345 FAILED!";
    const QString eepromFailed = "Last Action: Downloading the Dock Eeprom FAILED!";
    const Case cases[] = {
        {"no database", [] { SQLServerAvailable = false; }, [] { SQLServerAvailable = true; },
         {"Database was NOT Found"}, eepromFailed, 0, {}},
        {"no connection", [] { DBSettings.ServerPort = "none"; }, [this] { DBSettings = DBSettingsOf(Db->Server()); },
         {"Database Connection Failed..."}, eepromFailed, 0, {}},
        {"STD refused", [this] { Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "STD"); }, [] {}, {failed},
         "Last Action: Dock Memory Status Checked...", 0, {"STD"}},
        {"connection lost at the calibration row of record 3", [this] { Lose("quilant", "serial_number", "20003"); },
         [this] { Allow("quilant"); }, {failed}, eepromFailed, 2, {"STD"}},
        {"connection lost at the sensor row of record 4",
         [this] { Lose("sensordata", "instr_serial_number", "20004"); }, [this] { Allow("sensordata"); }, {failed},
         eepromFailed, 3, {"STD"}},
        // The relay swallows the first write of record 1 and everything after
        // it; then a statement of record 3 (the first to name its serial),
        // inside its transaction.
        {"link silent at the first write of record 1", [this] { SilentAt("BEGIN"); }, [this] { Answering(); },
         {failed}, eepromFailed, 0, {"STD"}},
        {"link silent inside the transaction of record 3", [this] { SilentAt("'20003'"); },
         [this] { Answering(); }, {failed}, eepromFailed, 2, {"STD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        StartThenKeep(StoredRecords(5));
        c.Arm();
        EXPECT_FALSE(Download());
        // One box, with the database's reason where there is one.
        EXPECT_EQ(MessageHeads(), c.Messages);
        if (c.StoredBefore > 0)
            EXPECT_NE(Messages().value(0), c.Messages.value(0)) << "no reason given";
        EXPECT_EQ(Rig->StatusText(), c.Status);
        EXPECT_EQ(Rig->MemoryCommands(), c.Commands);
        EXPECT_EQ(Rig->Dock().StoredRecords.size(), 5u);
        // The records before the failed one stay committed, nothing of it.
        EXPECT_EQ(Count("results"), c.StoredBefore);
        EXPECT_EQ(Column("SELECT serial_number FROM instrument_information ORDER BY 1"),
                  QStringList({"20001", "20002", "20003", "20004"}).mid(0, c.StoredBefore));
        EXPECT_FALSE(Rig->Visible("gbDockEepromDownload"));
        EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);

        c.Disarm();
        testing_support::Recorder().Clear();
        Rig->Dock().ClearRecord();
        EXPECT_TRUE(Download());
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
        EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT5", "WEE"}));
        EXPECT_EQ(Count("results"), 5);
        EXPECT_EQ(Count("quilant"), 4);
        EXPECT_EQ(Count("sensordata"), 4);
        EXPECT_EQ(Count("instrument_information"), 5);
        EXPECT_EQ(Duplicates(), 0);
        EXPECT_EQ(Rig->Holding(), TDockHolding::None);
    }
}

// The refused record's file in the rig's session folder (its one file).
QString TheSavedFile(const DockMemoryRig& Rig, const QString& Serial)
{
    const QStringList files =
        QDir(Rig.SessionFolder.path()).entryList({QStringLiteral("UnstoredTestRecord_%1_*.txt").arg(Serial)});
    return files.size() == 1 ? QDir::toNativeSeparators(Rig.SessionFolder.filePath(files.front())) : QString();
}
QStringList FileLines(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
}
QString SavedBox(const QString& Serial, const QString& Path)
{
    return QStringLiteral("Test Record of Serial #: %1 from Dock 12345 NOT Stored in the Database - Saved to File: %2")
        .arg(Serial, Path);
}

// A record whose rows the server refuses (its connection still answers) is
// saved in a file for a technician and the operator told; the other records
// are stored and the memory cleared, so the refused one keeps no later clear
// from going. The next download of the same records adds nothing twice.
TEST_F(DockMemoryDb, ARecordTheServerRefusesIsSavedForATechnicianAndTheMemoryCleared)
{
    struct Case {
        const char* Name;
        bool Live;
        QString Table, Column, Serial;
        int Results, Calibrations;
    };
    const Case cases[] = {
        {"calibration row of record 3, live", true, "quilant", "serial_number", "20003", 4, 3},
        {"sensor row of record 4, live", true, "sensordata", "instr_serial_number", "20004", 4, 3},
        {"calibration row of record 3, listening", false, "quilant", "serial_number", "20003", 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        Refuse(c.Table, c.Column, c.Serial);
        bool result = false;
        if (c.Live) {
            StartThenKeep(StoredRecords(5));
            result = Download();
        } else {
            Rig->Keep(StoredRecords(5));
            result = Rig->VisitAsListening(1);
        }
        EXPECT_TRUE(result);
        const QString path = TheSavedFile(*Rig, c.Serial);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(Messages(), QStringList{SavedBox(c.Serial, path)});
        const QStringList lines = FileLines(path);
        EXPECT_EQ(lines.value(0), "Test Record NOT Stored in the Database");
        EXPECT_TRUE(lines.value(1).startsWith("Reason: The database refused the record's rows: ")) << lines.value(1).toStdString();
        EXPECT_TRUE(lines.value(1).contains("row refused"));
        for (const QString& line : {QStringLiteral("Dock Serial #: 12345"), QStringLiteral("Serial #: ") + c.Serial,
                                    QStringLiteral("Test Date: 2010-03-02 08:0%1:00").arg(c.Serial.right(1).toInt() - 1),
                                    QStringLiteral("SerialNumber: ") + c.Serial,
                                    QStringLiteral("NOTE: The following Test Record was logged in the Quilant Norvale "
                                                   "Dock in Standalone mode."),
                                    QStringLiteral("Test Result:  Pass")})
            EXPECT_TRUE(lines.contains(line)) << line.toStdString();
        if (!c.Live)
            EXPECT_TRUE(Rig->Panel->Lines().contains(
                QStringLiteral("Record of Serial #: %1 NOT Stored - Saved to File: %2").arg(c.Serial, path)));
        // Nothing of the refused record, every other one stored, the memory cleared.
        EXPECT_EQ(Count("results"), c.Results);
        EXPECT_EQ(Count("quilant"), c.Calibrations);
        EXPECT_EQ(Column("SELECT count(*) FROM results WHERE serial_number = ?", {c.Serial}), QStringList{"0"});
        EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT5", "WEE"}));
        EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
        if (c.Live)
            EXPECT_EQ(Rig->Holding(), TDockHolding::None);
        EXPECT_TRUE(Rig->Widget<QPlainTextEdit>("memInProcess")->toPlainText().isEmpty());
        Allow(c.Table);
    }
}

// A refused record that no folder takes is not saved: the download fails
// and the memory stays, counted as kept.
TEST_F(DockMemoryDb, ARefusedRecordThatCannotBeSavedKeepsTheMemory)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList logFolders = ErrorLogFolders();
    SetErrorLogFolders({dir.filePath("blocker/logs")});
    Rig->Options().QuilantDataLocation = dir.filePath("blocker/sessions") + QLatin1Char('/');
    StartThenKeep(StoredRecords(3));
    Refuse("quilant", "serial_number", "20002");
    EXPECT_FALSE(Download());
    SetErrorLogFolders(logFolders);
    EXPECT_EQ(Messages(), QStringList{"Downloading of Test Records from Dock 12345 FAILED!"});
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 3u);
    // The records the server took stay stored; the refused one stays in the dock.
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20003"}));
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
}

// Why the server refused a record decides where it goes: a refusal of the
// record's own values (a data exception, a constraint, an exception a
// trigger of the site raises) comes again with every download, so the
// record goes to a file and the memory is cleared; any other refusal passes
// once the server recovers, so the download fails with one box for all the
// records and the dock keeps them.
TEST_F(DockMemoryDb, ARefusalGoesToAFileOnlyWhenItIsTheRecordsOwn)
{
    struct Case {
        const char* Raise;  // the trigger's RAISE for the records of serial 20002
        bool RecordsOwn;
    };
    const Case cases[] = {
        {"RAISE EXCEPTION 'row refused'", true},
        {"RAISE EXCEPTION 'bad value' USING ERRCODE = 'numeric_value_out_of_range'", true},
        {"RAISE EXCEPTION 'no such instrument' USING ERRCODE = 'foreign_key_violation'", true},
        {"RAISE EXCEPTION 'no room' USING ERRCODE = 'disk_full'", false},
        {"RAISE EXCEPTION 'standby' USING ERRCODE = 'read_only_sql_transaction'", false},
        {"RAISE EXCEPTION 'stop' USING ERRCODE = 'query_canceled'", false},
        {"RAISE EXCEPTION 'retry' USING ERRCODE = 'serialization_failure'", false},
        {"RAISE EXCEPTION 'busy' USING ERRCODE = 'too_many_connections'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Raise);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        Trigger("quilant", "serial_number", "20002", QString::fromLatin1(c.Raise));
        // Records 2 and 9 are of serial 20002 (seven serials in turn), both passed.
        StartThenKeep(StoredRecords(9));
        const bool result = Download();
        const QStringList files = QDir(Rig->SessionFolder.path()).entryList({"UnstoredTestRecord_*"});
        const QStringList messages = Messages();
        ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
        if (c.RecordsOwn) {
            EXPECT_TRUE(result);
            EXPECT_EQ(files.size(), 2);
            EXPECT_TRUE(messages[0].startsWith("2 Test Records from Dock 12345 NOT Stored in the Database - Saved to "
                                               "Files:\n"))
                << messages[0].toStdString();
            EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT9", "WEE"}));
            EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
            EXPECT_EQ(Rig->Holding(), TDockHolding::None);
        } else {
            EXPECT_FALSE(result);
            EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
            EXPECT_TRUE(messages[0].startsWith("Downloading of Test Records from Dock 12345 FAILED!\n\n"))
                << messages[0].toStdString();
            EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
            EXPECT_EQ(Rig->Dock().StoredRecords.size(), 9u);
            EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
        }
        Allow("quilant");
    }
}

TEST_F(DockMemoryDb, ARefusedResultsRowIsSavedForATechnicianWithTheServersReason)
{
    StartThenKeep(StoredRecords(3));
    Refuse("results", "serial_number", "20002");
    EXPECT_TRUE(Download());
    const QString path = TheSavedFile(*Rig, "20002");
    ASSERT_FALSE(path.isEmpty());
    // One box for the download, naming the file; the server's reason is in it.
    EXPECT_EQ(Messages(), QStringList{SavedBox("20002", path)});
    EXPECT_TRUE(FileLines(path).value(1).contains("row refused"));
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20003"}));
    EXPECT_EQ(Column("SELECT serial_number FROM quilant ORDER BY 1"), (QStringList{"20001", "20003"}));
    EXPECT_TRUE(Rig->Widget<QPlainTextEdit>("memInProcess")->toPlainText().isEmpty());
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT3", "WEE"}));
}

// A results table the program does not know (a column gone) refuses every
// record, and will until the site mends it: that is no refusal of the
// records' own values. The download fails with one box and the reason,
// nothing is saved in files and the dock keeps every record.
TEST_F(DockMemoryDb, AFailedLookupOfTheResultsRowFailsTheDownloadAndTheDockKeepsTheRecords)
{
    StartThenKeep(StoredRecords(2));
    ASSERT_TRUE(Db->Exec("ALTER TABLE results RENAME COLUMN model TO model_gone")) << Db->Error().toStdString();
    EXPECT_FALSE(Download());
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Downloading of Test Records from Dock 12345 FAILED!\n\n"))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("model")) << messages[0].toStdString();
    EXPECT_TRUE(QDir(Rig->SessionFolder.path()).entryList({"UnstoredTestRecord_*"}).isEmpty());
    EXPECT_EQ(Count("results"), 0);
    EXPECT_EQ(Count("quilant"), 0);
    EXPECT_TRUE(Rig->Widget<QPlainTextEdit>("memInProcess")->toPlainText().isEmpty());
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 2u);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
}

// A record refused for its own values, then a later record whose link goes
// silent: that loss is no refusal of the later record's values, whatever the
// earlier refusal was. The download fails, no record goes to a file and the
// dock keeps every record.
TEST_F(DockMemoryDb, ALinkLostAfterARefusedRecordFailsTheDownloadAndTheDockKeepsTheRecords)
{
    StartThenKeep(StoredRecords(5));
    Refuse("quilant", "serial_number", "20002");
    // The relay swallows the first statement of record 4 that names its
    // serial and everything after it.
    SilentAt("'20004'");
    EXPECT_FALSE(Download());
    EXPECT_EQ(MessageHeads(), QStringList{"Downloading of Test Records from Dock 12345 FAILED!"});
    EXPECT_TRUE(QDir(Rig->SessionFolder.path()).entryList({"UnstoredTestRecord_*"}).isEmpty());
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 5u);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20003"}));
    Answering();
}

// Another client (another dock's session, a second PC) adds the instrument
// of a record while the download stores it: the download's insert waits for
// that transaction and then finds the key taken. The row that took it is the
// instrument's row: the record is stored with it, once, nothing goes to a
// file and the memory is cleared.
TEST_F(DockMemoryDb, AnInstrumentAnotherClientAddsMeanwhileIsTheRecordsOwnRow)
{
    StartThenKeep(StoredRecords(3));
    // The download waits for the other client however busy the machine is.
    platform::ScopedDelay lockWait(resultrows::GuiThreadLockWait, 60000);
    testing_support::SideTransaction other(
        Db->Server(),
        {"INSERT INTO instrument_information (instrument_type, serial_number, comments) "
         "VALUES ('QN', '20002', 'added by another client')"},
        60000);
    ASSERT_TRUE(other.WaitOpen()) << other.Error().toStdString();
    EXPECT_TRUE(Download());
    EXPECT_TRUE(other.Finish()) << "the download did not wait for the other client's row "
                                << other.Error().toStdString();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
    EXPECT_TRUE(QDir(Rig->SessionFolder.path()).entryList({"UnstoredTestRecord_*"}).isEmpty());
    EXPECT_EQ(Column("SELECT serial_number FROM instrument_information ORDER BY 1"),
              (QStringList{"20001", "20002", "20003"}));
    EXPECT_EQ(Column("SELECT comments FROM instrument_information WHERE serial_number = '20002'"),
              QStringList{"added by another client"});
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20002", "20003"}));
    EXPECT_EQ(Duplicates(), 0);
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT3", "WEE"}));
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
    EXPECT_EQ(Rig->Holding(), TDockHolding::None);
}

// A test the dock reports ended while a download stores the records it
// counted is not among them: the memory is not cleared after them, and the
// new record stays counted until a download stores it.
TEST_F(DockMemoryDb, ATestThatEndsDuringADownloadKeepsTheMemoryFromBeingCleared)
{
    StartThenKeep(StoredRecords(2));
    EndATestAt("STD");
    EXPECT_TRUE(Download());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20002"}));
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Label("lblCurrentRecInfo"), "Dock Memory NOT Cleared");
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 3u);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
}

TEST_F(DockMemoryDb, FewerRecordsThanCountedAreStoredOnceAndTheMemoryKept)
{
    StartThenKeep(StoredRecords(3));
    Rig->Dock().ArmFault(sim::DockFault::ShortDownload, 1, "STD");
    EXPECT_FALSE(Download());
    EXPECT_EQ(Messages(), QStringList{"Downloading of Test Records from Dock 12345 FAILED!"});
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20002"}));
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 3u);

    testing_support::Recorder().Clear();
    Rig->Dock().ClearRecord();
    EXPECT_TRUE(Download());
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT3", "WEE"}));
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"20001", "20002", "20003"}));
    EXPECT_EQ(Duplicates(), 0);
}

TEST_F(DockMemoryDb, RefusedClearAfterAWholeDownloadSaysTheMemoryWasNotCleared)
{
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "listening");
        ASSERT_NO_FATAL_FAILURE(Afresh());
        bool result = false;
        if (live) {
            StartThenKeep(StoredRecords(3));
            Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "CLT");
            result = Download();
        } else {
            Rig->Keep(StoredRecords(3));
            Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "CLT");
            result = Rig->VisitAsListening(1);
        }
        // The records are stored: the download counts as done.
        EXPECT_TRUE(result);
        EXPECT_EQ(Messages(), QStringList{"Clearing of the Dock Eeprom FAILED!"});
        EXPECT_EQ(Rig->Label("lblCurrentRecInfo"), "Dock Memory NOT Cleared");
        if (!live) {
            EXPECT_EQ(Rig->Panel->Lines(), (QStringList{"3 records downloaded", "Eeprom NOT Cleared"}));
        }
        EXPECT_EQ(Rig->Dock().StoredRecords.size(), 3u);
        EXPECT_EQ(Count("results"), 3);

        // The next download finds their rows in place.
        testing_support::Recorder().Clear();
        Rig->Dock().ClearRecord();
        ASSERT_TRUE(Rig->Frame->NorvaleDock1()->ReadConfig());
        EXPECT_TRUE(Rig->Frame->Seams().DockMemory->DockDownload(1));
        EXPECT_TRUE(Messages().isEmpty());
        EXPECT_EQ(Rig->Label("lblCurrentRecInfo"), "Dock Memory Cleared");
        EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT3", "WEE"}));
        EXPECT_EQ(Count("results"), 3);
        EXPECT_EQ(Duplicates(), 0);
    }
}

// --- records a live session wrote ------------------------------------------------------------

TEST_F(DockMemoryDb, TestThatALiveSessionWroteKeepsItsRows)
{
    Rig->Frame->Seams().ResultWriters = std::make_unique<TResultWriters>();
    Rig->Writers = nullptr;
    ASSERT_TRUE(Rig->Start());
    // The dock refuses every clear: its copy of the session's test stays.
    Rig->Dock().ArmFault(sim::DockFault::Nak, 7, "CLT");
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig->WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Rig->Frame->tmr_ClearDockEeprom.isActive(); }, 10000));
    ASSERT_EQ(Rig->Dock().StoredRecords.size(), 1u);
    ASSERT_EQ(Count("results"), 1);
    ASSERT_EQ(Count("quilant"), 1);
    ASSERT_EQ(Count("sensordata"), 1);
    const QStringList before = AllRows();
    ASSERT_TRUE(before.filter("Standalone").isEmpty());

    testing_support::Recorder().Clear();
    Rig->Dock().ClearRecord();
    ASSERT_TRUE(Rig->Frame->NorvaleDock1()->ReadConfig());
    EXPECT_TRUE(Download());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
    EXPECT_EQ(AllRows(), before);
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT1", "WEE"}));
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
}

TEST_F(DockMemoryDb, TestALiveSessionCouldNotStoreWaitsInTheDockForTheNextDownload)
{
    ASSERT_TRUE(Rig->Start());
    Rig->Writers->DatabaseAnswer = false;  // the session's rows are rolled back
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig->WaitIdle());
    EXPECT_FALSE(Rig->Commands().contains("CLT1"));
    ASSERT_EQ(Rig->Dock().StoredRecords.size(), 1u);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
    Rig->Remove();

    Rig->Dock().ClearRecord();
    ASSERT_TRUE(Rig->Frame->NorvaleDock1()->ReadConfig());
    EXPECT_TRUE(Download());
    EXPECT_EQ(Column("SELECT serial_number || ' ' || result FROM results"), QStringList{"004012345 PASS"});
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT1", "WEE"}));
    EXPECT_EQ(Rig->Holding(), TDockHolding::None);
}

// --- records the dock kept since its configuration was read ----------------------------------

// Records a network dock kept while it was off line, or after a session, are
// counted as the dock states them when it is verified or restored: each is
// stored once and only then cleared.
TEST_F(DockMemoryDb, RecordsKeptSinceTheLastReadAreStoredByTheVerificationAndTheRestorePaths)
{
    struct Case {
        const char* Name;
        std::function<void(DockMemoryRig&)> Run;
    };
    const Case cases[] = {
        {"verification answered", [](DockMemoryRig& R) { R.AnswerAVerification(); }},
        {"dock restarted with its clock", [](DockMemoryRig& R) { EXPECT_TRUE(R.Frame->Seams().Network->RestartDock()); }},
        {"network restore of a dock in use", [](DockMemoryRig& R) { R.Frame->ArmStep(dsNetworkRestore); }},
        {"network restore of a dock off line",
         [](DockMemoryRig& R) {
             R.State().DockActive = 0;
             R.Frame->ArmStep(dsNetworkRestore);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        ASSERT_TRUE(Rig->Start());
        ASSERT_TRUE(Rig->WaitIdle());
        Rig->Keep(StoredRecords(3));  // the configuration as last read counts none
        Rig->Dock().ClearRecord();

        c.Run(*Rig);
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig->MemoryCommands().contains("WEE"); }, 10000))
            << Rig->Commands().join(' ').toStdString();
        ASSERT_TRUE(Rig->WaitSettled());
        platform::PumpFor(50);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
        EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT3", "WEE"}));
        EXPECT_EQ(Count("results"), 3);
        EXPECT_EQ(Duplicates(), 0);
        EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
    }
}

TEST_F(DockMemoryDb, TestASessionCouldNotStoreIsStoredByTheNextVerification)
{
    ASSERT_TRUE(Rig->Start());
    Rig->LeaveASessionsTestUnstored();
    if (HasFatalFailure())
        return;

    Rig->Dock().ClearRecord();
    Rig->AnswerAVerification();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->MemoryCommands().contains("WEE"); }, 10000))
        << Rig->Commands().join(' ').toStdString();
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT1", "WEE"}));
    EXPECT_EQ(Column("SELECT serial_number || ' ' || result FROM results"), QStringList{"004012345 PASS"});
    EXPECT_EQ(Rig->Holding(), TDockHolding::None);
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
}

// A failed test that a live session filed (under the moment it wrote its
// row) gets no second results row from the dock's copy, whichever line ends
// its report has (CR LF as written now, LF alone in rows written before);
// a failed test of the same instrument that no session saw still gets its
// own.
TEST_F(DockMemoryDb, FailedTestThatALiveSessionFiledGetsNoSecondRow)
{
    for (const bool lfAlone : {false, true}) {
        SCOPED_TRACE(lfAlone ? "LF" : "CR LF");
        ASSERT_NO_FATAL_FAILURE(Afresh());
        FiledFailureGetsNoSecondRow(lfAlone);
        if (HasFatalFailure())
            return;
    }
}

void DockMemoryDb::FiledFailureGetsNoSecondRow(bool LfAlone)
{
    Rig->Frame->Seams().ResultWriters = std::make_unique<TResultWriters>();
    Rig->Writers = nullptr;
    ASSERT_TRUE(Rig->Start());
    // The dock refuses every clear: its copy of the session's test stays.
    Rig->Dock().ArmFault(sim::DockFault::Nak, 7, "CLT");
    // The test ends two minutes before the session files its row (the
    // session set the dock's clock when the instrument connected).
    Rig->Session().WhenCommand("TST", [this] { Rig->Dock().ClockOffsetSecs = -120; });
    Rig->Arrive(sim::FailedBumpScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig->WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Rig->Frame->tmr_ClearDockEeprom.isActive(); }, 10000));
    ASSERT_EQ(Rig->Dock().StoredRecords.size(), 1u);
    ASSERT_EQ(Column("SELECT serial_number || ' ' || result FROM results"), QStringList{"004012345 FAIL"});
    ASSERT_EQ(Column("SELECT strpos(test_report, E'\\r\\nTest Date: ') > 0 FROM results"), QStringList{"true"});
    if (LfAlone)
        ASSERT_TRUE(Db->Exec("UPDATE results SET test_report = replace(test_report, E'\\r\\n', E'\\n')"));
    const QStringList before = AllRows();
    Rig->Remove();
    ASSERT_TRUE(Rig->WaitSettled());

    testing_support::Recorder().Clear();
    Rig->Dock().ClearRecord();
    EXPECT_TRUE(Download());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
    EXPECT_EQ(AllRows(), before);
    EXPECT_EQ(Rig->MemoryCommands(), (QStringList{"STD", "CLT1", "WEE"}));

    // Another failed test of the same instrument, kept while no session ran.
    sim::SimTestRecord other = StoredRecord(4012345, sim::PackDockTime(2011, 4, 5, 6, 7, 8), false);
    Rig->Keep({other.Wire()});
    Rig->Dock().ClearRecord();
    EXPECT_TRUE(Download());
    EXPECT_EQ(Column("SELECT serial_number || ' ' || result FROM results ORDER BY date_time"),
              (QStringList{"004012345 FAIL", "004012345 FAIL"}));
    EXPECT_EQ(Column("SELECT count(*) FROM results WHERE date_time = '2011-04-05 06:07:08'"), QStringList{"1"});
}

// A session whose read of the test record failed filed its "FAIL" row at
// the very second the dock's passed record carries: the record's row takes
// that row's place instead of being left out as a test already stored.
TEST_F(DockMemoryDb, ASessionsFailedRowAtTheMomentOfAPassedRecordGivesWayToIt)
{
    StartThenKeep({StoredRecord(4012345, sim::PackDockTime(2011, 4, 5, 6, 7, 8)).Wire()});
    ASSERT_TRUE(Db->Exec("INSERT INTO results (systemcode, date_time, serial_number, model, result, test_report) "
                         "VALUES ('QN Radadad Dock 12345', '2011-04-05 06:07:08', '004012345', 9, 'FAIL', "
                         "'FAULT: Dock Test Results could NOT be read!')"));
    EXPECT_TRUE(Download());
    EXPECT_EQ(Column("SELECT result || ' ' || date_time::text || ' ' || left(test_report, 5) FROM results"),
              QStringList{"PASS 2011-04-05 06:07:08 NOTE:"});
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
}

// An instrument that arrives while the dock's memory downloads waits for
// the download's end: none of its session's commands comes between the
// download's first and last, and the session then runs on its own test.
TEST_F(DockMemoryDb, SessionThatBeginsDuringADownloadWaitsForItsEnd)
{
    StartThenKeep(StoredRecords(30));
    QStringList actions;
    QObject::connect(Rig->Widget<TPanelStatusBar>("stbAction"), &TPanelStatusBar::PanelTextChanged, Rig->Frame.get(),
                     [&](int Index, const QString& Text) {
                         if (Index == 0)
                             actions << Text;
                     });
    Rig->Session().SetScript(sim::BumpPassScript());
    Rig->Session().WhenCommand("STD", [this] { Rig->Session().ArriveInstrument(); });
    EXPECT_TRUE(Download());
    // The session's first step has not run yet.
    EXPECT_EQ(actions.filter("Infrared Device in Range"), QStringList()) << actions.join('\n').toStdString();
    EXPECT_EQ(actions.value(actions.size() - 1), "Last Action: Dock Memory Status Checked...");
    const QStringList commands = Rig->Commands();
    const qsizetype first = commands.indexOf("STD");
    const qsizetype last = commands.indexOf("WEE", first);
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.mid(first, last - first + 1), (QStringList{"STD", "SLV", "CLT30", "REE", "WEE"}));
    EXPECT_EQ(Count("results"), 30);

    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended"));
    const std::vector<TSessionSnapshot> seen = Rig->Writers->Seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().TestRecord.SerialNumber, 4012345u);
    EXPECT_EQ(seen.front().InstrumentSerial, 4012345u);
}

// --- one file per refused record --------------------------------------------------------------

// Records the server refuses for their own values: serials 20002 and 20004.
void RefuseTwo(testing_support::ScopedPgDatabase& Db)
{
    ASSERT_TRUE(Db.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_two() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$ BEGIN IF NEW.serial_number IN ('20002', '20004') THEN RAISE EXCEPTION "
                                       "'row refused'; END IF; RETURN NEW; END $$")))
        << Db.Error().toStdString();
    ASSERT_TRUE(Db.Exec(QStringLiteral("CREATE TRIGGER refuse_two BEFORE INSERT ON quilant FOR EACH ROW EXECUTE "
                                       "FUNCTION refuse_two()")))
        << Db.Error().toStdString();
}

QStringList SavedFiles(const DockMemoryRig& Rig)
{
    return QDir(Rig.SessionFolder.path()).entryList({QStringLiteral("UnstoredTestRecord_*.txt")}, QDir::Files, QDir::Name);
}

// A refused record is saved once: when the clear after its download is
// withheld (a test ended during the clear's slave mode command), the records
// stay in the dock and the next download refuses them again; they keep the
// files they have, and the box names the same files.
TEST_F(DockMemoryDb, ARefusedRecordKeepsItsOneFileWhileTheDockKeepsIt)
{
    RefuseTwo(*Db);
    StartThenKeep(StoredRecords(5));
    EndATestAt("SLV");
    EXPECT_TRUE(Download());
    EXPECT_FALSE(Rig->MemoryCommands().join(' ').contains("CLT")) << Rig->MemoryCommands().join(' ').toStdString();
    const QStringList files = SavedFiles(*Rig);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    const QStringList firstBoxes = Messages();
    ASSERT_EQ(firstBoxes.size(), 1);

    // The next download: the same two refused, the new record stored, the
    // memory cleared.
    testing_support::Recorder().Clear();
    Rig->Dock().ClearRecord();
    EXPECT_TRUE(Download());
    EXPECT_EQ(SavedFiles(*Rig), files);
    EXPECT_EQ(Messages(), firstBoxes);
    EXPECT_EQ(Column("SELECT serial_number FROM results ORDER BY 1"),
              (QStringList{"20001", "20003", "20005", "20009"}));
    EXPECT_EQ(Duplicates(), 0);
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
    EXPECT_EQ(Rig->Holding(), TDockHolding::None);
}

// The disk syncs of refused-record files: the first SyncsTaken succeed,
// every later one fails.
std::atomic<int> SyncsTaken{0};
int SyncsAllowed = 0;
int FailAfterAllowed(int /*Fd*/) { return ++SyncsTaken <= SyncsAllowed ? 0 : -1; }

// A later refused record that no folder takes fails the download: the file
// an earlier record of it saved goes too (the records stay in the dock, and
// no file may say one of them is stored nowhere else), while a file an
// earlier download saved stays.
TEST_F(DockMemoryDb, AFailedSaveOfALaterRefusedRecordLeavesNoFileOfTheEarlierOnes)
{
    QTemporaryDir logs;
    const QStringList logFolders = ErrorLogFolders();
    SetErrorLogFolders({logs.path()});
    struct TReset {
        QStringList Folders;
        ~TReset()
        {
            SetRefusedRecordDiskSync(nullptr);
            SetErrorLogFolders(Folders);
        }
    } reset{logFolders};
    RefuseTwo(*Db);
    StartThenKeep(StoredRecords(5));
    // Record 20002's file and folder reach the disk; nothing of 20004 does.
    SyncsTaken = 0;
    SyncsAllowed = 2;
    SetRefusedRecordDiskSync(FailAfterAllowed);
    EXPECT_FALSE(Download());
    SetRefusedRecordDiskSync(nullptr);
    EXPECT_EQ(Messages(), QStringList{"Downloading of Test Records from Dock 12345 FAILED!"});
    EXPECT_EQ(SavedFiles(*Rig), QStringList());
    EXPECT_EQ(QDir(logs.path()).entryList({QStringLiteral("UnstoredTestRecord_*.txt")}, QDir::Files), QStringList());
    EXPECT_EQ(Rig->MemoryCommands(), QStringList{"STD"});
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 5u);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
}

}  // namespace
