/*
 * Runs the shell's database checks against the fixture's fresh test database. It covers
 * CheckDBConnection and its failure text, LoadDBSettings with a password enciphered in the
 * registry, and the schema and program version checks. It also covers GetEmailSettings reading the
 * SMTP address into four octets, and that no named connection outlives its task. Each test starts
 * from settings that reach the database. It then spoils one setting or rewrites a table, and looks
 * at the return values, the out-parameters and the messages collected by Recorder.
 */
#include "shell/DBChecks.h"
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "shell/ShellGlobals.h"
#include "shell/OrvikCryptor.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "ShellDbFixture.h"
#include "support/PgTestDatabase.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using testing_support::Recorder;

namespace {

// The fixed first line of a reported connection failure; the server, port, database and reason
// follow it.
const QString FailedAtStart =
    QStringLiteral("Database Connection Failed!  Please check status of Database Server and try again.");

class DBChecks : public ShellDbTest {
protected:
    // Leaves exactly one row in db_version, so the version checks can read no other values than
    // these two.
    void SetVersionRow(int Version, int Required)
    {
        ASSERT_TRUE(Db->Exec("DELETE FROM db_version")) << Db->Error().toStdString();
        ASSERT_TRUE(Db->Exec("INSERT INTO db_version (db_version, norvale_req) VALUES (?, ?)", {Version, Required}))
            << Db->Error().toStdString();
    }
    // Also one row only. The recipient and added text are fixed so the email test can tell whether
    // they were copied out.
    void SetEmailRow(bool Enabled, const QString& Address)
    {
        ASSERT_TRUE(Db->Exec("DELETE FROM emailoptions"));
        ASSERT_TRUE(Db->Exec("INSERT INTO emailoptions (emailenabled, recipient1, addedmsgtext, smtpipaddress) "
                             "VALUES (?, ?, ?, ?)",
                             {Enabled, "service@example.org", "Dock 12345", Address}))
            << Db->Error().toStdString();
    }
};

}  // namespace

// Reporting is asked for, yet no message appears, because the connection works.
TEST_F(DBChecks, ConnectionWithTheSettingsSucceeds)
{
    EXPECT_TRUE(CheckDBConnection(true));
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBChecks, ConnectionFailuresAreReportedWhenAsked)
{
    struct Case {
        const char* What;
        std::function<void()> Spoil;
    } cases[] = {
        {"wrong password", [] { DBSettings.Password = "not-the-password"; }},
        {"unknown database", [] { DBSettings.DatabaseName = "no_such_database"; }},
        {"port without a server", [] { DBSettings.ServerPort = "1"; }},
        {"port not a number", [] { DBSettings.ServerPort = "54x32"; }},
    };
    // Each case starts again from the good settings, so exactly one thing is wrong at a time.
    const TDBSettings good = DBSettings;
    for (const Case& c : cases) {
        DBSettings = good;
        c.Spoil();
        // Cleared so the message compared below comes from this call alone.
        Recorder().Clear();
        QString failure;
        EXPECT_FALSE(CheckDBConnection(true, &failure)) << c.What;
        // The first line as it stands, then where the connection went and
        // the driver's reason; never the password.
        const QString where = QStringLiteral("\n\nServer: %1  Port: %2  Database: %3\nReason: ")
                                  .arg(DBSettings.ServerName, DBSettings.ServerPort, DBSettings.DatabaseName);
        EXPECT_TRUE(failure.startsWith(FailedAtStart + where)) << c.What << ": " << failure.toStdString();
        // The text must run past the fixed part, so a driver reason is always given.
        EXPECT_GT(failure.size(), (FailedAtStart + where).size()) << c.What << ": no reason";
        EXPECT_FALSE(failure.contains(DBSettings.Password)) << c.What;
        EXPECT_FALSE(failure.contains(good.Password)) << c.What;
        // The returned text and the shown message are the same string, shown once.
        EXPECT_EQ(Recorder().Messages(), QStringList{failure}) << c.What;
        Recorder().Clear();
        // With reporting off, the same failure returns false and shows nothing.
        EXPECT_FALSE(CheckDBConnection(false)) << c.What;
        EXPECT_TRUE(Recorder().Entries().empty()) << c.What;
    }
}

TEST_F(DBChecks, SettingsFromTheRegistryWithTheEncipheredPassword)
{
    testing_support::ScopedRegistryFile registry;
    const auto& s = Db->Server();
    // Enciphers the password as it is expected to be stored: TRc4 keyed with the SHA-1 of the pass
    // phrase, then Base64. The connection below works only if LoadDBSettings reverses both steps
    // through TOrvikCryptor.
    TRc4 cipher(QCryptographicHash::hash(DBPassPhrase().toLatin1(), QCryptographicHash::Sha1));
    const QString stored = QString::fromLatin1(cipher.Apply(s.Password.toLatin1()).toBase64());
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, "ServerName", s.Host));
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, "ServerPort", QString::number(s.Port)));
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, "DatabaseName", s.Database));
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, "UserName", s.User));
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, "Password", stored));

    // Settings emptied first, so a working connection proves every value came from the registry.
    DBSettings = TDBSettings{};
    TOrvikCryptor cryptor;
    ASSERT_TRUE(LoadDBSettings(cryptor));
    EXPECT_TRUE(CheckDBConnection(true));
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBChecks, SchemaVersionAgainstTheMinimum)
{
    struct Case {
        int Version;
        bool Accepted;
    } cases[] = {{19, false}, {20, true}, {24, true}};
    // 19 is below the minimum of 20, 20 equals it and 24 is above it, so the minimum itself is
    // accepted. The row is still read back in every case.
    for (const Case& c : cases) {
        SetVersionRow(c.Version, 663);
        // Cleared so the check below shows that an accepted version check fills in the server's
        // version text.
        DBSettings.ServerVersion.clear();
        int32_t version = -1, required = -1;
        EXPECT_EQ(CheckDBVersion(20, version, required), c.Accepted) << c.Version;
        EXPECT_EQ(version, c.Version);
        EXPECT_EQ(required, 663);
        if (c.Accepted) {
            EXPECT_TRUE(DBSettings.ServerVersion.startsWith("PostgreSQL")) << DBSettings.ServerVersion.toStdString();
        }
    }
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBChecks, EmptyVersionTableCountsAsVersionZeroAndPasses)
{
    // With the table empty, the version comes back as 0, the required value stays as it was (555),
    // and the check passes.
    ASSERT_TRUE(Db->Exec("DELETE FROM db_version"));
    int32_t version = -1, required = 555;
    EXPECT_TRUE(CheckDBVersion(20, version, required));
    EXPECT_EQ(version, 0);
    EXPECT_EQ(required, 555);

    // Set to 7 first to show that CheckStartupVersions overwrites it with the 0 read from the
    // empty table.
    DatabaseVersion = 7;
    RequiredProgramVersion = 0;
    EXPECT_TRUE(CheckStartupVersions(6.63));
    EXPECT_EQ(DatabaseVersion, 0);
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBChecks, WithoutADatabaseTheVersionCheckPassesWithoutConnecting)
{
    // With SQLServerAvailable false no connection is tried. A try with this password would fail
    // and show a message, and none appears.
    SQLServerAvailable = false;
    DBSettings.Password = "not-the-password";  // a connection attempt would fail and say so
    int32_t version = -1, required = 555;
    EXPECT_TRUE(CheckDBVersion(20, version, required));
    EXPECT_EQ(version, 0);
    EXPECT_EQ(required, 555);
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBChecks, StartupRefusesASchemaBelowTwenty)
{
    // 19 is below the minimum of 20, so startup stops with one Information message built by
    // DatabaseTooOldText(19, 20).
    SetVersionRow(19, 600);
    EXPECT_FALSE(CheckStartupVersions(6.63));
    ASSERT_EQ(Recorder().Messages().size(), 1);
    const QString text = Recorder().Messages().front();
    EXPECT_EQ(text, DatabaseTooOldText(19, 20));
    EXPECT_TRUE(text.startsWith("The current version of the database is 19 and MUST BE updated for Quilant Norvale to "
                                "continue!\r\n\r\nThe Stewardry software is used to update the database (Min: 20)!"));
    EXPECT_TRUE(text.endsWith(" for the latest Database Manager update."));
    EXPECT_EQ(Recorder().Entries().front().Kind, platform::MsgKind::Information);
}

TEST_F(DBChecks, RequiredProgramVersionAgainstTheProgram)
{
    // A required value of 663 is met exactly by program version 6.63. The values read are kept in
    // DatabaseVersion and RequiredProgramVersion.
    SetVersionRow(24, 663);
    EXPECT_TRUE(CheckStartupVersions(6.63));
    EXPECT_TRUE(Recorder().Entries().empty());
    EXPECT_EQ(DatabaseVersion, 24);
    EXPECT_EQ(RequiredProgramVersion, 663);

    // 6.62 is below the requirement, and the message shows both versions as v6.62 and v6.63.
    EXPECT_FALSE(CheckStartupVersions(6.62));
    ASSERT_EQ(Recorder().Messages().size(), 1);
    const QString text = Recorder().Messages().front();
    EXPECT_TRUE(text.startsWith("This version of Quilant Norvale (v6.62) is below the minimum requirements of the "
                                "default Vendal Database(v6.63)!\r\n\r\nSolution:  Please check "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(" for an Quilant Norvale update."));
}

TEST_F(DBChecks, ConnectionFailureInTheVersionCheckIsNotVersionZero)
{
    DBSettings.Password = "not-the-password";
    int32_t version = -1, required = 555;
    // A failed connection gets its own result instead of being read as an empty table, so the
    // check fails here where the empty-table test passed.
    EXPECT_EQ(CheckDBVersionResult(20, version, required), TDBVersionCheck::ConnectionFailed);
    EXPECT_FALSE(CheckDBVersion(20, version, required));

    Recorder().Clear();
    EXPECT_FALSE(CheckStartupVersions(6.63));
    EXPECT_EQ(Recorder().Messages(), QStringList{"Database Connection Failed."});
}

TEST_F(DBChecks, AMissingVersionTableIsAReportedFailure)
{
    // Without the table the query fails, and the single message names the table.
    ASSERT_TRUE(Db->Exec("DROP TABLE db_version"));
    EXPECT_FALSE(CheckStartupVersions(6.63));
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages().front().contains("db_version")) << Recorder().Messages().front().toStdString();
}

TEST_F(DBChecks, EmailOptions)
{
    using Octets = std::array<int32_t, 4>;
    // The octets as they stand before each call, so the cases can show which inputs leave them
    // untouched.
    const Octets before{9, 8, 7, 6};
    struct Case {
        const char* What;
        std::optional<bool> Enabled;  // nullopt: no row at all
        QString Address;
        bool Result;
        bool EnabledAfter;
        Octets Expected;
        bool Read;  // recipient and text taken
        bool Warned;
    } cases[] = {
        {"blanks around the address", true, "  192.168.1.25  ", true, true, {192, 168, 1, 25}, true, false},
        {"no dots", true, "19216812", true, true, before, true, false},
        {"two dots only", true, "10.20.30", true, true, {10, 20, 7, 6}, true, false},
        {"disabled", false, "192.168.1.25", false, false, before, false, false},
        {"letters", true, "192.168.one.25", false, false, before, true, true},
        {"host name", true, "smtp.example.org", false, false, before, true, true},
        {"octet above 255", true, "192.168.1.256", false, false, before, true, true},
        {"negative part", true, "192.-1.1.25", false, false, before, true, true},
        {"no row", std::nullopt, "", false, false, before, false, false},
    };
    // As expected below, blanks around the address are trimmed. An address with fewer than three
    // dots still returns true, but only the parts present are written: "10.20.30" fills three
    // octets and keeps the fourth. Letters, host names, parts above 255 or below 0 give false,
    // leave enabled off and the octets unchanged, and show one warning.
    for (const Case& c : cases) {
        if (c.Enabled)
            SetEmailRow(*c.Enabled, c.Address);
        else
            ASSERT_TRUE(Db->Exec("DELETE FROM emailoptions"));
        Recorder().Clear();
        // Starts opposite to the expected value so the test sees that it was written, except in
        // the no-row case, where it starts false.
        bool enabled = !c.EnabledAfter;
        if (!c.Enabled)
            enabled = false;
        QString recipient = "old recipient", text = "old text";
        Octets octets = before;
        EXPECT_EQ(GetEmailSettings(enabled, recipient, octets, text), c.Result) << c.What;
        EXPECT_EQ(enabled, c.EnabledAfter) << c.What;
        EXPECT_EQ(octets, c.Expected) << c.What;
        EXPECT_EQ(recipient, c.Read ? "service@example.org" : "old recipient") << c.What;
        EXPECT_EQ(text, c.Read ? "Dock 12345" : "old text") << c.What;
        EXPECT_EQ(Recorder().Messages().size(), c.Warned ? 1 : 0) << c.What;
    }
}

TEST_F(DBChecks, EmailOptionsNeedTheDatabase)
{
    SetEmailRow(true, "192.168.1.25");
    std::array<int32_t, 4> octets{0, 0, 0, 0};
    bool enabled = false;
    QString recipient, text;

    // No database: the call fails quietly and shows no message.
    SQLServerAvailable = false;
    EXPECT_FALSE(GetEmailSettings(enabled, recipient, octets, text));
    EXPECT_TRUE(Recorder().Entries().empty());

    SQLServerAvailable = true;
    // A database that cannot be reached gives the short failure message, and enabled and the
    // octets stay as they were.
    DBSettings.Password = "not-the-password";
    EXPECT_FALSE(GetEmailSettings(enabled, recipient, octets, text));
    EXPECT_EQ(Recorder().Messages(), QStringList{"Database Connection Failed."});
    EXPECT_FALSE(enabled);
    EXPECT_EQ(octets, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(DBChecks, EveryConnectionIsRemovedAfterItsTask)
{
    // The names already open, for example the fixture's own, so only the names added by this test
    // count.
    const QStringList before = QSqlDatabase::connectionNames();
    {
        TDBConnection db;
        ASSERT_TRUE(db.Connect());
        EXPECT_TRUE(QSqlDatabase::connectionNames().contains(db.ConnectionName()));
        TDBConnection other;
        // Each TDBConnection gets its own name, so two can exist at the same time.
        EXPECT_NE(other.ConnectionName(), db.ConnectionName());
    }
    CheckDBConnection(false);
    int32_t v, r;
    CheckDBVersion(20, v, r);
    // After the objects leave their scope and both checks have run, the list is what it was, so
    // none of them leaves a named connection behind.
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
}
