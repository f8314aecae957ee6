#pragma once
// TPing: the ping component. It owns a TICMP, forwards its settings and
// events, runs threaded echoes (each on a short-lived thread of its own, with
// every event delivered on the component's thread) and resolves host names
// asynchronously.
//
// A threaded echo works on its own copy of the echo fields and hands each
// step to the component's thread, so echoes running at the same time share no
// state, and a component destroyed while an echo runs simply gets no events:
// the echo finishes on its thread and its results are dropped.

#include "links/Icmp.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TPing;
using TPingDisplay = std::function<void(QObject* Sender, TICMP* Icmp, const QString& Msg)>;
using TPingRequest = std::function<void(QObject* Sender, TICMP* Icmp)>;
using TPingReply = std::function<void(QObject* Sender, TICMP* Icmp, int Status)>;
using TDnsLookupDone = std::function<void(QObject* Sender, quint16 Error)>;

// The error OnDnsLookupDone reports for a cancelled look-up.
inline constexpr quint16 DnsLookupCancelled = 10004;

class TPing : public QObject {
public:
    explicit TPing(QObject* Owner = nullptr);
    ~TPing() override;

    QString Address() const { return FIcmp->Address(); }
    void SetAddress(const QString& Value) { FIcmp->SetAddress(Value); }
    int Size() const { return FIcmp->Size(); }
    void SetSize(int Value) { FIcmp->SetSize(Value); }
    int Timeout() const { return FIcmp->Timeout(); }
    void SetTimeout(int Value) { FIcmp->SetTimeout(Value); }
    int TTL() const { return FIcmp->TTL(); }
    void SetTTL(int Value) { FIcmp->SetTTL(Value); }
    int Flags() const { return FIcmp->Flags(); }
    void SetFlags(int Value) { FIcmp->SetFlags(Value); }

    TPingDisplay OnDisplay;
    TPingRequest OnEchoRequest;
    TPingReply OnEchoReply;
    TDnsLookupDone OnDnsLookupDone;

    TICMP* Icmp() const { return FIcmp.get(); }
    QString LookupResult() const { return FLookupResult; }

    // A synchronous echo on the calling thread; the number of replies.
    virtual int Ping();
    // One echo on a new thread; returns at once. OnEchoRequest and then
    // OnEchoReply (Status = number of replies) follow on this component's
    // thread. Echoes started while another runs go ahead independently.
    void StartThreadedPing();

    // Resolves HostName; OnDnsLookupDone follows (at once for a dotted address).
    virtual void DnsLookup(const QString& HostName);
    // Cancels a pending look-up and reports DnsLookupCancelled.
    void CancelDnsLookup();

    // Replaces the echo backend (nullptr: the default one).
    void SetEchoBackend(std::shared_ptr<TEchoBackend> Backend) { FIcmp->SetBackend(std::move(Backend)); }

    // Echo threads of all components still running (they end by themselves).
    static int RunningEchoThreads();

protected:
    void customEvent(QEvent* Event) override;

private:
    struct Mailbox;
    void AbortLookup();

    std::unique_ptr<TICMP> FIcmp;
    std::shared_ptr<Mailbox> FMailbox;
    int FLookupId = -1;
    QString FLookupResult;
};
