// TQuilant: downloading and clearing the instrument's event log and datalog.
// The chains (links/QuilantLogChains.h) decide what each reply means; this
// file sends their requests over the link and raises the component's events.
#include "links/Quilant.h"
#include "links/Events.h"

#include "platform/Dialogs.h"

using platform::Dialogs;
using quilantlog::TChainStep;

namespace {

// Every message box this file raises goes through this helper, which hands the text and kind to
// the platform dialogs.
void Show(const QString& Text, platform::MsgKind Kind) { Dialogs().ShowMessage(Text, Kind); }

}  // namespace

// Each chain step passes its reply handler, so the reply to every request lands back in the same
// member (EventReply, SessionReply or RecordReply) and the download loops until the chain stops
// asking. When SendRequest returns false the request never went out, and the failure event is
// raised, or FailureText is shown when no handler is set.
void TQuilant::SendLogRequest(const QByteArray& Msg, void (TQuilant::*Handler)(const QByteArray&),
                              const TNotifyEvent& Failure, const QString& FailureText)
{
    if (!SendRequest(Msg, TimeOutValue, [this, Handler](const QByteArray& Reply) { (this->*Handler)(Reply); }))
        RaiseOrShow(Failure, FailureText);
}

// --- event log ---------------------------------------------------------------------

void TQuilant::DownloadEvents()
{
    // The progress callback is set anew on each download before Start, so progress from the very
    // first reply reaches OnEvtDownloadProgress.
    EventChain.OnProgress = [this](int Position, int Total) {
        Raise(OnEvtDownloadProgress, this, Position, Total);
    };
    SendLogRequest(EventChain.Start(), &TQuilant::EventReply, OnErrorDownloadingEvents,
                   QStringLiteral("Error Reading Event Counter, Data="));
}

// The chain decides what each reply means; this method only carries out the step. Send issues the
// next request with this method as its handler again. Complete raises OnEventsDownloaded, or shows
// the chain's message when no handler is attached. Fail reports the chain's message. Stop ends the
// loop without raising anything.
void TQuilant::EventReply(const QByteArray& Reply)
{
    const TChainStep step = EventChain.OnReply(Reply);
    switch (step.Action) {
    case TChainStep::Send:
        SendLogRequest(step.Request, &TQuilant::EventReply, OnErrorDownloadingEvents,
                       QStringLiteral("Error Downloading Event, Data="));
        break;
    case TChainStep::Complete:
        if (OnEventsDownloaded)
            Raise(OnEventsDownloaded, this);
        else
            Show(step.Message, platform::MsgKind::Information);
        break;
    case TChainStep::Fail:
        RaiseOrShow(OnErrorDownloadingEvents, step.Message);
        break;
    case TChainStep::Stop:
        break;
    }
}

void TQuilant::ClearEvents()
{
    // Clearing takes one request and no chain. A reply that IsClearedReply rejects raises
    // OnErrorClearingEvents. A good reply raises OnEventLoggerCleared, or shows "Events Cleared"
    // when that event has no handler.
    const bool sent = SendRequest(quilantlog::ClearEventsRequest(), TimeOutValue, [this](const QByteArray& Reply) {
        if (!quilantlog::IsClearedReply(Reply)) {
            Raise(OnErrorClearingEvents, this);
        } else if (OnEventLoggerCleared) {
            Raise(OnEventLoggerCleared, this);
        } else {
            Show(QStringLiteral("Events Cleared"), platform::MsgKind::Information);
        }
    });
    // A request that could not be sent gets the same error event as a rejected reply.
    if (!sent)
        Raise(OnErrorClearingEvents, this);
}

// --- sessions ----------------------------------------------------------------------

void TQuilant::DownloadSessions()
{
    SessionChain.OnProgress = [this](int Position, int Total) {
        Raise(OnSessDownloadProgress, this, Position, Total);
    };
    SendLogRequest(SessionChain.Start(), &TQuilant::SessionReply, OnErrorDownloadingSessions,
                   QStringLiteral("Error Reading Session Counter, Data="));
}

void TQuilant::SessionReply(const QByteArray& Reply)
{
    const TChainStep step = SessionChain.OnReply(Reply);
    // The not-a-datalogger notice is reported before the switch, so the step's action still runs
    // after it in the same call.
    if (step.Blackbox) {
        if (OnIsBlackbox)
            Raise(OnIsBlackbox, this);
        else
            Show(QStringLiteral("Not a Datalogger Instrument!"), platform::MsgKind::Information);
    }
    switch (step.Action) {
    case TChainStep::Send:
        SendLogRequest(step.Request, &TQuilant::SessionReply, OnErrorDownloadingSessions,
                       QStringLiteral("Error Reading Session Counter, Data="));
        break;
    case TChainStep::Complete:
        // step.Result is passed on with the completion event; without a handler only the chain's
        // message is shown.
        if (OnSessionsDownloaded)
            Raise(OnSessionsDownloaded, this, step.Result);
        else
            Show(step.Message, platform::MsgKind::Information);
        break;
    case TChainStep::Fail:
        RaiseOrShow(OnErrorDownloadingSessions, step.Message);
        break;
    case TChainStep::Stop:
        break;
    }
}

void TQuilant::ClearDatalogger()
{
    const bool sent = SendRequest(quilantlog::ClearDataloggerRequest(), TimeOutValue, [this](const QByteArray& Reply) {
        if (!quilantlog::IsClearedReply(Reply)) {
            Raise(OnErrorClearingDatalogger, this);
        } else if (OnDataloggerCleared) {
            Raise(OnDataloggerCleared, this);
        } else {
            Show(QStringLiteral("Datalogger Cleared!"), platform::MsgKind::Information);
        }
    });
    if (!sent)
        Raise(OnErrorClearingDatalogger, this);
}

// --- datalog records ---------------------------------------------------------------

void TQuilant::DownloadRecords(int Session, int Start)
{
    RecordChain.OnProgress = [this](int Position, int Total) {
        Raise(OnRecDownloadProgress, this, Position, Total);
    };
    // The record chain takes its session headers and session counter from SessionChain. Those come
    // from whatever DownloadSessions last stored, so that download has to run first to give the
    // record download its headers.
    const QByteArray first = RecordChain.Start(Session, Start, SessionChain.SessionHeaders(),
                                               SessionChain.SessionCounter());
    SendLogRequest(first, &TQuilant::RecordReply, OnErrorDownloadingRecords,
                   QStringLiteral("Error Reading Record, Data="));
}

void TQuilant::RecordReply(const QByteArray& Reply)
{
    // This follows the same step handling as EventReply, with the record events and a Result for
    // the completion.
    const TChainStep step = RecordChain.OnReply(Reply);
    switch (step.Action) {
    case TChainStep::Send:
        SendLogRequest(step.Request, &TQuilant::RecordReply, OnErrorDownloadingRecords,
                       QStringLiteral("Error Reading Record, Data="));
        break;
    case TChainStep::Complete:
        if (OnRecordsDownloaded)
            Raise(OnRecordsDownloaded, this, step.Result);
        else
            Show(step.Message, platform::MsgKind::Information);
        break;
    case TChainStep::Fail:
        RaiseOrShow(OnErrorDownloadingRecords, step.Message);
        break;
    case TChainStep::Stop:
        break;
    }
}
