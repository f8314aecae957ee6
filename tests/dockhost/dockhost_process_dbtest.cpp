// The dockhost program as real processes with a database: a start that
// cannot reach its database says why on its standard error (the reason, the
// server, port and database, never the password) and ends with exit code 1;
// a running program that gets a stop signal goes through its closing (the
// settings are saved) and ends with exit code 0, and one that loses its
// display ends at once with exit code 1; each time the guard's socket is
// removed and the lock given back. "Close Now" while a dock's database task
// waits on the server ends the process at once.
//
// Each copy but the last test's has no dock table, so once past its
// database checks it loads its settings (which makes its session folder,
// QuilantData beside the program) and then waits in the box that says the
// dock table is missing.

#include "DockhostProcess.h"
#include "MainRig.h"

#include "links/DockEnumerator.h"
#include "sim/SimQuilant.h"
#include "shell/DBChecks.h"
#include "shell/GlobalOptions.h"
#include "shell/RegistryStrings.h"
#include "support/DiscoveryPorts.h"
#include "support/PgTestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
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

// "Close Now" (a second stop signal) while a dock's database task waits on
// the server, another client holding a lock on results so that the session's
// results row waits: the process ends at once (the guard's socket goes, its
// lock is given back), and the task gave its statement up, so that nothing
// of it is stored and the test stays in the dock for the next start.
TEST_F(DockhostDbProcessTest, CloseNowWhileADockStoresItsResultsEndsAtOnceAndTheTestStaysInTheDock)
{
    constexpr uint32_t DockSerial = 42;
    constexpr uint32_t InstrumentSerial = 4012345;
    // A simulated network dock on a loopback address of its own, in this
    // process, with an instrument seated that passes its bump test.
    sim::SimNetworkDock dock;
    const QHostAddress address = dock_testing::StartOnFreeLoopback(dock);
    ASSERT_FALSE(address.isNull()) << "no free loopback address";
    dock.Dock().ConfigImage = sim::dockimage::SessionConfigImage(DockSerial);
    sim::SimQuilant instrument;
    for (int b = 0; b < 4; ++b)
        instrument.UnitPage[22 + b] = char((InstrumentSerial >> (8 * b)) & 0xFF);
    dock.Session().SetInstrument(&instrument);
    dock.Session().ArriveInstrument();

    // The program folder as installed (the dock firmware file the dock runs,
    // the gas setup file) and a dock table with the dock as a LIVE row.
    const QString folder = QFileInfo(Program).absolutePath();
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("DockFlash")));
    ASSERT_TRUE(flash_testing::WriteFile(folder + QStringLiteral("/DockFlash/NORVALE_0610.bin"),
                                         flash_testing::DockFlashImage(610, dock.Dock().FlashDate)));
    ASSERT_TRUE(QFile::copy(testing_support::SourcePath(QStringLiteral("resources/NorvaleGasSetup.ini")),
                            folder + QStringLiteral("/NorvaleGasSetup.ini")));
    QTemporaryDir location;
    Write(VendalRegKey, QStringLiteral("dockhostLocation"), location.path());
    Write(NorvaleRegKey, QStringLiteral("SoftwareType"), QString());
    QString problem;
    ASSERT_TRUE(testing_support::CreateDockTableFile(DockSetupDBPathFor(location.path()), 2, &problem))
        << problem.toStdString();
    {
        testing_support::DockTableFile table(DockSetupDBPathFor(location.path()));
        ASSERT_TRUE(table.AddDock(QStringLiteral("%1").arg(DockSerial, 5, 10, QLatin1Char('0')), address.toString(),
                                  DockModes::Live))
            << table.Error().toStdString();
    }

    // Another client holds a lock on results that lets reads through and
    // makes writes wait.
    const PgServer server = Db->Server();
    const QString holderName = QStringLiteral("results-lock-holder");
    bool waited = false;
    qint64 waitingBackend = 0;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), holderName);
        holder.setHostName(server.Host);
        holder.setPort(server.Port);
        holder.setUserName(server.User);
        holder.setPassword(server.Password);
        holder.setDatabaseName(server.Database);
        ASSERT_TRUE(holder.open()) << holder.lastError().text().toStdString();
        QSqlQuery q(holder);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("LOCK TABLE results IN SHARE MODE")))
            << q.lastError().text().toStdString();

        QProcess& p = StartFirst(Program);
        // The session runs and its results row waits for the lock (looked
        // for every 20 ms: the server raises no event).
        QString errors;
        const bool waits = PollUntil(
            [&] {
                errors += QString::fromLocal8Bit(p.readAllStandardError());
                if (q.exec(QStringLiteral("SELECT pid FROM pg_locks WHERE relation = 'results'::regclass AND "
                                          "NOT granted LIMIT 1")) &&
                    q.next())
                    waitingBackend = q.value(0).toLongLong();
                return waitingBackend != 0 || p.state() == QProcess::NotRunning;
            },
            120000);
        ASSERT_TRUE(waits && waitingBackend != 0)
            << "no results row waited for the lock; the dock got " << dock.Dock().CommandNames().join(' ').toStdString()
            << "\n" << errors.toStdString();
        const int storedInDock = int(dock.Dock().StoredRecords.size());
        EXPECT_EQ(storedInDock, 1) << "the dock holds the session's test";

        // The first signal closes the window, which saves the settings and
        // waits for the dock; the second, sent once the first was handled
        // (two that come together count as one), is "Close Now".
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
        ASSERT_TRUE(PollUntil(
            [&] { return ReadRegistryString(NorvaleRegKey, QStringLiteral("SoftwareType")) == QStringLiteral("10"); },
            ChildWaitMs))
            << "the first signal did not close the window";
        ASSERT_EQ(p.state(), QProcess::Running) << "it did not wait for the dock";
        ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);

        ASSERT_TRUE(WaitForEnd(p)) << "it kept running while its task waited on the server";
        errors += QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(SocketOf(Program))) << "the socket was left behind";
        EXPECT_TRUE(LockIsFree(Program));
        EXPECT_FALSE(dock.Dock().CommandNames().contains(QStringLiteral("CLT"))) << "the dock's memory was cleared";
        EXPECT_EQ(int(dock.Dock().StoredRecords.size()), storedInDock) << "the test left the dock";

        // The lock goes; the statement that waited for it was given up, so
        // its server process ends without storing anything.
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        waited = PollUntil(
            [&] {
                q.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ?"));
                q.addBindValue(waitingBackend);
                return q.exec() && q.next() && q.value(0).toInt() == 0;
            },
            ChildWaitMs);
        holder.close();
    }
    QSqlDatabase::removeDatabase(holderName);
    ASSERT_TRUE(waited) << "the program's server process still runs";
    EXPECT_EQ(Db->RowCount(QStringLiteral("results")), 0) << "a results row was stored";
}

}  // namespace
