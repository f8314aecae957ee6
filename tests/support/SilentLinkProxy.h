#pragma once
// A TCP relay on loopback between a client and a server, on a thread of its
// own, whose links can go silent: a silent link forwards nothing more in
// either direction, yet its sockets stay open, so the client's kernel sees
// its data acknowledged and never an error, as behind a firewall or NAT
// that dropped the link's state, or a server that stopped answering.
//
// Its operations may be called from any thread but the relay's own.

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QThread;

namespace testing_support {

class SilentLinkProxy {
public:
    // Relays every link accepted on 127.0.0.1 to Target:TargetPort.
    SilentLinkProxy(const QHostAddress& Target, quint16 TargetPort);
    // Closes every socket and ends the thread.
    ~SilentLinkProxy();
    SilentLinkProxy(const SilentLinkProxy&) = delete;
    SilentLinkProxy& operator=(const SilentLinkProxy&) = delete;

    bool Listening() const;
    quint16 Port() const;

    // The links open now go silent.
    void SilenceOpenLinks();
    // Links accepted from now on are silent from the start (true) or
    // relayed (false, the default).
    void SetNewLinksSilent(bool Silent);
    // The first link whose client sends Pattern goes silent from there on:
    // the client's bytes before the pattern are relayed, the pattern and
    // everything after it are not, in either direction (so a round trip
    // before it is answered and the request that holds it never is). Then
    // links are relayed as before. Counts links of both kinds: open now and
    // accepted later. Replaces a pattern that has not been met yet.
    void SilenceWhenClientSends(const QByteArray& Pattern);
    // Closes every socket of every link: a client waiting on a silent link
    // sees its connection end.
    void CloseAll();

    // Links accepted so far.
    int Accepted() const;
    // Links that went silent at the pattern so far.
    int SilencedAtPattern() const;
    // Silent links whose client closed its end so far (the client let the
    // link go: the relay does not pass that on).
    int SilentLinksClosed() const;

private:
    class Relay;
    std::unique_ptr<QThread> Thread;
    Relay* Worker = nullptr;  // lives on Thread
    quint16 ListenPort = 0;
};

// Closes every link of the relay when the guard still lives LimitMs after it
// was made: a test whose own thread waits on a silent link (a statement on
// the GUI thread) is released and fails instead of hanging. A guard that
// goes in time ends its thread at once.
class ReleaseWhenStuck {
public:
    ReleaseWhenStuck(SilentLinkProxy& Proxy, int LimitMs);
    ~ReleaseWhenStuck();
    ReleaseWhenStuck(const ReleaseWhenStuck&) = delete;
    ReleaseWhenStuck& operator=(const ReleaseWhenStuck&) = delete;

    // The limit passed and the links were closed.
    bool Released() const { return FReleased.load(); }

private:
    std::mutex Lock;
    std::condition_variable Ended;
    bool FEnded = false;
    std::atomic<bool> FReleased{false};
    std::thread Watcher;
};

}  // namespace testing_support
