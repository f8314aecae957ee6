/*
 * Bridges a SimNorvaleDock engine to two TCP servers, one for the control channel and one for user
 * data. The constructor gives the engine callbacks that write to whichever socket holds each
 * channel, drop both, and ask whether both are connected. Accepting a connection replaces that
 * channel's previous socket and routes its incoming bytes to the engine; once both channels are up
 * the engine hears its host arrived. Sockets are held in QPointer, so one deleted after its peer
 * leaves reads as null.
 */
#include "sim/SimNetworkDock.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

SimNetworkDock::SimNetworkDock(QObject* Parent)
    : QObject(Parent), Engine(this), Sessions(Engine, this), ControlServer(new QTcpServer(this)), DataServer(new QTcpServer(this))
{
    connect(ControlServer, &QTcpServer::newConnection, this, &SimNetworkDock::AcceptControl);
    connect(DataServer, &QTcpServer::newConnection, this, &SimNetworkDock::AcceptData);
    // Bytes for a channel with no connected socket are discarded.
    Engine.SendControl = [this](const QByteArray& b) {
        if (ControlConn && ControlConn->state() == QAbstractSocket::ConnectedState) {
            ControlConn->write(b);
            ControlConn->flush();
        }
    };
    Engine.SendUserData = [this](const QByteArray& b) {
        if (DataConn && DataConn->state() == QAbstractSocket::ConnectedState) {
            DataConn->write(b);
            DataConn->flush();
        }
    };
    Engine.DropConnection = [this] { Drop(); };
    Engine.HostListening = [this] { return HostConnected(); };
}

SimNetworkDock::~SimNetworkDock()
{
    // Cleared first, so nothing the engine does from here on reaches this object's sockets while
    // the dock is torn down.
    Engine.SendControl = nullptr;
    Engine.SendUserData = nullptr;
    Engine.DropConnection = nullptr;
    Engine.HostListening = nullptr;
    Stop();
}

bool SimNetworkDock::Start(const QHostAddress& Address, quint16 Control, quint16 Data)
{
    // Closes earlier listeners and connections, so Start can be called again with other ports.
    Stop();
    Addr = Address;
    if (!ControlServer->listen(Address, Control))
        return false;
    // Binding is all or nothing: when the data port fails, the control port stops listening too.
    if (!DataServer->listen(Address, Data)) {
        ControlServer->close();
        return false;
    }
    return true;
}

bool SimNetworkDock::Start(const QHostAddress& Address, SimDockKind Kind)
{
    Engine.Kind = Kind;
    const SimDockPorts p = PortsOf(Kind);
    return Start(Address, p.Control, p.Data);
}

void SimNetworkDock::Stop()
{
    ControlServer->close();
    DataServer->close();
    for (QTcpSocket* s : {ControlConn.data(), DataConn.data()})
        if (s) {
            // Disconnecting from this first keeps bytes still arriving from reaching the engine;
            // abort discards anything unsent.
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    ControlConn = nullptr;
    DataConn = nullptr;
}

bool SimNetworkDock::HostConnected() const
{
    return ControlConn && DataConn && ControlConn->state() == QAbstractSocket::ConnectedState &&
           DataConn->state() == QAbstractSocket::ConnectedState;
}

void SimNetworkDock::Drop()
{
    // Counted whether a test or the engine's DropConnection calls it; close, unlike abort in Stop,
    // lets queued bytes go out first.
    ++DropCount;
    Engine.ResetInput();
    for (QTcpSocket* s : {ControlConn.data(), DataConn.data()})
        if (s) {
            s->disconnect(this);
            s->close();
            s->deleteLater();
        }
    ControlConn = nullptr;
    DataConn = nullptr;
}

void SimNetworkDock::AcceptControl()
{
    while (QTcpSocket* s = ControlServer->nextPendingConnection()) {
        ++ConnectionCount;
        // Only control connections are counted; a newer one closes the older, and the engine's
        // input is reset for each.
        if (ControlConn) {
            ControlConn->disconnect(this);
            ControlConn->close();
            ControlConn->deleteLater();
        }
        Engine.ResetInput();
        ControlConn = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Engine.HostControl(s->readAll()); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
    TellHostArrived();
}

void SimNetworkDock::AcceptData()
{
    while (QTcpSocket* s = DataServer->nextPendingConnection()) {
        if (DataConn) {
            DataConn->disconnect(this);
            DataConn->close();
            DataConn->deleteLater();
        }
        DataConn = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Engine.HostUserData(s->readAll()); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
    // Runs after either channel connects but tells the engine only when both are up, so the second
    // connection of a pair triggers it.
    TellHostArrived();
}

void SimNetworkDock::TellHostArrived()
{
    if (HostConnected() && Engine.HostArrived)
        Engine.HostArrived();
}

}  // namespace sim
