// The single-instance guard with real processes (tools/instance_helper.cpp):
// a second start raises the first and ends with exit code 0; a minimised
// first copy is restored; a copy killed with SIGKILL does not block the next
// start; copies in two folders both run; of starts at the same moment
// exactly one runs.

#include "ChildProgram.h"

#include "shell/InstanceGuard.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;

namespace {

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = Folders.CopyOf(DH_INSTANCE_HELPER, "a");
        ASSERT_FALSE(Program.isEmpty());
    }
    void TearDown() override
    {
        for (auto& c : Children) {
            if (c->state() != QProcess::NotRunning) {
                c->closeWriteChannel();
                if (!WaitForEnd(*c, 5000))
                    c->kill();
                WaitForEnd(*c);
            }
        }
    }

    QProcess& Start(const QString& Path, const QStringList& Args = {})
    {
        Children.push_back(Folders.Start(Path, Args));
        return *Children.back();
    }

    // Starts a copy that must become the running one.
    QProcess& StartFirst(const QString& Path, const QStringList& Args = {})
    {
        QProcess& p = Start(Path, Args);
        EXPECT_EQ(NextLine(p), "FIRST");
        return p;
    }

    // Starts a copy that must find another running, and checks that it ends
    // with exit code 0 without a window.
    void StartSecond(const QString& Path)
    {
        QProcess& p = Start(Path);
        EXPECT_EQ(NextLine(p), "SECOND");
        ASSERT_TRUE(WaitForEnd(p));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    TChildFolders Folders;
    QString Program;
    std::vector<std::unique_ptr<QProcess>> Children;
};

}  // namespace

TEST_F(InstanceGuardTest, ASecondStartRaisesTheFirstAndEnds)
{
    QProcess& first = StartFirst(Program);
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(InstanceGuardTest, AMinimisedFirstCopyIsRestored)
{
    QProcess& first = StartFirst(Program, {"--minimized"});
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED restored");
}

TEST_F(InstanceGuardTest, AFirstCopyKilledWithSigkillDoesNotBlockTheNextStart)
{
    QProcess& first = StartFirst(Program);
    const QString socketFile = Folders.Runtime() + "/" + TInstanceGuard::InstanceName(Program) + ".sock";
    ASSERT_TRUE(QFile::exists(socketFile));

    first.kill();  // SIGKILL: no clean-up at all
    ASSERT_TRUE(WaitForEnd(first));
    EXPECT_TRUE(QFile::exists(socketFile)) << "the killed copy left its socket file behind";

    QProcess& next = StartFirst(Program);
    StartSecond(Program);
    EXPECT_EQ(NextLine(next), "RAISED normal");
}

TEST_F(InstanceGuardTest, AFirstCopyThatEndedNormallyLetsTheNextRun)
{
    QProcess& first = StartFirst(Program);
    first.closeWriteChannel();
    ASSERT_TRUE(WaitForEnd(first));
    EXPECT_EQ(first.exitCode(), 0);
    StartFirst(Program);
}

TEST_F(InstanceGuardTest, CopiesInTwoFoldersBothRunAndALinkReachesItsTarget)
{
    const QString other = Folders.CopyOf(DH_INSTANCE_HELPER, "b");
    ASSERT_FALSE(other.isEmpty());
    QProcess& a = StartFirst(Program);
    QProcess& b = StartFirst(other);

    const QString link = Folders.Path() + "/link-to-a";
    ASSERT_TRUE(QFile::link(Program, link));
    StartSecond(link);
    EXPECT_EQ(NextLine(a), "RAISED normal");
    EXPECT_EQ(b.bytesAvailable(), 0) << "the copy in the other folder was not asked";
}

TEST_F(InstanceGuardTest, OfStartsAtTheSameMomentExactlyOneRuns)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int count = round == 3 ? 4 : 2;
        std::vector<QProcess*> started;
        for (int i = 0; i < count; ++i)
            started.push_back(&Start(Program));

        QProcess* running = nullptr;
        int seconds = 0;
        for (QProcess* p : started) {
            const QString line = NextLine(*p);
            if (line == "FIRST") {
                EXPECT_EQ(running, nullptr) << "two copies run";
                running = p;
            } else {
                EXPECT_EQ(line, "SECOND");
                ++seconds;
                ASSERT_TRUE(WaitForEnd(*p));
                EXPECT_EQ(p->exitCode(), 0);
            }
        }
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(seconds, count - 1);
        // Every later start reached the running copy, even those that came
        // before it listened.
        for (int i = 0; i < seconds; ++i)
            EXPECT_EQ(NextLine(*running), "RAISED normal");

        running->closeWriteChannel();
        ASSERT_TRUE(WaitForEnd(*running));
    }
}
