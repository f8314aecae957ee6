// The supervision of a network dock's link: the echo's answer by mode, the
// verification tick, the restart of the dock, the socket events and the
// e-mail delivery reports, against a simulated network dock and a fake echo
// backend; a restart whose wait ends with the program or with the frame.

#include "DockMemoryRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/NetworkSupervision.h"
#include "dockframe/SessionEvents.h"
#include "links/Ping.h"
#include "shell/EmailSetup.h"
#include "shell/ProgramEnd.h"
#include "support/FakeEcho.h"
#include "support/ProgramEndRecorder.h"

#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace frame_testing;
using testing_support::FakeEcho;

// A started live frame on a network dock whose pings go to a fake echo.
class NetRig : public FrameRig {
public:
    NetRig()
    {
        Echo = std::make_shared<FakeEcho>();
        Frame->Ping1()->SetEchoBackend(Echo);
    }

    TFrameState& State() { return TFrameTestAccess::State(*Frame); }
    TNetworkSupervisionSeam& Network() { return *Frame->Seams().Network; }
    TLed* Lamp() const { return Status.ledDockConnectiontStatus(); }
    QString NetworkText() const { return Widget<TPanelStatusBar>("stbAction")->PanelText(2); }
    QString ActionText() const { return Widget<TPanelStatusBar>("stbAction")->PanelText(0); }
    QString AddressText() const { return Address.toString(); }
    // The dock's commands after the start-up.
    QStringList CommandsSince(int From) { return Dock().CommandNames().mid(From); }
    // An instrument arrives and fails to connect; its steps have run.
    bool ASessionThatNeverLinks()
    {
        Session().ArmFault(sim::SessionFault::FailToConnect);
        Arrive(sim::BumpPassScript());
        return WaitMemo("Instrument Failed to Connect") &&
               platform::PumpUntil([&] { return Frame->StepQueue().Empty(); }, 5000);
    }

    std::shared_ptr<FakeEcho> Echo;
    PromptDialogs Dialogs;
    platform::ScopedDialogs DialogScope{&Dialogs};
    platform::ScopedDelay Minute{framedelays::VerifyMinute, 200};
    platform::ScopedDelay Grace{netdelays::RestartGrace, 50};
};

enum class LampBefore { Off, Steady, Blinking };

struct EchoCase {
    const char* Name;
    uint8_t Mode;
    int Status;  // 0 no reply, 1 reply
    uint8_t DockActive;
    uint8_t LinkBefore;
    LampBefore Lamp;
    bool Yes;  // the answer to "Do you want to enable Dock?"
    // Expected:
    const char* NetworkText;  // start of status panel 2 (%1 the address); empty: unchanged
    QColor LampColour;
    bool LampOn, LampBlinking;
    const char* Hint;  // %1 the address; empty: not checked
    uint8_t LinkAfter;
    uint8_t Step;  // handed to the dispatcher; 0 none
    QStringList Messages, Questions;
    QStringList Commands;  // the dock's commands in answer
};

TEST(NetworkSupervision, EchoReplyByModeReplyActivityLinkStateAndLamp)
{
    const QString failedText = "Ping FAILED to IP Address: %1";
    const QString okText = "Ping Successful to %1\r\n\r\n";
    const EchoCase cases[] = {
        {"verification, no reply, dock in use", 2, 0, 1, 0, LampBefore::Steady, false, "Network Verification FAILED at ",
         lampcolor::Yellow, true, true, "Connection: IP Address: %1 (Connection Down)", 1, dsNetworkCheckFailed, {}, {},
         {}},
        {"verification, no reply, off line", 2, 0, 0, 2, LampBefore::Off, false, "Network Verification FAILED at ",
         lampcolor::Red, true, true, "Connection: IP Address: %1 (OffLine)", 3, dsNetworkCheckFailed, {}, {}, {}},
        {"verification, no reply, failed before", 2, 0, 1, 1, LampBefore::Blinking, false,
         "Network Verification FAILED at ", lampcolor::Yellow, true, true, "", 1, dsNetworkCheckFailed, {}, {}, {}},
        {"verification answered on line: clock and memory", 2, 1, 1, 0, LampBefore::Off, false,
         "Network Verification at ", lampcolor::Lime, true, false, "", 0, 0, {}, {}, {"STC"}},
        {"verification answered off line", 2, 1, 0, 2, LampBefore::Off, false, "Network Verification at ",
         lampcolor::Lime, false, false, "", 2, dsNetworkRestore, {}, {}, {}},
        {"verification answered after a failed one", 2, 1, 1, 1, LampBefore::Blinking, false,
         "Network Verification at ", lampcolor::Yellow, true, true, "", 1, dsNetworkRestore, {}, {}, {}},
        {"test ping, no reply", 3, 0, 1, 0, LampBefore::Steady, false, "Ping FAILED to IP Address: ", lampcolor::Yellow,
         true, true, "", 1, dsNetworkCheckFailed, {failedText}, {}, {}},
        {"test ping, no reply, off line", 3, 0, 0, 2, LampBefore::Off, false, "Ping FAILED to IP Address: ",
         lampcolor::Yellow, true, true, "", 3, dsNetworkCheckFailed, {failedText}, {}, {}},
        {"test ping answered, lamp steady", 3, 1, 1, 1, LampBefore::Steady, false, "", lampcolor::Lime, true, false, "",
         0, 0, {okText}, {}, {}},
        {"test ping answered, lamp blinking, no restart", 3, 1, 0, 3, LampBefore::Blinking, false, "", lampcolor::Yellow,
         true, true, "", 2, 0, {}, {okText + "Do you want to enable Dock?"}, {}},
        {"test ping answered, lamp off, restart", 3, 1, 0, 3, LampBefore::Off, true, "", lampcolor::Lime, true, false,
         "", 0, dsNetworkRestore, {}, {okText + "Do you want to enable Dock?"}, {"STC", "SLV"}},
        {"listening ping answered", 0, 1, 1, 3, LampBefore::Off, false, "Ping Successful at ", lampcolor::Lime, true,
         false, "", 3, 0, {}, {}, {}},
        {"listening ping, no reply", 0, 0, 1, 0, LampBefore::Off, false, "", lampcolor::Lime, false, false, "", 0, 0, {},
         {}, {}},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NetRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.WaitIdle());
        const QString address = rig.AddressText();
        TFrameState& f = rig.State();
        f.PingMode = c.Mode;
        f.PingResult = 0;
        f.DockActive = c.DockActive;
        f.NetLinkState = c.LinkBefore;
        f.DockStep = 0;
        TLed* lamp = rig.Lamp();
        lamp->SetBlinking(false);
        lamp->SetLedOnColor(c.Lamp == LampBefore::Blinking ? lampcolor::Yellow : lampcolor::Lime);
        lamp->SetLedisOn(c.Lamp != LampBefore::Off);
        lamp->SetBlinking(c.Lamp == LampBefore::Blinking);
        rig.Widget<TPanelStatusBar>("stbAction")->SetPanelText(2, "before");
        rig.Frame->Ping1()->SetAddress(address);
        rig.Dialogs.QueueYesNo(c.Yes);
        const int commandsBefore = int(rig.Dock().CommandNames().size());

        rig.Network().EchoReply(nullptr, c.Status);

        EXPECT_EQ(f.PingResult, c.Status == 0 ? 1 : 2);
        if (QString(c.NetworkText).isEmpty())
            EXPECT_TRUE(rig.NetworkText() == "before" || c.Mode == 3) << rig.NetworkText().toStdString();
        else
            EXPECT_TRUE(rig.NetworkText().startsWith(QString(c.NetworkText).arg(address)))
                << rig.NetworkText().toStdString();
        EXPECT_EQ(lamp->LedOnColor(), c.LampColour);
        EXPECT_EQ(lamp->LedisOn(), c.LampOn);
        EXPECT_EQ(lamp->Blinking(), c.LampBlinking);
        if (!QString(c.Hint).isEmpty())
            EXPECT_EQ(lamp->Hint(), QString(c.Hint).arg(address));
        EXPECT_EQ(f.NetLinkState, c.LinkAfter);
        EXPECT_EQ(f.DockStep, c.Step);
        QStringList messages, questions;
        for (const QString& m : c.Messages)
            messages << m.arg(address);
        for (const QString& q : c.Questions)
            questions << q.arg(address);
        EXPECT_EQ(rig.Dialogs.Messages(), messages);
        EXPECT_EQ(rig.Dialogs.Questions(), questions);
        const QStringList commands = rig.CommandsSince(commandsBefore);
        if (c.Commands.isEmpty())
            EXPECT_FALSE(commands.contains("STC") || commands.contains("SLV")) << commands.join(' ').toStdString();
        else
            EXPECT_EQ(commands.mid(0, c.Commands.size()), c.Commands) << commands.join(' ').toStdString();
        // The lamp's restart and the verification both end with the timer re-armed for the next period.
        if (c.Mode == 2 && c.Status == 1 && c.Step == 0)
            EXPECT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    }
}

TEST(NetworkSupervision, VerificationTickSendsAnEchoAndAnAnsweredOneSetsTheClock)
{
    NetRig rig;
    rig.Options().NetworkVerifyInterval = 1;  // one (shortened) minute
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Frame->RearmNetworkTimer();
    ASSERT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_EQ(rig.Frame->tmr_NetworkActivity.interval(), 200);
    const int before = int(rig.Dock().CommandNames().size());
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.State().PingResult == 2 && rig.State().PingMode == 2; }, 5000));
    EXPECT_EQ(rig.Echo->AskedAddresses().value(0), rig.AddressText());
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.CommandsSince(before).contains("STC"); }, 5000));
    EXPECT_TRUE(rig.NetworkText().startsWith("Network Verification at ")) << rig.NetworkText().toStdString();
    EXPECT_EQ(rig.Frame->DockStep(), 0);
    EXPECT_TRUE(rig.Lamp()->LedisOn());
    EXPECT_FALSE(rig.Lamp()->Blinking());
}

// The release of the tested instrument leaves the dock idle: it is verified
// again while the instrument stays in it.
TEST(NetworkSupervision, TheTimerStopsDuringASessionAndRunsAgainOnceTheTestedInstrumentIsReleased)
{
    NetRig rig;
    rig.Options().NetworkVerifyInterval = 1000;  // no tick within the test
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    bool offDuringTheSession = false;
    QObject::connect(&rig.Session(), &sim::SimDockSession::TestEnded, rig.Frame.get(),
                     [&] { offDuringTheSession = !rig.Frame->tmr_NetworkActivity.isActive(); });
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_TRUE(offDuringTheSession);
    // The tested instrument stays in the dock; the idle dock is verified.
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    EXPECT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_EQ(rig.Frame->tmr_NetworkActivity.interval(), 1000 * 200);
}

TEST(NetworkSupervision, NothingIsSentDuringOrAfterADockUploadAndTheTimerStaysOff)
{
    for (int uploading : {1, 0}) {
        SCOPED_TRACE(uploading ? "uploading" : "uploaded");
        NetRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.WaitIdle());
        rig.Frame->SetFlashUploading(uint8_t(uploading));
        rig.Frame->SetFlashUploaded(uint8_t(1 - uploading));
        rig.Frame->tmr_NetworkActivity.start(100000);
        rig.Network().NetworkActivityTimer();
        platform::PumpFor(50);
        EXPECT_FALSE(rig.Frame->tmr_NetworkActivity.isActive());
        EXPECT_TRUE(rig.Echo->AskedAddresses().isEmpty());
    }
}

TEST(NetworkSupervision, ATickDuringASessionSendsNothingAndALateAnswerLeavesTheSessionAlone)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    HeldTemplate* held = rig.HoldTemplate();
    ReleaseAtEnd<HeldTemplate> release{held};

    // The echo goes out while the frame is idle and is held in flight.
    rig.Echo->Hold();
    rig.Frame->tmr_NetworkActivity.start(100000);
    rig.Network().NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() == 1; }, 5000));
    // A session begins meanwhile.
    ASSERT_TRUE(rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    const uint8_t step = rig.Frame->DockStep();
    const int before = int(rig.Dock().CommandNames().size());
    // A tick now sends nothing.
    rig.Frame->tmr_NetworkActivity.start(100000);
    rig.Network().NetworkActivityTimer();
    // The late answer: a reply of an on-line dock.
    rig.Echo->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.State().PingResult == 2; }, 5000));
    platform::PumpFor(50);
    EXPECT_EQ(rig.Echo->AskedAddresses().size(), 1);
    EXPECT_TRUE(rig.NetworkText().startsWith("Network Verification at "));
    EXPECT_EQ(rig.Frame->DockStep(), step);
    const QStringList commands = rig.CommandsSince(before);
    EXPECT_FALSE(commands.contains("STC") || commands.contains("STD") || commands.contains("CLT"))
        << commands.join(' ').toStdString();
    EXPECT_EQ(rig.Frame->DockIdle(), 0);
}

TEST(NetworkSupervision, ALateFailedAnswerDuringASessionChangesOnlyLampStatusAndLinkState)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    HeldTemplate* held = rig.HoldTemplate();
    ReleaseAtEnd<HeldTemplate> release{held};
    rig.Echo->SetSilent(rig.AddressText());
    rig.Echo->Hold();
    rig.Frame->tmr_NetworkActivity.start(100000);
    rig.Network().NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() == 1; }, 5000));
    ASSERT_TRUE(rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    const uint8_t step = rig.Frame->DockStep();
    rig.Echo->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.State().PingResult == 1; }, 5000));
    EXPECT_TRUE(rig.NetworkText().startsWith("Network Verification FAILED at "));
    EXPECT_TRUE(rig.Lamp()->Blinking());
    EXPECT_EQ(rig.State().NetLinkState, 1);
    EXPECT_EQ(rig.Frame->DockStep(), step);
    EXPECT_EQ(rig.Frame->DockIdle(), 0);
}

TEST(NetworkSupervision, PingButtonRefusesUsbDocksAndDocksWithoutAnAddress)
{
    {
        NetRig rig;
        rig.Frame->NorvaleDock1()->SetEthernetAddress(QString());
        rig.Network().TestIPAddressClick();
        EXPECT_EQ(rig.Dialogs.Messages(), QStringList{"Test Not Performed.  Ethernet Address is not setup!!"});
        EXPECT_TRUE(rig.Echo->AskedAddresses().isEmpty());
    }
    {
        FrameRig rig(DockKind::Usb);
        PromptDialogs dialogs;
        platform::ScopedDialogs scope(&dialogs);
        rig.Frame->Seams().Network->TestIPAddressClick();
        EXPECT_EQ(dialogs.Messages(), QStringList{"Dock is connected by USB.  Ping is not available!"});
        EXPECT_EQ(TFrameTestAccess::State(*rig.Frame).PingMode, 0);
    }
    {
        NetRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.WaitIdle());
        // The button is bound to the test ping.
        QPushButton* button = rig.Widget<QPushButton>("cmd_TestIPAddress");
        button->setEnabled(true);
        button->click();
        EXPECT_EQ(rig.State().PingMode, 3);
        EXPECT_EQ(rig.NetworkText(), "Ping Sent to IP Address:  " + rig.AddressText());
        ASSERT_TRUE(platform::PumpUntil([&] { return rig.State().PingResult == 2; }, 5000));
        // The lamp is lit after the start-up: only the success text.
        EXPECT_EQ(rig.Dialogs.Messages(), QStringList{"Ping Successful to " + rig.AddressText() + "\r\n\r\n"});
    }
}

TEST(NetworkSupervision, RestartDockSetsTheClockGoesSlaveAndChecksTheMemory)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Lamp()->SetLedisOn(false);
    // As a lost link left the dock (a dock busy at its start-up likewise).
    rig.State().DockActive = 0;
    rig.State().DockShutDown = 1;
    rig.State().NetLinkState = 3;
    const int before = int(rig.Dock().CommandNames().size());
    EXPECT_TRUE(rig.Network().RestartDock());
    const QStringList commands = rig.CommandsSince(before);
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands.mid(0, 2), (QStringList{"STC", "SLV"})) << commands.join(' ').toStdString();
    EXPECT_EQ(rig.ActionText(), "Last Action: Dock Memory Status Checked...");
    EXPECT_TRUE(rig.Lamp()->LedisOn());
    EXPECT_EQ(rig.Lamp()->LedOnColor(), lampcolor::Lime);
    // Restored: active, on line and not shut down, so that the next
    // verification only checks the dock and the program's end shuts it down.
    EXPECT_EQ(rig.Frame->DockActive(), 1);
    EXPECT_EQ(rig.Frame->DockShutDown(), 0);
    EXPECT_EQ(rig.Frame->NetLinkState(), 0);
}

TEST(NetworkSupervision, RestartDockWithARefusedClockStartsTheDockAnew)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    const int before = int(rig.Dock().CommandNames().size());
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    QStringList actions;
    QObject::connect(rig.Widget<TPanelStatusBar>("stbAction"), &TPanelStatusBar::PanelTextChanged, rig.Frame.get(),
                     [&](int Index, const QString& Text) {
                         if (Index == 0)
                             actions << Text;
                     });
    EXPECT_TRUE(rig.Network().RestartDock());
    EXPECT_TRUE(actions.contains("Status: Set Time FAILED. Attempt Reconnect.")) << actions.join('\n').toStdString();
    const QStringList commands = rig.CommandsSince(before);
    // The refused clock, then the dock's start-up anew.
    EXPECT_EQ(commands.value(0), "STC");
    EXPECT_TRUE(commands.mid(1).contains("GST")) << commands.join(' ').toStdString();
    EXPECT_TRUE(commands.mid(1).contains("REE")) << commands.join(' ').toStdString();
    EXPECT_EQ(rig.Frame->StartingUp(), 0);
    EXPECT_TRUE(rig.Lamp()->LedisOn());
    EXPECT_FALSE(rig.Lamp()->Blinking());
}

// Off line, the dock may have tested instruments on its own: a restart
// whose start-up never gets to count the dock's records (the dock stays
// busy) leaves what the memory holds unknown, so that no plain clear
// follows before a download has stored them.
TEST(NetworkSupervision, ARestartThatNeverCountsTheDocksRecordsLeavesTheMemoryUnknown)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_EQ(rig.Holding(), TDockHolding::None);
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    rig.Session().BusyAnswers(1000000);
    EXPECT_FALSE(rig.Network().RestartDock());
    EXPECT_EQ(rig.Holding(), TDockHolding::Unknown);
    EXPECT_FALSE(rig.Frame->DockHoldings().MayClear());
}

// A firmware check that never ends the start-up (the dock stays busy at it).
class EndlessFirmwareCheck : public TFirmwareUpdates {
public:
    using TFirmwareUpdates::TFirmwareUpdates;
    void FlashUploadTimer() override
    {
        ++Ticks;
        if (OnTick)
            OnTick();
    }
    int Ticks = 0;
    std::function<void()> OnTick;
};

TEST(NetworkSupervision, RestartDockStopsWaitingForABusyStartUpWhenTheProgramEnds)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    auto check = std::make_unique<EndlessFirmwareCheck>(*rig.Frame);
    EndlessFirmwareCheck* seen = check.get();
    rig.Frame->Seams().FirmwareCheck = std::move(check);
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    testing_support::ScopedProgramEndRecorder end;
    // The end comes while RestartDock waits for the start-up.
    seen->OnTick = [&] {
        if (seen->Ticks == 1)
            RequestProgramEnd();
    };
    const bool restarted = rig.Network().RestartDock();
    const bool ending = ProgramEnding();
    EXPECT_FALSE(restarted);
    EXPECT_TRUE(ending);
    EXPECT_EQ(end.Requests, 1);
    EXPECT_GE(seen->Ticks, 1);
    EXPECT_EQ(rig.Frame->StartingUp(), 1);
}

// The frame destroyed while RestartDock waits for the dock's busy start-up:
// the wait ends and RestartDock returns without touching the freed frame
// (this test is run under the address sanitizer).
TEST(NetworkSupervision, RestartDockStopsWaitingForABusyStartUpWhenTheFrameIsDestroyed)
{
    NetRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    auto check = std::make_unique<EndlessFirmwareCheck>(*rig.Frame);
    int ticks = 0;
    QObject context;  // outlives the frame: the destruction runs outside its handlers
    check->OnTick = [&] {
        if (++ticks == 1)
            QTimer::singleShot(0, &context, [&] { rig.Frame.reset(); });
    };
    rig.Frame->Seams().FirmwareCheck = std::move(check);
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    TNetworkSupervisionSeam& network = rig.Network();
    const bool restarted = network.RestartDock();
    EXPECT_FALSE(restarted);
    EXPECT_EQ(rig.Frame, nullptr);
    EXPECT_GE(ticks, 1);  // the wait for the start-up had begun
    EXPECT_FALSE(ProgramEnding());
}

TEST(NetworkSupervision, ADroppedLinkMarksTheDockDownAndTheNextVerificationIsAFullPeriodLater)
{
    NetRig rig;
    rig.Options().NetworkVerifyInterval = 1;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_EQ(rig.Frame->DockConnected(), 1);
    rig.Net->Drop();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->DockConnected() == 0; }, 5000));
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    EXPECT_EQ(rig.Frame->DockShutDown(), 1);
    EXPECT_EQ(rig.Frame->DockActive(), 0);
    EXPECT_TRUE(rig.ActionText().startsWith("Network Connection DOWN at ")) << rig.ActionText().toStdString();
    ASSERT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_EQ(rig.Frame->tmr_NetworkActivity.interval(), 200);
    EXPECT_GT(rig.Frame->tmr_NetworkActivity.remainingTime(), 100);
}

// A session that never linked (the instrument failed to connect and was
// taken out) ends like any other: the dock is verified again.
TEST(NetworkSupervision, ASessionThatNeverLinkedIsFollowedByTheNextVerification)
{
    NetRig rig;
    rig.Options().NetworkVerifyInterval = 1;  // one (shortened) minute
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(rig.ASessionThatNeverLinks());
    EXPECT_FALSE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_EQ(rig.Frame->DockIdle(), 0);
    const qsizetype asked = rig.Echo->AskedAddresses().size();
    rig.Remove();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() > asked; }, 5000))
        << "no verification after the session";
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
}

// A dock memory whose download holds the frame's worker tasks without
// holding the session's steps: a task waits while the steps of a session run.
class TaskHoldingMemory : public OnLineDockMemory {
public:
    using OnLineDockMemory::OnLineDockMemory;
    bool DownloadRunning() const override { return HoldTasks; }
    bool Conversing() const override { return false; }
    bool HoldTasks = false;
};

// A session that never linked ends while a task of the frame still waits to
// run, so that the removal does not mark the dock idle: its end arms the
// verification all the same, and the verification goes out once the task's
// end has marked the dock idle.
TEST(NetworkSupervision, ASessionThatNeverLinkedArmsTheVerificationWhileATaskStillWaits)
{
    NetRig rig;
    rig.Options().NetworkVerifyInterval = 1;  // one (shortened) minute
    auto memory = std::make_unique<TaskHoldingMemory>(*rig.Frame);
    TaskHoldingMemory* holding = memory.get();
    rig.Frame->Seams().DockMemory = std::move(memory);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(rig.ASessionThatNeverLinks());
    ASSERT_FALSE(rig.Frame->tmr_NetworkActivity.isActive());

    holding->HoldTasks = true;
    rig.State().InstrumentSerial = 4012345;
    TFrameTestAccess::StartDatabaseTask(*rig.Frame);
    ASSERT_FALSE(rig.Frame->WorkerThread()->EnabledB());
    rig.Remove();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->StepQueue().Empty(); }, 5000));
    EXPECT_EQ(rig.Frame->DockIdle(), 0);
    EXPECT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());

    const qsizetype asked = rig.Echo->AskedAddresses().size();
    holding->HoldTasks = false;
    TFrameTestAccess::ResumeTasks(*rig.Frame);
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() > asked; }, 5000))
        << "no verification after the session";
}

// Row writers whose results row waits on the worker while the gate is
// closed.
class GatedResults : public RecordingWriters {
public:
    bool UpdateResultsTable(const TSessionSnapshot& S, const QString& Serial, int Attempt, const TMemoSink& M) override
    {
        Gate.Pass();
        return RecordingWriters::UpdateResultsTable(S, Serial, Attempt, M);
    }
    void SetOpen(bool Value) { Gate.SetOpen(Value); }
    int EnteredCount() { return Gate.Arrivals(); }

private:
    WorkerGate Gate;
};

// One conversation with the dock at a time: a verification due while the
// frame's database task runs (the dock reported a disconnection while it
// was idle) waits for the task's end, then goes out.
TEST(NetworkSupervision, AVerificationDueWhileTheDatabaseTaskRunsWaitsForItsEnd)
{
    NetRig rig;
    auto writers = std::make_unique<GatedResults>();
    GatedResults* gate = writers.get();
    rig.Frame->Seams().ResultWriters = std::move(writers);
    rig.Writers = gate;
    struct Open {
        GatedResults* Gate;
        ~Open() { Gate->SetOpen(true); }
    } open{gate};
    rig.Options().NetworkVerifyInterval = 1000;  // no tick of its own within the test
    ASSERT_TRUE(rig.Start());
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !rig.Frame->DockConversationBusy(); }, 5000));

    // The dock reports the disconnection again: the idle frame's database
    // task runs and waits at its results row.
    gate->SetOpen(false);
    rig.Dock().SendEvent('7', QByteArray(1, char(sim::dockstate::Cmd_Disc)));
    ASSERT_TRUE(platform::PumpUntil([&] { return gate->EnteredCount() == 2; }, 5000));
    ASSERT_EQ(rig.Frame->DockIdle(), 1);
    ASSERT_TRUE(rig.Frame->StepQueue().Empty());
    const int before = int(rig.Dock().CommandNames().size());
    const qsizetype asked = rig.Echo->AskedAddresses().size();
    rig.State().PingMode = 0;
    rig.Frame->tmr_NetworkActivity.start(100000);
    rig.Network().NetworkActivityTimer();
    EXPECT_EQ(rig.State().PingMode, 0) << "sent while the database task runs";

    gate->SetOpen(true);
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() > asked; }, 10000))
        << "no verification after the task";
    EXPECT_EQ(rig.State().PingMode, 2);
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.CommandsSince(before).contains("STC"); }, 5000))
        << rig.CommandsSince(before).join(' ').toStdString();
    // The task's clear went first, then the verification's clock.
    const QStringList commands = rig.CommandsSince(before);
    EXPECT_LT(commands.indexOf("CLT"), commands.indexOf("STC")) << commands.join(' ').toStdString();
}

TEST(NetworkSupervision, SocketErrorsAboveZeroAreShownAndALostLinkDuringAnUploadEndsIt)
{
    NetRig rig;
    rig.Widget<TPanelStatusBar>("stbAction")->SetPanelText(0, "before");
    for (int error : {0, -1}) {
        rig.Network().TCPError(0, error, "none");
        EXPECT_EQ(rig.ActionText(), "before");
    }
    rig.Network().TCPError(1, 10057, "not connected");
    EXPECT_TRUE(rig.ActionText().startsWith("TCP Error: 10057 @ ")) << rig.ActionText().toStdString();
    EXPECT_TRUE(rig.Dialogs.Messages().isEmpty());
    EXPECT_EQ(rig.Frame->FlashLinkLost(), 0);

    rig.Frame->SetFlashUploading(1);
    rig.Network().TCPError(0, 10057, "not connected");
    EXPECT_EQ(rig.Dialogs.Messages(),
              QStringList{"ERROR: The network connection went down during flashing!  Check network connection and "
                          "retry.\r\n\r\nError: 10057\r\n\r\nDescription: not connected"});
    EXPECT_EQ(rig.Frame->FlashLinkLost(), 1);

    rig.Network().MultipleTCPConnections();
    EXPECT_TRUE(rig.NetworkText().startsWith("External Connection Attempted at ")) << rig.NetworkText().toStdString();
}

TEST(NetworkSupervision, EmailDeliveryReportsNameTheRecipientOfTheOptions)
{
    NetRig rig;
    rig.Options().EmailRecipient = "safety@example.org";
    ASSERT_TRUE(rig.Frame->NorvaleDock1()->OnEmailDelivered);
    rig.Frame->NorvaleDock1()->OnEmailDelivered(rig.Frame->NorvaleDock1(), true);
    rig.Frame->NorvaleDock1()->OnEmailDelivered(rig.Frame->NorvaleDock1(), false);
    const QStringList memo = rig.Memo();
    ASSERT_EQ(memo.size(), 2);
    EXPECT_TRUE(memo[0].startsWith("Email Notification Sent to: safety@example.org at ")) << memo[0].toStdString();
    EXPECT_TRUE(memo[1].startsWith("FAILED: Email Notification Sent to: safety@example.org at "))
        << memo[1].toStdString();
}

TEST(NetworkSupervision, TheEmailWindowTakesTheReportsWhileOpenAndGivesThemBackToTheFrame)
{
    NetRig rig;
    rig.Options().EmailRecipient = "safety@example.org";
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Frame->ClearMemo();
    TfrmEmailSetup window;
    ASSERT_EQ(frmEmailSetup, &window);
    bool forThisDock = false;
    QTimer::singleShot(0, &window, [&] {
        forThisDock = window.TargetDock() == rig.Frame->NorvaleDock1();
        rig.Dock().SendEvent('D', "1");
        platform::PumpFor(200);
        window.reject();
    });
    QPushButton* button = rig.Widget<QPushButton>("cmd_Email");
    button->setEnabled(true);
    button->click();
    EXPECT_TRUE(forThisDock);
    for (const QString& l : rig.Memo())
        EXPECT_FALSE(l.contains("Email Notification")) << l.toStdString();
    rig.Dock().SendEvent('D', "0");
    EXPECT_TRUE(rig.WaitMemoStarting("FAILED: Email Notification Sent to: safety@example.org at ", 3000));
}


// A network dock that served one instrument, then missed a verification: the
// next verification is answered and the dock is restored, starting it anew
// when it refuses its clock. The instrument of the restart has another
// serial than the one before, so that a row filed under the wrong one shows.
class RestartRig : public NetRig {
public:
    static constexpr uint32_t SerialBefore = 4410042;
    static constexpr uint32_t SerialSeated = 4410043;
    static inline const QString SeatedText = QStringLiteral("004410043");
    static inline const QString BeforeText = QStringLiteral("004410042");

    RestartRig() { Options().NetworkVerifyInterval = 1000; }  // no tick of its own within a test

    // The instrument before: tested, stored and taken out.
    ::testing::AssertionResult ServeTheInstrumentBefore()
    {
        SetInstrumentSerial(SerialBefore);
        Arrive(sim::BumpPassScript());
        if (!WaitReleased() || !WaitMemo("Database Update Task Ended"))
            return ::testing::AssertionFailure() << "first session:\n" << Memo().join('\n').toStdString();
        Session().RemoveInstrument();
        if (!Settled())
            return ::testing::AssertionFailure() << "not settled after the first session";
        SetInstrumentSerial(SerialSeated);
        return ::testing::AssertionSuccess();
    }
    // A verification without reply, then one answered: the dock is restored.
    ::testing::AssertionResult MissAVerificationThenRestore()
    {
        Echo->SetSilent(AddressText());
        Verify();
        if (!platform::PumpUntil([&] { return State().PingResult == 1 && State().NetLinkState == 1 && IsSettled(); },
                                 10000))
            return ::testing::AssertionFailure() << "the failed verification did not end";
        Echo->SetSilent(AddressText(), false);
        Verify();
        return ::testing::AssertionSuccess();
    }
    void Verify()
    {
        Frame->tmr_NetworkActivity.start(100000);
        Network().NetworkActivityTimer();
    }
    // Idle with no step, task or conversation with the dock left.
    bool IsSettled() const
    {
        return Frame->DockIdle() == 1 && Frame->StepQueue().Empty() && !Frame->WorkerThread()->EnabledB() &&
               !Frame->DockConversationBusy();
    }
    bool Settled() { return platform::PumpUntil([&] { return IsSettled(); }, 10000); }
    QStringList RowsOf(const QString& SerialText) const
    {
        return Writers->Log().filter(QStringLiteral("UpdateResultsTable ") + SerialText);
    }
};

struct RestartSeatedRow {
    const char* Name;
    const char* Command;  // the instrument is seated as the dock takes the restart's first one
};

// Tests are named by the row.
void PrintTo(const RestartSeatedRow& Row, std::ostream* Out) { *Out << Row.Name; }

class RestartSeated : public ::testing::TestWithParam<RestartSeatedRow> {};

// An instrument seated while a restart starts the dock anew is held as at
// the first start-up: its session begins once the restart has ended, runs
// once to its end and files one results row, under its own serial.
TEST_P(RestartSeated, TheInstrumentIsServedOnceTheRestartHasEnded)
{
    const RestartSeatedRow& row = GetParam();
    RestartRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.ServeTheInstrumentBefore());
    QStringList actions;
    QObject::connect(rig.Widget<TPanelStatusBar>("stbAction"), &TPanelStatusBar::PanelTextChanged, rig.Frame.get(),
                     [&](int Index, const QString& Text) {
                         if (Index == 0)
                             actions << Text;
                     });
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    rig.Session().WhenCommand(row.Command, [&] { rig.Session().ArriveInstrument(); });
    ASSERT_TRUE(rig.MissAVerificationThenRestore());

    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Session().Releases() == 2; }, 20000))
        << rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended")) << rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(rig.Settled());
    // The restart refused the clock and started the dock anew.
    EXPECT_TRUE(actions.contains("Status: Set Time FAILED. Attempt Reconnect.")) << actions.join('\n').toStdString();
    EXPECT_EQ(rig.Session().Arrivals(), 2);
    EXPECT_EQ(rig.Session().TestsRun(), 2);
    // Served once: one arrival, one connection, one test, one release.
    const QStringList memo = rig.Memo();
    EXPECT_EQ(memo.value(0), "Infrared Device in Range") << memo.join('\n').toStdString();
    EXPECT_EQ(memo.count("Infrared Device in Range"), 1);
    EXPECT_EQ(memo.count("Infrared Connection Established"), 1);
    EXPECT_TRUE(memo.contains("Testing Completed"));
    // The session's commands follow the restart's start-up (its firmware
    // check "GFD" is the last), and the release follows its test.
    const QStringList commands = rig.Session().SessionCommands();
    const int startUpEnd = int(commands.lastIndexOf("GFD"));
    ASSERT_GE(startUpEnd, 0) << commands.join(' ').toStdString();
    for (const char* own : {"LCD0", "TST0", "GTR", "TST1"})
        EXPECT_GT(int(commands.indexOf(own)), startUpEnd) << own << ": " << commands.join(' ').toStdString();
    EXPECT_EQ(commands.count("TST0"), 1) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.count("TST1"), 1) << commands.join(' ').toStdString();
    EXPECT_LT(commands.indexOf("TST0"), commands.indexOf("TST1"));
    // One results row each, under the serial of the instrument tested.
    EXPECT_EQ(rig.RowsOf(RestartRig::SeatedText).size(), 1) << rig.Writers->Log().join('|').toStdString();
    EXPECT_EQ(rig.RowsOf(RestartRig::BeforeText).size(), 1) << rig.Writers->Log().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, RestartSeated,
                         ::testing::Values(RestartSeatedRow{"AtTheRefusedClock", "STC"},
                                           RestartSeatedRow{"AtTheStartUpsBusyQuestion", "GST"},
                                           RestartSeatedRow{"AtTheStartUpsConfigurationRead", "REE"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct RestartFailsRow {
    const char* Name;
    std::function<void(RestartRig&)> Fail;  // makes the restart's start-up fail
};

void PrintTo(const RestartFailsRow& Row, std::ostream* Out) { *Out << Row.Name; }

class RestartFails : public ::testing::TestWithParam<RestartFailsRow> {};

// A restart whose start-up does not run the dock drops the instrument it
// held, and the memo says so: nothing is asked of it and no row is filed.
TEST_P(RestartFails, TheHeldInstrumentIsDroppedWithAMemoLine)
{
    RestartRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.ServeTheInstrumentBefore());
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    rig.Session().WhenCommand("STC", [&] {
        rig.Session().ArriveInstrument();
        GetParam().Fail(rig);
    });
    ASSERT_TRUE(rig.MissAVerificationThenRestore());
    ASSERT_TRUE(rig.WaitMemo(StartUpFailedLine, 20000)) << rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(rig.Settled());
    EXPECT_FALSE(rig.MemoHas("Infrared Device in Range")) << rig.Memo().join('\n').toStdString();
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_FALSE(rig.Frame->PelkoLink1()->Connected());
    EXPECT_EQ(rig.Session().TestsRun(), 1);
    EXPECT_EQ(rig.Session().Releases(), 1);
    EXPECT_TRUE(rig.RowsOf(RestartRig::SeatedText).isEmpty()) << rig.Writers->Log().join('|').toStdString();
    EXPECT_EQ(rig.RowsOf(RestartRig::BeforeText).size(), 1) << rig.Writers->Log().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RestartFails,
    ::testing::Values(RestartFailsRow{"DockStaysBusy", [](RestartRig& Rig) { Rig.Session().BusyAnswers(1000000); }},
                      RestartFailsRow{"ProtocolRefused",
                                      [](RestartRig& Rig) {
                                          Rig.EditDockConfig([](TDockConfigRecord& C) {
                                              C.ProtocolVersion = 2;
                                              C.FirmwareVersion = 651;
                                          });
                                      }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace

namespace {

// A live page whose dock went off line: the failed verification's step ran.
// With DOCKHOST_SCREENSHOT_DIR set it is saved as a PNG there.
TEST(NetworkPage, OffLineAfterAFailedVerification)
{
    NetRig rig;
    ShowPage(rig);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Echo->SetSilent(rig.AddressText());
    rig.Frame->tmr_NetworkActivity.start(100000);
    rig.Network().NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.State().PingResult == 1; }, 5000));
    ASSERT_TRUE(rig.WaitMemoStarting("Network Verification FAILED at "));
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->DockIdle() == 1 && rig.Frame->StepQueue().Empty(); }, 5000));
    EXPECT_TRUE(rig.Lamp()->Blinking());
    EXPECT_EQ(rig.Lamp()->LedOnColor(), lampcolor::Yellow);
    EXPECT_EQ(rig.State().NetLinkState, 1);
    EXPECT_TRUE(rig.Widget<QPushButton>("cmd_TestIPAddress")->isEnabled());
    for (const char* name : {"cmd_Ethernet", "cmd_Email", "cbGetConfig", "cbSetConfig"})
        EXPECT_FALSE(rig.Widget(name)->isEnabled()) << name;
    Save(rig, QStringLiteral("dock-page-network-off-line"));
}

}  // namespace
