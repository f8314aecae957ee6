/*
 * Sends ICMP echo requests through a replaceable backend and reports progress through callbacks.
 * TICMP copies its settings and cached resolution into a TEchoJob, and RunEcho resolves the
 * address if needed and sends one echo. Each step comes back through DeliverStep, which copies the
 * results into TICMP before raising OnDisplay, OnEchoRequest or OnEchoReply. New TICMP objects
 * share a process-wide default backend that is created on first use.
 */
#include "links/Icmp.h"
#include "links/DottedAddress.h"
#include "links/Events.h"

#include "platform/Dialogs.h"

#include <QHostAddress>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

QByteArray BuildEchoData(int Size)
{
    if (Size < 1)
        return {};
    // The data is filled with spaces, then the identifying text overwrites the start, cut to Size
    // when Size is shorter; a Size below 1 gives empty data.
    QByteArray data(Size, ' ');
    const QByteArray ident(IcmpEchoIdentText);
    const int n = std::min<int>(Size, int(ident.size()));
    std::copy_n(ident.constData(), n, data.data());
    return data;
}

namespace {

std::mutex DefaultLock;
std::shared_ptr<TEchoBackend>& InstalledDefault()
{
    static std::shared_ptr<TEchoBackend> backend;
    return backend;
}

// Makes the access-denied warning show at most once, until ResetNoIcmpSocketNotice clears it.
std::atomic<bool> NoSocketNoticeShown{false};

}  // namespace

std::shared_ptr<TEchoBackend> DefaultEchoBackend()
{
    std::lock_guard g(DefaultLock);
    // The backend is created on first use under the lock; after SetDefaultEchoBackend with null,
    // the next call creates a socket backend again.
    if (!InstalledDefault())
        InstalledDefault() = MakeSocketEchoBackend();
    return InstalledDefault();
}

void SetDefaultEchoBackend(std::shared_ptr<TEchoBackend> Backend)
{
    std::lock_guard g(DefaultLock);
    InstalledDefault() = std::move(Backend);
}

void ResetNoIcmpSocketNotice() { NoSocketNoticeShown = false; }

void RunEcho(TEchoBackend& Backend, TEchoJob& Job,
             const std::function<void(TEchoStep Step, const QString& Msg)>& Step)
{
    Job.LastError = 0;
    Job.Replies = 0;
    Job.EchoReply = {};

    // Resolve the address unless that was done since it last changed: a
    // dotted address (four decimal parts) as it is, anything else as a host
    // name.
    if (!Job.Resolved) {
        bool ok = true;
        if (const auto ip = ParseDottedDecimal(Job.Address)) {
            Job.IPAddress = *ip;
            Job.ResolvedName = Job.Address;
        } else {
            const TResolveResult r = Backend.Resolve(Job.Address);
            if (r.Ok) {
                Job.IPAddress = r.Address;
                Job.ResolvedName = r.Name;
            } else {
                // Resolved stays false on failure, so the next run tries to resolve again.
                ok = false;
                Job.IPAddress = IcmpNoAddress;
                Job.LastError = r.Error;
                Step(TEchoStep::Display, QString::fromLatin1(IcmpUnableToResolveText) + Job.Address);
            }
        }
        if (ok) {
            Job.ResolvedAddress = QHostAddress(Job.IPAddress).toString();
            Job.Resolved = true;
        }
    }

    // After a failed resolve the job stops here with IcmpBadDestination, and no Request or Reply
    // step is raised.
    if (Job.IPAddress == IcmpNoAddress) {
        Job.LastError = IcmpBadDestination;
        Step(TEchoStep::Display, QString::fromLatin1(IcmpInvalidHostText));
        return;
    }

    Step(TEchoStep::Request, QString());

    TEchoResult result;
    // A size out of range never reaches the backend, but the Request and Reply steps are still
    // raised.
    if (Job.Size < 0 || Job.Size > IcmpMaxSize) {
        result.Error = IcmpInvalidParameter;
    } else {
        TEchoRequest request;
        request.Address = Job.IPAddress;
        request.Data = BuildEchoData(Job.Size);
        request.TimeoutMs = Job.Timeout;
        // Only the low byte is sent: a TTL of 300 goes out as 44.
        request.TTL = quint8(Job.TTL & 0xFF);
        request.Flags = quint8(Job.Flags & 0xFF);
        result = Backend.SendEcho(request);
    }
    Job.Replies = result.Replies;
    Job.LastError = result.Error;
    Job.EchoReply = result.Reply;
    if (!result.Message.isEmpty())
        Step(TEchoStep::Display, result.Message);
    Step(TEchoStep::Reply, QString());
}

TICMP::TICMP() : FBackend(DefaultEchoBackend()) {}

TICMP::~TICMP() = default;

void TICMP::SetAddress(const QString& Value)
{
    // An unchanged address keeps its cached resolution; any change forces a new resolve on the
    // next echo.
    if (Value == FAddress)
        return;
    FAddress = Value;
    FResolved = false;
}

void TICMP::SetBackend(std::shared_ptr<TEchoBackend> Value)
{
    FBackend = Value ? std::move(Value) : DefaultEchoBackend();
}

TEchoJob TICMP::MakeJob() const
{
    TEchoJob job;
    job.Address = FAddress;
    job.Size = FSize;
    job.Timeout = FTimeout;
    job.TTL = FTTL;
    job.Flags = FFlags;
    job.Resolved = FResolved;
    job.IPAddress = FIPAddress;
    job.ResolvedName = FResolvedName;
    job.ResolvedAddress = FResolvedAddress;
    return job;
}

void TICMP::TakeResults(const TEchoJob& Job, TEchoStep Step)
{
    // The resolved values belong to the address the echo was started for; an
    // address changed since then keeps its own (unresolved) state.
    if (Job.Address == FAddress) {
        FResolved = Job.Resolved;
        FIPAddress = Job.IPAddress;
        FResolvedName = Job.ResolvedName;
        FResolvedAddress = Job.ResolvedAddress;
    }
    FLastError = Job.LastError;
    // Reply data is taken only at the Reply step, so the Display and Request steps leave the
    // previous reply in place.
    if (Step == TEchoStep::Reply) {
        FEchoReply = Job.EchoReply;
        FReplyCount = Job.Replies;
    }
}

void TICMP::DeliverStep(const TEchoJob& Job, TEchoStep Step, const QString& Msg)
{
    // Results are copied in before the handler runs, so handlers read the values of this step.
    TakeResults(Job, Step);
    switch (Step) {
    case TEchoStep::Display:
        if (Job.LastError == IcmpAccessDenied && !NoSocketNoticeShown.exchange(true))
            platform::Dialogs().ShowMessage(Msg, platform::MsgKind::Warning);
        Raise(OnDisplay, this, Msg);
        break;
    case TEchoStep::Request:
        Raise(OnEchoRequest, this);
        break;
    case TEchoStep::Reply:
        Raise(OnEchoReply, this, Job.Replies);
        break;
    }
}

int TICMP::Ping()
{
    TEchoJob job = MakeJob();
    // The local copy keeps the backend alive if a handler calls SetBackend during the echo.
    std::shared_ptr<TEchoBackend> backend = FBackend;
    RunEcho(*backend, job, [&](TEchoStep Step, const QString& Msg) { DeliverStep(job, Step, Msg); });
    return job.Replies;
}
