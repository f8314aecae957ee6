// The downloaded logs as the stores take them: TQuilant downloads the event
// log, the session headers and the records from the simulated instrument
// behind a simulated network dock, and the snapshot and the export lines are
// built from what it holds.

#include "dockframe/ExportFile.h"
#include "dockframe/InstrumentLog.h"
#include "links/SimDockFixture.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "platform/Wait.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "support/LogSamples.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class InstrumentLogDownload : public dock_testing::SimDockTest {
protected:
    testing_support::ScopedRegistryFile Registry;
    // The start-up delay is pinned to 0 so that the link's start-up, waited for in SetUp, finishes
    // well inside its five-second wait.
    platform::ScopedDelay StartUp{pelkolink::StartUpDelay, 0};
    sim::SimQuilant Instrument;
    TPelkoLink Link;
    TQuilant Quilant;
    // Every download completion handler bumps this counter, so Await can tell that a download
    // finished by comparing it with the value it had before the request.
    int Done = 0;

    // The order matters: the instrument endpoint is attached before the link gets the dock, the
    // link must report StartUpDone before TQuilant is put on it, and the instrument arrives only
    // after TQuilant was set on line, so the wait for OnLine sees that arrival.
    void SetUp() override
    {
        SimDockTest::SetUp();
        // A fatal failure in the base set-up leaves no usable dock, so the rest of the wiring is
        // skipped.
        if (HasFatalFailure())
            return;
        Instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        Sim().AttachInstrument(&Instrument.Endpoint());
        Link.SetNorvaleDock(Dock.get());
        ASSERT_TRUE(platform::PumpUntil([&] { return Link.StartUpDone(); }, 5000));
        Link.SetDefaultTimeOut(5);
        Quilant.SetPelkoLink(&Link);
        Quilant.SetTimeOut(5);
        // The type code set here is the one the snapshot's clock carries later (checked against
        // SingleGasType).
        Quilant.SetInstrumentTypeCode(quilant::SingleGasType);
        Quilant.SetOnline(true);
        Sim().InstrumentArrives();
        ASSERT_TRUE(platform::PumpUntil([&] { return Quilant.OnLine(); }, 5000));
        // The handlers ignore the TDownloadResult, so Await only proves that a download ended; the
        // tests check what arrived.
        const auto done = [this](QObject*) { ++Done; };
        Quilant.OnEventsDownloaded = done;
        Quilant.OnSessionsDownloaded = [this](QObject*, TDownloadResult) { ++Done; };
        Quilant.OnRecordsDownloaded = [this](QObject*, TDownloadResult) { ++Done; };
    }

    // Runs the request and pumps events for up to 10 s until Done grows. It returns false on
    // timeout, and a completion fired inside Request itself still counts because the base value is
    // read first.
    bool Await(const std::function<void()>& Request)
    {
        const int before = Done;
        Request();
        return platform::PumpUntil([&] { return Done > before; }, 10000);
    }
};

}  // namespace

TEST_F(InstrumentLogDownload, SnapshotAndExportLinesFromTheDownload)
{
    using testing_support::Packed;
    sim::SimInstrumentLogs& logs = Instrument.Logs;
    logs.AddEvent({Packed(2009, 3, 4, 10, 15, 0), 55, 30, 90});
    logs.AddEvent({Packed(2009, 3, 4, 23, 59, 30), -12, -4, 60});
    // Session s starts on day 4+s at 08:00:00 and stops 30*s seconds later, with 3*s records:
    // session 1 has 3 records ending at 08:00:30 on 5 Mar, and session 2 has 6 records ending at
    // 08:01:00 on 6 Mar.
    for (int s = 1; s <= 2; ++s) {
        sim::SimSession session;
        session.Header.StartTime = Packed(2009, 3, 4 + s, 8, 0, 0);
        session.Header.StopTime = Packed(2009, 3, 4 + s, 8, 0, 30 * s);
        session.Header.Serial = 161;
        session.Header.SampleInterval = 10;
        for (int m = 1; m <= 3 * s; ++m)
            session.Records.push_back({uint8_t(m & 1), int16_t(100 * s + m), int16_t(-m), int16_t(s)});
        logs.AddSession(session);
    }

    ASSERT_TRUE(Await([&] { Quilant.DownloadEvents(); }));
    ASSERT_TRUE(Await([&] { Quilant.DownloadSessions(); }));
    // The snapshot is taken after events and session headers but before any records, since it only
    // carries events, headers and the clock.
    const TInstrumentLogSnapshot snapshot = TakeInstrumentLogSnapshot(Quilant);
    ASSERT_EQ(snapshot.Events.size(), 2u);
    EXPECT_EQ(snapshot.Events[1], (TInstrumentEventRecord{Packed(2009, 3, 4, 23, 59, 30), -12, -4, 60}));
    ASSERT_EQ(snapshot.SessionHeaders.size(), 2u);
    EXPECT_EQ(snapshot.SessionHeaders[1].NumOfPts(), 6);
    EXPECT_EQ(snapshot.SessionHeaders[1].StartTime(), Packed(2009, 3, 6, 8, 0, 0));
    EXPECT_EQ(snapshot.Clock.TypeCode, quilant::SingleGasType);

    TExportContext context;
    context.UnitPage.SetInstrumentType(9);
    context.FormatSettings = QLocale::c();
    context.Clock = snapshot.Clock;
    TExportLines lines;
    AddExportEventSection(lines, context, snapshot.Events);
    AddExportSessionSection(lines, context, snapshot.SessionHeaders);
    // Records are downloaded one session at a time, session 2 first, and each section is added
    // before the next download replaces what TQuilant holds.
    for (int session = 2; session >= 1; --session) {
        ASSERT_TRUE(Await([&] { Quilant.DownloadRecords(session, 1); }));
        const std::vector<TDatalogRecord> records = SessionRecordsOf(Quilant.DatalogRecords(), Quilant.RecordCounter());
        ASSERT_EQ(records.size(), size_t(3 * session));
        EXPECT_EQ(records.back().MaxReading, 100 * session + 3 * session);
        AddExportRecordSection(lines, session, records);
    }
    // One header line per session, numbered from 1.
    EXPECT_EQ(lines.HeaderLines, (QStringList{"1", "2"}));
    EXPECT_EQ(lines.EventLines.size(), 3);
    // Three event lines for two events, the second event at index 2. Its end time is the start
    // plus its 60 seconds, so 23:59:30 on 4 Mar ends at 00:00:30 on 5 Mar.
    EXPECT_EQ(lines.EventLines[2].left(48), "#4 Mar 2009 23:59:30#,#5 Mar 2009 00:00:30#,60,-");
    ASSERT_EQ(lines.SessionLines.size(), 2);
    // The last session line is session 1 (3 points, 5 Mar), so the session lines come out in
    // reverse order.
    EXPECT_TRUE(lines.SessionLines.last().startsWith("0,0,3,#5 Mar 2009 08:00:00#,#5 Mar 2009 08:00:30#,161,10,"));
    const QList<QByteArray> file = ExportFileBytes(lines).split('\n');
    // Each line ends in "\r\n", so every piece split on '\n' keeps its '\r'.
    ASSERT_EQ(file.size(), 2 + 2 + 9 + 3 + 1);  // the last line's end leaves an empty piece
    EXPECT_EQ(file[4], "1,1,101,-1,1\r");
    // file[4] is session 1's first record (m=1: 1,101,-1,1) and file[12] is session 2's last, so
    // records appear in session order although session 2's section was added first.
    EXPECT_EQ(file[12], "2,0,206,-6,2\r");
}
