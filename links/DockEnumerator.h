#pragma once
// Discovery of network docks: TDockEnumerator listens on the reply port of one
// dock kind, sends "ENQ" once to the broadcast address on the kind's broadcast
// port, and for the next ten seconds collects every answer whose text holds
// the kind's name, together with the sender's IPv4 address.
//
// The broadcast address is a setting (registry value DiscoveryBroadcastAddress
// under Software\Halvorn\Norvale, default 255.255.255.255) so that tests and
// demos can keep every datagram on loopback (a 127.x.x.x address). It is read
// as dock addresses are (links/DottedAddress.h): four decimal parts, leading
// zeros decimal; any other text sends nothing and the pass reports that it
// could not start.

#include "links/Events.h"
#include "platform/Delays.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;
class QUdpSocket;

// Scoped because the USB device types already use the name tpNorvale.
enum class TPDockType : uint8_t { tpNorvale = 0, tpDV_Norvale = 1, tpVendal6 = 2 };

// The ports and the name text of one dock kind.
struct TDockKindInfo {
    quint16 ListenPort;     // the PC listens here for answers
    quint16 BroadcastPort;  // the docks listen here for "ENQ"
    const char* KindText;   // an answer of this kind holds this text
};
TDockKindInfo DockKindInfo(TPDockType Type);

// How long a pass accepts answers.
inline constexpr platform::NamedDelay DockEnumerationWindow{"DockEnumerator.EnumerationWindow", 10000};
// Bytes read of one answer; the rest of a longer datagram is dropped.
inline constexpr int MaxDiscoveryReplyBytes = 1024;
// Answers kept in one pass; later ones are ignored so that a flood of
// datagrams cannot grow the lists without end.
inline constexpr int MaxDiscoveryReplies = 1000;

// One accepted answer as the lists keep it.
struct TDiscoveryAnswer {
    QString Text;     // the answer's bytes up to the first zero byte, 8-bit text
    QString Address;  // the sender's IPv4 address, dotted

    bool operator==(const TDiscoveryAnswer&) const = default;
};
// The answer a datagram from Sender gives to a pass looking for KindText: its
// first MaxDiscoveryReplyBytes bytes up to the first zero byte, taken as
// 8-bit text, when that text holds KindText and Sender has an IPv4 address
// (an IPv4-mapped IPv6 address counts as its IPv4 address); nullopt otherwise.
// Nothing in the text is interpreted. Pure.
std::optional<TDiscoveryAnswer> DecodeDiscoveryAnswer(QByteArrayView Datagram, const QHostAddress& Sender,
                                                      const QString& KindText);

inline constexpr const char* DiscoveryRegistryKey = "Software\\Halvorn\\Norvale";
inline constexpr const char* DiscoveryBroadcastValue = "DiscoveryBroadcastAddress";
inline constexpr const char* DefaultDiscoveryBroadcast = "255.255.255.255";
// The broadcast address stored in the registry, or 255.255.255.255 when the
// value is missing or empty.
QString ReadDiscoveryBroadcastAddress();

inline constexpr const char* DockDetectionFailedText = "Could not start dock auto detection, check your network!";

class TDockEnumerator : public QObject {
public:
    explicit TDockEnumerator(QObject* Owner = nullptr);
    ~TDockEnumerator() override;

    // Raised once per accepted answer, after both lists have grown.
    TNotifyEvent OnListChanged;
    // Raised instead of the message when the pass cannot start: the listen
    // port cannot be opened or the broadcast cannot be sent.
    TNotifyEvent OnEnumerationStartFailed;

    TPDockType DockType() const { return FDockType; }
    void SetDockType(TPDockType Value) { FDockType = Value; }

    // Dotted IPv4 address the "ENQ" goes to. Read from the registry when the
    // component is created.
    QString BroadcastAddress() const { return FBroadcastAddress; }
    void SetBroadcastAddress(const QString& Value) { FBroadcastAddress = Value; }

    // The ports of a pass: the kind's ports unless set to something else
    // (0 restores the kind's port).
    quint16 ListenPort() const;
    void SetListenPort(quint16 Value) { FListenPort = Value; }
    quint16 BroadcastPort() const;
    void SetBroadcastPort(quint16 Value) { FBroadcastPort = Value; }

    // Starts a pass; a pass already running starts again from the beginning.
    void StartEnumeration();

    // Entry i of both lists belongs to the same answer.
    const QStringList& ReplyList() const { return FReplyList; }
    const QStringList& AddressList() const { return FAddressList; }

    // True while the listen socket is open.
    bool Listening() const { return FListening; }

    // Sends one datagram and returns the bytes sent or -1. Replaceable so that
    // a test can see every destination; the default writes on Socket.
    using TDatagramSender =
        std::function<qint64(QUdpSocket& Socket, const QByteArray& Data, const QHostAddress& To, quint16 Port)>;
    void SetDatagramSender(TDatagramSender Sender);

private:
    void CloseListenSocket();
    void ReportStartFailure();
    void EnumerationTimeout();
    void ReceiveReply();

    TPDockType FDockType = TPDockType::tpNorvale;
    QString FBroadcastAddress;
    quint16 FListenPort = 0;
    quint16 FBroadcastPort = 0;
    QString FKindText;  // of the running pass
    QStringList FReplyList;
    QStringList FAddressList;
    bool FListening = false;
    QUdpSocket* FListenSocket;
    QTimer* FTimer;
    TDatagramSender FSender;
};
