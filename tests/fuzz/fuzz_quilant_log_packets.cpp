// The instrument's log replies ("CKE", "CKD", "DED", "RSS", "DSD") and the
// three download chains driven by a run of such replies.
// Checks: a data packet holds exactly the entries its count announces, each
// as the bytes say; a chain never asks again more often than its retry
// limit allows without progress, stops for good once it completes or fails,
// and keeps its tables within their bounds.

#include "FuzzSupport.h"

#include "links/QuilantLogChains.h"
#include "links/QuilantLogRecords.h"

using namespace quilantlog;

namespace {

int DataAt(const QByteArray& Reply) { return int(Reply.indexOf("ACK")) + 3; }

void CheckPackets(const QByteArray& Reply)
{
    const auto b = fuzzsupport::Span(Reply);
    const TEventPacket e = ParseEventPacket(Reply);
    if (e.Kind == TPacketKind::Data) {
        const int at = DataAt(Reply);
        FUZZ_CHECK(at >= 3 && at + 2 <= Reply.size());
        FUZZ_CHECK(e.FirstEvent == b[size_t(at)]);
        FUZZ_CHECK(int(e.Entries.size()) == b[size_t(at + 1)]);
        FUZZ_CHECK(at + 2 + int(e.Entries.size()) * EventSize <= Reply.size());
        for (size_t i = 0; i < e.Entries.size(); ++i) {
            const auto wire = EncodeEvent(e.Entries[i]);
            FUZZ_CHECK(std::equal(wire.begin(), wire.end(), b.begin() + at + 2 + int(i) * EventSize));
        }
    } else {
        FUZZ_CHECK(e.Entries.empty());
    }

    const TSessionHeaderPacket h = ParseSessionHeaderPacket(Reply);
    if (h.Kind == TPacketKind::Data) {
        const int at = DataAt(Reply);
        FUZZ_CHECK(at + HeaderSize <= Reply.size());
        FUZZ_CHECK(h.Header.Stored[0] == 'C' && h.Header.Stored[1] == 'K');
        FUZZ_CHECK(std::equal(h.Header.Stored.begin() + StoredHeaderShift, h.Header.Stored.end(), b.begin() + at));
        const auto direct = DecodeSessionHeader(b.subspan(size_t(at), HeaderSize));
        FUZZ_CHECK(direct && *direct == h.Header);
        const int count = LimitedRecordCount(h.Header);
        FUZZ_CHECK(count >= 0 && count <= MaxRecordCount);
        FUZZ_CHECK(h.Header.SoftwareVersion().size() == HeaderVersionSize);
    }

    const TRecordPacket r = ParseRecordPacket(Reply);
    if (r.Kind == TPacketKind::Data) {
        const int at = DataAt(Reply);
        FUZZ_CHECK(at + 3 <= Reply.size());
        FUZZ_CHECK(r.FirstRecord == (b[size_t(at)] | b[size_t(at + 1)] << 8));
        FUZZ_CHECK(int(r.Records.size()) == b[size_t(at + 2)]);
        FUZZ_CHECK(at + 3 + int(r.Records.size()) * RecordSize <= Reply.size());
        for (size_t i = 0; i < r.Records.size(); ++i) {
            const auto wire = EncodeDatalogRecord(r.Records[i]);
            FUZZ_CHECK(std::equal(wire.begin(), wire.end(), b.begin() + at + 3 + int(i) * RecordSize));
        }
    } else {
        FUZZ_CHECK(r.Records.empty());
    }

    if (const auto count = ParseCountReply(Reply)) {
        FUZZ_CHECK(Reply.size() <= 4 && Reply.contains("ACK"));
        FUZZ_CHECK(*count == b[size_t(DataAt(Reply))]);
    }
    if (const auto count = NotDataloggerCount(Reply))
        FUZZ_CHECK(*count == b.back());
}

// Drives a chain with Replies; Progress reads how far the chain has come.
template <class Chain, class Progress>
void Drive(Chain& C, const std::vector<QByteArray>& Replies, Progress ProgressOf)
{
    int sameProgress = 0;
    int last = ProgressOf();
    bool ended = false;
    for (const QByteArray& reply : Replies) {
        const TChainStep step = C.OnReply(reply);
        if (ended) {
            FUZZ_CHECK(step.Action == TChainStep::Stop);
            continue;
        }
        const int now = ProgressOf();
        FUZZ_CHECK(now >= last);
        if (step.Action == TChainStep::Send) {
            FUZZ_CHECK(!step.Request.isEmpty());
            sameProgress = now == last ? sameProgress + 1 : 0;
            // The first request after the count is progress of its own.
            FUZZ_CHECK(sameProgress <= MaxRetries + 1);
        } else {
            ended = true;
        }
        last = now;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const int session = in.ConsumeIntegralInRange<int>(-1, 260);
    const int first = in.ConsumeIntegralInRange<int>(-1, MaxRecordCount + 2);
    const int perPacket = in.ConsumeIntegralInRange<int>(1, 255);
    const bool blackbox = in.ConsumeBool();
    std::vector<QByteArray> replies;
    while (in.remaining_bytes() > 0 && replies.size() < 200)
        replies.push_back(fuzzsupport::Piece(in, 2200));

    for (const QByteArray& r : replies)
        CheckPackets(r);

    TEventDownload events;
    int progressEvents = 0;
    events.OnProgress = [&](int Position, int Total) { progressEvents = Position; };
    FUZZ_CHECK(events.Start() == CountEventsRequest());
    Drive(events, replies, [&] { return events.EventsDone(); });
    FUZZ_CHECK(events.Events().Count() == events.EventsDone());
    FUZZ_CHECK(progressEvents <= events.EventsDone());

    TSessionDownload sessions;
    sessions.DownloadBlackBox = blackbox;
    FUZZ_CHECK(sessions.Start() == CountSessionsRequest());
    Drive(sessions, replies, [&] { return sessions.SessionIndex(); });
    FUZZ_CHECK(sessions.SessionHeaders().Count() <= 255);
    FUZZ_CHECK(sessions.SessionIndex() <= std::max(sessions.SessionCounter(), 0));

    // The records of one session, with the headers the session chain got.
    TRecordDownload records;
    records.RecordsPerPacket = perPacket;
    const QByteArray request =
        records.Start(session, first, sessions.SessionHeaders(), sessions.SessionCounter());
    FUZZ_CHECK(request.startsWith("DSD") && request.size() == 7);
    Drive(records, replies, [&] { return records.NextRecord(); });
    FUZZ_CHECK(records.DatalogRecords().Size() <= TDatalogRecordList::Capacity);
    return 0;
}
