#include "links/DockEnumerator.h"
#include "links/DottedAddress.h"
#include "links/Events.h"

#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {
constexpr quint32 LoopbackBroadcast = 0x7FFFFFFF;  // 127.255.255.255
}  // namespace

TDockKindInfo DockKindInfo(TPDockType Type)
{
    switch (Type) {
    case TPDockType::tpDV_Norvale:
        return {6459, 6460, "DV Norvale"};
    case TPDockType::tpVendal6:
        return {6461, 6462, "Vendal6"};
    case TPDockType::tpNorvale:
    default:
        return {6457, 6458, "Norvale"};
    }
}

std::optional<TDiscoveryAnswer> DecodeDiscoveryAnswer(QByteArrayView Datagram, const QHostAddress& Sender,
                                                      const QString& KindText)
{
    QByteArrayView bytes = Datagram.first(std::min<qsizetype>(Datagram.size(), MaxDiscoveryReplyBytes));
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes = bytes.first(zero);
    // The answer is kept as plain text; nothing in it is interpreted here.
    QString text = QString::fromLatin1(bytes);
    if (!text.contains(KindText))
        return std::nullopt;
    bool isIPv4 = false;
    const quint32 ip = Sender.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return std::nullopt;
    return TDiscoveryAnswer{std::move(text), QHostAddress(ip).toString()};
}

QString ReadDiscoveryBroadcastAddress()
{
    const auto value = platform::Registry::Machine().Read(QString::fromLatin1(DiscoveryRegistryKey),
                                                          QString::fromLatin1(DiscoveryBroadcastValue));
    const QString text = value ? value->trimmed() : QString();
    return text.isEmpty() ? QString::fromLatin1(DefaultDiscoveryBroadcast) : text;
}

TDockEnumerator::TDockEnumerator(QObject* Owner)
    : QObject(Owner),
      FBroadcastAddress(ReadDiscoveryBroadcastAddress()),
      FListenSocket(new QUdpSocket(this)),
      FTimer(new QTimer(this))
{
    // Discovery datagrams go straight to the local network, never to a proxy.
    FListenSocket->setProxy(QNetworkProxy::NoProxy);
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, &TDockEnumerator::EnumerationTimeout);
    connect(FListenSocket, &QUdpSocket::readyRead, this, &TDockEnumerator::ReceiveReply);
    SetDatagramSender(nullptr);
}

TDockEnumerator::~TDockEnumerator()
{
    FTimer->stop();
    CloseListenSocket();
}

quint16 TDockEnumerator::ListenPort() const
{
    return FListenPort ? FListenPort : DockKindInfo(FDockType).ListenPort;
}

quint16 TDockEnumerator::BroadcastPort() const
{
    return FBroadcastPort ? FBroadcastPort : DockKindInfo(FDockType).BroadcastPort;
}

void TDockEnumerator::SetDatagramSender(TDatagramSender Sender)
{
    if (Sender)
        FSender = std::move(Sender);
    else
        FSender = [](QUdpSocket& Socket, const QByteArray& Data, const QHostAddress& To, quint16 Port) {
            return Socket.writeDatagram(Data, To, Port);
        };
}

void TDockEnumerator::CloseListenSocket()
{
    FListenSocket->close();
    FListening = false;
}

void TDockEnumerator::ReportStartFailure()
{
    if (OnEnumerationStartFailed)
        Raise(OnEnumerationStartFailed, this);
    else
        platform::Dialogs().ShowMessage(QString::fromLatin1(DockDetectionFailedText), platform::MsgKind::Error);
}

void TDockEnumerator::StartEnumeration()
{
    FTimer->stop();
    if (FListening)
        CloseListenSocket();

    const quint16 listenPort = ListenPort();
    const quint16 broadcastPort = BroadcastPort();
    FKindText = QString::fromLatin1(DockKindInfo(FDockType).KindText);

    // The address is read as the dock addresses are: four decimal parts,
    // leading zeros included ("192.168.010.005" is 192.168.10.5, never
    // octal). Any other text is sent nothing; the pass reports that it could
    // not start.
    const std::optional<quint32> target = ParseDottedDecimal(FBroadcastAddress.trimmed());

    // Discovery sent to a loopback address of its own (not the loopback
    // broadcast address), as a demo beside other copies on one machine does:
    // the pass sends from that address and listens there only, so the answers
    // of its docks come back to it and no other program's docks are heard.
    QHostAddress local = QHostAddress::AnyIPv4;
    if (target && (*target >> 24) == 127 && *target != LoopbackBroadcast)
        local = QHostAddress(*target);

    // The port is not shared: when another program holds it the answers would
    // go there, so the pass reports that it could not start.
    FListening = FListenSocket->bind(local, listenPort, QAbstractSocket::DontShareAddress);

    FReplyList.clear();
    FAddressList.clear();

    if (!FListening) {
        FListenSocket->close();
        ReportStartFailure();
        return;
    }

    bool sent = false;
    {
        QUdpSocket broadcast;
        broadcast.setProxy(QNetworkProxy::NoProxy);
        if (target && broadcast.bind(local, 0)) {
            const QByteArray enq("ENQ");
            sent = FSender(broadcast, enq, QHostAddress(*target), broadcastPort) == enq.size();
        }
        broadcast.close();
    }
    // A failed broadcast still listens: a dock may answer a broadcast of
    // another program or come up by itself within the window.
    if (!sent) {
        QPointer<TDockEnumerator> self(this);
        ReportStartFailure();
        if (!self)
            return;
    }
    if (FListening)
        FTimer->start(platform::Ms(DockEnumerationWindow));
}

void TDockEnumerator::EnumerationTimeout()
{
    FTimer->stop();
    CloseListenSocket();
}

void TDockEnumerator::ReceiveReply()
{
    QPointer<TDockEnumerator> self(this);
    while (self && FListening && FListenSocket->hasPendingDatagrams()) {
        QByteArray data(MaxDiscoveryReplyBytes, '\0');
        QHostAddress from;
        const qint64 n = FListenSocket->readDatagram(data.data(), data.size(), &from);
        if (n < 0)
            break;
        data.truncate(n);
        const auto answer = DecodeDiscoveryAnswer(data, from, FKindText);
        if (!answer || FReplyList.size() >= MaxDiscoveryReplies)
            continue;
        FReplyList.append(answer->Text);
        FAddressList.append(answer->Address);
        Raise(OnListChanged, this);
    }
}
