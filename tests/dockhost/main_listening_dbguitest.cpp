// The program's listening frame: the main window's start-up makes its extra
// frame the listening frame, whose first pass visits the listening docks; a
// pass under way when the program is closed stops and leaves its dock
// disabled.

#include "MainRig.h"

#include "dockframe/ListenDockStatus.h"
#include "dockframe/ListeningMode.h"
#include "dockhost/MainTexts.h"
#include "shell/Led.h"

#include <QGroupBox>
#include <QTimer>

using namespace main_testing;
using testing_support::Recorder;

namespace {

class MainListeningTest : public MainProgramTest {
protected:
    // One live dock, then listening docks 301 and 302.
    void Docks()
    {
        Rig->CreateDockTable();
        Rig->AddNetworkDock(10001);
        Listening.push_back(&Rig->AddNetworkDock(301, DockModes::Listening));
        Listening.push_back(&Rig->AddNetworkDock(302, DockModes::Listening));
    }
    std::vector<sim::SimNetworkDock*> Listening;
    platform::ScopedDelay Enable{listendelays::EnableWait, 3000};
    platform::ScopedDelay Disable{listendelays::DisableWait, 3000};
    platform::ScopedDelay PingGrace{listendelays::PingGrace, 200};
    platform::ScopedDelay First{framedelays::FirstListeningPass, 1};
};

TEST_F(MainListeningTest, TheStartUpMakesTheListeningFrameWhoseFirstPassVisitsEveryListeningDock)
{
    Docks();
    Rig->Start();
    TfrmMain& m = Rig->Main();
    ASSERT_EQ(m.ListeningDockCount(), 2);
    TfraDockInfo* frame = m.ListeningFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame, m.DockFrame(1));
    ASSERT_NE(frame->ListeningMode(), nullptr);
    TListeningMode& mode = *frame->ListeningMode();
    ASSERT_EQ(mode.ListenFrameCount(), 2);
    EXPECT_EQ(mode.Panel(0)->gbListenStatus()->title(), "00301");
    EXPECT_EQ(mode.Panel(1)->gbListenStatus()->title(), "00302");
    EXPECT_EQ(frame->LiveMode(), 0);
    EXPECT_EQ(m.stbAction()->PanelText(0), "1" + maintexts::LiveAndListeningText.arg(2));

    ASSERT_TRUE(platform::PumpUntil([&] { return mode.FirstListeningPass() == 0 && !mode.PassRunning(); }, 15000));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Listening[size_t(i)]->Dock().CommandNames().contains("REE"));
        EXPECT_TRUE(mode.Panel(i)->ledOK()->LedisOn());
        EXPECT_FALSE(mode.Panel(i)->ledFault()->LedisOn());
    }
    EXPECT_FALSE(frame->NorvaleDock1()->Enabled());
    EXPECT_TRUE(frame->tmr_ListeningMode.isActive());
    const int tab = m.pgNorvaleDocks()->indexOf(frame->DockTabSheet());
    EXPECT_EQ(m.pgNorvaleDocks()->tabText(tab), "Norvale Dock (Listening Mode)");
    // The live dock's frame was left to its own.
    EXPECT_EQ(Rig->Frame(0)->LiveMode(), 1);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("\n").toStdString();
}

TEST_F(MainListeningTest, ClosingTheProgramDuringAPassStopsItWithItsDockDisabled)
{
    Docks();
    Rig->Echo->Hold();
    const QString second = Listening[1]->Address().toString();
    bool closed = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The pass waits for the last listening dock's echo (it visits from the last).
        if (closed || !Rig->Echo->AskedAddresses().contains(second))
            return;
        closed = true;
        Rig->Main().close();
        Rig->Echo->Release();
    });
    probe.start(5);
    Rig->Start();
    TfraDockInfo* frame = Rig->Main().ListeningFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(platform::PumpUntil([&] { return closed && !frame->ListeningMode()->PassRunning(); }, 15000));
    probe.stop();
    Rig->Echo->Release();
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_FALSE(frame->NorvaleDock1()->Enabled());
    EXPECT_FALSE(frame->tmr_ListeningMode.isActive());
    // The first listening dock was never reached.
    EXPECT_TRUE(Listening[0]->Dock().CommandNames().isEmpty());
    Rig->Windows.reset();
}

}  // namespace
