// The pause after user data over TCP belongs to the dock's own send queue:
// the dock's user data keep their pieces, their order and the pause between
// them, while the caller, and every other dock waiting in the event loop,
// goes on during the pause.

#include "SimDockFixture.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>

#include <vector>

using dock_testing::SimDockTest;
using dock_testing::StartOnFreeLoopback;
using testing_support::Recorder;

namespace {

// What the simulated dock had received at moments of the test, and when.
struct TArrival {
    qint64 Ms;
    qsizetype Bytes;
};

// Pumps until Dock has received Want bytes, noting every change on the way.
std::vector<TArrival> WatchArrivals(sim::SimNorvaleDock& Dock, qsizetype Want, const QElapsedTimer& Since)
{
    std::vector<TArrival> seen;
    platform::PumpUntil(
        [&] {
            const qsizetype now = Dock.UserDataReceived().size();
            if (seen.empty() || seen.back().Bytes != now)
                seen.push_back({Since.elapsed(), now});
            return now >= Want;
        },
        20000);
    return seen;
}

TEST_F(SimDockTest, UserDataKeepOrderAndPauseWhileTheCallerGoesOn)
{
    constexpr int PauseMs = 150;
    platform::ScopedDelay pause(dockdelays::UserDataPiecePause, PauseMs);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(Dock->SendUserData("first|"));
    EXPECT_TRUE(Dock->SendUserData("second|"));
    EXPECT_TRUE(Dock->SendUserData("third"));
    // The calls returned at once: the later data wait in the dock's queue
    // for the pause of the data before them.
    EXPECT_EQ(Dock->QueuedUserData(), 2);
    EXPECT_TRUE(Dock->UserDataPauseRunning());
    EXPECT_FALSE(Sim().UserDataReceived().contains("third"));

    const std::vector<TArrival> seen = WatchArrivals(Sim(), 18, clock);
    EXPECT_EQ(Sim().UserDataReceived(), QByteArray("first|second|third"));
    // Each piece leaves a whole pause after the one before: nothing of the
    // second was there before one pause had passed, nothing of the third
    // before two (a busy machine only makes them later).
    for (const TArrival& a : seen) {
        if (a.Bytes > 6) {
            EXPECT_GE(a.Ms, PauseMs) << a.Bytes << " bytes at " << a.Ms << " ms";
        }
        if (a.Bytes > 13) {
            EXPECT_GE(a.Ms, 2 * PauseMs) << a.Bytes << " bytes at " << a.Ms << " ms";
        }
    }
    ASSERT_TRUE(platform::PumpUntil([&] { return !Dock->UserDataPauseRunning(); }, 5000));
    EXPECT_EQ(Dock->QueuedUserData(), 0);
}

TEST_F(SimDockTest, PiecesOfLongDataFollowTheQueueAndDataSentMeanwhileFollowThem)
{
    platform::ScopedDelay pause(dockdelays::UserDataPiecePause, 20);
    EXPECT_TRUE(Dock->SendUserData("before|"));
    QByteArray longData(2049, '\0');
    for (int k = 0; k < longData.size(); ++k)
        longData[k] = char('a' + k % 26);
    std::vector<int> remain;
    Dock->OnFlashProgress = [&](QObject*, int, int Remain) {
        remain.push_back(Remain);
        // A handler that sends during the pieces' pauses: its data wait for
        // the last piece instead of going out between the pieces.
        if (remain.size() == 1) {
            EXPECT_TRUE(Dock->SendUserData("|after"));
        }
    };
    EXPECT_TRUE(Dock->SendUserData(longData));
    EXPECT_EQ(remain, (std::vector<int>{1024, 0, -1024}));
    ASSERT_TRUE(platform::PumpUntil([&] { return Sim().UserDataReceived().size() >= 7 + 2049 + 6; }, 10000));
    EXPECT_EQ(Sim().UserDataReceived(), QByteArray("before|") + longData + QByteArray("|after"));
}

TEST_F(SimDockTest, QueuedUserDataGoWithTheLink)
{
    platform::ScopedDelay pause(dockdelays::UserDataPiecePause, 60000);
    EXPECT_TRUE(Dock->SendUserData("sent"));
    EXPECT_TRUE(Dock->SendUserData("queued"));
    EXPECT_EQ(Dock->QueuedUserData(), 1);
    Net->Drop();
    ASSERT_TRUE(platform::PumpUntil([&] { return !Dock->Enabled(); }, 5000));
    EXPECT_EQ(Dock->QueuedUserData(), 0);
    EXPECT_FALSE(Dock->UserDataPauseRunning());
    Recorder().Clear();
    EXPECT_FALSE(Dock->SendUserData("later"));
    EXPECT_TRUE(Recorder().Contains("Send Error, Dock not Enabled!"));
}

// Two docks: B's command waits for a reply that comes late; meanwhile A's
// instrument answers, and A's handler sends the next requests to A. A's
// pause must not keep B's command from returning once B's reply is there.
TEST_F(SimDockTest, AnotherDocksPauseDoesNotHoldACommandWait)
{
    sim::SimNetworkDock otherNet;
    const QHostAddress otherAddress = StartOnFreeLoopback(otherNet);
    ASSERT_FALSE(otherAddress.isNull());
    TNorvaleDock other;
    other.SetEthernetAddress(otherAddress.toString());
    other.SetCommandTimeOut(10000);
    other.SetEnabled(true);
    ASSERT_TRUE(other.Enabled());
    ASSERT_TRUE(platform::PumpUntil([&] { return otherNet.HostConnected(); }, 5000));

    // A = Dock (the fixture's), with a long pause after its user data.
    platform::ScopedDelay pause(dockdelays::UserDataPiecePause, 10000);
    int requests = 0;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray&) {
        ++requests;
        Dock->SendUserData("next request");
        Dock->SendUserData("and the one after");
    };
    // B's dock answers late; A's instrument answers while B waits.
    otherNet.Dock().ReplyDelayMs = 300;
    otherNet.Dock().ArmFault(sim::DockFault::DelayReply, 1);
    otherNet.Dock().BeforeCommand = [&](const QByteArray&) {
        Sim().SendUserData("instrument answer");
        return false;
    };

    EXPECT_TRUE(other.ReadADC());
    EXPECT_EQ(otherNet.Dock().FaultsApplied(sim::DockFault::DelayReply), 1);
    // B returned while A's pause still runs: A's first request is out, the
    // second still waits in A's queue.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(Dock->UserDataPauseRunning());
    EXPECT_EQ(Dock->QueuedUserData(), 1);
    EXPECT_FALSE(Sim().UserDataReceived().contains("and the one after"));
}

}  // namespace
