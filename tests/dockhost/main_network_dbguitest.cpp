// A live network dock's failed verification in the whole program: the dock's
// stored address is looked up in the dock table by the serial of its
// configuration and a discovery pass starts, so that the next attempt goes
// to the address the dock may have obtained.

#include "MainRig.h"

#include "dockframe/DockStep.h"
#include "links/Ping.h"

using namespace main_testing;

namespace {

class MainNetworkTest : public MainProgramTest {
protected:
    // One started dock whose echo fails from now on, while the dock table
    // knows another address for it; the discovery's sends are recorded.
    TfraDockInfo* StartWithAMovedDock()
    {
        StartWithDocks({10001});
        TfraDockInfo* frame = Rig->Frame(0);
        // The verification goes out only to a free dock: the start-up's own
        // steps and conversations must have ended first.
        EXPECT_TRUE(platform::PumpUntil(
            [&] {
                return frame->State().DockIdle == 1 && frame->StepQueue().Empty() && !frame->DockConversationBusy();
            },
            10000));
        OldAddress = frame->NorvaleDock1()->EthernetAddress();
        EXPECT_TRUE(Rig->Table->Exec(QStringLiteral("UPDATE DockDef SET \"IP Address\" = ? WHERE DockSerialNum = ?"),
                                     {QStringLiteral("127.0.0.99"), QStringLiteral("10001")}));
        frmDockSetup->DockEnumerator1->SetDatagramSender(
            [this](QUdpSocket&, const QByteArray& Data, const QHostAddress& To, quint16) {
                Sent << To.toString();
                return qint64(Data.size());
            });
        Rig->Echo->SetSilent(OldAddress);
        return frame;
    }

    QString OldAddress;
    QStringList Sent;
};

TEST_F(MainNetworkTest, AFailedVerificationTakesTheStoredAddressAndStartsADiscovery)
{
    // The dock obtained another address meanwhile; the table knows it.
    TfraDockInfo* frame = StartWithAMovedDock();

    frame->tmr_NetworkActivity.start(100000);
    frame->Seams().Network->NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return frame->State().PingResult == 1; }, 5000));
    EXPECT_EQ(frame->NorvaleDock1()->EthernetAddress(), "127.0.0.99");
    EXPECT_EQ(frame->Ping1()->Address(), "127.0.0.99");
    EXPECT_TRUE(platform::PumpUntil([&] { return !Sent.isEmpty(); }, 5000));
    EXPECT_EQ(frame->NetLinkState(), 1);
}

// An echo that fails while a session runs looks nothing up and starts no
// discovery mid-session: both wait until the session has ended.
TEST_F(MainNetworkTest, AFailedEchoDuringASessionLooksTheAddressUpOnceTheSessionEnded)
{
    TfraDockInfo* frame = StartWithAMovedDock();
    const QString address = OldAddress;
    Rig->Echo->Hold();
    const qsizetype asked = Rig->Echo->AskedAddresses().size();

    frame->tmr_NetworkActivity.start(100000);
    frame->Seams().Network->NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Echo->AskedAddresses().size() == asked + 1; }, 5000));
    // A session runs when the failed echo comes back.
    frame->SetDockIdle(0);
    Rig->Echo->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return frame->State().PingResult == 1; }, 5000));
    EXPECT_EQ(frame->NorvaleDock1()->EthernetAddress(), address);
    EXPECT_EQ(frame->Ping1()->Address(), address);
    EXPECT_TRUE(Sent.isEmpty());

    // The session ends: the look-up and the discovery follow.
    frame->ArmStep(dsIdle);
    ASSERT_TRUE(platform::PumpUntil([&] { return frame->NorvaleDock1()->EthernetAddress() == "127.0.0.99"; }, 5000));
    EXPECT_EQ(frame->Ping1()->Address(), "127.0.0.99");
    EXPECT_TRUE(platform::PumpUntil([&] { return !Sent.isEmpty(); }, 5000));
}

}  // namespace
