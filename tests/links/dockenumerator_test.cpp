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
    EXPECT_EQ(int(TPDockType::tpNorvale), 0);
    EXPECT_EQ(int(TPDockType::tpDV_Norvale), 1);
    EXPECT_EQ(int(TPDockType::tpVendal6), 2);
}

TEST(DockEnumeratorSettings, BroadcastAddressDefaultsToTheWholeNetworkAndComesFromTheRegistry)
{
    ScopedRegistryFile registry;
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
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "DiscoveryBroadcastAddress", "  "));
    EXPECT_EQ(ReadDiscoveryBroadcastAddress(), QStringLiteral("255.255.255.255"));
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "DiscoveryBroadcastAddress", "127.255.255.255"));
    EXPECT_EQ(ReadDiscoveryBroadcastAddress(), QStringLiteral("127.255.255.255"));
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
    e.SetListenPort(0);
    e.SetBroadcastPort(0);
    EXPECT_EQ(e.ListenPort(), 6461);
    EXPECT_EQ(e.BroadcastPort(), 6462);
}
