// The listening frame against three simulated network docks: its start-up
// with one panel per dock, the passes (order, failures, the firmware notice,
// the totals lamps), the timer and its long periods, and a pass that the
// program's end or the frame's release interrupts.

#include "ListenRig.h"

#include "dockframe/ListenDockStatus.h"
#include "dockframe/ListeningMode.h"
#include "links/Ping.h"
#include "shell/ProgramEnd.h"
#include "support/FakeEcho.h"
#include "support/ProgramEndRecorder.h"

#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace listen_testing;

// ListenIntervalCal turns an interval and a units code into milliseconds.
TEST(ListenIntervalCal, UnitsAndLongPeriods)
{
    // Each unit is pinned to its full length so the expected milliseconds below are real periods.
    platform::ScopedDelay minute{listendelays::Minute, 60000};
    platform::ScopedDelay hour{listendelays::Hour, 3600000};
    platform::ScopedDelay day{listendelays::Day, 86400000};
    // Worked rows: units 1, 2 and 3 scale by minute, hour and day, so 5 in units 1 is 300000 ms
    // and 600 in units 2 is 2160000000 ms, the same as 25 days. For 7, units 4 and 0 both give
    // 600000 ms rather than scaling the 7, and 0 gives 0.
    const struct {
        int Interval, Units;
        qint64 Ms;
    } cases[] = {
        {5, 1, 300000},       {2, 2, 7200000},     {1, 3, 86400000}, {30, 3, 2592000000LL},
        {25, 3, 2160000000LL}, {7, 4, 600000},     {7, 0, 600000},   {0, 1, 0},
        {600, 2, 2160000000LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Interval << " in units " << c.Units);
        EXPECT_EQ(ListenIntervalCal(c.Interval, c.Units), c.Ms);
    }
}

// Folded, the panel is 57 high with a 55-high group box; unfolded, they are 280 and 270. The same
// button flips between the two and its text names the next action.
TEST(ListenDockStatus, ShowDetailsTogglesBetweenFoldedAndUnfolded)
{
    TfraListenDockStatus panel;
    EXPECT_EQ(panel.height(), 57);
    EXPECT_EQ(panel.gbListenStatus()->height(), 55);
    panel.cbDetails()->click();
    EXPECT_EQ(panel.height(), 280);
    EXPECT_EQ(panel.gbListenStatus()->height(), 270);
    EXPECT_EQ(panel.cbDetails()->text(), "Hide Details...");
    panel.cbDetails()->click();
    EXPECT_EQ(panel.height(), 57);
    EXPECT_EQ(panel.gbListenStatus()->height(), 55);
    EXPECT_EQ(panel.cbDetails()->text(), "Show Details...");
}

// Start-up builds the panels but contacts no dock; FirstListeningPass stays 1 until a pass has
// run.
TEST(ListeningMode, StartUpGivesOnePanelPerDockInListOrder)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.LiveMode, 0);
    EXPECT_EQ(f.DockActive, 1);
    EXPECT_EQ(f.NetLinkState, 3);
    EXPECT_EQ(rig.Mode().FirstListeningPass(), 1);
    ASSERT_EQ(rig.Mode().ListenFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TfraListenDockStatus* p = rig.Panel(i);
        ASSERT_NE(p, nullptr);
        // Panels are named by their index in the dock list, and each tooltip holds that dock's
        // address.
        EXPECT_EQ(p->objectName(), QStringLiteral("ListenStatusFrame%1").arg(i));
        EXPECT_EQ(p->gbListenStatus()->title(), ListenRig::Serial(i));
        EXPECT_EQ(p->cbDetails()->toolTip(), rig.Addresses[i]);
        // Every second panel fills its background, shown by panel 1's grey window colour below.
        EXPECT_EQ(p->gbListenStatus()->autoFillBackground(), i % 2 == 1);
        const QString alias = i == 1 ? "Stores" : "";
        // Each dock's history starts with a dock, address and alias table (only dock 1 has an
        // alias), a blank line and the "Download History" rule.
        EXPECT_EQ(rig.History(i), (QStringList{"Dock    IP Address         Alias", QString(52, '-'),
                                               ListenRig::Serial(i) + "   " + rig.Addresses[i] + "   " + alias,
                                               "", "Download History", QString(42, '-')}));
        // Top-aligned, one below the other.
        if (i > 0)
            EXPECT_GT(p->y(), rig.Panel(i - 1)->y());
    }
    EXPECT_EQ(rig.Panel(1)->gbListenStatus()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(rig.Pages.tabText(0), "Listening Mode");
    EXPECT_TRUE(rig.Pages.isTabVisible(0));
    EXPECT_EQ(rig.Status.gbDockStatus()->title(), "Listening Mode");
    EXPECT_EQ(rig.Status.findChild<QLabel*>("lblDetected")->text(), "Records");
    EXPECT_EQ(rig.Status.findChild<QLabel*>("lblConnected")->text(), "Downloading");
    EXPECT_EQ(rig.Status.findChild<QLabel*>("lblProcessing")->text(), "   Query");
    // The creation text ends with the last dock's serial and the count 3 / 3.
    EXPECT_EQ(rig.FramePanel(0), "Creating \"Listening\" Frame(s) 3 / 3 (Serial #:00303)");
    EXPECT_EQ(rig.FramePanel(1), "ETHERNET");
    EXPECT_EQ(rig.Frame->findChild<QGroupBox*>("gbDockEepromDownload")->geometry(), QRect(8, 4, 633, 485));
    EXPECT_TRUE(rig.Frame->findChild<QGroupBox*>("gbDockAdvanced")->isHidden());
    // No dock was reached yet.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.Dock(i).CommandNames().isEmpty());
}

// A pass asks the echo for the docks from the last address to the first, and each reached dock
// gets its configuration read (REE).
TEST(ListeningMode, APassVisitsTheDocksFromLastToFirstAndLeavesEachDisabled)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    ASSERT_TRUE(rig.Pass());
    EXPECT_EQ(rig.Echo->AskedAddresses(), (QStringList{rig.Addresses[2], rig.Addresses[1], rig.Addresses[0]}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rig.Dock(i).CommandNames().contains("REE")) << rig.Dock(i).CommandNames().join(' ').toStdString();
        EXPECT_TRUE(rig.Panel(i)->ledOK()->LedisOn());
        EXPECT_FALSE(rig.Panel(i)->ledFault()->LedisOn());
    }
    // After the pass the frame's dock is left disabled, and FirstListeningPass drops to 0.
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
    EXPECT_EQ(rig.Mode().FirstListeningPass(), 0);
    EXPECT_FALSE(rig.Mode().PassRunning());
    // Totals: no fault.
    EXPECT_TRUE(rig.Status.ledQNCalComplete()->LedisOn());
    EXPECT_FALSE(rig.Status.ledQNFaulted()->LedisOn());
    EXPECT_EQ(rig.Pages.tabText(0), "Norvale Dock (Listening Mode)");
    EXPECT_EQ(rig.Frame->findChild<QGroupBox*>("gbDockEepromDownload")->title(), "Waiting for Dock Query...");
    EXPECT_TRUE(rig.Frame->findChild<QLabel*>("lblCurrentRecInfo")->text().startsWith("Next Dock Query at "));
    // The alias names the second dock's panel.
    EXPECT_EQ(rig.Panel(1)->gbListenStatus()->title(), "Stores (00302)");
    EXPECT_EQ(rig.Panel(0)->gbListenStatus()->title(), "00301");
    // The next pass is a full period later.
    EXPECT_TRUE(rig.Frame->tmr_ListeningMode.isActive());
    // The timer is re-armed for the next pass, still more than 200 ms away.
    EXPECT_GT(rig.Mode().NextPassDueInMs(), 200);
}

// A dock whose echo goes unanswered gets no command at all. Each silent pass adds one "FAILED to
// Connect" line to its history, and the totals fault lamp blinks while CalComplete is off.
TEST(ListeningMode, ASilentDockIsLoggedAndBlinksTheTotalsFaultUntilACleanPass)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    rig.Echo->SetSilent(rig.Addresses[1]);
    ASSERT_TRUE(rig.Pass());
    EXPECT_EQ(rig.CountIn(1, " - FAILED to Connect"), 1);
    EXPECT_TRUE(rig.Panel(1)->ledFault()->LedisOn());
    EXPECT_TRUE(rig.Dock(1).CommandNames().isEmpty());
    EXPECT_TRUE(rig.Status.ledQNFaulted()->LedisOn());
    EXPECT_TRUE(rig.Status.ledQNFaulted()->Blinking());
    EXPECT_FALSE(rig.Status.ledQNCalComplete()->LedisOn());
    // The others were served.
    EXPECT_TRUE(rig.Panel(0)->ledOK()->LedisOn());
    EXPECT_TRUE(rig.Panel(2)->ledOK()->LedisOn());

    // Another silent pass: one more line.
    ASSERT_TRUE(rig.Pass());
    EXPECT_EQ(rig.CountIn(1, " - FAILED to Connect"), 2);

    rig.Echo->SetSilent(rig.Addresses[1], false);
    ASSERT_TRUE(rig.Pass());
    // A clean pass leaves the earlier failure lines in the history but clears both lamps back to
    // OK.
    EXPECT_EQ(rig.CountIn(1, " - FAILED to Connect"), 2);
    EXPECT_FALSE(rig.Panel(1)->ledFault()->LedisOn());
    EXPECT_TRUE(rig.Panel(1)->ledOK()->LedisOn());
    EXPECT_FALSE(rig.Status.ledQNFaulted()->LedisOn());
    EXPECT_TRUE(rig.Status.ledQNCalComplete()->LedisOn());
}

// The NAK is armed for dock 2's first REE; since the pass starts at the last dock, the failure
// comes before any other dock is visited.
TEST(ListeningMode, ADockRefusingItsConfigurationIsLeftAndTheNextDockGetsItsOwnConnection)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    rig.Dock(2).ArmFault(sim::DockFault::Nak, 1, "REE");
    ASSERT_TRUE(rig.Pass());
    EXPECT_EQ(rig.CountIn(2, " - Reading Configuration FAILED"), 1);
    EXPECT_TRUE(rig.Panel(2)->ledFault()->LedisOn());
    const QStringList third = rig.Dock(2).CommandNames();
    // The refused REE is sent once and not retried, and the dock gets no STD afterwards.
    EXPECT_EQ(third.count("REE"), 1) << third.join(' ').toStdString();
    EXPECT_FALSE(third.contains("STD")) << third.join(' ').toStdString();
    // The next docks read their own configuration and were served.
    for (int i : {1, 0}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rig.Dock(i).CommandNames().contains("REE"));
        EXPECT_TRUE(rig.Panel(i)->ledOK()->LedisOn());
        EXPECT_FALSE(rig.Panel(i)->ledFault()->LedisOn());
    }
    // Nothing of the second dock reached the third.
    EXPECT_EQ(rig.Dock(2).CommandNames(), third);
    EXPECT_TRUE(rig.Status.ledQNFaulted()->Blinking());
}

// The flash file written here for dock 0 makes the notice due when ShowListenFlashNotice is set.
TEST(ListeningMode, TheFirmwareNoticeIsShownOnceAndNotedForEveryDockInTheFirstPassOnly)
{
    ListenRig rig;
    rig.FlashFile = QStringLiteral("Norvale620.bin");
    flash_testing::WriteFile(QDir(rig.FlashDir.path()).filePath(rig.FlashFile),
                             flash_testing::DockFlashImage(620, rig.Dock(0).FlashDate));
    rig.Vars->GlobalOptions.ShowListenFlashNotice = true;
    ASSERT_TRUE(rig.StartUp());
    ASSERT_TRUE(rig.Pass());
    QStringList notices;
    for (const QString& m : rig.Dialogs.Messages())
        if (m.contains("A updated Quilant Norvale Flash file is available"))
            notices << m;
    // Only one dialog for the whole pass, naming 00303, the first dock visited. Every dock's
    // history still gets the note, and no firmware is sent to any dock in listening mode.
    ASSERT_EQ(notices.size(), 1) << rig.Dialogs.Messages().join('\n').toStdString();
    EXPECT_EQ(notices[0], "DOCK 00303 :  A updated Quilant Norvale Flash file is available for the Dock and should be "
                          "updated!\r\n\r\nChange all Docks to LIVE mode to perform the update automatically.");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.CountIn(i, "NOTE: New flash file is Available!"), 1);
        EXPECT_EQ(rig.CountIn(i, "Change the Dock Mode to LIVE to perform the update automatically."), 1);
        EXPECT_TRUE(rig.Dock(i).FirmwareReceived().isEmpty());
    }
    // A second pass adds neither notes nor dialogs.
    ASSERT_TRUE(rig.Pass());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.CountIn(i, "NOTE: New flash file is Available!"), 1);
    EXPECT_EQ(rig.Dialogs.Messages().size(), 1);
}

TEST(ListeningMode, TheTimerStartsTheFirstPassAndPassesNeverOverlap)
{
    // One dock only, and the 1 ms interval makes the timer's first tick start the pass almost at
    // once.
    ListenRig rig(1);
    ASSERT_TRUE(rig.StartUp());
    rig.Frame->tmr_ListeningMode.start();
    EXPECT_EQ(rig.Frame->tmr_ListeningMode.interval(), 1);
    // The first pass is held at its echo (the checks run inside the pass's
    // wait); the timer is off meanwhile.
    rig.Echo->Hold();
    bool checked = false, runningThen = false, timerThen = true;
    qsizetype askedAfterTick = 0;
    QTimer probe;
    // The probe runs inside the pass's own event pumping, acting once the echo has been asked for
    // the single address while the pass is still held there.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (checked || rig.Echo->AskedAddresses().size() != 1)
            return;
        checked = true;
        runningThen = rig.Mode().PassRunning();
        timerThen = rig.Frame->tmr_ListeningMode.isActive();
        // A tick that comes anyway starts no second pass.
        rig.Frame->tmr_ListeningMode.start(100000);
        rig.Mode().tmr_ListeningModeTimer();
        askedAfterTick = rig.Echo->AskedAddresses().size();
        rig.Echo->Release();
    });
    probe.start(5);
    // Waits for the probe to have run and for the released pass to end.
    ASSERT_TRUE(platform::PumpUntil([&] { return checked && !rig.Mode().PassRunning(); }, 10000));
    probe.stop();
    EXPECT_TRUE(runningThen);
    EXPECT_FALSE(timerThen);
    EXPECT_EQ(askedAfterTick, 1);
    EXPECT_TRUE(rig.Panel(0)->ledOK()->LedisOn());
    EXPECT_EQ(rig.Mode().FirstListeningPass(), 0);
    // The next pass one (shortened) minute later.
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() == 2; }, 5000));
}

// Thirty days (2592000000 ms) is more than a QTimer's int interval holds, so the timer is armed
// for a piece no longer than TimerPiece.
TEST(ListeningMode, APeriodLongerThanATimerHoldsIsWaitedOutInPieces)
{
    ListenRig rig(1);
    platform::ScopedDelay day{listendelays::Day, 86400000};
    rig.Vars->GlobalOptions.ListeningModeInterval = 30;
    rig.Vars->GlobalOptions.ListeningModeUnits = 3;
    ASSERT_TRUE(rig.StartUp());
    ASSERT_TRUE(rig.Pass());
    const qint64 due = rig.Mode().NextPassDueInMs();
    // Due between 30 days less one minute and 30 days, allowing for the pass's own run time.
    EXPECT_GT(due, 2592000000LL - 60000);
    EXPECT_LE(due, 2592000000LL);
    ASSERT_TRUE(rig.Frame->tmr_ListeningMode.isActive());
    EXPECT_LE(rig.Frame->tmr_ListeningMode.interval(), platform::Ms(listendelays::TimerPiece));
    EXPECT_GT(rig.Frame->tmr_ListeningMode.interval(), 0);
    // A piece's tick waits on without a pass.
    rig.Mode().tmr_ListeningModeTimer();
    EXPECT_EQ(rig.Echo->AskedAddresses().size(), 1);
    EXPECT_TRUE(rig.Frame->tmr_ListeningMode.isActive());
}

// Program end is requested while dock 1, the second visited, reads its configuration. The pass
// returns false, dock 0 is never contacted, the dock is left disabled and the timer is stopped.
TEST(ListeningMode, APassStopsAtTheProgramsEndAndLeavesItsDockDisabled)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    testing_support::ScopedProgramEndRecorder end;
    // The second dock's visit is under way when the program ends.
    rig.Dock(1).BeforeCommand = [](const QByteArray& Command) {
        if (Command.startsWith("REE"))
            RequestProgramEnd();
        return false;
    };
    EXPECT_FALSE(rig.Pass());
    EXPECT_TRUE(ProgramEnding());
    EXPECT_EQ(end.Requests, 1);
    EXPECT_FALSE(rig.Mode().PassRunning());
    EXPECT_TRUE(rig.Dock(0).CommandNames().isEmpty());
    EXPECT_EQ(rig.Echo->AskedAddresses(), (QStringList{rig.Addresses[2], rig.Addresses[1]}));
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
    EXPECT_FALSE(rig.Frame->tmr_ListeningMode.isActive());
}

// The single shot runs inside the pass's wait: it lets the first echo be asked, releases it and
// destroys the frame. The pass must then return false without asking any further address.
TEST(ListeningMode, AFrameReleasedDuringAPassIsNotTouchedAgain)
{
    ListenRig rig;
    ASSERT_TRUE(rig.StartUp());
    rig.Echo->Hold();
    bool released = false;
    QTimer::singleShot(0, [&] {
        platform::PumpUntil([&] { return rig.Echo->AskedAddresses().size() == 1; }, 5000);
        rig.Echo->Release();
        rig.Frame.reset();
        released = true;
    });
    // The mode reference is taken before the frame is released so the call can still be made.
    TListeningMode& mode = rig.Mode();
    EXPECT_FALSE(mode.ListeningModeDownload(true));
    EXPECT_TRUE(released);
    EXPECT_EQ(rig.Echo->AskedAddresses().size(), 1);
}

}  // namespace

namespace {

// The listening page after a pass with a silent dock, the second panel
// unfolded. With DOCKHOST_SCREENSHOT_DIR set it is saved as a PNG there (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).
TEST(ListeningPage, ThreePanelsOneUnfolded)
{
    ListenRig rig;
    rig.Pages.resize(960, 680);
    rig.Pages.show();
    rig.Status.show();
    ASSERT_TRUE(rig.StartUp());
    // FrameResize lays the panels out at the page size before the pass fills them.
    rig.Frame->FrameResize();
    // Dock 0 is silent so its panel shows the fault lamp in the picture.
    rig.Echo->SetSilent(rig.Addresses[0]);
    ASSERT_TRUE(rig.Pass());
    rig.Panel(1)->cbDetails()->click();
    // The panels below move down once the page's layout has run (posted, in
    // rounds: on a busy machine it takes a while).
    EXPECT_TRUE(platform::PumpUntil(
        [&] { return rig.Panel(2)->y() >= rig.Panel(1)->y() + rig.Panel(1)->height() && rig.Panel(1)->height() > 57; },
        5000));
    EXPECT_EQ(rig.Panel(1)->height(), 280);
    EXPECT_EQ(rig.Panel(0)->height(), 57);
    EXPECT_EQ(rig.Panel(2)->height(), 57);
    EXPECT_GE(rig.Panel(2)->y(), rig.Panel(1)->y() + 280);
    EXPECT_TRUE(rig.Panel(1)->memDLDetails()->isVisible());
    EXPECT_TRUE(rig.Panel(0)->ledFault()->LedisOn());
    auto* scroll = rig.Frame->findChild<QScrollArea*>("scrListeningDocks");
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_EQ(rig.Panel(0)->width(), rig.Panel(1)->width());
    // A folded panel hides its memo; every panel's button lies inside the view.
    EXPECT_GE(rig.Panel(0)->memDLDetails()->y(), rig.Panel(0)->gbListenStatus()->height());
    for (int i = 0; i < 3; ++i)
        EXPECT_LE(rig.Panel(i)->cbDetails()->geometry().right(), scroll->viewport()->width()) << i;
    // Without the variable the checks alone are the test and nothing is saved.
    const QString dir = qEnvironmentVariable("DOCKHOST_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Pumping briefly lets pending paints finish before the grabs.
    platform::PumpFor(100);
    EXPECT_TRUE(rig.Pages.grab().save(QDir(dir).filePath("listening-page-three-docks.png")));
    EXPECT_TRUE(rig.Status.grab().save(QDir(dir).filePath("listening-status-panel.png")));
}

}  // namespace
