// The download chains against the simulated instrument's logs, request by
// request, without a transport: the codecs on one side, the simulator's own
// bytes on the other.
#include "links/QuilantLogChains.h"
#include "sim/SimInstrumentLogs.h"

#include <gtest/gtest.h>

using namespace quilantlog;
using sim::LogFault;
using sim::SimInstrumentLogs;

namespace {

// Feeds requests to the logs until the chain stops; a lost reply ends the run
// (the command component's time-out would fire then).
template <class Chain>
TChainStep Drive(Chain& C, SimInstrumentLogs& Logs, QByteArray Request, int* Lost = nullptr)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const sim::LogAnswer a = Logs.Answer(Request);
        if (a.Lost) {
            if (Lost)
                ++*Lost;
            return {};
        }
        const TChainStep s = C.OnReply(a.Reply);
        if (s.Action != TChainStep::Send)
            return s;
        Request = s.Request;
    }
    ADD_FAILURE() << "chain did not end";
    return {};
}

sim::SimSession Session(int Records, int SessionNo)
{
    sim::SimSession s;
    s.Header.Serial = 4242;
    for (int i = 1; i <= Records; ++i)
        s.Records.push_back({uint8_t(i % 7), int16_t(i), int16_t(i % 100), int16_t(SessionNo)});
    return s;
}

TEST(QuilantLogsAgainstSim, SeveralThousandRecordsCompleteAndInOrder)
{
    SimInstrumentLogs logs;
    logs.AddSession(Session(5, 1));
    logs.AddSession(Session(6000, 2));
    TSessionDownload sessions;
    const TChainStep s = Drive(sessions, logs, sessions.Start());
    ASSERT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Result, ddNoError);
    EXPECT_EQ(sessions.SessionHeaders().At(2)->NumOfPts(), 6000);
    EXPECT_EQ(sessions.SessionHeaders().At(2)->SerialNumber(), 4242u);

    TRecordDownload records;
    records.RecordsPerPacket = 14;
    logs.ClearRecord();
    const TChainStep r =
        Drive(records, logs, records.Start(2, 1, sessions.SessionHeaders(), sessions.SessionCounter()));
    ASSERT_EQ(r.Action, TChainStep::Complete);
    EXPECT_EQ(r.Result, ddNoError);
    EXPECT_EQ(records.NextRecord(), 6001);
    for (int n = 1; n <= 6000; ++n) {
        const auto rec = records.DatalogRecords().At(n);
        ASSERT_TRUE(rec) << n;
        ASSERT_EQ(rec->MaxReading, n);
        ASSERT_EQ(rec->Session, 1);  // the second of two sessions listed is session 1
    }
    // Requests 1, 15, 29 ... with the record number high byte first.
    const auto requests = logs.Requests();
    ASSERT_EQ(requests.size(), (6000 + 13) / 14);
    for (int i = 0; i < requests.size(); ++i) {
        const int first = 1 + 14 * i;
        ASSERT_EQ(requests[i], QByteArray("DSD") + char(2) + char(first >> 8) + char(first & 0xFF) + char(14)) << i;
    }
}

TEST(QuilantLogsAgainstSim, RecordCapStopsAt8184)
{
    SimInstrumentLogs logs;
    sim::SimSession big = Session(9000, 1);
    logs.AddSession(big);
    TSessionDownload sessions;
    Drive(sessions, logs, sessions.Start());
    TRecordDownload records;
    records.RecordsPerPacket = 8;
    const TChainStep r =
        Drive(records, logs, records.Start(1, 1, sessions.SessionHeaders(), sessions.SessionCounter()));
    ASSERT_EQ(r.Action, TChainStep::Complete);
    EXPECT_EQ(r.Result, ddNoError);
    EXPECT_EQ(records.RecordCounter(), 8184);
    EXPECT_EQ(records.NextRecord(), 8185);
    EXPECT_TRUE(records.DatalogRecords().At(8184));
    EXPECT_FALSE(records.DatalogRecords().At(8185));
    EXPECT_EQ(records.DatalogRecords().Size(), 8184);
}

TEST(QuilantLogsAgainstSim, FaultsMidChain)
{
    SimInstrumentLogs logs;
    for (int i = 1; i <= 7; ++i)
        logs.AddEvent({uint32_t(i), 0, 0, 0});
    // A refusal and a cut-short packet are asked again; the download completes.
    logs.ArmFault("DED", LogFault::Refuse, 2);
    TEventDownload events;
    TChainStep s = Drive(events, logs, events.Start());
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(events.Events().Count(), 7);
    logs.ArmFault("DED", LogFault::CutShort, 3);
    s = Drive(events, logs, events.Start());
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(events.Events().Count(), 7);
    // Six refusals in a row end the download.
    logs.ArmFault("DED", LogFault::Refuse, 6);
    s = Drive(events, logs, events.Start());
    EXPECT_EQ(s.Action, TChainStep::Fail);
    // A lost reply ends the run where it happened.
    int lost = 0;
    logs.ArmFault("DED", LogFault::LoseReply, 1);
    s = Drive(events, logs, events.Start(), &lost);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(events.EventsDone(), 0);
}

TEST(QuilantLogsAgainstSim, WrongRecordNumberForeverEndsAfterTheRetryLimit)
{
    SimInstrumentLogs logs;
    logs.AddSession(Session(20, 1));
    TSessionDownload sessions;
    Drive(sessions, logs, sessions.Start());
    logs.ArmFault("DSD", LogFault::WrongNumber, 1000);
    TRecordDownload records;
    logs.ClearRecord();
    const TChainStep r =
        Drive(records, logs, records.Start(1, 1, sessions.SessionHeaders(), sessions.SessionCounter()));
    EXPECT_EQ(r.Action, TChainStep::Fail);
    EXPECT_EQ(logs.Requests().size(), 1 + MaxRetries);
}

}  // namespace
