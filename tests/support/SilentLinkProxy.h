#pragma once
// A TCP relay on loopback between a client and a server, on a thread of its
// own, whose links can go silent: a silent link forwards nothing more in
// either direction, yet its sockets stay open, so the client's kernel sees
// its data acknowledged and never an error, as behind a firewall or NAT
// that dropped the link's state, or a server that stopped answering.
//
// Its operations may be called from any thread but the relay's own.

#include <QHostAddress>

#include <memory>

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
    // Closes every socket of every link: a client waiting on a silent link
    // sees its connection end.
    void CloseAll();

    // Links accepted so far.
    int Accepted() const;

private:
    class Relay;
    std::unique_ptr<QThread> Thread;
    Relay* Worker = nullptr;  // lives on Thread
    quint16 ListenPort = 0;
};

}  // namespace testing_support
