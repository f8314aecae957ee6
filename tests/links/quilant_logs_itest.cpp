// TQuilant's log downloads against the simulated instrument: behind a
// simulated network dock over TCP on loopback (the way the program talks to
// an instrument), and on a pseudo-terminal (the IrCOMM path, where records
// full of framing bytes are framed and escaped).

#include "SimDockFixture.h"

#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "support/Bytes.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using sim::LogFault;
using testing_support::Recorder;
using testing_support::Bytes;

namespace {

// Builds a simulated session of Records records, numbered from 1, where record i carries i & 3, i,
// -i and i % 50. Record 300 is therefore {0, 300, -300, 0}. The serial is 777000 + Number, so
// Number 2 gives the 777002 checked in SessionHeadersAndInvalidSessionNumber.
sim::SimSession Session(int Records, int Number)
{
    sim::SimSession s;
    s.Header.Serial = 777000 + Number;
    s.Header.SampleInterval = 30;
    for (int i = 1; i <= Records; ++i)
        s.Records.push_back({uint8_t(i & 3), int16_t(i), int16_t(-i), int16_t(i % 50)});
    return s;
}

// Chooses the transport that each parameterized test runs over: the simulated network dock on
// loopback, or a pseudo-terminal.
enum class Via { Dock, Pty };

// Each test case gets a fresh fixture. SetUp wires the simulated instrument to the chosen
// transport, waits until the link and the instrument are online, and then empties the request
// record, so a test sees only the requests it causes itself.
class QuilantLogs : public ::testing::TestWithParam<Via> {
protected:
    testing_support::ScopedRegistryFile registry;
    // Set while the fixture lives: no link start-up delay, and short dock pauses, so that the many
    // round trips of a download stay fast.
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    platform::ScopedDelay piecePause{dockdelays::UserDataPiecePause, 2};
    sim::SimQuilant instrument;
    // A reference into instrument. It is declared after instrument, so instrument is already built
    // when the reference is bound.
    sim::SimInstrumentLogs& logs = instrument.Logs;
    // Through a dock.
    std::unique_ptr<sim::SimNetworkDock> net;
    // Only one of the dock pair and the pty pair is created per test, depending on GetParam().
    std::unique_ptr<TNorvaleDock> dock;
    // On a pseudo-terminal.
    std::unique_ptr<testing_support::PtyPair> pty;
    std::unique_ptr<sim::SimFdChannel> channel;

    // link and quilant are declared after the transports, so they are destroyed before the dock
    // and channel they talk through.
    TPelkoLink link;
    TQuilant quilant;

    // Holds the (position, total) pairs from whichever progress callback a test binds.
    std::vector<std::pair<int, int>> progress;
    // Holds the labels written by the BindEvents and GetSessions handlers. It accumulates across
    // downloads within a test unless a test clears it.
    std::vector<QString> events;

    void SetUp() override
    {
        // Dock path: the instrument endpoint sends no framing, because the dock carries the
        // requests as raw user data (checked in EventLogDownload).
        if (GetParam() == Via::Dock) {
            net = std::make_unique<sim::SimNetworkDock>();
            const QHostAddress address = dock_testing::StartOnFreeLoopback(*net);
            ASSERT_FALSE(address.isNull()) << "no free loopback address";
            instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
            net->Dock().AttachInstrument(&instrument.Endpoint());
            dock = std::make_unique<TNorvaleDock>();
            dock->SetEthernetAddress(address.toString());
            dock->SetCommandTimeOut(2000);
            // The link reaches the instrument only through this dock object, which is owned by the
            // fixture.
            link.SetNorvaleDock(dock.get());
        } else {
            // Pty path: the slave side of the pty is written as the IrComm serial-port setting
            // before the link's start-up is awaited, and the master side feeds the instrument
            // endpoint.
            pty = std::make_unique<testing_support::PtyPair>();
            ASSERT_TRUE(pty->Ok());
            ASSERT_TRUE(
                platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", pty->SlavePath()));
            channel = std::make_unique<sim::SimFdChannel>(pty->MasterFd());
            channel->Attach(&instrument.Endpoint());
        }
        // Waits up to 5000 for the link's start-up before the time-outs and the instrument are set
        // up on it.
        ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
        link.SetDefaultTimeOut(5);
        quilant.SetPelkoLink(&link);
        quilant.SetTimeOut(5);
        quilant.SetOnline(true);
        // With a dock, the instrument is announced only after the host has connected. Both steps
        // follow SetOnline, and only then can OnLine() turn true.
        if (net) {
            ASSERT_TRUE(platform::PumpUntil([&] { return net->HostConnected(); }, 5000));
            net->Dock().InstrumentArrives();
        }
        ASSERT_TRUE(platform::PumpUntil([&] { return quilant.OnLine(); }, 5000));
        // Drops the requests from going online, so that Requests() in every test starts with that
        // test's own commands.
        logs.ClearRecord();
    }

    // The replies the instrument wrote since it had written Since of them.
    QList<QByteArray> RepliesSince(int Since) { return instrument.Endpoint().RepliesWritten().mid(Since); }

    void Record(const QString& What) { events.push_back(What); }
    // Pumps the event loop for up to 10000 until at least N labels exist. Tests that run several
    // downloads pass 1, 2, 3… because the labels pile up.
    bool WaitFor(size_t N) { return platform::PumpUntil([&] { return events.size() >= N; }, 10000); }

    // Maps each outcome callback to a fixed label. Download-result callbacks map ddNoError to
    // "done" and any other result to "missing".
    void BindEvents()
    {
        quilant.OnEventsDownloaded = [this](QObject*) { Record("events done"); };
        quilant.OnErrorDownloadingEvents = [this](QObject*) { Record("events failed"); };
        quilant.OnSessionsDownloaded = [this](QObject*, TDownloadResult R) {
            Record(R == ddNoError ? "sessions done" : "sessions missing");
        };
        quilant.OnErrorDownloadingSessions = [this](QObject*) { Record("sessions failed"); };
        quilant.OnIsBlackbox = [this](QObject*) { Record("blackbox"); };
        quilant.OnRecordsDownloaded = [this](QObject*, TDownloadResult R) {
            Record(R == ddNoError ? "records done" : "records missing");
        };
        quilant.OnErrorDownloadingRecords = [this](QObject*) { Record("records failed"); };
        quilant.OnTimeOut = [this](QObject*) { Record("time-out"); };
        quilant.OnEventLoggerCleared = [this](QObject*) { Record("events cleared"); };
        quilant.OnErrorClearingEvents = [this](QObject*) { Record("events not cleared"); };
        quilant.OnDataloggerCleared = [this](QObject*) { Record("datalog cleared"); };
        quilant.OnErrorClearingDatalogger = [this](QObject*) { Record("datalog not cleared"); };
    }

    // Downloads the session headers (all of them, as the instrument states).
    void GetSessions()
    {
        // Replaces the sessions handler with a plain label, because record downloads need the
        // session headers first. If BindEvents is called afterwards, it sets its own handler
        // again.
        quilant.OnSessionsDownloaded = [this](QObject*, TDownloadResult) { Record("sessions"); };
        quilant.DownloadSessions();
        ASSERT_TRUE(WaitFor(1));
        // Clears both the labels and the request record, so the record tests compare only their
        // "DSD" requests.
        events.clear();
        logs.ClearRecord();
    }
};

TEST_P(QuilantLogs, EventLogDownload)
{
    for (int i = 1; i <= 5; ++i)
        logs.AddEvent({uint32_t(0x1000 + i), int16_t(10 * i), int16_t(i), int16_t(60 + i)});
    BindEvents();
    quilant.OnEvtDownloadProgress = [this](QObject*, int P, int T) { progress.push_back({P, T}); };
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"events done"});
    // Events come three per request: after "CKE", the request asks for start 1 and count 3, then
    // start 4 and count 3, even though only events 4 and 5 remain.
    EXPECT_EQ(logs.Requests(), (QList<QByteArray>{"CKE", "DED" + Bytes({1, 3}), "DED" + Bytes({4, 3})}));
    if (net) {  // the requests went through the dock's user-data channel, unframed
        EXPECT_TRUE(net->Dock().UserDataReceived().endsWith(QByteArray("CKE") + "DED" + Bytes({1, 3}) + "DED" + Bytes({4, 3})));
    }
    EXPECT_EQ(quilant.EventCounter(), 5);
    ASSERT_EQ(quilant.Events().Count(), 5);
    // At is 1-based, so At(4) is the fourth event added (i = 4): {0x1004, 40, 4, 64}.
    EXPECT_EQ(*quilant.Events().At(4), (TInstrumentEventRecord{0x1004, 40, 4, 64}));
    // Progress comes once per event and once more at the end of each packet. The packets of 3 and
    // 2 events thus give seven pairs, with 3 and 5 each reported twice.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {3, 5}, {4, 5}, {5, 5}, {5, 5}}));
}

TEST_P(QuilantLogs, EventLogEndTextAndMessagesWithoutHandlers)
{
    for (int i = 1; i <= 4; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    logs.SetStatedEventCount(7);  // states more than it holds: "DataNotFound" ends it
    // No handlers are bound, so the outcome shows up as a Recorder message that gives the count
    // received (4) and the count stated (7).
    quilant.DownloadEvents();
    ASSERT_TRUE(platform::PumpUntil([&] { return !Recorder().Messages().isEmpty(); }, 10000));
    EXPECT_EQ(Recorder().Messages(), QStringList{"Events download complete Events = 4 7"});
    // The last request asks from event 5, the first one the instrument does not hold.
    EXPECT_EQ(logs.Requests().last(), "DED" + Bytes({5, 3}));
}

TEST_P(QuilantLogs, EventPacketFailsFiveRetriesThenTheFailureEvent)
{
    for (int i = 1; i <= 4; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    // Six refusals: the first try plus five retries. All six requests are identical, so a retry
    // resends the same packet request.
    logs.ArmFault("DED", LogFault::Refuse, 6);
    quilant.DownloadEvents();
    ASSERT_TRUE(platform::PumpUntil([&] { return !Recorder().Messages().isEmpty(); }, 10000));
    EXPECT_EQ(Recorder().Messages(), QStringList{"Error Downloading Event, Data=NAK"});
    const QList<QByteArray> sameSixTimes(6, "DED" + Bytes({1, 3}));
    EXPECT_EQ(logs.Requests(), QList<QByteArray>{"CKE"} + sameSixTimes);

    // Five refusals are still mended by the sixth try.
    BindEvents();
    logs.ArmFault("DED", LogFault::Refuse, 5);
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"events done"});
    EXPECT_EQ(quilant.Events().Count(), 4);
}

// A reply carrying the wrong event number fails the download at once, with no retry: one "CKE"
// plus one "DED" are all that is sent, and no event is kept.
TEST_P(QuilantLogs, WrongEventNumberFailsTheDownload)
{
    for (int i = 1; i <= 4; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    BindEvents();
    logs.ArmFault("DED", LogFault::WrongNumber);
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"events failed"});
    EXPECT_EQ(quilant.Events().Count(), 0);
    EXPECT_EQ(logs.Requests().size(), 2);
}

// Thirty events are more than the instrument table holds, yet all are stored. At(30) reads back
// the 30 given as the first field.
TEST_P(QuilantLogs, MoreEventsThanTheInstrumentTableAreKept)
{
    for (int i = 1; i <= 30; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    BindEvents();
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"events done"});
    ASSERT_EQ(quilant.Events().Count(), 30);
    EXPECT_EQ(quilant.Events().At(30)->StartTime, 30u);
}

TEST_P(QuilantLogs, SessionHeadersAndInvalidSessionNumber)
{
    logs.AddSession(Session(3, 1));
    logs.AddSession(Session(12, 2));
    BindEvents();
    quilant.OnSessDownloadProgress = [this](QObject*, int P, int T) { progress.push_back({P, T}); };
    quilant.DownloadSessions();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"sessions done"});
    // After "CKD", one "RSS" request is sent per session, carrying the 1-based session number.
    EXPECT_EQ(logs.Requests(), (QList<QByteArray>{"CKD", "RSS" + Bytes({1}), "RSS" + Bytes({2})}));
    ASSERT_EQ(quilant.SessionCounter(), 2);
    EXPECT_EQ(quilant.SessionHeaders().At(2)->NumOfPts(), 12);
    EXPECT_EQ(quilant.SessionHeaders().At(2)->SerialNumber(), 777002u);
    EXPECT_EQ(quilant.SessionHeaders().At(1)->SampleInterval(), 30);

    // Four stated, two held: the third "RSS" gets "Invalid Session Number".
    events.clear();
    // With 4 stated and 2 held, the result is not ddNoError, so the label is "missing". The two
    // headers already read are still kept.
    logs.SetStatedSessionCount(4);
    quilant.DownloadSessions();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"sessions missing"});
    EXPECT_EQ(quilant.SessionCounter(), 2);
    EXPECT_EQ(quilant.SessionHeaders().Count(), 2);
}

TEST_P(QuilantLogs, SessionHeaderRetriesAndNotADatalogger)
{
    logs.AddSession(Session(3, 1));
    BindEvents();
    logs.ArmFault("RSS", LogFault::CutShort, 6);  // a header cut short is a failed packet
    quilant.DownloadSessions();
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"sessions failed"});
    // One "CKD" plus six "RSS" tries for session 1 before the failure event.
    EXPECT_EQ(logs.Requests().size(), 1 + 6);

    events.clear();
    logs.SetDatalogger(false);
    quilant.DownloadSessions();
    ASSERT_TRUE(WaitFor(1));
    // Pumps a further 50 after the first label, so the equality below also shows that nothing
    // followed "blackbox".
    platform::PumpFor(50);
    EXPECT_EQ(events, std::vector<QString>{"blackbox"});

    events.clear();
    // With black-box downloads allowed, the "blackbox" event still fires, but the session download
    // then goes on and finishes.
    quilant.SetDownloadBlackBox(true);
    quilant.DownloadSessions();
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(events, (std::vector<QString>{"blackbox", "sessions done"}));
    EXPECT_EQ(quilant.SessionCounter(), 1);
}

TEST_P(QuilantLogs, RecordsAskedHighByteFirstAnsweredLowByteFirst)
{
    logs.AddSession(Session(310, 1));
    GetSessions();
    const int repliesBefore = int(instrument.Endpoint().RepliesWritten().size());
    BindEvents();
    quilant.OnRecDownloadProgress = [this](QObject*, int P, int T) { progress.push_back({P, T}); };
    // Starts at record 300 of session 1, four records per packet. 300 = 0x012C is sent high byte
    // first as 1, 44; then 304 = 0x0130 as 1, 48; then 308 = 0x0134 as 1, 52.
    quilant.DownloadRecords(1, 300);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    EXPECT_EQ(logs.Requests(),
              (QList<QByteArray>{"DSD" + Bytes({1, 1, 44, 4}), "DSD" + Bytes({1, 1, 48, 4}), "DSD" + Bytes({1, 1, 52, 4})}));
    const QList<QByteArray> logReplies = RepliesSince(repliesBefore);
    ASSERT_EQ(logReplies.size(), 3);
    // The reply gives the start low byte first (44, 1) and then the count 4. Each record takes
    // eight bytes, with 300 as 44, 1 and -300 (0xFED4) as 0xD4, 0xFE.
    EXPECT_EQ(logReplies[0].left(6 + 8), QByteArray("ACK") + Bytes({44, 1, 4}) + Bytes({1, 0, 44, 1, 0xD4, 0xFE, 0, 0}));
    EXPECT_EQ(logReplies[2].left(6), QByteArray("ACK") + Bytes({52, 1, 3}));
    // The last packet holds only records 308 to 310: 6 header bytes plus 3 × 8.
    EXPECT_EQ(logReplies[2].size(), 6 + 3 * 8);
    // Each position is the record after the packet just stored, so the final one, 311, is one past
    // the last record, 310.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{304, 310}, {308, 310}, {311, 310}}));
    // Records are indexed by record number. Records before the start, 300, are not requested.
    EXPECT_EQ(*quilant.DatalogRecords().At(300), (TDatalogRecord{1, 300 & 3, 300, -300, 0}));
    EXPECT_EQ(quilant.DatalogRecords().At(310)->MaxReading, 310);
}

TEST_P(QuilantLogs, RecordsOnePacketAfterAnotherFromRecordOne)
{
    logs.AddSession(Session(10, 1));
    GetSessions();
    BindEvents();
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    EXPECT_EQ(logs.Requests(),
              (QList<QByteArray>{"DSD" + Bytes({1, 0, 1, 4}), "DSD" + Bytes({1, 0, 5, 4}), "DSD" + Bytes({1, 0, 9, 4})}));
}

TEST_P(QuilantLogs, SeveralThousandRecordsArriveCompleteAndInOrder)
{
    logs.AddSession(Session(2, 1));
    logs.AddSession(Session(5000, 2));
    GetSessions();
    BindEvents();
    quilant.SetRecordsPerPacket(14);
    quilant.DownloadRecords(2, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return !events.empty(); }, 60000));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    // 5000 records at 14 per packet take (5000 + 13) / 14 = 358 requests.
    EXPECT_EQ(logs.Requests().size(), (5000 + 13) / 14);
    for (int n = 1; n <= 5000; ++n) {
        const auto r = quilant.DatalogRecords().At(n);
        ASSERT_TRUE(r) << n;
        ASSERT_EQ(r->MaxReading, n) << n;
        ASSERT_EQ(r->Session, 1) << n;  // the second of two listed is session 1
    }
}

TEST_P(QuilantLogs, RecordCountCappedAt8184)
{
    sim::SimSession big = Session(9000, 1);
    logs.AddSession(big);
    GetSessions();
    ASSERT_EQ(quilant.SessionHeaders().At(1)->NumOfPts(), 9000);
    BindEvents();
    quilant.SetRecordsPerPacket(8);
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return !events.empty(); }, 60000));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    EXPECT_EQ(quilant.RecordCounter(), 8184);
    // 8184 / 8 = 1023 requests. The last starts at 8177 = 0x1FF1 and ends exactly at 8184, so
    // record 8185 is never stored.
    EXPECT_EQ(logs.Requests().size(), 8184 / 8);
    EXPECT_EQ(logs.Requests().last(), "DSD" + Bytes({1, 0x1F, 0xF1, 8}));  // record 8177
    EXPECT_TRUE(quilant.DatalogRecords().At(8184));
    EXPECT_FALSE(quilant.DatalogRecords().At(8185));
}

// The last record of a session and of the 8184 cap arrive: a session of 9
// records in packets of 4 leaves record 9 alone in the last packet, and
// 8184 = 7 x 1169 + 1 leaves record 8184 alone in packets of 7.
TEST_P(QuilantLogs, LastRecordOfASessionAndOfTheCapAreStored)
{
    logs.AddSession(Session(9, 1));
    logs.AddSession(Session(9000, 2));
    GetSessions();
    BindEvents();
    quilant.OnRecDownloadProgress = [this](QObject*, int Position, int Total) { progress.push_back({Position, Total}); };

    quilant.SetRecordsPerPacket(4);
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    EXPECT_EQ(logs.Requests(),
              (QList<QByteArray>{"DSD" + Bytes({1, 0, 1, 4}), "DSD" + Bytes({1, 0, 5, 4}), "DSD" + Bytes({1, 0, 9, 4})}));
    ASSERT_TRUE(quilant.DatalogRecords().At(9));
    // The first of two sessions listed carries the session number 2.
    EXPECT_EQ(*quilant.DatalogRecords().At(9), (TDatalogRecord{2, 9 & 3, 9, -9, 9}));
    // The final position, 10, is one past record 9, and the total is the session's 9.
    EXPECT_EQ(progress.back(), std::make_pair(10, 9));

    events.clear();
    progress.clear();
    logs.ClearRecord();
    quilant.SetRecordsPerPacket(7);
    // Starts at 8170 = 0x1FEA, then 8177 = 0x1FF1, then 8184 = 0x1FF8. Of the last packet's 7
    // records, only 8184 is kept.
    quilant.DownloadRecords(2, 8170);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events, std::vector<QString>{"records done"});
    EXPECT_EQ(quilant.RecordCounter(), 8184);
    EXPECT_EQ(logs.Requests(), (QList<QByteArray>{"DSD" + Bytes({2, 0x1F, 0xEA, 7}), "DSD" + Bytes({2, 0x1F, 0xF1, 7}),
                                                  "DSD" + Bytes({2, 0x1F, 0xF8, 7})}));
    ASSERT_TRUE(quilant.DatalogRecords().At(8184));
    EXPECT_EQ(*quilant.DatalogRecords().At(8184), (TDatalogRecord{1, 8184 & 3, 8184, -8184, 8184 % 50}));
    EXPECT_FALSE(quilant.DatalogRecords().At(8185));
    // 8184 + 7 = 8191 is the position after the last packet. The total is the cap, 8184, not the
    // session's 9000.
    EXPECT_EQ(progress.back(), std::make_pair(8191, 8184));
}

TEST_P(QuilantLogs, RecordFailuresAndEndTexts)
{
    logs.AddSession(Session(10, 1));
    GetSessions();
    BindEvents();

    // Five refusals then the failure event: six tries of the same request.
    logs.ArmFault("DSD", LogFault::Refuse, 6);
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(events.back(), "records failed");
    EXPECT_EQ(logs.Requests(), QList<QByteArray>(6, "DSD" + Bytes({1, 0, 1, 4})));

    // A packet at the wrong record number, again and again: no endless asking.
    logs.ClearRecord();
    // A wrong record number on every reply still stops after six requests. The labels accumulate,
    // so the test checks events.back() and waits for the second label.
    logs.ArmFault("DSD", LogFault::WrongNumber, 1000);
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(events.back(), "records failed");
    EXPECT_EQ(logs.Requests().size(), 6);

    // Packets without records likewise.
    logs.ClearRecord();
    logs.ArmFault("DSD", LogFault::EmptyPacket, 1000);
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(events.back(), "records failed");
    EXPECT_EQ(logs.Requests().size(), 6);

    // A session the instrument no longer has.
    logs.ArmFault("DSD", LogFault::EmptyPacket, 0);
    logs.Sessions().clear();
    quilant.DownloadRecords(1, 1);
    ASSERT_TRUE(WaitFor(4));
    EXPECT_EQ(events.back(), "records missing");
}

TEST_P(QuilantLogs, LostReplyStopsTheChainWithTheTimeOut)
{
    for (int i = 1; i <= 6; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    BindEvents();
    // Only the second request's reply is lost, so the chain stops after "CKE" and one "DED", with
    // no retry.
    quilant.SetTimeOut(-150);  // milliseconds
    logs.ArmFault("DED", LogFault::LoseReply);
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(1));
    // Pumps a little longer, so the check also shows that no other label follows the time-out.
    platform::PumpFor(100);
    EXPECT_EQ(events, std::vector<QString>{"time-out"});
    EXPECT_EQ(logs.Requests().size(), 2);

    // The caller starts it again.
    quilant.DownloadEvents();
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(events.back(), "events done");
    EXPECT_EQ(quilant.Events().Count(), 6);
}

TEST_P(QuilantLogs, ClearingTheLogs)
{
    logs.AddEvent({1, 0, 0, 0});
    logs.AddSession(Session(3, 1));
    quilant.ClearEvents();
    // Each clear is awaited by its message count before the next begins, so the messages arrive in
    // order.
    ASSERT_TRUE(platform::PumpUntil([&] { return Recorder().Messages().size() == 1; }, 5000));
    quilant.ClearDatalogger();
    ASSERT_TRUE(platform::PumpUntil([&] { return Recorder().Messages().size() == 2; }, 5000));
    EXPECT_EQ(Recorder().Messages(), (QStringList{"Events Cleared", "Datalogger Cleared!"}));
    EXPECT_TRUE(logs.Events().empty());
    EXPECT_TRUE(logs.Sessions().empty());

    BindEvents();
    logs.ArmFault("CLE", LogFault::Refuse);
    quilant.ClearEvents();
    ASSERT_TRUE(WaitFor(1));
    logs.ArmFault("CLD", LogFault::Refuse);
    quilant.ClearDatalogger();
    ASSERT_TRUE(WaitFor(2));
    // The refusal applied to one "CLD" only, so the third request clears the datalog. The requests
    // include the first part's "CLE" and "CLD", because the record was not emptied.
    quilant.ClearDatalogger();
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(events, (std::vector<QString>{"events not cleared", "datalog not cleared", "datalog cleared"}));
    EXPECT_EQ(logs.Requests(), (QList<QByteArray>{"CLE", "CLD", "CLE", "CLD", "CLD"}));
}

INSTANTIATE_TEST_SUITE_P(Transports, QuilantLogs, ::testing::Values(Via::Dock, Via::Pty),
                         [](const ::testing::TestParamInfo<Via>& Info) {
                             // Gives the two runs the name suffixes ThroughDock and OnPty.
                             return std::string(Info.param == Via::Dock ? "ThroughDock" : "OnPty");
                         });

// No transport is set up and no start-up is awaited. The events are checked without pumping, so
// each failure callback has run before its call returns.
TEST(QuilantLogsOffline, NotConnectedFiresTheFailureEventsAndSendsNothing)
{
    testing_support::ScopedRegistryFile registry;
    TPelkoLink link;
    TQuilant quilant;
    quilant.SetPelkoLink(&link);
    std::vector<QString> failed;
    quilant.OnErrorDownloadingEvents = [&](QObject*) { failed.push_back("events"); };
    quilant.OnErrorDownloadingSessions = [&](QObject*) { failed.push_back("sessions"); };
    quilant.OnErrorDownloadingRecords = [&](QObject*) { failed.push_back("records"); };
    quilant.OnErrorClearingEvents = [&](QObject*) { failed.push_back("clear events"); };
    quilant.OnErrorClearingDatalogger = [&](QObject*) { failed.push_back("clear datalog"); };
    int sent = 0;
    link.OnDebugSend = [&](QObject*, const QByteArray&) { ++sent; };
    quilant.DownloadEvents();
    quilant.DownloadSessions();
    quilant.DownloadRecords(1, 1);
    quilant.ClearEvents();
    quilant.ClearDatalogger();
    EXPECT_EQ(failed, (std::vector<QString>{"events", "sessions", "records", "clear events", "clear datalog"}));
    // OnDebugSend counting nothing shows that no request reached the link.
    EXPECT_EQ(sent, 0);
    // All failure handlers are bound, so nothing is sent to the Recorder.
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());
}

}  // namespace
