// The site set-up script (scripts/site-setup.sh) as a new site runs it,
// against the test server: the database it makes holds the schema under the
// very name given, also a name that psql would read as connection text ("="
// in it, a URI prefix, quotes and backslashes), and the program reaches it
// with the settings the script wrote. An empty password is refused before
// anything is made; the password typed at the script's prompt is the one
// stored.

#include "platform/Wait.h"
#include "shell/ChildProgram.h"
#include "shell/DBChecks.h"
#include "shell/DBSettings.h"
#include "shell/OrvikCryptor.h"
#include "shell/ShellGlobals.h"
#include "support/PgTestDatabase.h"
#include "support/PtyPair.h"
#include "support/SqlScript.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A bound on a broken run only: the script creates a database and loads
// the schema, which takes seconds on a busy machine.
constexpr int ScriptWaitMs = 120000;

class SiteSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto server = PgServerFromEnvironment();
        if (!server) {
            if (RunningUnderCI())
                FAIL() << "DOCKHOST_PG_* is not set: no PostgreSQL test server";
            GTEST_SKIP() << "DOCKHOST_PG_* is not set: no PostgreSQL test server (run scripts/test.sh)";
        }
        Server = *server;
        ASSERT_TRUE(Home.isValid());
    }
    void TearDown() override
    {
        for (const QString& name : Made)
            OnServer(QStringLiteral("postgres"), [&](QSqlQuery& q) {
                QString quoted = name;
                quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                return q.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(quoted));
            });
        DBSettings = TDBSettings{};
        SQLServerAvailable = false;
    }

    // A database name of this test, made of Stem and a part of its own;
    // dropped at the end whether the script made it or not.
    QString NameFor(const QString& Stem)
    {
        const QString name = Stem + QStringLiteral("%1_%2")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(QRandomGenerator::global()->bounded(1000000));
        Made << name;
        return name;
    }

    bool OnServer(const QString& Database, const std::function<bool(QSqlQuery&)>& Work)
    {
        return RunOnServer(Server, Database, [&](QSqlDatabase& Db) {
            QSqlQuery q(Db);
            return Work(q);
        });
    }
    bool DatabaseExists(const QString& Name)
    {
        bool exists = false;
        EXPECT_TRUE(OnServer(QStringLiteral("postgres"), [&](QSqlQuery& q) {
            q.prepare(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"));
            q.addBindValue(Name);
            if (!q.exec() || !q.next())
                return false;
            exists = q.value(0).toInt() == 1;
            return true;
        }));
        return exists;
    }

    QString Registry() const { return Home.filePath(QStringLiteral("registry.ini")); }

    // The script with these arguments after the server's; the password in
    // the environment unless Password is null (then stdin is StdIn).
    std::unique_ptr<QProcess> StartScript(const QStringList& Arguments, const QString& Password,
                                          const QString& StdIn = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("DOCKHOST_REGISTRY"), Registry());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "DOCKHOST_DB_PASSWORD", "PGPASSWORD"})
            env.remove(QString::fromLatin1(name));
        if (!Password.isNull())
            env.insert(QStringLiteral("DOCKHOST_DB_PASSWORD"), Password);
        p->setProcessEnvironment(env);
        if (!StdIn.isEmpty())
            p->setStandardInputFile(StdIn);
        else
            p->setStandardInputFile(QProcess::nullDevice());
        p->start(QStringLiteral("bash"),
                 QStringList{SourcePath(QStringLiteral("scripts/site-setup.sh")), QStringLiteral("--host"),
                             Server.Host, QStringLiteral("--port"), QString::number(Server.Port),
                             QStringLiteral("--user"), Server.User, QStringLiteral("--location"),
                             Home.filePath(QStringLiteral("location"))} +
                     Arguments);
        return p;
    }
    struct TRun {
        int Code = -1;
        QString Err;
    };
    TRun Finish(QProcess& P)
    {
        TRun r;
        if (!WaitForEnd(P, ScriptWaitMs)) {
            P.kill();
            WaitForEnd(P);
            ADD_FAILURE() << "the script did not end";
            return r;
        }
        r.Code = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
        r.Err = QString::fromLocal8Bit(P.readAllStandardError());
        return r;
    }

    // The program's own start-up reading of the registry file the script
    // wrote: the settings, the connection and the schema version.
    void ExpectTheProgramReaches(const QString& Database)
    {
        const QByteArray previous = qgetenv("DOCKHOST_REGISTRY");
        qputenv("DOCKHOST_REGISTRY", QFile::encodeName(Registry()));
        DBSettings = TDBSettings{};
        TOrvikCryptor cryptor;
        const bool configured = LoadDBSettings(cryptor);
        SQLServerAvailable = configured;
        const bool connected = configured && CheckDBConnection(false);
        int32_t version = -1, required = -1;
        const bool versionRead = connected && CheckDBVersion(20, version, required);
        qputenv("DOCKHOST_REGISTRY", previous);
        EXPECT_TRUE(configured);
        EXPECT_EQ(DBSettings.DatabaseName, Database);
        EXPECT_TRUE(connected) << "the program does not reach \"" << Database.toStdString() << '"';
        EXPECT_TRUE(versionRead);
        EXPECT_EQ(version, 24) << "the schema is not in \"" << Database.toStdString() << '"';
        EXPECT_TRUE(Recorder().Entries().empty());
    }

    PgServer Server;
    QTemporaryDir Home;
    QStringList Made;
};

// Each name is the database's own: psql reads a -d value with "=" as
// connection text and one with "postgresql://" as a URI.
TEST_F(SiteSetup, ANameThatLooksLikeConnectionTextIsTheDatabasesName)
{
    const QString names[] = {NameFor(QStringLiteral("dh site=")), NameFor(QStringLiteral("postgresql:///dh_")),
                             NameFor(QStringLiteral("dh'q\\b=x "))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(Registry());
        auto p = StartScript({QStringLiteral("--database"), name, QStringLiteral("--new-database")}, Server.Password);
        const TRun r = Finish(*p);
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        EXPECT_TRUE(DatabaseExists(name));
        ExpectTheProgramReaches(name);
    }
}

TEST_F(SiteSetup, AnEmptyPasswordIsRefusedBeforeAnythingIsMade)
{
    const QString name = NameFor(QStringLiteral("dh_empty_"));
    auto p = StartScript({QStringLiteral("--database"), name, QStringLiteral("--new-database")}, QStringLiteral(""));
    const TRun r = Finish(*p);
    EXPECT_EQ(r.Code, 2);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("the password is empty"))) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Registry()));
    EXPECT_FALSE(DatabaseExists(name));
}

// At a terminal the script asks; an empty answer is refused, a typed
// password is the one stored.
TEST_F(SiteSetup, ThePasswordTypedAtThePromptIsStoredAndAnEmptyOneRefused)
{
    const struct {
        const char* What;
        QString Typed;
        int Code;
    } cases[] = {{"empty", QString(), 2}, {"typed", Server.Password, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        PtyPair terminal;
        ASSERT_TRUE(terminal.Ok());
        auto p = StartScript({QStringLiteral("--database"), Server.Database}, QString(), terminal.SlavePath());
        QString err;
        ASSERT_TRUE(platform::PumpUntil(
            [&] {
                err += QString::fromLocal8Bit(p->readAllStandardError());
                return err.contains(QStringLiteral("Password of database user ")) ||
                       p->state() == QProcess::NotRunning;
            },
            ChildWaitMs));
        ASSERT_TRUE(err.contains(QStringLiteral("Password of database user ") + Server.User)) << err.toStdString();
        ASSERT_TRUE(terminal.WriteMaster(c.Typed.toLocal8Bit() + '\n'));
        const TRun r = Finish(*p);
        EXPECT_EQ(r.Code, c.Code) << r.Err.toStdString();
        if (c.Code == 0) {
            ExpectTheProgramReaches(Server.Database);
        } else {
            EXPECT_TRUE(r.Err.contains(QStringLiteral("the password is empty"))) << r.Err.toStdString();
            EXPECT_FALSE(QFile::exists(Registry()));
        }
    }
}

}  // namespace
