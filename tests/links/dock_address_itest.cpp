// The dock component connects only to a dock address of four decimal parts.
// Other spellings that the C library or Qt read as the simulated dock's own
// loopback address (a short or single-number form, hexadecimal, an octal
// part, blanks, a trailing dot) connect to nothing and report why; the same
// address written with leading zeros connects.

#include "SimDockFixture.h"

#include "links/DockFrames.h"

#include <gtest/gtest.h>

using dock_testing::StartOnFreeLoopback;

namespace {

struct TcpErrorSeen {
    int Channel;
    int Error;
    QString Description;
};

TEST(DockAddress, OnlyFourDecimalPartsAreConnectedTo)
{
    sim::SimNetworkDock net;
    const QHostAddress address = StartOnFreeLoopback(net);
    ASSERT_FALSE(address.isNull()) << "no free loopback address";
    const quint32 a = address.toIPv4Address();
    const quint32 p1 = a >> 24, p2 = (a >> 16) & 0xFF, p3 = (a >> 8) & 0xFF, p4 = a & 0xFF;
    const QString canonical = address.toString();

    // Each of these reaches the simulated dock when read the C library's way.
    const QStringList others{
        QString::number(a),
        QStringLiteral("%1.%2").arg(p1).arg(a & 0xFFFFFF),
        QStringLiteral("%1.%2.%3").arg(p1).arg(p2).arg(a & 0xFFFF),
        QStringLiteral("0x%1.%2.%3.%4").arg(p1, 0, 16).arg(p2).arg(p3).arg(p4),
        QStringLiteral("0%1.%2.%3.%4").arg(p1, 0, 8).arg(p2).arg(p3).arg(p4),
        QLatin1Char(' ') + canonical,
        canonical + QLatin1Char(' '),
        canonical + QLatin1Char('.'),
    };

    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    TNorvaleDock dock;
    std::vector<TcpErrorSeen> errors;
    dock.OnTCPError = [&](QObject*, int Channel, int Error, const QString& Description) {
        errors.push_back({Channel, Error, Description});
    };
    for (const QString& text : others) {
        SCOPED_TRACE(text.toStdString());
        errors.clear();
        dock.SetEthernetAddress(text);
        dock.SetEnabled(true);
        EXPECT_FALSE(dock.Enabled());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Channel, 0);
        EXPECT_EQ(errors[0].Error, dockframes::WsaAddressNotAvailable);
        EXPECT_EQ(errors[0].Description, QStringLiteral("Not a valid dock address: \"%1\"").arg(text));
    }

    // Leading zeros are decimal: this is the dock's own address.
    errors.clear();
    dock.SetEthernetAddress(QString::asprintf("%03u.%03u.%03u.%03u", p1, p2, p3, p4));
    dock.SetEnabled(true);
    EXPECT_TRUE(dock.Enabled());
    ASSERT_TRUE(platform::PumpUntil([&] { return net.HostConnected(); }, 5000));
    EXPECT_TRUE(errors.empty());
    // Only that last attempt ever reached the dock.
    EXPECT_EQ(net.Connections(), 1);
}

}  // namespace
