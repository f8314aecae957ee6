/*
 * Simulates network docks that answer UDP discovery on loopback. Docks are added first and kept in
 * two parallel vectors, Docks and States, whose positions are the dock indexes. Start opens one
 * shared hearing socket per distinct dock port, plus one speaking socket per dock bound to its own
 * address. Hear logs each datagram for every dock on that port and, for an "ENQ" from a loopback
 * sender, calls Answer at once or after that dock's delay. Stop closes the sockets but keeps
 * docks, settings and logs, so Start can run again.
 */
#include "sim/SimDiscoveryResponder.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace sim {

// The kind name must match exactly and is case-sensitive; any other text, including an empty one,
// gives nullopt.
std::optional<SimDiscoveryPorts> KindDiscoveryPorts(const QString& KindText)
{
    if (KindText == QLatin1String("Norvale"))
        return SimDiscoveryPorts{6458, 6457};
    if (KindText == QLatin1String("DV Norvale"))
        return SimDiscoveryPorts{6460, 6459};
    if (KindText == QLatin1String("Vendal6"))
        return SimDiscoveryPorts{6462, 6461};
    return std::nullopt;
}

QHostAddress SimDockAddress(int Index)
{
    // 127.0.0.2 upwards; 127.0.0.1 stays the PC's own address.
    const quint32 n = quint32(Index) + 2;
    return QHostAddress((127u << 24) | (n & 0x00FFFFFFu));
}

// Runtime state of the dock at the same index in Docks; Speaking is null whenever the responder is
// not started.
struct SimDiscoveryResponder::DockState {
    QUdpSocket* Speaking = nullptr;  // bound to the dock's own address
    bool Silent = false;
    int DelayMs = 0;
    std::optional<QByteArray> Reply;
};

SimDiscoveryResponder::SimDiscoveryResponder(QHostAddress Listen, QObject* Parent)
    : QObject(Parent), ListenAddress(std::move(Listen))
{
}

SimDiscoveryResponder::~SimDiscoveryResponder() { Stop(); }

// A dock added while the responder runs gets no sockets until the next Start.
int SimDiscoveryResponder::AddDock(const SimDiscoveryDock& Dock)
{
    Docks.push_back(Dock);
    States.push_back(std::make_unique<DockState>());
    return int(Docks.size()) - 1;
}

const SimDiscoveryDock& SimDiscoveryResponder::Dock(int Index) const { return Docks.at(size_t(Index)); }

// A nonzero port in the dock's own Ports overrides the kind's port; an unknown kind with no
// overrides yields zeros, which Start rejects.
static SimDiscoveryPorts PortsOf(const SimDiscoveryDock& Dock)
{
    SimDiscoveryPorts ports = KindDiscoveryPorts(Dock.KindText).value_or(SimDiscoveryPorts{});
    if (Dock.Ports.DockPort)
        ports.DockPort = Dock.Ports.DockPort;
    if (Dock.Ports.ReplyPort)
        ports.ReplyPort = Dock.Ports.ReplyPort;
    return ports;
}

bool SimDiscoveryResponder::Start(QString* Error)
{
    // Stopping first lets Start run again without keeping the old sockets; fail stops too, so a
    // partial start leaves nothing open.
    Stop();
    auto fail = [&](const QString& Why) {
        if (Error)
            *Error = Why;
        Stop();
        return false;
    };
    if (!ListenAddress.isLoopback())
        return fail(QStringLiteral("listen address %1 is not a loopback address").arg(ListenAddress.toString()));
    for (size_t i = 0; i < Docks.size(); ++i) {
        const SimDiscoveryDock& dock = Docks[i];
        DockState& state = *States[i];
        const SimDiscoveryPorts ports = PortsOf(dock);
        if (!ports.DockPort || !ports.ReplyPort)
            return fail(QStringLiteral("dock %1: no ports for kind \"%2\"").arg(i).arg(dock.KindText));
        if (!dock.Address.isLoopback())
            return fail(QStringLiteral("dock %1: %2 is not a loopback address").arg(i).arg(dock.Address.toString()));
        // Docks that share a dock port share one hearing socket; only the first dock on a port
        // creates it.
        const bool heard = std::any_of(Hearing.begin(), Hearing.end(),
                                       [&](QUdpSocket* h) { return h->localPort() == ports.DockPort; });
        if (!heard) {
            auto* hearing = new QUdpSocket(this);
            Hearing.push_back(hearing);
            hearing->setProxy(QNetworkProxy::NoProxy);
            // Shared, as the docks of a real network share the broadcast.
            if (!hearing->bind(ListenAddress, ports.DockPort,
                               QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
                return fail(QStringLiteral("dock %1: cannot listen on %2:%3: %4")
                                .arg(i)
                                .arg(ListenAddress.toString())
                                .arg(ports.DockPort)
                                .arg(hearing->errorString()));
            const quint16 port = ports.DockPort;
            // The port is captured so that Hear can pick out the docks listening on it.
            connect(hearing, &QUdpSocket::readyRead, this, [this, hearing, port] { Hear(hearing, port); });
        }
        state.Speaking = new QUdpSocket(this);
        state.Speaking->setProxy(QNetworkProxy::NoProxy);
        // Port 0 lets the system choose the source port; the answer still leaves from the dock's
        // own address.
        if (!state.Speaking->bind(dock.Address, 0))
            return fail(QStringLiteral("dock %1: cannot bind %2: %3")
                            .arg(i)
                            .arg(dock.Address.toString())
                            .arg(state.Speaking->errorString()));
    }
    return true;
}

void SimDiscoveryResponder::Stop()
{
    for (QUdpSocket* hearing : Hearing) {
        // Disconnecting stops any further readyRead from reaching Hear before the deferred
        // deletion.
        hearing->disconnect(this);
        hearing->close();
        hearing->deleteLater();
    }
    Hearing.clear();
    for (auto& state : States) {
        if (state->Speaking) {
            state->Speaking->close();
            state->Speaking->deleteLater();
            state->Speaking = nullptr;
        }
    }
}

// These setters use at(), so an index outside the added docks throws std::out_of_range.
void SimDiscoveryResponder::SetSilent(int Index, bool Silent) { States.at(size_t(Index))->Silent = Silent; }

void SimDiscoveryResponder::SetReplyDelay(int Index, int DelayMs) { States.at(size_t(Index))->DelayMs = DelayMs; }

void SimDiscoveryResponder::SetReplyBytes(int Index, const QByteArray& Bytes)
{
    States.at(size_t(Index))->Reply = Bytes;
}

// A reply set with SetReplyBytes wins; otherwise kind " #" serial in Latin-1, e.g. "Vendal6" with
// serial "7" gives "Vendal6 #7".
QByteArray SimDiscoveryResponder::ReplyBytes(int Index) const
{
    const DockState& state = *States.at(size_t(Index));
    if (state.Reply)
        return *state.Reply;
    const SimDiscoveryDock& dock = Docks.at(size_t(Index));
    return dock.KindText.toLatin1() + " #" + dock.Serial.toLatin1();
}

void SimDiscoveryResponder::ClearRecords()
{
    ReceivedLog.clear();
    SentLog.clear();
}

void SimDiscoveryResponder::Hear(QUdpSocket* Socket, quint16 DockPort)
{
    while (Socket->hasPendingDatagrams()) {
        // The buffer is sized from the pending datagram; a negative size is read as zero.
        QByteArray data(int(qMax<qint64>(Socket->pendingDatagramSize(), 0)), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n = Socket->readDatagram(data.data(), data.size(), &from, &fromPort);
        // A failed read ends this pass.
        if (n < 0)
            break;
        data.truncate(n);
        // Every dock on this port hears the datagram.
        for (size_t i = 0; i < Docks.size(); ++i) {
            const SimDiscoveryPorts ports = PortsOf(Docks[i]);
            if (ports.DockPort != DockPort)
                continue;
            const int index = int(i);
            const DockState& state = *States[i];
            // Logging comes before the checks, so silent docks, other payloads and non-loopback
            // senders all appear in Received, once per dock on the port.
            ReceivedLog.append({index, from, fromPort, ListenAddress, DockPort, data});
            // A dock answers "ENQ" only, and only to a machine on loopback.
            if (data != "ENQ" || state.Silent || !from.isLoopback())
                continue;
            const quint16 replyPort = ports.ReplyPort;
            // The timer captures the index and address rather than the state, and Answer looks the
            // dock up again when it fires.
            if (state.DelayMs > 0)
                QTimer::singleShot(state.DelayMs, this,
                                   [this, index, from, replyPort] { Answer(index, from, replyPort); });
            else
                Answer(index, from, replyPort);
        }
    }
}

void SimDiscoveryResponder::Answer(int Index, const QHostAddress& To, quint16 Port)
{
    DockState& state = *States.at(size_t(Index));
    // Stop may have run while a delayed answer waited; with the speaking socket gone the answer is
    // dropped.
    if (!state.Speaking)
        return;
    const QByteArray reply = ReplyBytes(Index);
    // Only a datagram written in full is recorded in SentLog.
    if (state.Speaking->writeDatagram(reply, To, Port) == reply.size())
        SentLog.append({Index, Docks[size_t(Index)].Address, state.Speaking->localPort(), To, Port, reply});
}

}  // namespace sim
