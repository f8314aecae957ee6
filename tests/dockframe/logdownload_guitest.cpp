// The instrument log download of a dock frame against the simulated dock and
// instrument: whole downloads ending in an export file and the clearing of
// the loggers, a time-out or error in each phase, the black-box instrument,
// the disposable instrument, a session with missing records, the resume of
// an interrupted download, another instrument after an interruption, and
// the loggers kept when their data were not stored.

#include "DownloadRig.h"

#include "links/Quilant.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "support/Bytes.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using namespace frame_testing;
using testing_support::Bytes;

namespace {

// The record lines of the file, whose first field is Session.
QStringList RecordLinesOf(const QStringList& Lines, int Session)
{
    QStringList out;
    const QString prefix = QString::number(Session) + QLatin1Char(',');
    for (const QString& l : Lines)
        if (l.startsWith(prefix) && l.count(QLatin1Char(',')) == 4)
            out << l;
    return out;
}

// The record lines of session CurrentSession holding records 1..Count of the
// N-th listed simulated session.
QStringList ExpectedRecordLines(int CurrentSession, int N, int Count)
{
    QStringList out;
    for (int m = 1; m <= Count; ++m)
        out << QStringLiteral("%1,%2,%3,%4,%5").arg(CurrentSession).arg(m & 1).arg(100 * N + m).arg(-m).arg(N);
    return out;
}

class LogDownload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(D.Rig.Start()); }
    DownloadRig D;
};

TEST_F(LogDownload, EventsAndTwoSessionsMakeTheExportFileAndBothLoggersAreCleared)
{
    D.FillLogs(4, {3, 3});
    ASSERT_TRUE(D.Dock());

    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1) << D.MemoText();
    EXPECT_TRUE(files[0].startsWith("Quilant GX-#004012345_")) << files[0].toStdString();
    EXPECT_TRUE(files[0].endsWith(".qnp"));
    const QStringList lines = D.FileLines(files[0]);
    ASSERT_EQ(lines.size(), 2 + 2 + 6 + 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"1", "2"}));
    // Session 1 is the session listed first, and its records come first.
    EXPECT_TRUE(lines[2].startsWith("0,0,3,#9 Mar 2009 08:00:00#,#9 Mar 2009 08:03:00#,4012345,60,"));
    EXPECT_TRUE(lines[3].startsWith("0,0,3,#8 Mar 2009 08:00:00#,#8 Mar 2009 08:03:00#,4012345,60,"));
    EXPECT_EQ(lines.mid(4, 3), ExpectedRecordLines(1, 1, 3));
    EXPECT_EQ(lines.mid(7, 3), ExpectedRecordLines(2, 2, 3));
    EXPECT_EQ(lines[10], "4");
    EXPECT_TRUE(lines[11].startsWith("#1 Mar 2009 10:01:00#,#1 Mar 2009 10:01:30#,30,51,21,"));

    const std::string memo = D.MemoText();
    for (const char* line : {"*** Downloading EventLogger ***", "Downloading Eventlogger Data...",
                             "EventLogger Download Completed...", "4 Events Found...",
                             "*** Downloading Session Headers ***", "2 Available Sessions Found...",
                             "Starting with Session Header 2...", "Downloading Datalogger Records for Session 2...",
                             "Processing    3 Datalogger Records from Session 2...",
                             "Downloading Datalogger Records for Session 1...", "Updating Instrument Clock",
                             "Eventlogger Cleared...", "Datalogger Cleared..."})
        EXPECT_TRUE(D.Rig.MemoHas(line)) << line << "\n" << memo;
    EXPECT_TRUE(D.Rig.MemoHas("The Data was Downloaded to: " + D.Files.filePath(files[0]))) << memo;
    EXPECT_TRUE(D.Cleared("CLE"));
    EXPECT_TRUE(D.Cleared("CLD"));
    EXPECT_TRUE(D.Rig.Instrument.Logs.Events().empty());
    EXPECT_TRUE(D.Rig.Instrument.Logs.Sessions().empty());

    // A GX instrument is asked for 14 records at a time, from the highest session down.
    const QList<QByteArray> dsd = D.Requests("DSD");
    ASSERT_EQ(dsd.size(), 2);
    EXPECT_EQ(dsd[0], QByteArray("DSD") + Bytes({2, 0, 1, 14}));
    EXPECT_EQ(dsd[1], QByteArray("DSD") + Bytes({1, 0, 1, 14}));
    // The pump goes off once the headers are in; the instrument is released at the end.
    const QStringList commands = D.SessionCommands();
    EXPECT_EQ(commands.count("PSS"), 1) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.mid(0, 6), (QStringList{"STC", "REE", "LCD0", "LCD1", "TST0", "GTR"}));
    EXPECT_EQ(commands.last(), "TST1");

    auto* button = D.Rig.Widget<QPushButton>("cmdViewSessionData");
    EXPECT_TRUE(button->isVisibleTo(D.Rig.Frame.get()));
    EXPECT_EQ(button->text(), "View Session Data...");
    EXPECT_EQ(button->toolTip(), "View Session Data in Pellmark. File: " + D.Files.filePath(files[0]));
    EXPECT_EQ(D.State().ExportFileName, D.Files.filePath(files[0]));
    EXPECT_EQ(D.State().DownloadInProgress, 0);
    EXPECT_TRUE(D.State().ExportRecordLines.isEmpty());
    EXPECT_EQ(D.Download().SessionsProcessed(), 3);
    EXPECT_EQ(D.Download().CurrentSession(), 0);
}

TEST_F(LogDownload, ProgressReachesTheDockDisplayCappedAndMerged)
{
    D.FillLogs(2, {20});
    // The second (last) packet of records is answered once the dock has
    // shown the first one's position and answered that line. (A line still
    // waiting for the dock's answer when the last packet comes holds back
    // the last position, which the end of the records then sets to 0.)
    auto lastPacket = std::make_shared<std::optional<QByteArray>>();
    D.ReplaceAfter("DSD", 1, [lastPacket, answer = D.Rig.Instrument.Command("DSD")](const QByteArray& Request) {
        *lastPacket = answer(Request);
        return std::optional<QByteArray>();
    });
    D.Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            return lastPacket->has_value() && D.LcdLines('1').contains("  15/  20 DL Rec") &&
                   D.Rig.Frame->NorvaleDock1()->ReplyState() != TDockProtocol::rsPending;
        },
        30000))
        << D.LcdLines('1').join('|').toStdString();
    D.Rig.Instrument.Endpoint().SendMessage(**lastPacket);
    ASSERT_TRUE(D.Finish());
    const QStringList lcd1 = D.LcdLines('1');
    EXPECT_TRUE(lcd1.contains(" 2/ 2 Event Recs")) << lcd1.join('|').toStdString();
    EXPECT_TRUE(lcd1.contains(" 1/ 1 Ses Recs  ")) << lcd1.join('|').toStdString();
    // The record position after the last packet (21) is shown as the total;
    // the dock's line holds 16 characters.
    EXPECT_TRUE(lcd1.contains("  20/  20 DL Rec")) << lcd1.join('|').toStdString();
    EXPECT_FALSE(lcd1.contains("  21/  20 DL Rec"));
    EXPECT_EQ(D.Rig.Widget<QProgressBar>("gauDL")->toolTip(), "Record 20 of 20");
    EXPECT_EQ(D.Rig.Widget<QLabel>("lbl_DLProgress")->text(), "20/20");
    EXPECT_TRUE(D.Rig.Widget<QProgressBar>("gauDL")->isHidden());
}

TEST_F(LogDownload, ProgressFasterThanTheTimerIsShownOnceWithTheLatestValues)
{
    D.Rig.Dock().ClearRecord();
    TLogDownload& d = D.Download();
    d.DownloadProgress(TLogDownload::TProgressKind::Records, 5, 40);
    d.DownloadProgress(TLogDownload::TProgressKind::Records, 19, 40);
    d.DownloadProgress(TLogDownload::TProgressKind::Events, 3, 7);
    platform::PumpUntil([&] { return D.Rig.Dock().Commands().size() >= 2; }, 5000);
    platform::PumpUntil([] { return false; }, 50);
    QStringList lcd;
    for (const QByteArray& c : D.Rig.Dock().Commands())
        lcd << QString::fromLatin1(c);
    EXPECT_EQ(lcd.size(), 2) << lcd.join('|').toStdString();
    EXPECT_TRUE(lcd.contains("LCD1  19/  40 DL Rec")) << lcd.join('|').toStdString();
    EXPECT_TRUE(lcd.contains("LCD1 3/ 7 Event Recs")) << lcd.join('|').toStdString();
    EXPECT_FALSE(D.Rig.Frame->tmr_DLDownloadProgress.isActive());
}

TEST_F(LogDownload, InstrumentBeforeGXIsAskedForEightRecordsAPacket)
{
    D.Rig.Instrument.SetKind(9, "8.5", 'A');
    D.FillLogs(0, {10});
    ASSERT_TRUE(D.Dock());
    const QList<QByteArray> dsd = D.Requests("DSD");
    ASSERT_EQ(dsd.size(), 2) << D.MemoText();
    EXPECT_EQ(dsd[0], QByteArray("DSD") + Bytes({1, 0, 1, 8}));
    EXPECT_EQ(dsd[1], QByteArray("DSD") + Bytes({1, 0, 9, 8}));
    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("Quilant-#004012345_")) << files[0].toStdString();
    EXPECT_EQ(RecordLinesOf(D.FileLines(files[0]), 1), ExpectedRecordLines(1, 1, 10));
}

TEST_F(LogDownload, RefusedClearingIsReportedAndTheSessionGoesOn)
{
    D.FillLogs(1, {2});
    D.ReplaceAfter("CLE", 0, [](const QByteArray&) { return QByteArray("NAK"); });
    D.ReplaceAfter("CLD", 0, [](const QByteArray&) { return QByteArray("NAK"); });
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("*** Error Clearing Eventlogger Data ***")) << D.MemoText();
    EXPECT_TRUE(D.Rig.MemoHas("*** Error Clearing Datalogger Data ***"));
    EXPECT_FALSE(D.Rig.MemoHas("Eventlogger Cleared..."));
    EXPECT_EQ(D.SessionCommands().last(), "TST1");
    EXPECT_EQ(D.ExportFiles().size(), 1);
}

// A time-out or an error in each phase ends the download at the release:
// no clearing, no file, the lines collected so far kept for a resume.
struct FailureRow {
    const char* Name;
    const char* Command;  // the request that fails
    int Keep;             // requests of that command answered first
    bool Lost;            // lost (time-out) or refused (error)
    QStringList Memo;
    int SessionLines, RecordLines;
};

void PrintTo(const FailureRow& Row, std::ostream* Out) { *Out << Row.Name; }

class LogDownloadFailure : public LogDownload, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(LogDownloadFailure, EndsWithTheLinesKeptAndNothingCleared)
{
    const FailureRow& row = GetParam();
    if (row.Lost)
        D.Rig.Frame->Quilant1()->SetTimeOut(-150);  // the time-out under test
    D.FillLogs(2, {3, 3});
    D.ReplaceAfter(row.Command, row.Keep, [&](const QByteArray&) -> std::optional<QByteArray> {
        if (row.Lost)
            return std::nullopt;
        return QByteArray("NAK");
    });
    ASSERT_TRUE(D.Dock());
    for (const QString& line : row.Memo)
        EXPECT_TRUE(D.Rig.MemoHas(line)) << line.toStdString() << "\n" << D.MemoText();
    EXPECT_FALSE(D.Cleared("CLE"));
    EXPECT_FALSE(D.Cleared("CLD"));
    EXPECT_FALSE(D.Rig.MemoHas("Updating Instrument Clock"));
    EXPECT_TRUE(D.ExportFiles().isEmpty());
    EXPECT_EQ(D.SessionCommands().last(), "TST1");
    EXPECT_EQ(D.State().DownloadInProgress, 1);
    EXPECT_EQ(D.State().ExportSessionLines.size(), row.SessionLines);
    EXPECT_EQ(D.State().ExportRecordLines.size(), row.RecordLines);
    EXPECT_EQ(D.Rig.Instrument.Logs.Sessions().size(), 2u);
    EXPECT_EQ(D.Rig.Instrument.Logs.Events().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, LogDownloadFailure,
    ::testing::Values(
        FailureRow{"EventsTimeOut", "CKE", 0, true,
                   {"Quilant Command Timeout - Retrying", "** Timeout Receiving Eventlogger Data **"}, 0, 0},
        FailureRow{"EventsError", "DED", 0, false, {"** Error Receiving Eventlogger Data **"}, 0, 0},
        FailureRow{"SessionsTimeOut", "RSS", 1, true, {"** Timeout Receiving Session Headers Data **"}, 0, 0},
        FailureRow{"SessionsError", "CKD", 0, false, {"*** Error Receiving Session Headers Data ***"}, 0, 0},
        // The second session fetched (session 1) fails after session 2 was processed.
        FailureRow{"RecordsTimeOut", "DSD", 1, true,
                   {"*** Timeout Error Receiving Datalogger Records ***",
                    "Timeout Occurred While Receiving Session 1 Records..."},
                   2, 3},
        FailureRow{"RecordsError", "DSD", 1, false,
                   {"*** Error Receiving Datalogger Records ***",
                    "Processing Error While Receiving Session 1 Records..."},
                   2, 3}),
    [](const ::testing::TestParamInfo<FailureRow>& Info) { return std::string(Info.param.Name); });

TEST_F(LogDownload, BlackboxWithEventsWritesAnEventFileAndKeepsItsDatalogger)
{
    D.FillLogs(3, {});
    D.Rig.Instrument.Logs.SetDatalogger(false);
    D.Rig.Instrument.UnitPage[16] = char(0x04);  // no datalogger status bit
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("3 Events Found...")) << D.MemoText();
    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1) << D.MemoText();
    EXPECT_TRUE(files[0].endsWith(".fdl"));
    const QStringList lines = D.FileLines(files[0]);
    ASSERT_EQ(lines.size(), 2 + 1 + 3);
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1].startsWith("9,QuilPro,950,4,18,60,30,4,4012345,1,#"));
    EXPECT_EQ(lines[2], "3");
    EXPECT_TRUE(D.Cleared("CLE"));
    EXPECT_FALSE(D.Cleared("CLD"));  // no datalogger status: not cleared in run mode 10
    EXPECT_TRUE(D.Requests("RSS").isEmpty());
}

TEST_F(LogDownload, BlackboxWithoutEventsIsReleasedWithoutAFile)
{
    D.FillLogs(0, {});
    D.Rig.Instrument.Logs.SetDatalogger(false);
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("WARNING: Quilant is BLACKBOX Datalogger! Only Eventlogger can be downloaded."));
    EXPECT_TRUE(D.ExportFiles().isEmpty());
    EXPECT_FALSE(D.Cleared("CLE"));
    EXPECT_EQ(D.State().DownloadInProgress, 0);
}

TEST_F(LogDownload, NothingToDownloadWritesNoFileAndShowsNoButton)
{
    D.FillLogs(0, {});
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("** No Events to Download - Eventlogger Clear **"));
    EXPECT_TRUE(D.Rig.MemoHas("** No Sessions to Download - Datalogger Clear **"));
    EXPECT_TRUE(D.ExportFiles().isEmpty());
    EXPECT_TRUE(D.Rig.Widget("cmdViewSessionData")->isHidden());
    EXPECT_TRUE(D.Cleared("CLE"));
    EXPECT_TRUE(D.Cleared("CLD"));
}

TEST_F(LogDownload, DisposableInstrumentGetsAnEventFileWithoutSessions)
{
    D.Rig.Instrument.SetKind(10, "10.2", 'A');
    D.FillLogs(2, {3});
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Requests("CKD").isEmpty()) << D.MemoText();
    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1) << D.MemoText();
    EXPECT_TRUE(files[0].startsWith("Ferrind GX-#004012345_")) << files[0].toStdString();
    EXPECT_TRUE(files[0].endsWith(".fdl"));
    EXPECT_EQ(D.FileLines(files[0]).size(), 2 + 1 + 2);
    EXPECT_EQ(D.Rig.Widget<QPushButton>("cmdViewSessionData")->text(), "View Session Data...");
}

TEST_F(LogDownload, SessionWithMissingRecordsKeepsOnlyTheRecordsItGot)
{
    // Fetched first: session 2 with five records; then session 1, whose header
    // states five records and which holds two.
    D.FillLogs(0, {5, 5});
    D.Rig.Instrument.Logs.Sessions()[0].Records.resize(2);
    D.Rig.Instrument.Logs.Sessions()[0].Header.StatedRecords = 5;
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("*** Warning: Session Datalogger Records Did NOT Match What Was Reported By Instrument. "
                              "Datalogger Should Be Initialized ***"));
    EXPECT_TRUE(D.Rig.MemoHas("Processing    2 Datalogger Records from Session 1...")) << D.MemoText();
    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1);
    const QStringList lines = D.FileLines(files[0]);
    EXPECT_EQ(RecordLinesOf(lines, 1), ExpectedRecordLines(1, 1, 2));
    EXPECT_EQ(RecordLinesOf(lines, 2), ExpectedRecordLines(2, 2, 5));
}

// The records of session 1 (30 records, 14 a packet) break off at record 15.
class LogDownloadResume : public LogDownload {
protected:
    void Interrupt()
    {
        D.FillLogs(2, {30, 3});
        D.ReplaceAfter("DSD", 2, [](const QByteArray&) { return std::nullopt; });
        const int timeOut = D.Rig.Frame->Quilant1()->TimeOut();
        D.Rig.Frame->Quilant1()->SetTimeOut(-150);  // the records' time-out breaks the download off
        ASSERT_TRUE(D.Dock());
        D.Rig.Frame->Quilant1()->SetTimeOut(timeOut);
        ASSERT_TRUE(D.Rig.MemoHas("Timeout Occurred While Receiving Session 1 Records...")) << D.MemoText();
        EXPECT_EQ(D.Download().RestartRecord(), 15);
        D.Rig.Remove();
        D.Rig.Instrument.SetCommand("DSD", Original, D.Rig.Instrument.CommandLength("DSD"));
        D.Rig.Instrument.Logs.ClearRecord();
    }
    void SetUp() override
    {
        LogDownload::SetUp();
        Original = D.Rig.Instrument.Command("DSD");
    }
    // One file with both sessions, each record once.
    void ExpectEveryRecordOnce()
    {
        const QStringList files = D.ExportFiles();
        ASSERT_EQ(files.size(), 1) << D.MemoText();
        const QStringList lines = D.FileLines(files[0]);
        EXPECT_EQ(lines.size(), 2 + 2 + 33 + 3);
        EXPECT_EQ(RecordLinesOf(lines, 1), ExpectedRecordLines(1, 1, 30));
        EXPECT_EQ(RecordLinesOf(lines, 2), ExpectedRecordLines(2, 2, 3));
    }
    sim::SimQuilant::Handler Original;
};

TEST_F(LogDownloadResume, SameTimesGoOnAtTheRecordWhereItStopped)
{
    Interrupt();
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("Memory Download Interrupted.  Restarting ...")) << D.MemoText();
    EXPECT_TRUE(D.Rig.MemoHas("Download Restarted at Session 1 - Record: 15")) << D.MemoText();
    // Only the rest of session 1 is fetched again.
    const QList<QByteArray> dsd = D.Requests("DSD");
    ASSERT_EQ(dsd.size(), 2);
    EXPECT_EQ(dsd[0], QByteArray("DSD") + Bytes({1, 0, 15, 14}));
    EXPECT_EQ(dsd[1], QByteArray("DSD") + Bytes({1, 0, 29, 14}));
    // No dock test the second time; the resumed download releases with "TST" 2.
    EXPECT_FALSE(D.Rig.Session().SessionCommandText().contains("TST0"));
    EXPECT_EQ(D.SessionCommands().last(), "TST2");

    ExpectEveryRecordOnce();
    EXPECT_TRUE(D.Cleared("CLD"));
    EXPECT_EQ(D.State().DownloadInProgress, 0);
}

TEST_F(LogDownloadResume, OtherTimesStartOverFromTheHighestSession)
{
    Interrupt();
    D.Rig.Instrument.Logs.Sessions()[0].Header.StartTime += 1;
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.MemoHas("Memory Download Interrupted.  Restarting ...")) << D.MemoText();
    EXPECT_FALSE(D.Rig.MemoHas("Download Restarted at Session 1 - Record: 15"));
    EXPECT_TRUE(D.Rig.MemoHas("Starting with Session Header 2..."));
    const QList<QByteArray> dsd = D.Requests("DSD");
    ASSERT_EQ(dsd.size(), 1 + 3);
    EXPECT_EQ(dsd[0], QByteArray("DSD") + Bytes({2, 0, 1, 14}));
    EXPECT_EQ(dsd[1], QByteArray("DSD") + Bytes({1, 0, 1, 14}));
    // Every record once: the lines of the session finished before are not doubled.
    ExpectEveryRecordOnce();
}

TEST_F(LogDownload, AnotherInstrumentAfterAnInterruptionIsTestedAndFilesOnlyItsOwnData)
{
    // The first instrument is taken out while session 1's records come.
    ASSERT_TRUE(D.PulledDuringTheRecords());
    ASSERT_EQ(D.State().DownloadInProgress, 1);
    ASSERT_EQ(D.State().ExportRecordLines.size(), 3);
    // The request went with the instrument: a later time-out is not its own.
    EXPECT_FALSE(D.Download().RecordsRunning());

    // Another instrument with one session of its own.
    D.Rig.Instrument.SetCommand("DSD", [this](const QByteArray& R) { return D.Rig.Instrument.Logs.Answer(R).Reply; },
                                D.Rig.Instrument.CommandLength("DSD"));
    D.Rig.Instrument.UnitPage[22] = char(0x07);  // serial 4012295
    D.FillLogs(1, {4});
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.Session().SessionCommandText().contains("TST0")) << D.MemoText();
    EXPECT_FALSE(D.Rig.MemoHas("Memory Download Interrupted.  Restarting ..."));
    const QStringList files = D.ExportFiles();
    ASSERT_EQ(files.size(), 1) << D.MemoText();
    EXPECT_TRUE(files[0].startsWith("Quilant GX-#004012295_")) << files[0].toStdString();
    const QStringList lines = D.FileLines(files[0]);
    EXPECT_EQ(lines.size(), 2 + 1 + 4 + 2);
    EXPECT_EQ(RecordLinesOf(lines, 1), ExpectedRecordLines(1, 1, 4));
    EXPECT_TRUE(RecordLinesOf(lines, 2).isEmpty());
}

TEST_F(LogDownload, UnwritableFileKeepsBothLoggers)
{
    D.Rig.Options().QuilantDataLocation = D.Files.filePath("missing") + QLatin1Char('/');
    D.FillLogs(2, {3});
    ASSERT_TRUE(D.Dock());
    EXPECT_TRUE(D.Rig.WaitMemoStarting("ERROR: Could NOT Write Export File ")) << D.MemoText();
    EXPECT_TRUE(D.Rig.MemoHas("*** Eventlogger NOT Cleared: Event Data NOT SAVED ***"));
    EXPECT_TRUE(D.Rig.MemoHas("*** Datalogger NOT Cleared: Session Data NOT SAVED ***"));
    EXPECT_FALSE(D.Cleared("CLE"));
    EXPECT_FALSE(D.Cleared("CLD"));
    EXPECT_TRUE(D.Rig.Widget("cmdViewSessionData")->isHidden());
    EXPECT_EQ(D.Rig.Instrument.Logs.Sessions().size(), 1u);
}

// DLToVendalDb "True" with a database too old for the datalog tables: the
// download is stored nowhere, so neither logger is cleared.
TEST_F(LogDownload, TablesChosenButNotAvailableKeepBothLoggers)
{
    D.Rig.Options().DLToVendalDb = TextFlagTrue;
    DatabaseVersion = 23;
    D.FillLogs(2, {3});
    ASSERT_TRUE(D.Dock());
    DatabaseVersion = 0;
    EXPECT_TRUE(D.ExportFiles().isEmpty());
    EXPECT_TRUE(D.Rig.MemoHas("*** Eventlogger NOT Cleared: Event Data NOT SAVED ***")) << D.MemoText();
    EXPECT_TRUE(D.Rig.MemoHas("*** Datalogger NOT Cleared: Session Data NOT SAVED ***"));
    EXPECT_FALSE(D.Cleared("CLE"));
    EXPECT_FALSE(D.Cleared("CLD"));
}

// Tables chosen and the database not reachable: both stores report it, and
// the dock is kept awake meanwhile.
TEST_F(LogDownload, TablesWithoutConnectionKeepBothLoggers)
{
    D.Rig.Options().DLToVendalDb = TextFlagTrue;
    DatabaseVersion = 24;
    SQLServerAvailable = false;
    FakeDebugWindow debug;
    D.FillLogs(2, {3});
    ASSERT_TRUE(D.Dock());
    DatabaseVersion = 0;
    for (const char* line : {"ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!",
                             "** ERROR: Added to Events to Database...",
                             "ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!",
                             "*** Eventlogger NOT Cleared: Event Data NOT SAVED ***",
                             "*** Datalogger NOT Cleared: Session Data NOT SAVED ***"})
        EXPECT_TRUE(D.Rig.MemoHas(line)) << line << "\n" << D.MemoText();
    EXPECT_FALSE(D.Cleared("CLE"));
    EXPECT_FALSE(D.Cleared("CLD"));
    EXPECT_FALSE(D.Rig.Frame->tmr_ENQ.isActive());
    int enq = 0;
    for (const QString& l : debug.Lines())
        enq += l.contains("ENQ Timer Active at ") ? 1 : 0;
    EXPECT_EQ(enq, 2);
}

TEST_F(LogDownload, ViewerButtonStartsTheViewerFromTheFolderInTheRegistry)
{
    testing_support::ScopedRegistryFile registry;
    D.FillLogs(2, {});
    ASSERT_TRUE(D.Dock());
    ASSERT_FALSE(D.State().ExportFileName.isEmpty());
    const QString folder = D.Files.filePath("viewer") + QLatin1Char('/');
    ASSERT_TRUE(WriteRegistryString(PellmarkRegKey, "Location", folder));
    testing_support::Recorder().Clear();
    D.Rig.Widget<QPushButton>("cmdViewSessionData")->click();
    EXPECT_EQ(D.Rig.Options().PellmarkLocation, folder);
    // No viewer there: the launcher says so.
    EXPECT_EQ(testing_support::Recorder().Messages(),
              QStringList{folder + "Pellmark.exe could not be found!  The software may have to be installed."});
}

TEST_F(LogDownload, ViewerButtonWithoutAViewerLocationStartsNothingFromTheCurrentFolder)
{
    testing_support::ScopedRegistryFile registry;
    D.FillLogs(2, {});
    ASSERT_TRUE(D.Dock());
    // A viewer of that name in the current folder must not be taken.
    const QString current = D.Files.filePath("current");
    ASSERT_TRUE(QDir().mkpath(current));
    const QString marker = current + "/ran";
    {
        QFile viewer(current + "/Pellmark.exe");
        ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
        viewer.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        viewer.close();
        ASSERT_TRUE(viewer.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current));
    for (const QString& location : {QString(), QStringLiteral("./")}) {
        SCOPED_TRACE(location.toStdString());
        ASSERT_TRUE(WriteRegistryString(PellmarkRegKey, "Location", location));
        testing_support::Recorder().Clear();
        D.Rig.Widget<QPushButton>("cmdViewSessionData")->click();
        EXPECT_EQ(testing_support::Recorder().Messages(),
                  QStringList{location + "Pellmark.exe could not be found!  The software may have to be installed."});
    }
    QDir::setCurrent(previous);
    platform::PumpFor(100);
    EXPECT_FALSE(QFile::exists(marker)) << "the viewer of the current folder ran";
}

}  // namespace
