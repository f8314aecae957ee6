/*
 * Drives the three log downloads one reply at a time. Each chain's Start resets its counters and
 * returns the first request, and each OnReply turns the next reply into a TChainStep that the
 * caller carries out before it feeds in the following reply. The event and session chains go from
 * a Count phase to a packet phase and back to Idle when they complete or fail; the record chain
 * uses Active for the same purpose. Retries counts useless replies in a row and is reset by any
 * usable one, so one request goes out at most MaxRetries + 1 times in a row.
 */
#include "links/QuilantLogChains.h"
#include "links/Events.h"

#include <algorithm>

namespace quilantlog {
namespace {

TChainStep SendStep(const QByteArray& Request)
{
    TChainStep s;
    s.Action = TChainStep::Send;
    s.Request = Request;
    return s;
}

TChainStep FailStep(const char* Text, const QByteArray& Reply)
{
    TChainStep s;
    s.Action = TChainStep::Fail;
    s.Message = QString::fromLatin1(Text) + QString::fromLatin1(Reply);
    return s;
}

TChainStep CompleteStep(TDownloadResult Result, const QString& Message)
{
    TChainStep s;
    s.Action = TChainStep::Complete;
    s.Result = Result;
    s.Message = Message;
    return s;
}

}  // namespace

// ---- events ---------------------------------------------------------------

QByteArray TEventDownload::Start()
{
    State = Phase::Count;
    Retries = 0;
    Counter = 0;
    Done = 0;
    Table.Clear();
    LastRequest = CountEventsRequest();
    return LastRequest;
}

// Asks for the event after the last one stored; LastRequest is kept so Retry resends exactly this
// request.
TChainStep TEventDownload::Next()
{
    LastRequest = EventPacketRequest(Done + 1, EventsPerPacket);
    return SendStep(LastRequest);
}

TChainStep TEventDownload::Completed()
{
    State = Phase::Idle;
    return CompleteStep(ddNoError, QStringLiteral("Events download complete Events = %1 %2").arg(Done).arg(Counter));
}

TChainStep TEventDownload::Failed(const char* Text, const QByteArray& Reply)
{
    State = Phase::Idle;
    return FailStep(Text, Reply);
}

// With Retries already at MaxRetries the chain fails instead of sending again.
TChainStep TEventDownload::Retry(const QByteArray& Reply)
{
    if (Retries >= MaxRetries)
        return Failed("Error Downloading Event, Data=", Reply);
    ++Retries;
    return SendStep(LastRequest);
}

TChainStep TEventDownload::OnReply(const QByteArray& Reply)
{
    switch (State) {
    case Phase::Idle:
        // A default step is Stop, so replies that arrive after completion or failure do nothing.
        return {};
    case Phase::Count: {
        const auto count = ParseCountReply(Reply);
        // The count phase has no retry: a count reply that cannot be read fails the download at
        // once.
        if (!count)
            return Failed("Error Reading Event Counter, Data=", Reply);
        Counter = *count;
        Done = 0;
        State = Phase::Packets;
        // With no events the download completes without sending any "DED".
        return Counter == 0 ? Completed() : Next();
    }
    case Phase::Packets:
        break;
    }
    const TEventPacket p = ParseEventPacket(Reply);
    // "Data not found" ends the download successfully with whatever Done has reached, even if that
    // is below Counter.
    if (p.Kind == TPacketKind::DataNotFound) {
        Retries = 0;
        return Completed();
    }
    // A packet without "ACK", cut short or without entries is asked for again.
    if (p.Kind != TPacketKind::Data || (p.FirstEvent == Done + 1 && p.Entries.empty()))
        return Retry(Reply);
    Retries = 0;
    // A packet that starts at the wrong event is not asked for again; it fails the chain.
    if (p.FirstEvent != Done + 1)
        return Failed("Error Reading Downloading Event, Data=", Reply);
    // Example: with Done 0 and a packet from event 1 with 3 entries, progress is raised with 1, 2
    // and 3, then with 3 once more; with Counter 5 the next request asks from event 4.
    for (const auto& e : p.Entries) {
        ++Done;
        Table.Append(e);
        Raise(OnProgress, Done, Counter);
    }
    Raise(OnProgress, Done, Counter);
    // Done can pass Counter when a packet brings more entries than were counted; the download
    // still completes.
    return Done < Counter ? Next() : Completed();
}

// ---- sessions -------------------------------------------------------------

QByteArray TSessionDownload::Start()
{
    State = Phase::Count;
    Retries = 0;
    Index = 0;
    LastRequest = CountSessionsRequest();
    return LastRequest;
}

TChainStep TSessionDownload::Completed(TDownloadResult Result)
{
    State = Phase::Idle;
    return CompleteStep(Result,
                        QStringLiteral("Sessions download complete Sessions = %1 %2").arg(Index).arg(Counter));
}

TChainStep TSessionDownload::Failed(const char* Text, const QByteArray& Reply)
{
    State = Phase::Idle;
    return FailStep(Text, Reply);
}

// Used for both the normal and the blackbox count: the table gets Counter empty headers that are
// filled in order, and Blackbox rides on the returned step either way.
TChainStep TSessionDownload::Counted(int Count, bool Blackbox)
{
    Counter = Count;
    Table.Resize(Counter);
    Index = 0;
    State = Phase::Headers;
    TChainStep s;
    if (Counter == 0) {
        s = Completed(ddNoError);
    } else {
        LastRequest = SessionHeaderRequest(Index + 1);
        s = SendStep(LastRequest);
    }
    s.Blackbox = Blackbox;
    return s;
}

TChainStep TSessionDownload::OnReply(const QByteArray& Reply)
{
    switch (State) {
    case Phase::Idle:
        return {};
    case Phase::Count: {
        if (const auto count = ParseCountReply(Reply))
            return Counted(*count, false);
        // Without DownloadBlackBox, or without a count, an instrument with no datalog stops the
        // chain with Blackbox set, which is neither a completion nor a failure.
        if (IsNotDataloggerReply(Reply)) {
            if (DownloadBlackBox)
                if (const auto count = NotDataloggerCount(Reply))
                    return Counted(*count, true);
            State = Phase::Idle;
            TChainStep s;
            s.Action = TChainStep::Stop;
            s.Blackbox = true;
            return s;
        }
        return Failed("Error Reading Session Counter, Data=", Reply);
    }
    case Phase::Headers:
        break;
    }
    const TSessionHeaderPacket p = ParseSessionHeaderPacket(Reply);
    // Retries is shared by all sessions but is reset by each good header.
    if (p.Kind == TPacketKind::Failed) {
        if (Retries >= MaxRetries)
            return Failed("Error Reading Session Counter, Data=", Reply);
        ++Retries;
        return SendStep(LastRequest);
    }
    Retries = 0;
    // Example: with Counter 10 and "RSS" 4 answered as an invalid session, Index is 3, so Counter
    // and the table shrink to 3 and the download completes with ddMissingData.
    if (p.Kind == TPacketKind::InvalidSession) {
        Counter = Index;
        Table.Truncate(Counter);
        return Completed(ddMissingData);
    }
    ++Index;
    Table.Set(Index, p.Header);
    Raise(OnProgress, Index, Counter);
    if (Index < Counter) {
        LastRequest = SessionHeaderRequest(Index + 1);
        return SendStep(LastRequest);
    }
    return Completed(ddNoError);
}

// ---- records --------------------------------------------------------------

QByteArray TRecordDownload::Start(int Session, int First, const TSessionHeaderList& Headers, int SessionCounter)
{
    Active = true;
    Retries = 0;
    SessionCount = SessionCounter;
    // Example: Session 7 with SessionCounter 5 picks session 5; First 300 against a count of 120
    // starts at record 120.
    Index = std::min(SessionCounter, Session);
    const auto header = Headers.At(Index);
    Counter = header ? LimitedRecordCount(*header) : 0;  // index 0 and missing headers hold nothing
    Next = std::min(First, Counter);
    return Request().Request;
}

TChainStep TRecordDownload::Request()
{
    // Every request, first or repeated, is built from the current Index and Next, so a resend asks
    // again from the first record not yet stored.
    return SendStep(RecordPacketRequest(Index, Next, RecordsPerPacket));
}

TChainStep TRecordDownload::Failed(const QByteArray& Reply)
{
    Active = false;
    return FailStep("Error Reading Record, Data=", Reply);
}

TChainStep TRecordDownload::Retry(const QByteArray& Reply)
{
    if (Retries >= MaxRetries)
        return Failed(Reply);
    ++Retries;
    return Request();
}

TChainStep TRecordDownload::OnReply(const QByteArray& Reply)
{
    if (!Active)
        return {};
    const TRecordPacket p = ParseRecordPacket(Reply);
    if (p.Kind == TPacketKind::Failed)
        return Retry(Reply);
    // Both answers complete with ddMissingData; the message reports the session index and session
    // count, not a record count.
    if (p.Kind == TPacketKind::InvalidSession || p.Kind == TPacketKind::DataNotFound) {
        Retries = 0;
        Active = false;
        return CompleteStep(ddMissingData, QStringLiteral("Records download complete Records = %1 %2")
                                               .arg(Index)
                                               .arg(SessionCount));
    }
    const bool useful = p.FirstRecord == Next && !p.Records.empty();
    if (useful) {
        Retries = 0;
        for (const auto& r : p.Records) {
            Table.Set(Next, r);  // numbers above the table's capacity are not kept
            ++Next;
        }
    }
    // Progress is raised even for a packet that will be asked for again, with Next unchanged.
    Raise(OnProgress, Next, Counter);
    // A packet at the wrong record number or without records is asked for
    // again, but only as often as a failed one.
    if (!useful)
        return Retry(Reply);
    // Record numbers run up to Counter inclusive. Example: with Counter 10, a packet of records 1
    // to 10 leaves Next at 11, which completes with 11 in the message.
    if (Next > Counter) {
        Active = false;
        return CompleteStep(ddNoError, QStringLiteral("Records download complete Records = %1").arg(Next));
    }
    return Request();
}

}  // namespace quilantlog
