#pragma once
// A simulated network dock: a SimNorvaleDock reachable over TCP on its own
// loopback address, control channel on port 5000 and user data on 5001 (the
// ports a single-gas dock listens on). One host connection per channel; a new
// connection replaces the previous one.

#include "sim/SimDock.h"
#include "sim/SimDockSession.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace sim {

class SimNetworkDock : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 ControlPort = 5000;
    static constexpr quint16 DataPort = 5001;

    explicit SimNetworkDock(QObject* Parent = nullptr);
    ~SimNetworkDock() override;

    // Listens on Address (a loopback address such as 127.0.0.2). False when
    // either port cannot be bound there.
    bool Start(const QHostAddress& Address, quint16 Control = ControlPort, quint16 Data = DataPort);
    // Stands in for a dock of Kind on its ports.
    bool Start(const QHostAddress& Address, SimDockKind Kind);
    void Stop();
    QHostAddress Address() const { return Addr; }

    SimNorvaleDock& Dock() { return Engine; }
    // The dock's side of docking sessions (arrival, test, release, removal).
    SimDockSession& Session() { return Sessions; }
    bool HostConnected() const;
    // Closes both host connections (the "drop the connection" fault uses it).
    void Drop();
    int Connections() const { return ConnectionCount; }
    int Drops() const { return DropCount; }

private:
    void AcceptControl();
    void AcceptData();
    // Both channels are connected: the dock hears of its host.
    void TellHostArrived();

    SimNorvaleDock Engine;  // a child, so that it moves with this object to another thread
    SimDockSession Sessions;  // a child too; declared after Engine, so it goes first
    QHostAddress Addr;
    QTcpServer* ControlServer;
    QTcpServer* DataServer;
    QPointer<QTcpSocket> ControlConn;
    QPointer<QTcpSocket> DataConn;
    int ConnectionCount = 0;
    int DropCount = 0;
};

}  // namespace sim
