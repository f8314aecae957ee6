#pragma once
// An echo backend for tests: every IPv4 address answers except the silent
// ones; the addresses asked and the names looked up are kept in order. An
// echo can be held (the ping thread waits) until the test releases it, to
// let something happen while the echo is under way.

#include "links/Icmp.h"

#include <QHostAddress>
#include <QSet>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace testing_support {

class FakeEcho : public TEchoBackend {
public:
    TResolveResult Resolve(const QString& HostName) override
    {
        {
            std::lock_guard g(Lock);
            Lookups << HostName;
        }
        TResolveResult r;
        QHostAddress a;
        if (a.setAddress(HostName.trimmed()) && a.protocol() == QAbstractSocket::IPv4Protocol) {
            r.Ok = true;
            r.Address = a.toIPv4Address();
            r.Name = HostName;
        } else {
            r.Error = IcmpHostNotFound;
        }
        return r;
    }
    TEchoResult SendEcho(const TEchoRequest& Request) override
    {
        const QString address = QHostAddress(Request.Address).toString();
        std::unique_lock g(Lock);
        Asked << address;
        Changed.notify_all();
        Changed.wait(g, [this] { return !Holding; });
        TEchoResult e;
        if (Silent.contains(address)) {
            e.Error = IcmpRequestTimedOut;
            return e;
        }
        e.Replies = 1;
        e.Reply.Address = Request.Address;
        return e;
    }
    void SetSilent(const QString& Address, bool IsSilent = true)
    {
        std::lock_guard g(Lock);
        if (IsSilent)
            Silent.insert(Address);
        else
            Silent.remove(Address);
    }
    QStringList AskedAddresses()
    {
        std::lock_guard g(Lock);
        return Asked;
    }
    // The names given to Resolve (text that is no dotted address), in order.
    QStringList LookedUpNames()
    {
        std::lock_guard g(Lock);
        return Lookups;
    }
    // Echoes wait until Release.
    void Hold()
    {
        std::lock_guard g(Lock);
        Holding = true;
    }
    void Release()
    {
        std::lock_guard g(Lock);
        Holding = false;
        Changed.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Holding = false;
    QSet<QString> Silent;
    QStringList Asked;
    QStringList Lookups;
};

}  // namespace testing_support
