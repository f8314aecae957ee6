#pragma once
// The simulated network docks' side of discovery. Every simulated dock hears
// the "ENQ" sent to the responder's listen address (by default the loopback
// broadcast address) on its kind's dock port and answers from its own
// loopback address (127.0.0.2, 127.0.0.3 ...) to the sender's address on the
// kind's reply port, with a text that carries the kind's name and the dock's
// serial number: "Norvale #00123". One socket per dock port hears for all the
// docks on that port, so a listen address that is no broadcast address (a
// test's own, which no other program on the machine sends to) still reaches
// every dock.
//
// The responder writes its own bytes and keeps a record of every datagram it
// received and sent. A dock can be told to stay silent, to wait before it
// answers, or to answer with other bytes.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QUdpSocket;

namespace sim {

// Discovery ports of a dock kind: the dock hears "ENQ" on DockPort and
// answers to ReplyPort on the asking machine.
struct SimDiscoveryPorts {
    quint16 DockPort = 0;
    quint16 ReplyPort = 0;
};
// "Norvale" 6458/6457, "DV Norvale" 6460/6459, "Vendal6" 6462/6461; nullopt
// for any other name.
std::optional<SimDiscoveryPorts> KindDiscoveryPorts(const QString& KindText);

// The loopback address of simulated network dock number Index (0 -> 127.0.0.2).
QHostAddress SimDockAddress(int Index);

struct SimDiscoveryDock {
    QString KindText;       // "Norvale", "DV Norvale" or "Vendal6"
    QString Serial;         // e.g. "00123"
    QHostAddress Address;   // own loopback address the answer comes from
    SimDiscoveryPorts Ports{};  // 0: the kind's port
};

class SimDiscoveryResponder : public QObject {
    Q_OBJECT
public:
    // Docks hear broadcasts sent to ListenAddress; it must be a loopback address.
    explicit SimDiscoveryResponder(QHostAddress ListenAddress = QHostAddress(QStringLiteral("127.255.255.255")),
                                   QObject* Parent = nullptr);
    ~SimDiscoveryResponder() override;

    // Adds a dock and returns its index. Call before Start.
    int AddDock(const SimDiscoveryDock& Dock);
    int DockCount() const { return int(Docks.size()); }
    const SimDiscoveryDock& Dock(int Index) const;

    // Opens every dock's sockets. False with a reason when one cannot be
    // opened or an address is not a loopback address.
    bool Start(QString* Error = nullptr);
    void Stop();

    // A silent dock records the "ENQ" but does not answer.
    void SetSilent(int Index, bool Silent);
    // The answer leaves after DelayMs (0: at once).
    void SetReplyDelay(int Index, int DelayMs);
    // Answers with these bytes instead of kind name, " #" and serial.
    void SetReplyBytes(int Index, const QByteArray& Bytes);
    // The answer the dock gives now.
    QByteArray ReplyBytes(int Index) const;

    struct Datagram {
        int DockIndex;
        QHostAddress From;
        quint16 FromPort;
        QHostAddress To;
        quint16 ToPort;
        QByteArray Data;
    };
    // Every datagram the docks heard, and every answer they sent, in order.
    const QList<Datagram>& Received() const { return ReceivedLog; }
    const QList<Datagram>& Sent() const { return SentLog; }
    void ClearRecords();

private:
    struct DockState;
    void Hear(QUdpSocket* Socket, quint16 DockPort);
    void Answer(int Index, const QHostAddress& To, quint16 Port);

    QHostAddress ListenAddress;
    std::vector<SimDiscoveryDock> Docks;
    std::vector<std::unique_ptr<DockState>> States;
    std::vector<QUdpSocket*> Hearing;  // one per dock port, shared with other programs
    QList<Datagram> ReceivedLog;
    QList<Datagram> SentLog;
};

}  // namespace sim
