/*
 * Checks how LoadDBSettings fills the global DBSettings from the values under SQLServerKey. Each
 * test writes values into a scoped registry file with Store, calls LoadDBSettings with a cryptor,
 * then inspects DBSettings and the texts the Recorder collected. The fixture resets DBSettings
 * before and after each test, so one test's values cannot satisfy another's checks. The tests
 * cover a full read, the early stop on an empty server name, which fields decide the result, that
 * the decrypted password never shows in a recorded text, and how the reply time-out limit is
 * derived.
 */
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "shell/OrvikCryptor.h"
#include "shell/RegistryStrings.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Writes one value under SQLServerKey. An ASSERT_TRUE inside a void helper ends only this helper
// on failure, not the calling test.
void Store(const QString& Name, const QString& Value)
{
    ASSERT_TRUE(WriteRegistryString(SQLServerKey, Name, Value));
}

class DBSettingsTest : public ::testing::Test {
protected:
    // DBSettings is a global that LoadDBSettings fills, so it is cleared on both ends of every
    // test.
    void SetUp() override { DBSettings = TDBSettings{}; }
    void TearDown() override { DBSettings = TDBSettings{}; }
    testing_support::ScopedRegistryFile Registry;
    TOrvikCryptor Cryptor;
};

}  // namespace

TEST_F(DBSettingsTest, ReadsAllValuesAndDecryptsThePassword)
{
    Store("ServerName", "127.0.0.1");
    Store("DatabaseName", "vendal");
    Store("ServerPort", "5432");
    Store("UserName", "postgres");
    Store("Password", "YuC6n03MUpA=");

    // An empty recorder below shows the read, decryption included, recorded no text.
    EXPECT_TRUE(LoadDBSettings(Cryptor));
    EXPECT_EQ(DBSettings.ServerName, "127.0.0.1");
    EXPECT_EQ(DBSettings.DatabaseName, "vendal");
    EXPECT_EQ(DBSettings.ServerPort, "5432");
    EXPECT_EQ(DBSettings.UserName, "postgres");
    EXPECT_EQ(DBSettings.Password, "postgres");
    EXPECT_TRUE(Recorder().Entries().empty());
}

TEST_F(DBSettingsTest, EmptyServerNameReadsNothingElse)
{
    Store("ServerName", "");
    Store("DatabaseName", "vendal");
    Store("ServerPort", "5432");
    Store("UserName", "postgres");
    Store("Password", "YuC6n03MUpA=");

    // The read stops at the empty server name and returns false, so the other four fields keep the
    // empty values SetUp gave them.
    EXPECT_FALSE(LoadDBSettings(Cryptor));
    EXPECT_TRUE(DBSettings.DatabaseName.isEmpty());
    EXPECT_TRUE(DBSettings.ServerPort.isEmpty());
    EXPECT_TRUE(DBSettings.UserName.isEmpty());
    EXPECT_TRUE(DBSettings.Password.isEmpty());
    EXPECT_TRUE(Recorder().Entries().empty());  // the password was not even decrypted
}

TEST_F(DBSettingsTest, CompletenessNeedsDatabasePortAndUserButNoPassword)
{
    // Each case blanks one value after all five are written. Configured is the expected result:
    // only the password may be empty while the settings still count as complete.
    struct Case {
        const char* Missing;
        bool Configured;
    } cases[] = {{"DatabaseName", false}, {"ServerPort", false}, {"UserName", false}, {"Password", true}};
    for (const Case& c : cases) {
        for (const char* name : {"ServerName", "DatabaseName", "ServerPort", "UserName"})
            Store(name, QStringLiteral("x"));
        Store("Password", "YeqqmU/K");
        // Overwrites the value just written, so each case leaves exactly one field empty.
        Store(c.Missing, "");
        // Cleared here so only the texts of this case's load are compared below.
        Recorder().Clear();
        EXPECT_EQ(LoadDBSettings(Cryptor), c.Configured) << c.Missing;
        if (QString(c.Missing) == "Password") {
            // A missing password: the decryption complains, the password is empty.
            EXPECT_EQ(Recorder().Messages(), QStringList{"Invalid data for Decryption!"});
            EXPECT_TRUE(DBSettings.Password.isEmpty());
        } else {
            // Even when a missing field makes the result false, the password is still decrypted,
            // so those fields are read independently of one another.
            EXPECT_EQ(DBSettings.Password, "secret");
        }
    }
}

TEST_F(DBSettingsTest, TheDecryptedPasswordIsNeverShown)
{
    Store("ServerName", "127.0.0.1");
    Store("DatabaseName", "vendal");
    Store("ServerPort", "5432");
    Store("UserName", "postgres");
    Store("Password", "YeqqmU/K");
    LoadDBSettings(Cryptor);
    // ASSERT so the scan below runs only when the decrypted text is known to exist; otherwise an
    // absent text would pass trivially.
    ASSERT_EQ(DBSettings.Password, "secret");
    for (const auto& e : Recorder().Entries())
        EXPECT_FALSE(e.Text.contains("secret"));
}

// The reply time-out beside the database settings: whole seconds, read with
// them; without a usable value the built-in 30 s hold, never the connect
// time-out.
TEST_F(DBSettingsTest, TheReplyTimeOutIsReadInSecondsAndDefaultsToThirtySeconds)
{
    const struct {
        const char* Stored;  // nullptr: not written
        int LimitMs;
    } cases[] = {
        {nullptr, 30000}, {"", 30000},   {"60", 60000},  {" 5 ", 5000},     {"1", 1000},  {"86400", 86400000},
        {"0", 30000},     {"-5", 30000}, {"1.5", 30000}, {"86401", 30000}, {"ab", 30000}, {"5s", 30000},
    };
    for (const auto& c : cases) {
        // Labels failures with the stored text, or "(none)" when nothing was written.
        SCOPED_TRACE(c.Stored ? c.Stored : "(none)");
        // A fresh registry file per case, so a ReplyTimeout stored in one case cannot remain for
        // the next, nullptr case included.
        testing_support::ScopedRegistryFile registry;
        // A non-empty server name is needed, because an empty one stops the read before anything
        // else is taken.
        Store("ServerName", "127.0.0.1");
        if (c.Stored)
            Store("ReplyTimeout", c.Stored);
        LoadDBSettings(Cryptor);
        // The free function and a connection built from the settings must agree. For example, " 5
        // " is trimmed to 5 s and gives 5000 ms. "0", "-5", "1.5", "86401" and "5s" fall outside
        // whole seconds from 1 to 86400 and give 30000.
        EXPECT_EQ(DBReplyLimitMs(DBSettings), c.LimitMs);
        EXPECT_EQ(TDBConnection(DBSettings).ReplyLimitMs(), c.LimitMs);
    }
    // Guards the test itself: if the connect time-out were also 30000 ms, the default cases could
    // not show which time-out was used.
    EXPECT_NE(platform::Ms(DBConnectTimeout), 30000) << "the two time-outs would not be told apart";
}
