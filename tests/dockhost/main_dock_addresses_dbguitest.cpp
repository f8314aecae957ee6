// Dock table rows whose IP Address is no dotted address, in the whole
// program: at start-up they get no frame, no echo, no name look-up and no
// connection, live or listening, and one message names each of them; the
// docks of the good rows around them start as usual. A row spoilt while the
// program runs is not taken by the lookup after a failed verification.

#include "MainRig.h"

#include "dockframe/ListeningMode.h"
#include "links/Ping.h"
#include "shell/PanelStatusBar.h"
#include "ui_DockFrame.h"

using namespace main_testing;
using testing_support::Recorder;

namespace {

class MainDockAddressTest : public MainProgramTest {
protected:
    platform::ScopedDelay Enable{listendelays::EnableWait, 3000};
    platform::ScopedDelay Disable{listendelays::DisableWait, 3000};
    platform::ScopedDelay PingGrace{listendelays::PingGrace, 200};
    platform::ScopedDelay First{framedelays::FirstListeningPass, 1};
};

TDockDefRow Row(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias = QString())
{
    TDockDefRow row;
    row.DockSerialNum = Serial;
    row.IPAddress = Address;
    row.NetworkConnection = Mode;
    row.Alias = Alias;
    return row;
}

TEST_F(MainDockAddressTest, RowsWithoutADottedAddressAreNamedAndNeverReached)
{
    Rig->CreateDockTable();
    sim::SimNetworkDock& live = Rig->AddNetworkDock(10001);
    sim::SimNetworkDock& listening = Rig->AddNetworkDock(301, DockModes::Listening);

    // A dock without a row of its own: every text below reaches it when read
    // the C library's way.
    auto unnamed = std::make_unique<sim::SimNetworkDock>();
    const QHostAddress address = dock_testing::StartOnFreeLoopback(*unnamed);
    ASSERT_FALSE(address.isNull()) << "no free loopback address";
    sim::SimNetworkDock& other = *unnamed;
    Rig->Docks.push_back(std::move(unnamed));
    const quint32 a = address.toIPv4Address();
    const quint32 p1 = a >> 24, p2 = (a >> 16) & 0xFF, p3 = (a >> 8) & 0xFF, p4 = a & 0xFF;
    const std::vector<TDockDefRow> bad{
        Row("20001", QString::number(a), DockModes::Live, "Bay 1"),
        Row("20002", QStringLiteral("%1.%2").arg(p1).arg(a & 0xFFFFFF), DockModes::Live),
        Row("20003", QStringLiteral("0x%1.%2.%3.%4").arg(p1, 0, 16).arg(p2).arg(p3).arg(p4), DockModes::Live),
        Row("20004", QLatin1Char(' ') + address.toString(), DockModes::Live),
        Row("20005", QStringLiteral("localhost"), DockModes::Live),
        Row("30001", QStringLiteral("%1.%2.%3").arg(p1).arg(p2).arg(a & 0xFFFF), DockModes::Listening, "Shelf"),
        Row("30002", address.toString() + QLatin1Char('.'), DockModes::Listening),
    };
    for (const TDockDefRow& row : bad)
        Rig->AddRow(row.DockSerialNum, row.IPAddress, row.NetworkConnection, row.Alias);

    Rig->Start();
    TfrmMain& m = Rig->Main();
    EXPECT_EQ(m.LiveDockCount(), 1);
    EXPECT_EQ(m.ReadyDockCount(), 1);
    ASSERT_EQ(m.ListeningDockCount(), 1);
    TfraDockInfo* frame = m.ListeningFrame();
    ASSERT_NE(frame, nullptr);
    TListeningMode& mode = *frame->ListeningMode();
    ASSERT_TRUE(platform::PumpUntil([&] { return mode.FirstListeningPass() == 0 && !mode.PassRunning(); }, 15000));

    EXPECT_EQ(Recorder().Messages(), QStringList{InvalidDockAddressText(bad)});
    // The good rows' docks were reached; the other dock, named only by
    // texts that are no dotted address, never.
    EXPECT_EQ(Rig->Frame(0)->NorvaleDock1()->EthernetAddress(), live.Address().toString());
    EXPECT_GE(live.Connections(), 1);
    EXPECT_TRUE(listening.Dock().CommandNames().contains("REE"));
    EXPECT_EQ(other.Connections(), 0);
    EXPECT_TRUE(other.Dock().CommandNames().isEmpty());
    QStringList asked = Rig->Echo->AskedAddresses();
    asked.removeDuplicates();
    asked.sort();
    QStringList good{live.Address().toString(), listening.Address().toString()};
    good.sort();
    EXPECT_EQ(asked, good);
    EXPECT_TRUE(Rig->Echo->LookedUpNames().isEmpty()) << Rig->Echo->LookedUpNames().join('|').toStdString();
}

TEST_F(MainDockAddressTest, ASpoiltRowIsNotTakenAfterAFailedVerification)
{
    StartWithDocks({10001});
    TfraDockInfo* frame = Rig->Frame(0);
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return frame->State().DockIdle == 1 && frame->StepQueue().Empty() && !frame->DockConversationBusy(); },
        10000));
    const QString address = frame->NorvaleDock1()->EthernetAddress();
    // The short form of the same address: the lookup must not take it.
    const quint32 a = QHostAddress(address).toIPv4Address();
    const QString spoilt = QStringLiteral("%1.%2").arg(a >> 24).arg(a & 0xFFFFFF);
    ASSERT_TRUE(Rig->Table->Exec(QStringLiteral("UPDATE DockDef SET \"IP Address\" = ?, Alias = ? WHERE DockSerialNum = ?"),
                                 {spoilt, QStringLiteral("Bay 7"), QStringLiteral("10001")}));
    QStringList sent;
    frmDockSetup->DockEnumerator1->SetDatagramSender(
        [&](QUdpSocket&, const QByteArray& Data, const QHostAddress& To, quint16) {
            sent << To.toString();
            return qint64(Data.size());
        });
    QStringList panel0;
    QObject::connect(frame->ui()->stbAction, &TPanelStatusBar::PanelTextChanged, [&](int Panel, const QString& Text) {
        if (Panel == 0)
            panel0 << Text;
    });
    Rig->Echo->SetSilent(address);

    frame->tmr_NetworkActivity.start(100000);
    frame->Seams().Network->NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return !sent.isEmpty(); }, 5000));
    EXPECT_EQ(frame->NorvaleDock1()->EthernetAddress(), address);
    EXPECT_EQ(frame->Ping1()->Address(), address);
    EXPECT_TRUE(panel0.contains(QStringLiteral("Dock 10001 (Bay 7): IP Address \"%1\" is not valid").arg(spoilt)))
        << panel0.join('|').toStdString();
    EXPECT_TRUE(Rig->Echo->LookedUpNames().isEmpty());
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
}

}  // namespace
