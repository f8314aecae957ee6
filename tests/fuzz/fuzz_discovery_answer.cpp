// Answers to the network dock discovery: any datagram from any sender for
// each dock kind. Checks: an answer is taken exactly when its text (up to
// the first zero byte, within the read bound) holds the kind's name and the
// sender has an IPv4 address, and the lists would get that text and the
// sender's dotted address.

#include "FuzzSupport.h"

#include "links/DockEnumerator.h"

#include <QHostAddress>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const TPDockType type = TPDockType(in.ConsumeIntegralInRange<int>(0, 2));
    QHostAddress sender;
    quint32 ipv4 = 0;
    bool hasIPv4 = false;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        ipv4 = in.ConsumeIntegral<quint32>();
        sender = QHostAddress(ipv4);
        hasIPv4 = true;
        break;
    case 1: {
        Q_IPV6ADDR a{};
        for (auto& b : a.c)
            b = in.ConsumeIntegral<quint8>();
        sender = QHostAddress(a);
        sender.toIPv4Address(&hasIPv4);  // an IPv4-mapped address counts
        if (hasIPv4)
            ipv4 = sender.toIPv4Address();
        break;
    }
    case 2: {
        ipv4 = in.ConsumeIntegral<quint32>();
        Q_IPV6ADDR a{};
        a.c[10] = a.c[11] = 0xFF;
        for (int k = 0; k < 4; ++k)
            a.c[12 + k] = quint8(ipv4 >> (24 - 8 * k));
        sender = QHostAddress(a);
        hasIPv4 = true;
        break;
    }
    default:
        break;  // no address
    }
    const QByteArray datagram = fuzzsupport::Bytes(in.ConsumeRemainingBytes<uint8_t>());
    const QString kind = QString::fromLatin1(DockKindInfo(type).KindText);

    const auto answer = DecodeDiscoveryAnswer(datagram, sender, kind);

    QByteArray read = datagram.left(MaxDiscoveryReplyBytes);
    if (read.indexOf('\0') >= 0)
        read.truncate(read.indexOf('\0'));
    const bool taken = read.contains(kind.toLatin1()) && hasIPv4;
    FUZZ_CHECK(answer.has_value() == taken);
    if (!answer)
        return 0;
    FUZZ_CHECK(answer->Text == QString::fromLatin1(read));
    FUZZ_CHECK(answer->Text.size() <= MaxDiscoveryReplyBytes);
    FUZZ_CHECK(!answer->Text.contains(QChar(0)));
    const QHostAddress listed(answer->Address);
    FUZZ_CHECK(listed.protocol() == QAbstractSocket::IPv4Protocol);
    FUZZ_CHECK(listed.toIPv4Address() == ipv4);
    FUZZ_CHECK(answer->Address == QHostAddress(ipv4).toString());
    return 0;
}
