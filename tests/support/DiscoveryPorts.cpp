#include "support/DiscoveryPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QUdpSocket>

namespace testing_support {

quint16 FreeUdpPort()
{
    // Bound on every address (loopback broadcast included), so the port is
    // free for the enumerator's listen socket and the simulated docks alike.
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    if (!probe.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return probe.localPort();
}

QHostAddress TestDiscoveryAddress()
{
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    return QHostAddress((127u << 24) | ((128u + pid % 64u) << 16) | (((pid / 64u) % 250u) << 8) | 1u);
}

ScopedDiscoveryPortLock::ScopedDiscoveryPortLock()
    : Lock(QDir::temp().filePath(QStringLiteral("dockhost-discovery-ports.lock")))
{
    Lock.setStaleLockTime(0);
    Held = Lock.tryLock(120000);
}

}  // namespace testing_support
