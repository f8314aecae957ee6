// The dockhost program itself as real processes: a second start of the same
// program file ends with exit code 0 before it creates any window (it never
// reads its settings), also after the first was killed with SIGKILL; copies
// in two folders both run; of two starts at the same moment one runs; a lock
// that another process holds in the shared temporary folder does not stop
// it. A guard that cannot work is shown to the user and ends the program
// with exit code 1.
//
// Each running copy has no database settings and no administration program,
// so it waits in its message box: a copy that got past the guard would wait
// there too instead of ending.

#include "dockhost/ProgramBody.h"
#include "shell/ChildProgram.h"
#include "shell/InstanceGuard.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

using namespace testing_support;

namespace {

class DockhostProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = Folders.CopyOf(DH_DOCKHOST, "a");
        ASSERT_FALSE(Program.isEmpty());
        qputenv("DOCKHOST_REGISTRY", QFile::encodeName(Settings.filePath("registry.ini")));
    }
    void TearDown() override
    {
        for (auto& c : Children)
            if (c->state() != QProcess::NotRunning) {
                c->kill();
                WaitForEnd(*c);
            }
        qunsetenv("DOCKHOST_REGISTRY");
    }

    using TEnvEdit = std::function<void(QProcessEnvironment&)>;

    QProcess& Start(const QString& Path, const TEnvEdit& Env = {})
    {
        Children.push_back(Folders.Start(Path, {}, Env));
        return *Children.back();
    }
    QString SocketOf(const QString& Path, const QString& Folder = QString()) const
    {
        return (Folder.isEmpty() ? Folders.Runtime() : Folder) + "/" + TInstanceGuard::InstanceName(Path) + ".sock";
    }
    // Starts a copy that must become the running one (it listens once its
    // guard holds the lock, in Folder: the runtime folder unless named).
    QProcess& StartFirst(const QString& Path, const TEnvEdit& Env = {}, const QString& Folder = QString())
    {
        QFile::remove(SocketOf(Path, Folder));
        QProcess& p = Start(Path, Env);
        EXPECT_TRUE(platform::PumpUntil([&] { return QFile::exists(SocketOf(Path, Folder)); }, ChildWaitMs))
            << "the first copy did not start its guard";
        EXPECT_EQ(p.state(), QProcess::Running);
        return p;
    }
    // Starts a copy that must end at once with exit code 0.
    void StartSecond(const QString& Path, const TEnvEdit& Env = {})
    {
        QProcess& p = Start(Path, Env);
        ASSERT_TRUE(WaitForEnd(p)) << "a second copy kept running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    TChildFolders Folders;
    QTemporaryDir Settings;
    QString Program;
    std::vector<std::unique_ptr<QProcess>> Children;
};

TEST_F(DockhostProcessTest, ASecondStartEndsWithExitCodeZeroWhileTheFirstRuns)
{
    QProcess& first = StartFirst(Program);
    StartSecond(Program);
    StartSecond(Program);
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The first copy waits in the message box of its start-up checks: the
// second start still reaches a copy that raises it (one that cannot
// confirm the raise makes the second copy say so).
TEST_F(DockhostProcessTest, ASecondStartIsAnsweredWhileTheFirstWaitsInAStartUpBox)
{
    QProcess& first = StartFirst(Program);
    QProcess& second = Start(Program);
    ASSERT_TRUE(WaitForEnd(second)) << "a second copy kept running";
    EXPECT_EQ(second.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("did not come to the front"))) << errors.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(DockhostProcessTest, AFirstCopyKilledWithSigkillDoesNotBlockTheNextStart)
{
    QProcess& first = StartFirst(Program);
    first.kill();
    ASSERT_TRUE(WaitForEnd(first));
    QProcess& next = StartFirst(Program);
    StartSecond(Program);
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(DockhostProcessTest, CopiesInTwoFoldersBothRun)
{
    const QString other = Folders.CopyOf(DH_DOCKHOST, "b");
    ASSERT_FALSE(other.isEmpty());
    QProcess& a = StartFirst(Program);
    QProcess& b = StartFirst(other);
    platform::PumpFor(200);
    EXPECT_EQ(a.state(), QProcess::Running);
    EXPECT_EQ(b.state(), QProcess::Running);
}

TEST_F(DockhostProcessTest, OfTwoStartsAtTheSameMomentOneRuns)
{
    QProcess& x = Start(Program);
    QProcess& y = Start(Program);
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return x.state() == QProcess::NotRunning || y.state() == QProcess::NotRunning; }, ChildWaitMs))
        << "both copies run";
    QProcess& ended = x.state() == QProcess::NotRunning ? x : y;
    QProcess& running = &ended == &x ? y : x;
    EXPECT_EQ(ended.exitCode(), 0);
    platform::PumpFor(300);
    EXPECT_EQ(running.state(), QProcess::Running);
}

TEST_F(DockhostProcessTest, ALockThatAnotherProcessHoldsInTheSharedTemporaryFolderDoesNotStopTheStart)
{
    // No usable runtime folder (another user took the name of the one the
    // system would make in the shared temporary folder); the shared
    // temporary folder holds a lock of the guard's name that another process
    // (this test) holds.
    const QString shared = Settings.filePath("tmp");
    const int fd = HoldLockInSharedFolder(shared, TInstanceGuard::InstanceName(Program) + ".lock");
    ASSERT_GE(fd, 0);
    const TEnvEdit env = [&](QProcessEnvironment& e) {
        e.insert("TMPDIR", shared);
        e.remove("XDG_RUNTIME_DIR");
    };

    QProcess& first = StartFirst(Program, env, Folders.Cache() + "/" + InstanceFolderName);
    StartSecond(Program, env);
    EXPECT_EQ(first.state(), QProcess::Running);
    ::close(fd);
}

// In the process of this test: the program body's check of the guard.
TEST(DockhostInstanceGuard, AGuardThatCannotWorkIsShownAndEndsTheProgramWithOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a-file");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QByteArray names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
    QByteArray saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i].constData());
        saved[i] = qgetenv(names[i].constData());
        qputenv(names[i].constData(), QFile::encodeName(file + "/" + QString::fromLatin1(names[i])));
    }
    testing_support::Recorder().Clear();
    int code = -1;
    {
        TInstanceGuard guard(dir.filePath("dockhost"));
        EXPECT_TRUE(EndsAtInstanceGuard(guard, code));
        EXPECT_TRUE(guard.Failed());
    }
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            qputenv(names[i].constData(), saved[i]);
        else
            qunsetenv(names[i].constData());
    }
    EXPECT_EQ(code, 1);
    const QStringList shown = testing_support::Recorder().Messages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("Quilant Norvale cannot start.\n\nNo private folder for the instance lock"))
        << shown[0].toStdString();
}

// --help and --version answer on the terminal, without a display and
// without starting the program.
TEST_F(DockhostProcessTest, HelpAndVersionAnswerOnTheTerminal)
{
    const struct {
        const char* Argument;
        QString Starts;
    } cases[] = {{"--help", QStringLiteral("Usage: dockhost [--help | --version]")},
                 {"-h", QStringLiteral("Usage: dockhost")},
                 {"--version", QStringLiteral("dockhost " DOCKHOST_VERSION "\n")}};
    for (const auto& c : cases) {
        auto p = StartWithoutDisplay(Program, {QString::fromLatin1(c.Argument)});
        ASSERT_TRUE(WaitForEnd(*p)) << c.Argument;
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << c.Argument;
        EXPECT_EQ(p->exitCode(), 0) << c.Argument;
        EXPECT_TRUE(QString::fromLocal8Bit(p->readAllStandardOutput()).startsWith(c.Starts)) << c.Argument;
        EXPECT_TRUE(p->readAllStandardError().isEmpty()) << c.Argument;
    }
    EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the program itself never started";
}

// Without a display the program says so plainly and ends with exit code 1,
// whether no display is named or the named one cannot be opened.
TEST_F(DockhostProcessTest, WithoutADisplayItSaysSoAndEnds)
{
    ExpectPlainEndWithoutDisplay(Program, QStringLiteral("dockhost"));
}

}  // namespace
