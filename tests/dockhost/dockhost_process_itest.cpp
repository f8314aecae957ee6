// The dockhost program itself as real processes: a second start of the same
// program file ends with exit code 0 before it creates any window (it never
// reads its settings), also after the first was killed with SIGKILL; copies
// in two folders both run; of two starts at the same moment one runs; a lock
// that another process holds in the shared temporary folder does not stop
// it. A guard that cannot work is shown to the user and ends the program
// with exit code 1. An argument the toolkit does not take is refused with
// the usage; a stop signal or a display that goes away ends the program
// cleanly (its socket removed, its lock given back).
//
// Each running copy has no database settings and no administration program,
// so it waits in its message box: a copy that got past the guard would wait
// there too instead of ending.

#include "DockhostProcess.h"

#include "dockhost/ProgramBody.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace testing_support;
using namespace dockhost_process;

namespace {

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
    // A start from a terminal that ends at once says why.
    EXPECT_EQ(errors, QString::fromUtf8(RunningCopyRaisedText));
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

// What the start-up box that each copy here waits in says first (the copy
// prints it on its standard error before the box waits).
const QString WaitsInItsBox = QStringLiteral("dockhost: The default database is has NOT been assigned");

// Any argument the toolkit does not take is refused with the usage text on
// the standard error and exit code 2, before the program starts; the
// toolkit's own options before it change nothing.
TEST_F(DockhostProcessTest, AnArgumentTheToolkitDoesNotTakeIsRefusedWithTheUsage)
{
    const struct {
        QStringList Arguments;
        QString Says;
    } cases[] = {
        {{"--foo"}, QStringLiteral("dockhost: unknown option \"--foo\"\n\nUsage: dockhost [--help | --version]\n")},
        {{"-x"}, QStringLiteral("dockhost: unknown option \"-x\"\n\nUsage: dockhost")},
        {{"stray"}, QStringLiteral("dockhost: unknown argument \"stray\"\n\nUsage: dockhost")},
        {{"-platform", "offscreen", "--verbose"}, QStringLiteral("dockhost: unknown option \"--verbose\"\n\nUsage:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        QProcess& p = Start(Program, {}, c.Arguments);
        ASSERT_TRUE(WaitForEnd(p)) << "it started";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_TRUE(errors.startsWith(c.Says)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("  --version      show the program's version and end")))
            << "the whole usage";
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the program itself never started";
}

// The toolkit's own options are taken; -platform offscreen (also written
// --platform offscreen) needs no display.
TEST_F(DockhostProcessTest, TheToolkitsOwnOptionsAreTaken)
{
    const TEnvEdit noDisplay = [](QProcessEnvironment& e) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
            e.remove(QString::fromLatin1(name));
    };
    const QStringList cases[] = {{"-platform", "offscreen"},
                                 {"--platform", "offscreen"},
                                 {"-platform", "offscreen", "-style", "fusion", "-reverse"}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess& p = StartFirst(Program, noDisplay, QString(), arguments);
        QString errors;
        EXPECT_TRUE(WaitForError(p, WaitsInItsBox, errors)) << errors.toStdString();
        EXPECT_EQ(p.state(), QProcess::Running);
        p.kill();
        ASSERT_TRUE(WaitForEnd(p));
    }
}

// A stop signal (SIGTERM, SIGINT, SIGHUP) while the program waits in a box
// of its start-up: it ends through the program's own end, not the signal's
// (the guard's socket is removed and the lock given back), with the exit
// code of the failed start.
TEST_F(DockhostProcessTest, AStopSignalEndsTheProgramCleanly)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess& p = StartFirst(Program);
        QString errors;
        ASSERT_TRUE(WaitForError(p, WaitsInItsBox, errors)) << errors.toStdString();

        ASSERT_EQ(::kill(pid_t(p.processId()), signal), 0);

        ASSERT_TRUE(WaitForEnd(p)) << "it kept running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(p.exitCode(), 1) << "the start had failed";
        EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the socket was left behind";
        EXPECT_TRUE(LockIsFree(Program));
    }
}

// The X server goes away while the program waits in a box: the program ends
// at once with a plain message and exit code 1, removes the guard's socket
// and gives the lock back, so the next start runs.
TEST_F(DockhostProcessTest, ALostDisplayEndsTheProgramAndTheNextStartRuns)
{
    TVirtualDisplay display;
    ASSERT_FALSE(display.Display().isEmpty()) << "Xvfb did not start (package xvfb)";
    QProcess& p = StartFirst(Program, [&](QProcessEnvironment& e) {
        e.insert("QT_QPA_PLATFORM", "xcb");
        e.insert("DISPLAY", display.Display());
    });
    QString errors;
    ASSERT_TRUE(WaitForError(p, WaitsInItsBox, errors)) << errors.toStdString();

    display.Stop();

    // The event is the process's end; the bound only stops a hung run.
    ASSERT_TRUE(WaitForEnd(p)) << "it hung";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    errors += QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("dockhost: lost the connection to the display \"") + display.Display()))
        << errors.toStdString();
    EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the socket was left behind";
    EXPECT_TRUE(LockIsFree(Program));
    QProcess& next = StartFirst(Program);
    EXPECT_EQ(next.state(), QProcess::Running);
}

}  // namespace
