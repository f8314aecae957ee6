/*
 * Tests for the dock discovery helpers: the fixed listen and broadcast ports and kind names for
 * each dock kind, the broadcast address read from a scoped registry file, and how a
 * TDockEnumerator's ports and address follow those defaults. The last test runs
 * DecodeDiscoveryAnswer over a table of datagrams and senders, each paired with the answer it
 * should yield or none.
 */
#include "links/DockEnumerator.h"
#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(DockKindInfo, PortsAndNamesByKind)
{
    struct Case {
        TPDockType Type;
        quint16 Listen, Broadcast;
        const char* Text;
    };
    const Case cases[] = {
        {TPDockType::tpNorvale, 6457, 6458, "Norvale"},
        {TPDockType::tpDV_Norvale, 6459, 6460, "DV Norvale"},
        {TPDockType::tpVendal6, 6461, 6462, "Vendal6"},
    };
    for (const Case& c : cases) {
        const TDockKindInfo info = DockKindInfo(c.Type);
        EXPECT_EQ(info.ListenPort, c.Listen);
        EXPECT_EQ(info.BroadcastPort, c.Broadcast);
        EXPECT_STREQ(info.KindText, c.Text);
    }
    // The kinds' numeric values are pinned to 0, 1 and 2, so reordering the enumeration fails this
    // test.
    EXPECT_EQ(int(TPDockType::tpNorvale), 0);
    EXPECT_EQ(int(TPDockType::tpDV_Norvale), 1);
    EXPECT_EQ(int(TPDockType::tpVendal6), 2);
}

TEST(DockEnumeratorSettings, BroadcastAddressDefaultsToTheWholeNetworkAndComesFromTheRegistry)
{
    ScopedRegistryFile registry;
    // With nothing stored in the scoped registry, the address falls back to the whole-network
    // broadcast.
    EXPECT_EQ(ReadDiscoveryBroadcastAddress(), QStringLiteral("255.255.255.255"));
    {
        TDockEnumerator e;
        EXPECT_EQ(e.BroadcastAddress(), QStringLiteral("255.255.255.255"));
        EXPECT_EQ(e.DockType(), TPDockType::tpNorvale);
        EXPECT_EQ(e.ListenPort(), 6457);
        EXPECT_EQ(e.BroadcastPort(), 6458);
        EXPECT_FALSE(e.Listening());
        EXPECT_TRUE(e.ReplyList().isEmpty());
    }
    platform::Registry reg(registry.Path());
    // A value of only blanks counts as unset and still yields the default.
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "DiscoveryBroadcastAddress", "  "));
    EXPECT_EQ(ReadDiscoveryBroadcastAddress(), QStringLiteral("255.255.255.255"));
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "DiscoveryBroadcastAddress", "127.255.255.255"));
    EXPECT_EQ(ReadDiscoveryBroadcastAddress(), QStringLiteral("127.255.255.255"));
    // This enumerator is built after the registry write, so it reports the stored address rather
    // than the default.
    TDockEnumerator e;
    EXPECT_EQ(e.BroadcastAddress(), QStringLiteral("127.255.255.255"));
}

TEST(DockEnumeratorSettings, PortsFollowTheKindUnlessSet)
{
    TDockEnumerator e;
    e.SetDockType(TPDockType::tpVendal6);
    EXPECT_EQ(e.ListenPort(), 6461);
    e.SetListenPort(40001);
    e.SetBroadcastPort(40002);
    EXPECT_EQ(e.ListenPort(), 40001);
    EXPECT_EQ(e.BroadcastPort(), 40002);
    // Zero clears an explicit port, so both ports return to the Vendal6 defaults of 6461 and 6462.
    e.SetListenPort(0);
    e.SetBroadcastPort(0);
    EXPECT_EQ(e.ListenPort(), 6461);
    EXPECT_EQ(e.BroadcastPort(), 6462);
}

TEST(DiscoveryAnswer, TextUpToTheFirstZeroWithTheKindNameFromAnIPv4Sender)
{
    const QHostAddress dock(QStringLiteral("192.168.1.20"));
    struct Case {
        const char* Name;
        QByteArray Datagram;
        QHostAddress Sender;
        QString Kind;
        std::optional<TDiscoveryAnswer> Expected;
    };
    // Nine text bytes plus three bytes outside 7-bit text, 12 in all, which must come back
    // unchanged when read as Latin-1.
    const QByteArray latin1("Norvale #\xE9\xFF\x01", 12);
    // Matching is a case-sensitive search for the kind name anywhere in the text before the first
    // zero byte and within the first MaxDiscoveryReplyBytes bytes. With Max-3 filler bytes the
    // name would end at Max+4, so it is cut off. With Max-7 filler bytes it ends exactly at Max,
    // and the trailing "tail" is dropped. Only IPv4 senders, including IPv4-mapped ones, give an
    // address.
    const Case cases[] = {
        {"plain answer", "Norvale #00123", dock, "Norvale", TDiscoveryAnswer{"Norvale #00123", "192.168.1.20"}},
        {"kind name anywhere", "dock Norvale", dock, "Norvale", TDiscoveryAnswer{"dock Norvale", "192.168.1.20"}},
        {"another kind", "Vendal6 #00123", dock, "Norvale", std::nullopt},
        {"name differs in case", "NORVALE #1", dock, "Norvale", std::nullopt},
        {"empty datagram", "", dock, "Norvale", std::nullopt},
        {"cut at the first zero", QByteArray("Norvale #7\0Vendal6", 18), dock, "Norvale",
         TDiscoveryAnswer{"Norvale #7", "192.168.1.20"}},
        {"name only after a zero", QByteArray("#7\0Norvale", 10), dock, "Norvale", std::nullopt},
        {"8-bit bytes as Latin-1", latin1, dock, "Norvale",
         TDiscoveryAnswer{QString::fromLatin1(latin1), "192.168.1.20"}},
        {"name only beyond the bound", QByteArray(MaxDiscoveryReplyBytes - 3, 'y') + "Norvale", dock, "Norvale",
         std::nullopt},
        {"name ends at the bound", QByteArray(MaxDiscoveryReplyBytes - 7, 'y') + "Norvale" + "tail", dock,
         "Norvale",
         TDiscoveryAnswer{QString(MaxDiscoveryReplyBytes - 7, QLatin1Char('y')) + "Norvale", "192.168.1.20"}},
        {"IPv6 sender", "Norvale #1", QHostAddress(QStringLiteral("fe80::1")), "Norvale", std::nullopt},
        {"no sender", "Norvale #1", QHostAddress(), "Norvale", std::nullopt},
        {"IPv4-mapped sender", "Norvale #1", QHostAddress(QStringLiteral("::ffff:10.0.0.7")), "Norvale",
         TDiscoveryAnswer{"Norvale #1", "10.0.0.7"}},
        {"DV kind", "DV Norvale #2", dock, "DV Norvale", TDiscoveryAnswer{"DV Norvale #2", "192.168.1.20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto got = DecodeDiscoveryAnswer(c.Datagram, c.Sender, c.Kind);
        // ASSERT ends the test on a mismatch, so Expected is dereferenced only when both sides
        // hold a value.
        ASSERT_EQ(got.has_value(), c.Expected.has_value());
        if (got) {
            EXPECT_EQ(got->Text, c.Expected->Text);
            EXPECT_EQ(got->Address, c.Expected->Address);
        }
    }
}
