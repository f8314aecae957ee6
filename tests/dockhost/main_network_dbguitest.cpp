// A live network dock's failed verification in the whole program: the dock's
// stored address is looked up in the dock table by the serial of its
// configuration and a discovery pass starts, so that the next attempt goes
// to the address the dock may have obtained.

#include "MainRig.h"

#include "dockframe/DockStep.h"
#include "links/Ping.h"

#include <QTimer>

#include <functional>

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

    // A failed echo of the verification comes back while Talk has the dock
    // in a conversation (a download of its memory, or a clear), held at its
    // "CLT" until the echo's answer is in: the look-up and the discovery wait
    // for the dock to be free, then follow.
    void FailedEchoWhileTheDockTalks(TfraDockInfo* Frame, const std::function<void()>& Talk)
    {
        // The held "CLT" must outlast the echo's answer.
        Frame->NorvaleDock1()->SetCommandTimeOut(60000);
        sim::SimNetworkDock& dock = *Rig->Docks.front();
        Rig->Echo->Hold();
        const qsizetype asked = Rig->Echo->AskedAddresses().size();
        Frame->tmr_NetworkActivity.start(100000);
        Frame->Seams().Network->NetworkActivityTimer();
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Echo->AskedAddresses().size() == asked + 1; }, 5000));

        QString addressMeanwhile;
        QStringList sentMeanwhile{"not looked"};
        bool talkingMeanwhile = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, Frame, [&] {
            if (Frame->State().PingResult != 1)
                return;
            watch.stop();
            addressMeanwhile = Frame->NorvaleDock1()->EthernetAddress();
            sentMeanwhile = Sent;
            talkingMeanwhile = Frame->DockConversationBusy();
            dock.Dock().SendControl("ACK");
        });
        dock.Dock().ArmFault(sim::DockFault::NoReply, 1, "CLT");
        dock.Session().WhenCommand("CLT", [&] {
            Rig->Echo->Release();
            watch.start();
        });
        Talk();
        ASSERT_TRUE(platform::PumpUntil([&] { return !watch.isActive() && !sentMeanwhile.contains("not looked"); },
                                        15000));
        EXPECT_TRUE(talkingMeanwhile);
        EXPECT_EQ(addressMeanwhile, OldAddress);
        EXPECT_TRUE(sentMeanwhile.isEmpty());
        // The dock is free: the look-up and the discovery follow.
        ASSERT_TRUE(platform::PumpUntil([&] { return Frame->NorvaleDock1()->EthernetAddress() == "127.0.0.99"; }, 10000));
        EXPECT_EQ(Frame->Ping1()->Address(), "127.0.0.99");
        EXPECT_TRUE(platform::PumpUntil([&] { return !Sent.isEmpty(); }, 5000));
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

// The failed echo comes back while a download of the dock's memory runs.
TEST_F(MainNetworkTest, AFailedEchoDuringADownloadLooksTheAddressUpOnceItEnded)
{
    TfraDockInfo* frame = StartWithAMovedDock();
    sim::SimTestRecord kept;
    kept.DateTime = sim::PackDockTime(2024, 2, 1, 9, 30, 0);
    kept.PassFail = 0xFC;
    Rig->Docks.front()->Dock().SetStoredRecords({kept.Wire()});
    bool downloaded = false;
    FailedEchoWhileTheDockTalks(frame, [&] {
        QTimer::singleShot(0, frame, [&] { downloaded = frame->Seams().DockMemory->DockDownload(1); });
    });
    EXPECT_TRUE(downloaded);
}

// The failed echo comes back while the clear after a session talks to the dock.
TEST_F(MainNetworkTest, AFailedEchoDuringAClearLooksTheAddressUpOnceItEnded)
{
    TfraDockInfo* frame = StartWithAMovedDock();
    FailedEchoWhileTheDockTalks(frame, [&] { frame->Seams().DockMemory->DatabaseTaskEnded(true); });
}

}  // namespace
