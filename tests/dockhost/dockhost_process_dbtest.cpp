// The dockhost program as real processes with a database: a start that
// cannot reach its database says why on its standard error (the reason, the
// server, port and database, never the password) and ends with exit code 1;
// a running program that gets a stop signal goes through its closing (the
// settings are saved) and ends with exit code 0, and one that loses its
// display ends at once with exit code 1; each time the guard's socket is
// removed and the lock given back.
//
// Each copy has no dock table, so once past its database checks it loads its
// settings (which makes its session folder, QuilantData beside the program)
// and then waits in the box that says the dock table is missing.

#include "DockhostProcess.h"
#include "MainRig.h"

#include "links/DockEnumerator.h"
#include "shell/DBChecks.h"
#include "shell/GlobalOptions.h"
#include "shell/RegistryStrings.h"
#include "support/DiscoveryPorts.h"
#include "support/PgTestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace dockhost_process;
using main_testing::EncipherPassword;
using main_testing::PollUntil;
using testing_support::PgServer;

namespace {

class DockhostDbProcessTest : public TDockhostProcessFixture<testing_support::PgTest> {
protected:
    void SetUp() override
    {
        TDockhostProcessFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UseDatabase(Db->Server());
        // Discovery (none runs without a dock table) would stay on loopback.
        Write(NorvaleRegKey, QString::fromLatin1(DiscoveryBroadcastValue),
              testing_support::TestDiscoveryAddress().toString());
        // Instrument firmware folders that exist: their scan shows no box.
        ASSERT_TRUE(QDir(Flash.path()).mkpath("A") && QDir(Flash.path()).mkpath("B"));
        Write(FlashUtilitiesRegKey, QStringLiteral("Quilant"), Flash.path());
    }

    static void Write(const QString& Key, const QString& Name, const QString& Value)
    {
        main_testing::MainRig::Write(Key, Name, Value);
    }
    static void UseDatabase(const PgServer& Server) { main_testing::MainRig::UseDatabase(Server); }
    // The session folder the copy makes once its database checks passed.
    QString SessionFolder() const { return QFileInfo(Program).absolutePath() + QStringLiteral("/QuilantData"); }

    QTemporaryDir Flash;
};

// A TCP port on loopback where nothing listens.
int ClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

TEST_F(DockhostDbProcessTest, AStartThatCannotReachItsDatabaseSaysWhyAndEndsWithOne)
{
    const PgServer good = Db->Server();
    const QString wrongPassword = QStringLiteral("Wrong-Pa55word-of-this-test");
    const int closed = ClosedPort();
    ASSERT_NE(closed, 0);
    const struct {
        const char* What;
        PgServer Server;
        QString Reason;  // part of the driver's reason
    } cases[] = {
        {"wrong password", {good.Host, good.Port, good.User, wrongPassword, good.Database},
         QStringLiteral("password authentication failed")},
        {"missing database", {good.Host, good.Port, good.User, good.Password, QStringLiteral("no_such_database_here")},
         QStringLiteral("does not exist")},
        {"stopped server", {QStringLiteral("127.0.0.1"), closed, good.User, good.Password, good.Database},
         QStringLiteral("Connection refused")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        UseDatabase(c.Server);
        QProcess& p = StartFirst(Program);
        QString errors;
        // Said on the terminal before the box waits; the box ends with the
        // stop signal.
        ASSERT_TRUE(WaitForError(p, QStringLiteral("\nReason: "), errors)) << errors.toStdString();
        ASSERT_TRUE(WaitForError(p, c.Reason, errors)) << errors.toStdString();
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
        ASSERT_TRUE(WaitForEnd(p));
        errors += QString::fromLocal8Bit(p.readAllStandardError());

        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(errors.startsWith(QStringLiteral("dockhost: ") + DBConnectionFailedHeadline +
                                      QStringLiteral("\n\nServer: %1  Port: %2  Database: %3\nReason: ")
                                          .arg(c.Server.Host)
                                          .arg(c.Server.Port)
                                          .arg(c.Server.Database)))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains(c.Server.Password)) << "the password was printed";
        EXPECT_FALSE(errors.contains(good.Password)) << "the password was printed";
        EXPECT_FALSE(QFileInfo::exists(SessionFolder())) << "it went past the checks";
        EXPECT_FALSE(QFile::exists(SocketOf(Program)));
    }
}

// A stop signal (SIGTERM, SIGINT, or SIGHUP when its terminal closes) closes
// the running program as its window's closing does (the loaded settings are
// saved) and ends it with exit code 0; a display that goes away ends it at
// once with exit code 1. The guard's socket goes and its lock is given back
// either way.
TEST_F(DockhostDbProcessTest, AStopSignalOrALostDisplayEndsTheRunningProgramCleanly)
{
    const struct {
        const char* What;
        int Signal;  // 0: the display goes away
        int ExitCode;
        QString Says;
    } cases[] = {
        {"SIGTERM", SIGTERM, 0, QString()},
        {"SIGINT", SIGINT, 0, QString()},
        {"SIGHUP", SIGHUP, 0, QString()},
        {"lost display", 0, 1, QStringLiteral("dockhost: lost the connection to the display")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(SessionFolder()).removeRecursively();
        Write(NorvaleRegKey, QStringLiteral("SoftwareType"), QString());
        TVirtualDisplay display;
        ASSERT_FALSE(display.Display().isEmpty()) << "Xvfb did not start (package xvfb)";
        QProcess& p = StartFirst(Program, [&](QProcessEnvironment& e) {
            e.insert("QT_QPA_PLATFORM", "xcb");
            e.insert("DISPLAY", display.Display());
        });
        // Made by another process: looked for again every 20 ms.
        ASSERT_TRUE(PollUntil([&] { return QFileInfo::exists(SessionFolder()); }, ChildWaitMs))
            << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();

        if (c.Signal)
            ASSERT_EQ(::kill(pid_t(p.processId()), c.Signal), 0);
        else
            display.Stop();

        ASSERT_TRUE(WaitForEnd(p)) << "it kept running";
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.ExitCode) << errors.toStdString();
        if (c.Signal)
            EXPECT_EQ(ReadRegistryString(NorvaleRegKey, QStringLiteral("SoftwareType")), QStringLiteral("10"))
                << "the closing saved the settings";
        else
            EXPECT_TRUE(errors.contains(c.Says + QStringLiteral(" \"") + display.Display())) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the socket was left behind";
        EXPECT_TRUE(LockIsFree(Program));
    }
}

}  // namespace
