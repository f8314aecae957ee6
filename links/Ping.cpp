#include "links/Ping.h"
#include "links/DottedAddress.h"
#include "links/Events.h"

#include "platform/ThreadGuard.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <atomic>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>

namespace {
std::atomic<int> EchoThreads{0};

QEvent::Type EchoStepEvent()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

quint16 LookupErrorNumber(const QHostInfo& Info)
{
    switch (Info.error()) {
    case QHostInfo::NoError:
        return 0;
    case QHostInfo::HostNotFound:
        return IcmpHostNotFound;
    default:
        return IcmpNoRecovery;
    }
}
}  // namespace

// The way back from echo threads. A step is queued under the mailbox's lock
// together with the event that tells the component to take it, and only while
// the component is alive: the destructor closes the mailbox under the same
// lock, so no post can race with the destruction, and events already posted
// are discarded with the component's pending events. Every hand-over goes
// through this one lock, so the echo thread's writes are complete before the
// component's thread reads them.
struct TPing::Mailbox {
    struct Item {
        TEchoJob Job;
        TEchoStep Step;
        QString Msg;
    };

    std::mutex Lock;
    TPing* Owner;
    std::deque<Item> Items;

    explicit Mailbox(TPing* Owner) : Owner(Owner) {}

    void Post(const TEchoJob& Job, TEchoStep Step, const QString& Msg)
    {
        std::lock_guard g(Lock);
        if (!Owner)
            return;
        Items.push_back({Job, Step, Msg});
        QCoreApplication::postEvent(Owner, new QEvent(EchoStepEvent()));
    }

    std::optional<Item> Take()
    {
        std::lock_guard g(Lock);
        if (Items.empty())
            return std::nullopt;
        Item item = std::move(Items.front());
        Items.pop_front();
        return item;
    }

    void Close()
    {
        std::lock_guard g(Lock);
        Owner = nullptr;
        Items.clear();
    }
};

TPing::TPing(QObject* Owner)
    : QObject(Owner), FIcmp(std::make_unique<TICMP>()), FMailbox(std::make_shared<Mailbox>(this))
{
    FIcmp->OnDisplay = [this](TICMP* Icmp, const QString& Msg) {
        Raise(OnDisplay, this, Icmp, Msg);
    };
    FIcmp->OnEchoRequest = [this](TICMP* Icmp) {
        Raise(OnEchoRequest, this, Icmp);
    };
    FIcmp->OnEchoReply = [this](TICMP* Icmp, int Status) {
        Raise(OnEchoReply, this, Icmp, Status);
    };
}

TPing::~TPing()
{
    FMailbox->Close();
    AbortLookup();
}

void TPing::customEvent(QEvent* Event)
{
    // One step per event, in the order the echo threads posted them. The
    // event was made under the mailbox's lock: take it before looking at it.
    { std::lock_guard g(FMailbox->Lock); }
    if (Event->type() != EchoStepEvent())
        return QObject::customEvent(Event);
    if (auto item = FMailbox->Take())
        FIcmp->DeliverStep(item->Job, item->Step, item->Msg);
}

int TPing::RunningEchoThreads() { return EchoThreads.load(); }

int TPing::Ping() { return FIcmp->Ping(); }

void TPing::StartThreadedPing()
{
    auto job = std::make_shared<TEchoJob>(FIcmp->MakeJob());
    std::shared_ptr<TEchoBackend> backend = FIcmp->Backend();
    std::shared_ptr<Mailbox> mailbox = FMailbox;
    ++EchoThreads;
    try {
        std::thread([job, backend, mailbox] {
            platform::RunThreadBody([&] {
                RunEcho(*backend, *job,
                        [&](TEchoStep Step, const QString& Msg) { mailbox->Post(*job, Step, Msg); });
            });
            --EchoThreads;
            // Wakes a wait for the count; does nothing once the application
            // has begun its destruction (this thread may outlive it).
            platform::WakeWaiters();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the echo runs here, with the same events.
        --EchoThreads;
        FIcmp->Ping();
    }
}

void TPing::AbortLookup()
{
    if (FLookupId >= 0) {
        QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
    }
}

void TPing::DnsLookup(const QString& HostName)
{
    AbortLookup();
    FLookupResult.clear();

    // Dotted parts are decimal, also with leading zeros.
    if (const std::optional<QString> dotted = DockAddressText(HostName)) {
        FLookupResult = *dotted;
        Raise(OnDnsLookupDone, this, 0);
        return;
    }

    FLookupId = QHostInfo::lookupHost(HostName, this, [this](const QHostInfo& Info) {
        if (Info.lookupId() != FLookupId)
            return;  // a look-up that was cancelled or replaced
        FLookupId = -1;
        quint16 error = LookupErrorNumber(Info);
        if (error == 0) {
            error = IcmpNoData;
            for (const QHostAddress& a : Info.addresses()) {
                bool ok = false;
                const quint32 ip = a.toIPv4Address(&ok);
                if (ok) {
                    FLookupResult = QHostAddress(ip).toString();
                    error = 0;
                    break;
                }
            }
        }
        Raise(OnDnsLookupDone, this, error);
    });
}

void TPing::CancelDnsLookup()
{
    if (FLookupId < 0)
        return;
    AbortLookup();
    Raise(OnDnsLookupDone, this, DnsLookupCancelled);
}
