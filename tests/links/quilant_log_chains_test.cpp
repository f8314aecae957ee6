/*
 * Exercises the three download chains for events, session headers and datalog records. Each test
 * feeds hand-built instrument replies to OnReply and checks the TChainStep that comes back: the
 * next request, Complete, Fail or Stop, the result code and the message text. Start always comes
 * first and returns the opening request; each later step depends on counters the chain keeps
 * between replies. The helpers below build those reply bytes. Progress is captured as (Pos, Total)
 * pairs from the OnProgress callback. The retry tests rely on MaxRetries failed replies each being
 * answered with the same request, and one more giving Fail.
 */
#include "links/QuilantLogChains.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace quilantlog;
using testing_support::Bytes;

namespace {

// A 10-byte event entry. Only the low byte of Start is set, so StartTime equals Start only below
// 256. The last six bytes are fixed little-endian 1, 2 and 3 for peak, average and duration.
QByteArray Event(int Start)
{
    return Bytes({Start & 0xFF, 0, 0, 0, 1, 0, 2, 0, 3, 0});
}

// "ACK", the first event number, the entry count, then Count entries with start times
// StartOfFirst, StartOfFirst+1 and so on. First and Count must each fit in one byte.
QByteArray EventReply(int First, int Count, int StartOfFirst)
{
    QByteArray r = QByteArray("ACK") + Bytes({First, Count});
    for (int i = 0; i < Count; ++i)
        r += Event(StartOfFirst + i);
    return r;
}

// A 64-byte session header that is all zero except the little-endian record count at offsets 4 and
// 5, where NumOfPts is read. Negative counts wrap: -4 gives 0xFC, 0xFF, which decodes as -4.
QByteArray Header(int Records)
{
    QByteArray h(64, '\0');
    h[4] = char(Records & 0xFF);
    h[5] = char((Records >> 8) & 0xFF);
    return h;
}

// "ACK", the first record number low byte first, the count, then 8-byte records. Each record holds
// the session byte and a zero, then its own number little endian, so record n decodes with
// MaxReading n.
QByteArray RecordReply(int First, int Count, int Session = 1)
{
    QByteArray r = QByteArray("ACK") + Bytes({First & 0xFF, First >> 8, Count});
    for (int i = 0; i < Count; ++i) {
        const int n = First + i;
        r += Bytes({Session, 0, n & 0xFF, n >> 8, 0, 0, 0, 0});
    }
    return r;
}

using Progress = std::vector<std::pair<int, int>>;

// ---- events ----------------------------------------------------------------

TEST(QuilantEventChain, ZeroCountCompletesWithoutPackets)
{
    // A count of zero completes on the count reply alone; no "DED" request is ever produced.
    TEventDownload chain;
    EXPECT_EQ(chain.Start(), QByteArray("CKE"));
    const TChainStep s = chain.OnReply(QByteArray("ACK") + Bytes({0}));
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Message, QString("Events download complete Events = 0 0"));
}

TEST(QuilantEventChain, FiveEventsInTwoPackets)
{
    TEventDownload chain;
    Progress progress;
    chain.OnProgress = [&](int Pos, int Total) { progress.push_back({Pos, Total}); };
    chain.Start();
    TChainStep s = chain.OnReply(QByteArray("ACK") + Bytes({5}));
    ASSERT_EQ(s.Action, TChainStep::Send);
    // The second request starts at 1 + 3 and still asks for 3 entries, although only 2 remain.
    EXPECT_EQ(s.Request, QByteArray("DED") + Bytes({1, 3}));
    s = chain.OnReply(EventReply(1, 3, 1));
    ASSERT_EQ(s.Action, TChainStep::Send);
    EXPECT_EQ(s.Request, QByteArray("DED") + Bytes({4, 3}));
    s = chain.OnReply(EventReply(4, 2, 4));
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Message, QString("Events download complete Events = 5 5"));
    // Progress reports one call per stored entry and one more per packet that repeats the position
    // reached: 1, 2, 3, 3 for the first packet, then 4, 5, 5.
    EXPECT_EQ(progress, (Progress{{1, 5}, {2, 5}, {3, 5}, {3, 5}, {4, 5}, {5, 5}, {5, 5}}));
    ASSERT_EQ(chain.Events().Count(), 5);
    // Events().At is 1-based, so the loop runs from 1 to 5.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(chain.Events().At(n)->StartTime, uint32_t(n));
}

TEST(QuilantEventChain, CountRepliesThatFail)
{
    // A NAK, a bare "ACK" with no count byte, and an "ACK" with two trailing bytes all fail at
    // once. The message carries the raw reply as Latin-1.
    for (const QByteArray& reply : {QByteArray("NAK"), QByteArray("ACK"), QByteArray("ACK") + Bytes({1, 2})}) {
        TEventDownload chain;
        chain.Start();
        const TChainStep s = chain.OnReply(reply);
        EXPECT_EQ(s.Action, TChainStep::Fail);
        EXPECT_EQ(s.Message, "Error Reading Event Counter, Data=" + QString::fromLatin1(reply));
    }
}

TEST(QuilantEventChain, FiveRetriesThenFailure)
{
    TEventDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({2}));
    // The count of 2 still yields requests for 3 entries from event 1. Each of the MaxRetries NAKs
    // repeats that same request, and the next NAK fails.
    for (int i = 0; i < MaxRetries; ++i) {
        const TChainStep s = chain.OnReply("NAK");
        ASSERT_EQ(s.Action, TChainStep::Send) << i;
        EXPECT_EQ(s.Request, QByteArray("DED") + Bytes({1, 3}));
    }
    const TChainStep s = chain.OnReply("NAK");
    EXPECT_EQ(s.Action, TChainStep::Fail);
    EXPECT_EQ(s.Message, QString("Error Downloading Event, Data=NAK"));
}

// After MaxRetries NAKs the chain sits at the limit. A good packet sets EventRetries back to 0, so
// the following NAK is asked again instead of failing.
TEST(QuilantEventChain, GoodPacketResetsRetries)
{
    TEventDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({6}));
    for (int i = 0; i < MaxRetries; ++i)
        chain.OnReply("NAK");
    EXPECT_EQ(chain.OnReply(EventReply(1, 3, 1)).Action, TChainStep::Send);
    EXPECT_EQ(chain.EventRetries(), 0);
    EXPECT_EQ(chain.OnReply("NAK").Action, TChainStep::Send);
}

// Unlike a NAK, a packet whose first event is not the one asked for fails on the spot, with no
// retry, and stores nothing.
TEST(QuilantEventChain, WrongFirstEventFails)
{
    TEventDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({5}));
    const QByteArray reply = EventReply(2, 3, 2);
    const TChainStep s = chain.OnReply(reply);
    EXPECT_EQ(s.Action, TChainStep::Fail);
    EXPECT_EQ(s.Message, "Error Reading Downloading Event, Data=" + QString::fromLatin1(reply));
    EXPECT_EQ(chain.Events().Count(), 0);
}

// "DataNotFound" after 3 of 5 events ends as Complete, and the message shows 3 against 5.
TEST(QuilantEventChain, DataNotFoundCompletes)
{
    TEventDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({5}));
    chain.OnReply(EventReply(1, 3, 1));
    const TChainStep s = chain.OnReply("ACKDataNotFound");
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Message, QString("Events download complete Events = 3 5"));
}

TEST(QuilantEventChain, ShortOrEmptyPacketIsAskedAgainThenFails)
{
    // A count that announces more entries than the packet holds, and a packet
    // without entries, are failed packets: asked again, never read past the end.
    for (const QByteArray& bad : {QByteArray("ACK") + Bytes({1, 3}) + Event(1), QByteArray("ACK") + Bytes({1, 0})}) {
        TEventDownload chain;
        chain.Start();
        chain.OnReply(QByteArray("ACK") + Bytes({3}));
        for (int i = 0; i < MaxRetries; ++i)
            ASSERT_EQ(chain.OnReply(bad).Action, TChainStep::Send);
        EXPECT_EQ(chain.OnReply(bad).Action, TChainStep::Fail);
        // The short packet holds one whole entry, yet nothing from it is stored.
        EXPECT_EQ(chain.Events().Count(), 0);
    }
}

// Each request is answered with up to 3 entries; 40 = 13 x 3 + 1, so the last packet holds a
// single event. Entries 26 to 40 lie past the instrument's 25-entry log and must still be stored.
TEST(QuilantEventChain, MoreThanTwentyFiveEventsAreKeptInFull)
{
    TEventDownload chain;
    chain.Start();
    TChainStep s = chain.OnReply(QByteArray("ACK") + Bytes({40}));
    int first = 1;
    while (s.Action == TChainStep::Send) {
        const int n = std::min(3, 40 - first + 1);
        s = chain.OnReply(EventReply(first, n, first));
        first += n;
    }
    EXPECT_EQ(s.Action, TChainStep::Complete);
    ASSERT_EQ(chain.Events().Count(), 40);
    EXPECT_EQ(chain.Events().At(26)->StartTime, 26u);
    EXPECT_EQ(chain.Events().At(40)->StartTime, 40u);
}

// A second Start empties the event table and accepts a fresh count.
TEST(QuilantEventChain, RestartClearsTheTable)
{
    TEventDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({1}));
    chain.OnReply(EventReply(1, 1, 1));
    EXPECT_EQ(chain.Events().Count(), 1);
    chain.Start();
    EXPECT_EQ(chain.Events().Count(), 0);
    EXPECT_EQ(chain.OnReply(QByteArray("ACK") + Bytes({0})).Action, TChainStep::Complete);
}

// ---- sessions --------------------------------------------------------------

TEST(QuilantSessionChain, AllHeaders)
{
    // The session chain opens with "CKD", then sends one "RSS n" per counted session, reading the
    // 64 header bytes that follow "ACK".
    TSessionDownload chain;
    Progress progress;
    chain.OnProgress = [&](int Pos, int Total) { progress.push_back({Pos, Total}); };
    EXPECT_EQ(chain.Start(), QByteArray("CKD"));
    TChainStep s = chain.OnReply(QByteArray("ACK") + Bytes({2}));
    EXPECT_EQ(s.Request, QByteArray("RSS") + Bytes({1}));
    s = chain.OnReply("ACK" + Header(7));
    EXPECT_EQ(s.Request, QByteArray("RSS") + Bytes({2}));
    s = chain.OnReply("ACK" + Header(9));
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Result, ddNoError);
    EXPECT_EQ(s.Message, QString("Sessions download complete Sessions = 2 2"));
    // One progress call per header, giving the header number against the count.
    EXPECT_EQ(progress, (Progress{{1, 2}, {2, 2}}));
    EXPECT_EQ(chain.SessionHeaders().At(2)->NumOfPts(), 9);
    // Stored begins with the "CK" of the reply's "ACK", ahead of the header bytes.
    EXPECT_EQ(chain.SessionHeaders().At(1)->Stored[0], 'C');
}

// "Invalid Session Number" on the third of four headers still completes, but with ddMissingData.
// SessionCounter drops to the 2 headers that were read, and the table is cut to match.
TEST(QuilantSessionChain, InvalidSessionNumberLowersTheCount)
{
    TSessionDownload chain;
    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({4}));
    chain.OnReply("ACK" + Header(1));
    chain.OnReply("ACK" + Header(2));
    const TChainStep s = chain.OnReply("ACKInvalid Session Number");
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Result, ddMissingData);
    EXPECT_EQ(chain.SessionCounter(), 2);
    EXPECT_EQ(chain.SessionHeaders().Count(), 2);
    EXPECT_EQ(s.Message, QString("Sessions download complete Sessions = 2 2"));
}

// The "Not a Datalogger" count reply sets Blackbox. By default the chain returns Stop and keeps
// returning Stop. With DownloadBlackBox set, the trailing byte, 1 here, becomes the session count
// and "RSS 1" is sent.
TEST(QuilantSessionChain, NotADatalogger)
{
    const QByteArray reply = QByteArray("ACKNot a Datalogger") + Bytes({1});
    TSessionDownload chain;
    chain.Start();
    TChainStep s = chain.OnReply(reply);
    EXPECT_TRUE(s.Blackbox);
    EXPECT_EQ(s.Action, TChainStep::Stop);
    EXPECT_EQ(chain.OnReply("ACK" + Header(1)).Action, TChainStep::Stop);  // the chain has ended

    TSessionDownload anyway;
    anyway.DownloadBlackBox = true;
    anyway.Start();
    s = anyway.OnReply(reply);
    EXPECT_TRUE(s.Blackbox);
    EXPECT_EQ(s.Action, TChainStep::Send);
    EXPECT_EQ(s.Request, QByteArray("RSS") + Bytes({1}));
    EXPECT_EQ(anyway.SessionCounter(), 1);
}

// A NAK to "CKD" fails at once. After a restart, a header of 63 bytes and a NAK both count as
// failed packets against the same limit. Each is answered with "RSS 1" again, until one more NAK
// fails.
TEST(QuilantSessionChain, FailedCountAndHeaderRetries)
{
    TSessionDownload chain;
    chain.Start();
    TChainStep s = chain.OnReply("NAK");
    EXPECT_EQ(s.Action, TChainStep::Fail);
    EXPECT_EQ(s.Message, QString("Error Reading Session Counter, Data=NAK"));

    chain.Start();
    chain.OnReply(QByteArray("ACK") + Bytes({1}));
    const QByteArray shortHeader = "ACK" + Header(3).left(63);  // cut short: a failed packet
    for (int i = 0; i < MaxRetries; ++i) {
        s = chain.OnReply(i % 2 ? QByteArray("NAK") : shortHeader);
        ASSERT_EQ(s.Action, TChainStep::Send);
        EXPECT_EQ(s.Request, QByteArray("RSS") + Bytes({1}));
    }
    s = chain.OnReply("NAK");
    EXPECT_EQ(s.Action, TChainStep::Fail);
    EXPECT_EQ(s.Message, QString("Error Reading Session Counter, Data=NAK"));
}

// ---- records ---------------------------------------------------------------

TSessionHeaderList Headers(std::initializer_list<int> Counts)
{
    // Builds a 1-based header list with one 64-byte header per count. The dereference holds
    // because Header always makes exactly 64 bytes, the size DecodeSessionHeader accepts.
    TSessionHeaderList list;
    list.Resize(int(Counts.size()));
    int n = 0;
    for (int c : Counts) {
        const QByteArray h = Header(c);
        list.Set(++n, *DecodeSessionHeader({reinterpret_cast<const uint8_t*>(h.constData()), 64}));
    }
    return list;
}

TEST(QuilantRecordChain, TenRecordsInPacketsOfFour)
{
    TRecordDownload chain;
    Progress progress;
    chain.OnProgress = [&](int Pos, int Total) { progress.push_back({Pos, Total}); };
    const auto headers = Headers({10});
    // Start takes the session, the first record, the header list and the session count. It returns
    // "DSD", the session, the record high byte first, and RecordsPerPacket, which is 4 here.
    EXPECT_EQ(chain.Start(1, 1, headers, 1), QByteArray("DSD") + Bytes({1, 0, 1, 4}));
    TChainStep s = chain.OnReply(RecordReply(1, 4));
    EXPECT_EQ(s.Request, QByteArray("DSD") + Bytes({1, 0, 5, 4}));
    s = chain.OnReply(RecordReply(5, 4));
    EXPECT_EQ(s.Request, QByteArray("DSD") + Bytes({1, 0, 9, 4}));
    s = chain.OnReply(RecordReply(9, 2));
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Result, ddNoError);
    // NextRecord ends one past the last record received: 9 + 2 = 11.
    EXPECT_EQ(chain.NextRecord(), 11);
    EXPECT_EQ(s.Message, QString("Records download complete Records = 11"));
    // Each packet reports the next record to ask for against the header count, so the last report
    // is 11 of 10.
    EXPECT_EQ(progress, (Progress{{5, 10}, {9, 10}, {11, 10}}));
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(chain.DatalogRecords().At(n)->MaxReading, n);
}

// The end of a download: the chain stops after the last record of the
// session (or of the 8184 cap), never one record early and never one packet
// late. Record counts that leave the last packet with one record catch an
// end condition that is off by one.
struct RecordEndCase {
    const char* Name;
    int Count;      // the header's record count
    int Holds;      // records the instrument holds
    // Records asked for in each "DSD".
    int PerPacket;
    // The first record passed to Start.
    int Start;
    std::vector<int> Requests;  // first record of each "DSD"
    int Last;       // last record stored
};

// Runs StopsAfterTheLastRecord once per RecordEndCase listed below.
class QuilantRecordChainEnd : public ::testing::TestWithParam<RecordEndCase> {};

TEST_P(QuilantRecordChainEnd, StopsAfterTheLastRecord)
{
    const RecordEndCase& c = GetParam();
    TRecordDownload chain;
    chain.RecordsPerPacket = c.PerPacket;
    std::vector<int> asked;
    TChainStep s;
    s.Action = TChainStep::Send;
    s.Request = chain.Start(1, c.Start, Headers({c.Count}), 1);
    // The instrument: each "DSD" is answered with the records it holds from
    // the first one asked.
    while (s.Action == TChainStep::Send && asked.size() < 2000) {
        // A record request is 7 bytes: "DSD", the session, the record high and low bytes, and the
        // count.
        ASSERT_EQ(s.Request.size(), 7);
        const int first = uint8_t(s.Request[4]) << 8 | uint8_t(s.Request[5]);
        asked.push_back(first);
        // Records the instrument can give from first, at most the count asked. Zero or fewer
        // answers "DataNotFound". The 2000-request guard keeps a runaway chain from looping
        // forever.
        const int n = std::max(0, std::min<int>(uint8_t(s.Request[6]), c.Holds - first + 1));
        s = chain.OnReply(n > 0 ? RecordReply(first, n) : QByteArray("ACKDataNotFound"));
    }
    EXPECT_EQ(s.Action, TChainStep::Complete);
    EXPECT_EQ(s.Result, ddNoError);
    EXPECT_EQ(asked, c.Requests);
    // The header count is capped at MaxRecordCount, which is 8184 in the cap cases.
    EXPECT_EQ(chain.RecordCounter(), std::min(c.Count, MaxRecordCount));
    // Example with ten records in fours: the last request is 9, which returns min(4, 2) = 2, so
    // NextRecord is 11. In the 9000-record cap case, the last request 8184 returns 7 records and
    // NextRecord is 8191, but At(8185) stays empty.
    EXPECT_EQ(chain.NextRecord(), asked.back() + std::min(c.PerPacket, c.Holds - asked.back() + 1));
    EXPECT_GT(chain.NextRecord(), c.Last);
    for (int n = c.Start; n <= c.Last; ++n) {
        const auto r = chain.DatalogRecords().At(n);
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(r->MaxReading, int16_t(n)) << n;
    }
    EXPECT_FALSE(chain.DatalogRecords().At(c.Last + 1));
    if (c.Start > 1) {
        EXPECT_FALSE(chain.DatalogRecords().At(c.Start - 1));
    }
}

// Traces: 9 in fours asks 1, 5 and 9, and record 9 alone brings NextRecord to 10. For 8, after 5
// the next is 9 > 8, so there is no third request. Starting at 6, one request covers 6 to 9.
INSTANTIATE_TEST_SUITE_P(
    Ends, QuilantRecordChainEnd,
    ::testing::Values(
        RecordEndCase{"NineInPacketsOfFour", 9, 9, 4, 1, {1, 5, 9}, 9},
        RecordEndCase{"TenInPacketsOfFour", 10, 10, 4, 1, {1, 5, 9}, 10},
        RecordEndCase{"EightInPacketsOfFour", 8, 8, 4, 1, {1, 5}, 8},
        RecordEndCase{"OneRecord", 1, 1, 4, 1, {1}, 1},
        RecordEndCase{"NineFromTheLastRecord", 9, 9, 4, 9, {9}, 9},
        RecordEndCase{"NineFromTheSixth", 9, 9, 4, 6, {6}, 9},
        RecordEndCase{"FifteenInPacketsOfFourteen", 15, 15, 14, 1, {1, 15}, 15},
        // 8184 = 7 x 1169 + 1: the last packet asks for record 8184 alone.
        RecordEndCase{"CapInPacketsOfSeven", 9000, 9000, 7, 8170, {8170, 8177, 8184}, 8184},
        RecordEndCase{"CapExactlyInPacketsOfEight", 8184, 8184, 8, 8169, {8169, 8177}, 8184}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// With 8 per packet, the requests end in 8 instead of the default 4.
TEST(QuilantRecordChain, StartAndSessionAreBounded)
{
    TRecordDownload chain;
    chain.RecordsPerPacket = 8;
    const auto headers = Headers({9000, 20, -4});
    // Session 7 of 3 is session 3; its negative count is 0; start 5 becomes 0.
    EXPECT_EQ(chain.Start(7, 5, headers, 3), QByteArray("DSD") + Bytes({3, 0, 0, 8}));
    EXPECT_EQ(chain.RecordCounter(), 0);
    // 9000 records are limited to 8184; start 300 goes high byte first.
    EXPECT_EQ(chain.Start(1, 300, headers, 3), QByteArray("DSD") + Bytes({1, 1, 44, 8}));
    EXPECT_EQ(chain.RecordCounter(), 8184);
    // A start of 9000 is held at the capped count 8184, which is 0x1FF8.
    EXPECT_EQ(chain.Start(1, 9000, headers, 3), QByteArray("DSD") + Bytes({1, 0x1F, 0xF8, 8}));
}

// Either end text on the very first record reply completes with ddMissingData rather than failing.
TEST(QuilantRecordChain, EndTextsGiveMissingData)
{
    for (const QByteArray& end : {QByteArray("ACKDataNotFound"), QByteArray("ACKInvalid Session Number")}) {
        TRecordDownload chain;
        chain.Start(2, 1, Headers({4, 4}), 2);
        const TChainStep s = chain.OnReply(end);
        EXPECT_EQ(s.Action, TChainStep::Complete);
        EXPECT_EQ(s.Result, ddMissingData);
        EXPECT_EQ(s.Message, QString("Records download complete Records = 2 2"));
    }
}

TEST(QuilantRecordChain, FailedPacketsRetriedFiveTimes)
{
    TRecordDownload chain;
    chain.Start(1, 1, Headers({10}), 1);
    // mid(6) drops "ACK" and the 3-byte prefix, leaving 3 records under a header that announces 4.
    const QByteArray cutShort = QByteArray("ACK") + Bytes({1, 0, 4}) + RecordReply(1, 3).mid(6);
    for (int i = 0; i < MaxRetries; ++i) {
        // NAKs and cut-short packets count against one shared limit, and each repeats the request
        // for record 1.
        const TChainStep s = chain.OnReply(i % 2 ? QByteArray("NAK") : cutShort);
        ASSERT_EQ(s.Action, TChainStep::Send);
        EXPECT_EQ(s.Request, QByteArray("DSD") + Bytes({1, 0, 1, 4}));
    }
    const TChainStep s = chain.OnReply("NAK");
    EXPECT_EQ(s.Action, TChainStep::Fail);
    EXPECT_EQ(s.Message, QString("Error Reading Record, Data=NAK"));
    // Nothing from the cut-short packets is stored.
    EXPECT_FALSE(chain.DatalogRecords().At(1));
}

TEST(QuilantRecordChain, WrongFirstRecordOrNoRecordsEndAfterTheRetryLimit)
{
    // A wrong first record, or a packet with no records, is retried rather than failed at once.
    // That differs from the event chain.
    for (const QByteArray& useless : {RecordReply(2, 4), RecordReply(1, 0)}) {
        TRecordDownload chain;
        int progressCalls = 0;
        chain.OnProgress = [&](int, int) { ++progressCalls; };
        chain.Start(1, 1, Headers({10}), 1);
        for (int i = 0; i < MaxRetries; ++i) {
            const TChainStep s = chain.OnReply(useless);
            ASSERT_EQ(s.Action, TChainStep::Send);
            EXPECT_EQ(s.Request, QByteArray("DSD") + Bytes({1, 0, 1, 4}));
        }
        EXPECT_EQ(chain.OnReply(useless).Action, TChainStep::Fail);
        // OnProgress fires on each of these replies, the failing one included.
        EXPECT_EQ(progressCalls, MaxRetries + 1);
        EXPECT_EQ(chain.NextRecord(), 1);
        EXPECT_FALSE(chain.DatalogRecords().At(1));
    }
}

// Replies starting at record 3 are useless when record 1 is wanted. They bring the retry count to
// the limit; a reply starting at 1 resets it, and records 5 to 8 then finish the 8-record session.
TEST(QuilantRecordChain, UsefulPacketResetsTheRetries)
{
    TRecordDownload chain;
    chain.Start(1, 1, Headers({8}), 1);
    for (int i = 0; i < MaxRetries; ++i)
        chain.OnReply(RecordReply(3, 4));
    EXPECT_EQ(chain.OnReply(RecordReply(1, 4)).Action, TChainStep::Send);
    EXPECT_EQ(chain.RecordRetries(), 0);
    EXPECT_EQ(chain.OnReply(RecordReply(5, 4)).Action, TChainStep::Complete);
}

// Starting another session keeps the record table. Records 1 and 2 are overwritten with session 2,
// and records 3 to 6 stay from session 1.
TEST(QuilantRecordChain, TableOnlyGrows)
{
    TRecordDownload chain;
    chain.Start(1, 1, Headers({6, 2}), 2);
    chain.OnReply(RecordReply(1, 4, 1));
    chain.OnReply(RecordReply(5, 2, 1));
    chain.Start(2, 1, Headers({6, 2}), 2);
    chain.OnReply(RecordReply(1, 2, 2));
    EXPECT_EQ(chain.DatalogRecords().At(1)->Session, 2);
    EXPECT_EQ(chain.DatalogRecords().At(6)->Session, 1);  // kept from the earlier session
}

}  // namespace
