// The site set-up script (scripts/site-setup.sh) as a new site runs it,
// against the test server: the database it makes holds the schema under the
// very name given, also a name that psql would read as connection text ("="
// in it, a URI prefix, quotes and backslashes), and the program reaches it
// with the settings the script wrote. Every input it refuses (an empty
// password among them) is refused before anything is made, so that the run
// with the input put right is not refused in turn; without a new database it
// writes nothing that does not reach the database; a schema that does not
// load leaves no database. The password typed at the script's prompt is the
// one stored, blanks and all. Under umask 000 nothing it makes is writable by
// others.

#include "platform/Wait.h"
#include "shell/ChildProgram.h"
#include "shell/DBChecks.h"
#include "shell/DBSettings.h"
#include "shell/OrvikCryptor.h"
#include "shell/ShellGlobals.h"
#include "support/PgTestDatabase.h"
#include "support/PtyPair.h"
#include "support/ScriptEnvironment.h"
#include "support/SqlScript.h"
#include "support/TestEnv.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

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
            OnServer([&](QSqlQuery& q) {
                return q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + QuotedTable(name));
            });
        for (const QString& role : Roles)
            OnServer([&](QSqlQuery& q) {
                return q.exec(QStringLiteral("DROP ROLE IF EXISTS ") + QuotedTable(role));
            });
        if (!MaintenanceName.isEmpty()) {
            QSqlDatabase::database(MaintenanceName, false).close();
            QSqlDatabase::removeDatabase(MaintenanceName);
        }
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

    // Work on the server's maintenance database, over one connection that
    // the test keeps open; false when it cannot be opened.
    bool OnServer(const std::function<bool(QSqlQuery&)>& Work)
    {
        if (MaintenanceName.isEmpty()) {
            MaintenanceName = QStringLiteral("site-setup-test");
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), MaintenanceName);
            db.setHostName(Server.Host);
            db.setPort(Server.Port);
            db.setUserName(Server.User);
            db.setPassword(Server.Password);
            db.setDatabaseName(QStringLiteral("postgres"));
            db.setConnectOptions(QStringLiteral("connect_timeout=5"));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        QSqlDatabase db = QSqlDatabase::database(MaintenanceName, false);
        if (!db.isOpen())
            return false;
        QSqlQuery q(db);
        return Work(q);
    }
    bool DatabaseExists(const QString& Name)
    {
        bool exists = false;
        EXPECT_TRUE(OnServer([&](QSqlQuery& q) {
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

    // Every path below Home, relative to it, sorted.
    QStringList HomeEntries() const
    {
        QStringList entries;
        QDirIterator it(Home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << QDir(Home.path()).relativeFilePath(it.next());
        entries.sort();
        return entries;
    }
    void EmptyHome() const
    {
        for (const QFileInfo& entry :
             QDir(Home.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }

    struct TScriptOptions {
        QString StdIn;          // the script's standard input when no password is handed over
        QString RegistryFile;   // empty: Registry()
        bool UmaskZero = false; // run under umask 000
        QString Script;         // empty: the source tree's scripts/site-setup.sh
    };

    // The script with these arguments after the server's; the password in
    // the environment unless Password is null (then stdin is Options.StdIn).
    std::unique_ptr<QProcess> StartScript(const QStringList& Arguments, const QString& Password,
                                          const QString& StdIn = QString())
    {
        return StartScript(Arguments, Password, TScriptOptions{StdIn, QString(), false, QString()});
    }
    std::unique_ptr<QProcess> StartScript(const QStringList& Arguments, const QString& Password,
                                          const TScriptOptions& Options)
    {
        const QString& StdIn = Options.StdIn;
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = ScriptEnvironment();
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("DOCKHOST_REGISTRY"),
                   Options.RegistryFile.isEmpty() ? Registry() : Options.RegistryFile);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "DOCKHOST_DB_PASSWORD", "PGPASSWORD"})
            env.remove(QString::fromLatin1(name));
        if (!Password.isNull())
            env.insert(QStringLiteral("DOCKHOST_DB_PASSWORD"), Password);
        p->setProcessEnvironment(env);
        if (!StdIn.isEmpty())
            p->setStandardInputFile(StdIn);
        else
            p->setStandardInputFile(QProcess::nullDevice());
        const QStringList arguments =
            QStringList{Options.Script.isEmpty() ? SourcePath(QStringLiteral("scripts/site-setup.sh")) : Options.Script,
                        QStringLiteral("--host"), Server.Host,
                        QStringLiteral("--port"), QString::number(Server.Port), QStringLiteral("--user"),
                        Server.User, QStringLiteral("--location"), Home.filePath(QStringLiteral("location"))} +
            Arguments;
        if (Options.UmaskZero)
            p->start(QStringLiteral("bash"),
                     QStringList{QStringLiteral("-c"), QStringLiteral("umask 000 && exec bash \"$0\" \"$@\"")} +
                         arguments);
        else
            p->start(QStringLiteral("bash"), arguments);
        return p;
    }
    TChildRun Finish(QProcess& P) { return FinishChild(P, ScriptWaitMs); }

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

    // A role of this test that logs in with Password; dropped at the end.
    QString RoleWithPassword(const QString& Password)
    {
        const QString name = QStringLiteral("dh_role_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->bounded(1000000));
        Roles << name;
        // A role's password cannot be bound: it goes in as a quoted literal.
        QString literal = Password;
        literal.replace(QLatin1Char('\''), QStringLiteral("''"));
        EXPECT_TRUE(OnServer([&](QSqlQuery& q) {
            return q.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(QuotedTable(name), literal));
        })) << "the test server's user may not create roles";
        return name;
    }

    PgServer Server;
    QString MaintenanceName;  // the kept connection's name, once it is made
    QTemporaryDir Home;
    QStringList Made;
    QStringList Roles;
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
        const TChildRun r = Finish(*p);
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        EXPECT_TRUE(DatabaseExists(name));
        ExpectTheProgramReaches(name);
    }
}

TEST_F(SiteSetup, AnEmptyPasswordIsRefusedBeforeAnythingIsMade)
{
    const QString name = NameFor(QStringLiteral("dh_empty_"));
    auto p = StartScript({QStringLiteral("--database"), name, QStringLiteral("--new-database")}, QStringLiteral(""));
    const TChildRun r = Finish(*p);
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
        ASSERT_TRUE(WaitForError(*p, QStringLiteral("Password of database user "), err)) << err.toStdString();
        ASSERT_TRUE(err.contains(QStringLiteral("Password of database user ") + Server.User)) << err.toStdString();
        ASSERT_TRUE(terminal.WriteMaster(c.Typed.toLocal8Bit() + '\n'));
        const TChildRun r = Finish(*p);
        EXPECT_EQ(r.Code, c.Code) << r.Err.toStdString();
        if (c.Code == 0) {
            ExpectTheProgramReaches(Server.Database);
        } else {
            EXPECT_TRUE(r.Err.contains(QStringLiteral("the password is empty"))) << r.Err.toStdString();
            EXPECT_FALSE(QFile::exists(Registry()));
        }
    }
}

// The tests of refused inputs below: each refused input is refused before
// anything is made (no database, no folder, no file; a file or folder the
// row made beforehand stays as it was), with the reason in one line; after the
// table's refused runs the run with the inputs put right goes through under
// the same database name, not refused with "exists already".
struct TRefusal {
    const char* What;
    QStringList Extra;  // after --database NAME [--new-database]
    QString Password;   // null: the server's
    QString Database;   // empty: the table's good name (or the server's database without a new one)
    bool New;           // with --new-database
    QString Plant;      // made in Home first (a folder when it ends in "/", else a file of PlantBytes)
    QByteArray PlantBytes;
    int Code;
    QStringList Says;
    bool WithUsage = false;  // the reason is followed by the usage text
};

// The name PostgreSQL keeps of Name: its longest beginning of whole
// characters that fits in 63 bytes.
QString ServerCut(const QString& Name)
{
    QString cut;
    for (const QChar c : Name) {
        if ((cut + c).toUtf8().size() > 63)
            break;
        cut += c;
    }
    return cut;
}

class SiteSetupRefusal : public SiteSetup {
protected:
    // A good name of the table, the same for each of its rows.
    const QString& Good()
    {
        if (GoodName.isEmpty())
            GoodName = NameFor(QStringLiteral("dh_refused_"));
        return GoodName;
    }

    void ExpectRefused(const TRefusal& c)
    {
        SCOPED_TRACE(c.What);
        EmptyHome();
        const QString plant = c.Plant.isEmpty() ? QString() : Home.filePath(c.Plant);
        if (plant.endsWith(QLatin1Char('/'))) {
            ASSERT_TRUE(QDir().mkpath(plant));
        } else if (!plant.isEmpty()) {
            QFile file(plant);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.PlantBytes);
        }
        const QStringList before = HomeEntries();
        const QString database = !c.Database.isEmpty() ? c.Database : c.New ? Good() : Server.Database;
        QStringList arguments{QStringLiteral("--database"), database};
        if (c.New)
            arguments << QStringLiteral("--new-database");
        auto p = StartScript(arguments + c.Extra, c.Password.isNull() ? Server.Password : c.Password);
        const TChildRun r = Finish(*p);
        EXPECT_EQ(r.Code, c.Code) << r.Err.toStdString();
        for (const QString& says : c.Says)
            EXPECT_TRUE(r.Err.contains(says)) << r.Err.toStdString();
        if (c.Code == 2 && !c.WithUsage) {
            EXPECT_TRUE(r.Err.startsWith(QStringLiteral("site-setup: "))) << r.Err.toStdString();
            EXPECT_EQ(r.Err.count(QLatin1Char('\n')), 1) << r.Err.toStdString();
        }
        EXPECT_FALSE(r.Err.contains(QStringLiteral("Traceback"))) << r.Err.toStdString();
        EXPECT_EQ(HomeEntries(), before);
        if (c.New) {
            EXPECT_FALSE(DatabaseExists(database));
            EXPECT_FALSE(DatabaseExists(ServerCut(database)));  // the name the server would cut it to
        }
        if (plant.endsWith(QLatin1Char('/'))) {
            EXPECT_TRUE(QDir(plant).isEmpty());
            ASSERT_TRUE(QDir(plant).removeRecursively());
        } else if (!plant.isEmpty()) {
            QFile file(plant);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.PlantBytes);
            file.close();
            ASSERT_TRUE(file.remove());
        }
    }

    // After the table's refused runs: the run put right goes through.
    void ExpectThePutRightRunGoesThrough(bool New)
    {
        EmptyHome();
        const QString name = New ? Good() : Server.Database;
        QStringList arguments{QStringLiteral("--database"), name};
        if (New)
            arguments << QStringLiteral("--new-database");
        auto q = StartScript(arguments, Server.Password);
        const TChildRun right = Finish(*q);
        ASSERT_EQ(right.Code, 0) << right.Err.toStdString();
        EXPECT_FALSE(right.Err.contains(QStringLiteral("exists already"))) << right.Err.toStdString();
        ExpectTheProgramReaches(name);
    }

    // Every row of Cases with the same New.
    void ExpectEachRefusedThenPutRight(const std::vector<TRefusal>& Cases)
    {
        for (const TRefusal& c : Cases) {
            ASSERT_EQ(c.New, Cases.front().New) << c.What;
            ExpectRefused(c);
        }
        ExpectThePutRightRunGoesThrough(Cases.front().New);
    }

private:
    QString GoodName;
};

TEST_F(SiteSetupRefusal, NamesAndFoldersItCannotUse)
{
    const QString longName = NameFor(QStringLiteral("dh_long_")).leftJustified(64, QLatin1Char('x'));
    // Fewer than 63 characters, more than 63 bytes.
    const QString wideName = NameFor(QString(32, QChar(0xE9)) + QLatin1Char('_'));
    const QString brokenName = NameFor(QStringLiteral("dh_break_")) + QStringLiteral("\nx");
    Made << ServerCut(longName) << ServerCut(wideName) << brokenName;
    // A name of 256 bytes, one more than a file system takes.
    const QString tooLong(256, QLatin1Char('n'));
    const std::vector<TRefusal> cases = {
        {"line break in the database name", {}, {}, brokenName, true, {}, {}, 2,
         {"the database name holds a line break"}},
        {"database name longer than the server keeps", {}, {}, longName, true, {}, {}, 2,
         {"longer than the 63 bytes"}},
        {"database name of few characters but more bytes than the server keeps", {}, {}, wideName, true, {}, {}, 2,
         {"longer than the 63 bytes"}},
        {"line break in the location", {"--location", Home.filePath("loc\nx")}, {}, {}, true, {}, {}, 2,
         {"the location holds a line break"}},
        {"line break in the data folder", {"--data-folder", Home.filePath("data\rx")}, {}, {}, true, {}, {}, 2,
         {"the data folder holds a line break"}},
        {"location below a plain file", {"--location", Home.filePath("plain/site")}, {}, {}, true, "plain", "x", 2,
         {"plain is not a folder"}},
        {"registry file not UTF-8", {}, {}, {}, true, "registry.ini", "[Software\\Halvorn\\Norvale]\nA=\xff\n", 2,
         {"is not UTF-8 text"}},
        {"registry file's path a folder", {}, {}, {}, true, "registry.ini/", {}, 2, {"registry.ini is not a file"}},
        {"location with a name longer than a file system takes", {"--location", Home.filePath(tooLong + "/site")}, {},
         {}, true, {}, {}, 2, {"the location holds a name of 256 bytes"}},
        {"data folder with a name longer than a file system takes", {"--data-folder", Home.filePath("d/" + tooLong)},
         {}, {}, true, {}, {}, 2, {"the data folder holds a name of 256 bytes"}},
        {"empty location", {"--location", ""}, {}, {}, true, {}, {}, 2, {"--location is empty"}},
        {"empty data folder", {"--data-folder", ""}, {}, {}, true, {}, {}, 2, {"--data-folder is empty"}},
    };
    ExpectEachRefusedThenPutRight(cases);
}

TEST_F(SiteSetupRefusal, OptionValuesOfAnotherForm)
{
    const std::vector<TRefusal> cases = {
        {"USB id not hexadecimal", {"--usb-ids", "zzzz:1"}, {}, {}, true, {}, {}, 2, {"--usb-ids takes vvvv:pppp"}},
        {"USB ids, one entry short", {"--usb-ids", "04d8:000a;04d8"}, {}, {}, true, {}, {}, 2,
         {"--usb-ids takes vvvv:pppp"}},
        {"discovery address a host name", {"--discovery-address", "example.org"}, {}, {}, true, {}, {}, 2,
         {"--discovery-address takes a dotted IPv4 address"}},
        {"discovery address part above 255", {"--discovery-address", "127.0.0.256"}, {}, {}, true, {}, {}, 2,
         {"--discovery-address takes a dotted IPv4 address"}},
        {"discovery address in short form", {"--discovery-address", "127.1"}, {}, {}, true, {}, {}, 2,
         {"--discovery-address takes a dotted IPv4 address"}},
        {"discovery address in other digits", {"--discovery-address", "\u0661\u0662\u0667.0.0.1"}, {}, {}, true, {},
         {}, 2, {"--discovery-address takes a dotted IPv4 address"}},
        {"port of twenty digits", {"--port", "99999999999999999999"}, {}, {}, true, {}, {}, 2,
         {"--port takes a number from 1 to 65535"}},
        {"port 65536", {"--port", "65536"}, {}, {}, true, {}, {}, 2, {"--port takes a number from 1 to 65535"}},
        {"port 0", {"--port", "000"}, {}, {}, true, {}, {}, 2, {"--port takes a number from 1 to 65535"}},
        {"empty USB ids", {"--usb-ids", ""}, {}, {}, true, {}, {}, 2, {"--usb-ids is empty"}},
        {"empty discovery address", {"--discovery-address", ""}, {}, {}, true, {}, {}, 2,
         {"--discovery-address is empty"}},
        {"last option without its value", {"--discovery-address"}, {}, {}, true, {}, {}, 2,
         {"--discovery-address needs a value", "--host HOST [--port 5432]"}, true},
    };
    ExpectEachRefusedThenPutRight(cases);
}

TEST_F(SiteSetupRefusal, PasswordsTheProgramsCannotReadOrTheServerRefuses)
{
    const std::vector<TRefusal> cases = {
        {"password with a character outside Latin-1", {}, "pass\u20acword", {}, true, {}, {}, 2,
         {"the password holds a character outside Latin-1"}},
        {"password with a line break", {}, Server.Password + "\nx", {}, true, {}, {}, 2,
         {"the password holds a line break"}},
        {"wrong password for a new database", {}, "not-the-password", {}, true, {}, {}, 1,
         {"cannot reach the server", "password authentication failed"}},
    };
    ExpectEachRefusedThenPutRight(cases);
}

// Without a new database the settings are written only when they reach the
// database.
TEST_F(SiteSetupRefusal, SettingsThatDoNotReachTheDatabase)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QString::number(probe.serverPort());
    probe.close();  // nothing listens there any more
    const std::vector<TRefusal> cases = {
        {"wrong password", {}, "not-the-password", Server.Database, false, {}, {}, 1,
         {"cannot connect to the database", "password authentication failed"}},
        {"missing database", {}, {}, NameFor(QStringLiteral("dh_missing_")), false, {}, {}, 1,
         {"cannot connect to the database", "does not exist"}},
        {"no server at the port", {"--port", deadPort}, {}, Server.Database, false, {}, {}, 1,
         {"cannot connect to the database"}},
    };
    ExpectEachRefusedThenPutRight(cases);
}

// The password is stored as typed: blanks at either end are part of it, as
// for the server, which the script reaches with it before it writes.
TEST_F(SiteSetup, ThePasswordTypedAtThePromptKeepsItsBlanks)
{
    const QString typed = QStringLiteral("  pw with blanks \t ");
    const QString role = RoleWithPassword(typed);
    PtyPair terminal;
    ASSERT_TRUE(terminal.Ok());
    auto p = StartScript({QStringLiteral("--user"), role, QStringLiteral("--database"), Server.Database}, QString(),
                         terminal.SlavePath());
    QString err;
    ASSERT_TRUE(WaitForError(*p, QStringLiteral("Password of database user "), err)) << err.toStdString();
    ASSERT_TRUE(terminal.WriteMaster(typed.toLocal8Bit() + '\n'));
    const TChildRun r = Finish(*p);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();

    const QByteArray previous = qgetenv("DOCKHOST_REGISTRY");
    qputenv("DOCKHOST_REGISTRY", QFile::encodeName(Registry()));
    DBSettings = TDBSettings{};
    TOrvikCryptor cryptor;
    EXPECT_TRUE(LoadDBSettings(cryptor));
    SQLServerAvailable = true;
    EXPECT_EQ(DBSettings.UserName, role);
    EXPECT_EQ(DBSettings.Password, typed);
    EXPECT_TRUE(CheckDBConnection(false)) << "the program does not log in with the stored password";
    qputenv("DOCKHOST_REGISTRY", previous);
    EXPECT_TRUE(Recorder().Entries().empty());
}

// Under umask 000 the folders the script makes are rwxr-xr-x, the registry
// file's own folder rwx------, the dock table rw-r--r--, the registry file
// and its lock rw-------.
TEST_F(SiteSetup, UnderUmaskZeroNothingItMakesIsWritableByOthers)
{
    const QString registry = Home.filePath(QStringLiteral("config/dockhost/registry.ini"));
    const QString location = Home.filePath(QStringLiteral("site/location"));
    auto p = StartScript({QStringLiteral("--database"), Server.Database, QStringLiteral("--location"), location},
                         Server.Password, TScriptOptions{QString(), registry, true, QString()});
    const TChildRun r = Finish(*p);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const struct {
        const char* Path;
        mode_t Mode;
    } expected[] = {
        {"config", S_IFDIR | 0755},
        {"config/dockhost", S_IFDIR | 0700},
        {"config/dockhost/registry.ini", S_IFREG | 0600},
        {"config/dockhost/registry.ini.lock", S_IFREG | 0600},
        {"site", S_IFDIR | 0755},
        {"site/location", S_IFDIR | 0755},
        {"site/location/DockSetup", S_IFDIR | 0755},
        {"site/location/DockSetup/DockSetup.db", S_IFREG | 0644},
        {"site/location/QuilantData", S_IFDIR | 0755},
    };
    QStringList listed;
    for (const auto& e : expected) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(Home.filePath(QString::fromLatin1(e.Path))).constData(), &st), 0) << e.Path;
        EXPECT_EQ(st.st_mode & (S_IFMT | 07777), e.Mode) << e.Path << " has mode " << std::oct << (st.st_mode & 07777);
        listed << QString::fromLatin1(e.Path);
    }
    listed.sort();
    EXPECT_EQ(HomeEntries(), listed);
}

// The schema is loaded in one transaction: one that does not load (here its
// last statement fails) leaves no database behind and nothing is written.
TEST_F(SiteSetup, ASchemaThatDoesNotLoadLeavesNoDatabase)
{
    // The script as installed, with db/ beside it and a schema that fails at
    // its end.
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    ASSERT_TRUE(QDir(share.path()).mkpath(QStringLiteral("db")));
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("scripts/site-setup.sh")), share.filePath("site-setup.sh")));
    ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("db/docksetup.sql")), share.filePath("db/docksetup.sql")));
    QFile schema(SourcePath(QStringLiteral("db/schema.sql")));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    QFile broken(share.filePath("db/schema.sql"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(schema.readAll() + "\nCREATE TABLE never_made (;\n");
    broken.close();

    const QString name = NameFor(QStringLiteral("dh_badschema_"));
    auto p = StartScript({QStringLiteral("--database"), name, QStringLiteral("--new-database")}, Server.Password,
                         TScriptOptions{QString(), QString(), false, share.filePath("site-setup.sh")});
    const TChildRun r = Finish(*p);
    EXPECT_EQ(r.Code, 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("did not load into \"%1\"").arg(name))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("the database was removed"))) << r.Err.toStdString();
    EXPECT_FALSE(DatabaseExists(name));
    EXPECT_EQ(HomeEntries(), QStringList());
}

// The discovery address goes into the registry file in the one form the
// programs read, leading zeros dropped (they are decimal, not octal).
TEST_F(SiteSetup, TheDiscoveryAddressIsWrittenAsPlainDecimalParts)
{
    auto p = StartScript({QStringLiteral("--database"), Server.Database, QStringLiteral("--discovery-address"),
                          QStringLiteral("127.000.050.010")},
                         Server.Password);
    const TChildRun r = Finish(*p);
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_EQ(platform::Registry(Registry()).Read(QStringLiteral("Software\\Halvorn\\Norvale"),
                                                  QStringLiteral("DiscoveryBroadcastAddress")),
              std::optional<QString>(QStringLiteral("127.0.50.10")));
}

}  // namespace
