// Closing the main window with two started simulated network docks: all idle,
// a busy dock with Yes and with No, a dock with unsaved configuration edits,
// a network dock whose link is down, a second close during a delayed
// shutdown, "Close Now", an end the program is told of (the real end,
// which asks nothing), and stop signals. Checked: the questions, the status
// texts, the commands each dock received, the flags, the registry file, and
// that no frame or setting is freed before the program body's loop has
// returned.

#include "MainRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/SessionTasks.h"
#include "dockhost/MainTexts.h"

#include "platform/StopSignals.h"
#include "platform/gui/MessageBoxDialogs.h"
#include "support/WorkerGate.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <functional>

#include "links/Events.h"

using namespace main_testing;
using testing_support::Recorder;

// A frame's worker task, started as the frame's own tasks start.
class TFrameTestAccess {
public:
    static void StartTask(TfraDockInfo& Frame, std::function<void()> Work)
    {
        Frame.FTasks->StartStoreTask(std::move(Work), [] {});
    }
};

namespace {

class MainShutdownTest : public MainProgramTest {
protected:
    void SetUp() override
    {
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartWithDocks({42, 10002});
        if (HasFatalFailure())
            return;
        Before = {Rig->Commands(0).size(), Rig->Commands(1).size()};
    }
    // The commands dock i received since the set-up.
    QStringList NewCommands(int i) { return Rig->Commands(i).mid(Before[size_t(i)]); }
    // The closing asked "Testing is Inprogress..." and told dock 0 alone to
    // stop: dock 1 was not at rest.
    void ExpectTheQuestionAndOnlyTheIdleDockShutDown()
    {
    EXPECT_EQ(Recorder().Questions(), QStringList({maintexts::TestingInProgressText}));
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_TRUE(NewCommands(1).isEmpty());
    EXPECT_EQ(Rig->Frame(1)->DockShutDown(), 0);
    }
    // "Close Now" ended the program while dock 1 tested: at once, and that
    // dock gets nothing more once it is idle.
    void ExpectClosedNow()
    {
        EXPECT_EQ(Rig->EndRequests, 1);
        EXPECT_FALSE(Rig->Main().tmrShutdown.isActive());
        EXPECT_FALSE(Rig->Main().isVisible());
        Rig->Frame(1)->SetDockIdle(1);
        platform::PumpFor(100);
        EXPECT_TRUE(NewCommands(1).isEmpty()) << "the busy dock gets nothing more";
        EXPECT_NE(GlobalVars, nullptr) << "the settings live until the loop has returned";
        EXPECT_EQ(Rig->EndRequests, 1);
    }
    bool InOrder(const QStringList& Expected)
    {
        int at = 0;
        for (const QString& t : Rig->Panel0)
            if (at < Expected.size() && t == Expected[at])
                ++at;
        return at == Expected.size();
    }

    std::array<qsizetype, 2> Before{};
};

TEST_F(MainShutdownTest, AllIdleShutsEveryDockDownAndEndsTheProgram)
{
    EXPECT_TRUE(Rig->Main().close());

    EXPECT_TRUE(Recorder().Questions().isEmpty());
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Rig->Frame(i)->DockShutDown(), 1);
        EXPECT_FALSE(Rig->Frame(i)->NorvaleDock1()->Enabled());
    }
    EXPECT_TRUE(InOrder({maintexts::SavingIniText, maintexts::SavingRegistryText, maintexts::AttemptingShutDownText,
                         maintexts::AttemptingDockShutdownText.arg(1).arg(2), maintexts::DockShutdownText.arg(1).arg(2),
                         maintexts::AttemptingDockShutdownText.arg(2).arg(2), maintexts::DockShutdownText.arg(2).arg(2)}))
        << Rig->Panel0.join(" | ").toStdString();
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(ReadRegistryString(NorvaleRegKey, QStringLiteral("SoftwareType")), QStringLiteral("10"))
        << "the loaded settings are saved";

    // Nothing is freed until the program body's loop has returned.
    EXPECT_NE(Rig->Frame(0), nullptr);
    EXPECT_NE(GlobalVars, nullptr);
    Rig->Windows.reset();
    EXPECT_EQ(GlobalVars, nullptr);
}

// An end the program is told of, the way a dock frame's firmware check asks
// for it (through the handler the main window binds), while one dock tests
// and the other has unsaved edits. The real end, not a recorded one: the
// event loop returns without a question (neither the review nor "Testing is
// Inprogress..." could keep the program running), no dock gets a shutdown
// command, nothing is saved, and nothing is freed until the loop returned.
TEST_F(MainShutdownTest, AnEndTheProgramIsToldOfAsksNothingAndEndsTheEventLoop)
{
    Rig->Frame(0)->SetConfigChanged(1);
    Rig->Frame(1)->SetDockIdle(0);
    Recorder().SetDefaultYesNo(false);
    Rig->Main().show();  // as the program body shows it
    const QByteArray before = FileBytes(Rig->Registry.Path());
    OnProgramEnd = nullptr;
    QTimer::singleShot(0, [this] {
        TfraDockInfo* f = Rig->Frame(1);
        Raise(f->OnEndProgram, f);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(15000);

    const int result = QApplication::exec();

    EXPECT_EQ(result, 0) << "the event loop did not end";
    EXPECT_TRUE(ProgramEnding());
    EXPECT_TRUE(Recorder().Questions().isEmpty()) << Recorder().Questions().join("\n").toStdString();
    EXPECT_TRUE(NewCommands(0).isEmpty()) << NewCommands(0).join(' ').toStdString();
    EXPECT_TRUE(NewCommands(1).isEmpty()) << NewCommands(1).join(' ').toStdString();
    EXPECT_EQ(FileBytes(Rig->Registry.Path()), before);
    EXPECT_NE(Rig->Frame(0), nullptr);
    EXPECT_NE(GlobalVars, nullptr);
    Rig->Windows.reset();
    EXPECT_EQ(GlobalVars, nullptr);
}

TEST_F(MainShutdownTest, ABusyDockAndYesDelayTheEndUntilItIsIdle)
{
    Rig->Frame(1)->SetDockIdle(0);
    Recorder().QueueYesNo(true);

    EXPECT_FALSE(Rig->Main().close());

    ExpectTheQuestionAndOnlyTheIdleDockShutDown();
    EXPECT_TRUE(Rig->Main().ShutdownConfirmed());
    EXPECT_TRUE(Rig->Main().CloseNow1()->isEnabled());
    EXPECT_TRUE(Rig->Main().tmrShutdown.isActive());
    EXPECT_TRUE(Rig->Main().stbAction()->Alert()) << "red";
    EXPECT_EQ(Rig->Main().stbAction()->PanelText(0), maintexts::ShutdownDelayedText);
    EXPECT_EQ(Rig->EndRequests, 0);

    // The status line blinks while the dock works.
    QList<bool> looks;
    for (int k = 0; k < 3; ++k) {
        const bool now = Rig->Main().stbAction()->Alert();
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Main().stbAction()->Alert() != now; }, 2000));
        looks << Rig->Main().stbAction()->Alert();
        EXPECT_EQ(Rig->Main().stbAction()->PanelText(0), maintexts::ShutdownDelayedText);
    }
    EXPECT_EQ(looks.size(), 3) << "three changes of colour";
    EXPECT_EQ(Rig->EndRequests, 0);

    Rig->Frame(1)->SetDockIdle(1);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 5000));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"})) << "the first dock got its commands once";
    EXPECT_EQ(Recorder().Questions().size(), 1);
}

// A dock reads idle once its instrument's link is down, while its database
// task may still store the session's results: the closing counts it busy
// until the task has ended (the program's end would give the task's
// statement up), and shuts it down then.
TEST_F(MainShutdownTest, ADockWhoseTaskStillStoresIsShutDownOnlyOnceTheTaskEnded)
{
    testing_support::WorkerGate gate(false);
    TFrameTestAccess::StartTask(*Rig->Frame(1), [&gate] { gate.Pass(); });
    struct TRelease {
        testing_support::WorkerGate& Gate;
        ~TRelease() { Gate.SetOpen(true); }  // the frame's end waits for its worker
    } release{gate};
    ASSERT_TRUE(platform::PumpUntil([&] { return gate.Arrivals() > 0; }, 15000));
    ASSERT_EQ(Rig->Frame(1)->DockIdle(), 1);
    Recorder().QueueYesNo(true);

    EXPECT_FALSE(Rig->Main().close());

    ExpectTheQuestionAndOnlyTheIdleDockShutDown();
    EXPECT_EQ(Rig->EndRequests, 0);

    gate.SetOpen(true);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 15000));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    EXPECT_EQ(Rig->Frame(1)->DockShutDown(), 1);
}

TEST_F(MainShutdownTest, ABusyDockAndNoChangeNothing)
{
    Rig->Frame(1)->SetDockIdle(0);
    Recorder().QueueYesNo(false);
    const QByteArray registry = FileBytes(Rig->Registry.Path());

    EXPECT_FALSE(Rig->Main().close());

    EXPECT_EQ(Recorder().Questions(), QStringList({maintexts::TestingInProgressText}));
    EXPECT_TRUE(NewCommands(0).isEmpty());
    EXPECT_TRUE(NewCommands(1).isEmpty());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Rig->Frame(i)->DockShutDown(), 0);
        EXPECT_TRUE(Rig->Frame(i)->NorvaleDock1()->Enabled());
    }
    EXPECT_FALSE(Rig->Main().CloseNow1()->isEnabled());
    EXPECT_FALSE(Rig->Main().tmrShutdown.isActive());
    EXPECT_FALSE(Rig->Main().ShutdownConfirmed());
    EXPECT_EQ(FileBytes(Rig->Registry.Path()), registry);
    EXPECT_EQ(Rig->EndRequests, 0);
    EXPECT_TRUE(Rig->Panel0.isEmpty()) << Rig->Panel0.join(" | ").toStdString();
}

TEST_F(MainShutdownTest, UnsavedDockEditsOfferTheReviewAndYesShowsThatDock)
{
    Rig->Frame(0)->SetConfigChanged(1);
    Rig->Main().pgNorvaleDocks()->setCurrentIndex(1);
    Recorder().QueueYesNo(true);

    EXPECT_FALSE(Rig->Main().close());

    EXPECT_EQ(Recorder().Questions(), QStringList({maintexts::ReviewChangesText.arg(QStringLiteral("00042"))}));
    EXPECT_EQ(Recorder().Entries().front().Kind, platform::MsgKind::Warning);
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->currentIndex(), 0);
    EXPECT_TRUE(NewCommands(0).isEmpty());
    EXPECT_TRUE(NewCommands(1).isEmpty());
    EXPECT_EQ(Rig->EndRequests, 0);

    // No: the closing goes on.
    Recorder().QueueYesNo(false);
    EXPECT_TRUE(Rig->Main().close());
    EXPECT_EQ(Rig->EndRequests, 1);
}

TEST_F(MainShutdownTest, ANetworkDockWhoseLinkIsDownGetsNoCommandsButIsMarkedShutDown)
{
    Rig->Frame(1)->SetNetLinkState(2);

    EXPECT_TRUE(Rig->Main().close());

    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_TRUE(NewCommands(1).isEmpty());
    EXPECT_EQ(Rig->Frame(1)->DockShutDown(), 1);
    EXPECT_EQ(Rig->EndRequests, 1);
}

// A dock whose link dropped and that the network verification restored
// serves again: the program's end shuts it down like the others.
TEST_F(MainShutdownTest, ADockRestoredAfterItsLinkDroppedGetsItsShutdownCommands)
{
    TfraDockInfo* f = Rig->Frame(0);
    const qsizetype start = Rig->Commands(0).size();
    Rig->Docks[0]->Drop();
    ASSERT_TRUE(platform::PumpUntil([&] { return f->DockConnected() == 0; }, 5000));
    ASSERT_EQ(f->DockShutDown(), 1);
    ASSERT_EQ(f->DockActive(), 0);
    // The verification is answered: the dock is restored.
    f->tmr_NetworkActivity.start(100000);
    f->Seams().Network->NetworkActivityTimer();
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            return f->DockStep() == dsNetworkRestore && f->StepQueue().Empty() && f->DockConnected() == 1 &&
                   Rig->Commands(0).mid(start).contains("SLV") && !f->DockConversationBusy();
        },
        15000))
        << Rig->Commands(0).join(' ').toStdString();
    EXPECT_EQ(f->DockActive(), 1);
    EXPECT_EQ(f->DockShutDown(), 0);
    EXPECT_EQ(f->NetLinkState(), 0);
    Before = {Rig->Commands(0).size(), Rig->Commands(1).size()};

    EXPECT_TRUE(Rig->Main().close());

    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    EXPECT_EQ(f->DockShutDown(), 1);
}

TEST_F(MainShutdownTest, ASecondCloseDuringADelayedShutdownAsksNothing)
{
    Rig->Frame(1)->SetDockIdle(0);
    Recorder().QueueYesNo(true);
    EXPECT_FALSE(Rig->Main().close());
    Rig->Main().stbAction()->SetPanelText(0, QString());

    EXPECT_FALSE(Rig->Main().close());

    EXPECT_EQ(Recorder().Questions().size(), 1);
    EXPECT_EQ(Rig->Main().stbAction()->PanelText(0), maintexts::ShutdownDelayedText);
    EXPECT_TRUE(Rig->Main().stbAction()->Alert());
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"})) << "a dock shut down once stays so";
}

TEST_F(MainShutdownTest, CloseNowEndsAtOnceAndNoDockGetsAnotherCommand)
{
    EXPECT_FALSE(Rig->Main().CloseNow1()->isEnabled()) << "only once a shutdown began";
    Rig->Main().CloseNow1()->trigger();
    EXPECT_EQ(Rig->EndRequests, 0);

    Rig->Frame(1)->SetDockIdle(0);
    Recorder().QueueYesNo(true);
    EXPECT_FALSE(Rig->Main().close());
    ASSERT_TRUE(Rig->Main().CloseNow1()->isEnabled());
    EXPECT_EQ(Rig->Main().CloseNow1()->shortcut(), QKeySequence(Qt::Key_F12));

    Rig->Main().CloseNow1()->trigger();

    ExpectClosedNow();
}

// Stop signals (SIGINT, SIGTERM) as the program body binds them, raised in
// this process: the first closes the window with the closing's question
// answered Yes, a later one acts as "Close Now".
class MainStopSignalTest : public MainShutdownTest {
protected:
    void SetUp() override
    {
        MainShutdownTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Signals.Installed());
        Signals.OnStopSignal = [this](int, int Count) {
            Counts << Count;
            StopSignalArrived(Count);
        };
    }
    // Raises Signal and waits until the program has handled it.
    void Send(int Signal)
    {
        const qsizetype handled = Counts.size();
        ASSERT_EQ(::raise(Signal), 0);
        ASSERT_TRUE(platform::PumpUntil([&] { return Counts.size() > handled; }, 5000)) << "not handled";
    }

    // Dock 1 tests: the closing went on as after "Yes" to "Testing is
    // Inprogress...", which nobody was asked.
    void ExpectDelayedAsAfterYes()
    {
        EXPECT_TRUE(Recorder().Questions().isEmpty()) << Recorder().Questions().join("\n").toStdString();
        EXPECT_TRUE(Rig->Main().ShutdownConfirmed());
        EXPECT_TRUE(Rig->Main().tmrShutdown.isActive());
        EXPECT_EQ(Rig->Main().stbAction()->PanelText(0), maintexts::ShutdownDelayedText);
        EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
        EXPECT_TRUE(NewCommands(1).isEmpty());
        EXPECT_EQ(Rig->EndRequests, 0);
    }

    platform::TStopSignals Signals;
    QList<int> Counts;
};

TEST_F(MainStopSignalTest, WithEveryDockIdleTheFirstShutsThemDownAndEndsTheProgram)
{
    Rig->Frame(0)->SetConfigChanged(1);  // nobody is there to review it

    Send(SIGTERM);

    EXPECT_TRUE(Recorder().Questions().isEmpty()) << Recorder().Questions().join("\n").toStdString();
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(ReadRegistryString(NorvaleRegKey, QStringLiteral("SoftwareType")), QStringLiteral("10"))
        << "the loaded settings are saved";
}

TEST_F(MainStopSignalTest, ADockThatTestsFinishesItsSessionFirst)
{
    Rig->Frame(1)->SetDockIdle(0);

    Send(SIGINT);

    ExpectDelayedAsAfterYes();
    Rig->Frame(1)->SetDockIdle(1);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 5000));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"})) << "shut down once its session ended";
    EXPECT_EQ(Rig->EndRequests, 1);
}

TEST_F(MainStopSignalTest, ASecondSignalActsAsCloseNow)
{
    Rig->Frame(1)->SetDockIdle(0);
    Send(SIGTERM);
    ExpectDelayedAsAfterYes();

    Send(SIGTERM);

    EXPECT_EQ(Counts, QList<int>({1, 2}));
    ExpectClosedNow();
}

// The user closed the window and a question of the closing waits in a real
// message box when stop signals come. The first signal closes the question
// and answers it as the stop it is: the closing goes on as after "Yes" to
// "Testing is Inprogress...", and without a review of unsaved dock edits. A
// second one acts as "Close Now": the program ends and no dock gets another
// command.
class MainStopSignalQuestionTest : public MainStopSignalTest {
protected:
    struct TAsked {
        QString Text;           // of the question
        bool LeftOpen = false;  // still open once the signals were handled
        bool Closed = false;    // what the window's closing answered
    };
    // Closes the window as the user would and sends Signals stop signals
    // while its question waits. A question left open is closed here (which
    // answers it No), so that the test goes on and fails.
    TAsked CloseAndSignalWhileAsked(int Signals)
    {
        platform::MessageBoxDialogs boxes(ApplicationTitle);
        platform::ScopedDialogs installed(&boxes);
        Rig->Main().show();
        TAsked asked;
        WhenModalShows([&](QWidget* Box) {
            if (auto* box = qobject_cast<QMessageBox*>(Box))
                asked.Text = box->text();
            for (int k = 0; k < Signals; ++k)
                ::raise(SIGTERM);
            // Handled in the box's own event loop.
            platform::PumpUntil([&] { return Counts.size() >= Signals; }, 5000);
            if (QWidget* still = QApplication::activeModalWidget()) {
                asked.LeftOpen = true;
                still->close();
            }
        });
        asked.Closed = Rig->Main().close();
        return asked;
    }
};

TEST_F(MainStopSignalQuestionTest, TheClosingsQuestionThatWaitsIsAnsweredYes)
{
    Rig->Frame(1)->SetDockIdle(0);

    const TAsked asked = CloseAndSignalWhileAsked(1);

    EXPECT_EQ(asked.Text, maintexts::TestingInProgressText);
    EXPECT_FALSE(asked.LeftOpen) << "the question was left open";
    EXPECT_FALSE(asked.Closed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the question is gone";
    EXPECT_EQ(Counts, QList<int>({1}));
    EXPECT_TRUE(Rig->Main().ShutdownConfirmed());
    EXPECT_TRUE(Rig->Main().tmrShutdown.isActive());
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_EQ(Rig->EndRequests, 0);
}

TEST_F(MainStopSignalQuestionTest, TheReviewQuestionThatWaitsIsAnsweredWithoutAReview)
{
    Rig->Frame(0)->SetConfigChanged(1);
    Rig->Main().pgNorvaleDocks()->setCurrentIndex(1);

    const TAsked asked = CloseAndSignalWhileAsked(1);

    EXPECT_EQ(asked.Text, maintexts::ReviewChangesText.arg(QStringLiteral("00042")));
    EXPECT_FALSE(asked.LeftOpen) << "the question was left open";
    EXPECT_TRUE(asked.Closed);
    EXPECT_EQ(Counts, QList<int>({1}));
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->currentIndex(), 1) << "the dock's page was shown for a review";
    EXPECT_EQ(NewCommands(0), QStringList({"PSS", "MST"}));
    EXPECT_EQ(NewCommands(1), QStringList({"PSS", "MST"}));
    EXPECT_EQ(Rig->EndRequests, 1);
}

TEST_F(MainStopSignalQuestionTest, ASecondSignalWhileTheQuestionWaitsActsAsCloseNow)
{
    Rig->Frame(1)->SetDockIdle(0);

    const TAsked asked = CloseAndSignalWhileAsked(2);

    EXPECT_EQ(asked.Text, maintexts::TestingInProgressText);
    EXPECT_FALSE(asked.LeftOpen) << "the question was left open";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the question is gone";
    EXPECT_EQ(Counts, QList<int>({1, 2}));
    EXPECT_TRUE(NewCommands(0).isEmpty()) << "an idle dock got commands after \"Close Now\"";
    ExpectClosedNow();
}

// A dock that stayed off line at the start-up is already marked shut down:
// the closing sends it nothing and does not wait for it.
class MainShutdownOffLineTest : public MainProgramTest {};

TEST_F(MainShutdownOffLineTest, AnOffLineDockGetsNoCommandsAndTheProgramEnds)
{
    Rig->CreateDockTable();
    Rig->AddNetworkDock(41);
    sim::SimNetworkDock& silent = Rig->AddNetworkDock(42);
    Rig->Echo->SetSilent(Rig->Address(1));
    Rig->Start();
    ASSERT_EQ(Rig->Main().ReadyDockCount(), 1);
    ASSERT_EQ(Rig->Main().FailedDockCount(), 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Frame(0)->DockConnected() == 1; }, 5000));
    Recorder().Clear();
    Rig->Panel0.clear();
    const qsizetype before = Rig->Commands(0).size();

    EXPECT_TRUE(Rig->Main().close());

    EXPECT_TRUE(Recorder().Questions().isEmpty());
    EXPECT_EQ(Rig->Commands(0).mid(before), QStringList({"PSS", "MST"}));
    EXPECT_EQ(silent.Connections(), 0);
    EXPECT_TRUE(Rig->Panel0.contains(maintexts::AttemptingDockShutdownText.arg(1).arg(2)));
    EXPECT_FALSE(Rig->Panel0.contains(maintexts::AttemptingDockShutdownText.arg(2).arg(2)));
    EXPECT_EQ(Rig->Frame(1)->DockShutDown(), 1);
    EXPECT_EQ(Rig->EndRequests, 1);
}

}  // namespace
