// The security login on the offscreen platform against the real PostgreSQL
// server of the test script: the service login (letter case, blanks, no
// database, its settings), the Users table verdicts with bound values
// (pasted apostrophes and backslashes are data), a fresh verdict at every
// showing, and the key filter.

#include "ShellDbFixture.h"

#include "platform/Registry.h"
#include "shell/DBLogin.h"
#include "shell/GlobalOptions.h"
#include "shell/ShellGlobals.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::ScopedRegistryFile;

namespace {

// Sends each character of Text as a key press with that text, as typing does.
void Type(QLineEdit* Edit, const QString& Text)
{
    // A press and a release for each character. The key code is Key_unknown, so the character
    // reaches the edit only as the event's text.
    for (const QChar c : Text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit, &release);
    }
}

// Puts Text into the edit through the clipboard, past the key filter.
void Paste(QLineEdit* Edit, const QString& Text)
{
    // Cleared first, so the paste replaces the field's text instead of adding to it.
    Edit->clear();
    QGuiApplication::clipboard()->setText(Text);
    Edit->paste();
}

class LoginTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Four users cover each combination of the technician and administrative flags.
        ASSERT_TRUE(Db->Exec("INSERT INTO users (user_id, password, technician, administrative) VALUES "
                             "('plain', 'pw-plain', false, false), ('tech', 'pw-tech', true, false), "
                             "('admin', 'pw-admin', false, true), ('both', 'pw-both', true, true)"))
            << Db->Error().toStdString();
        // This user's id and password hold an apostrophe and a backslash, inserted with bound
        // values so the stored text is exactly these characters.
        ASSERT_TRUE(Db->Exec("INSERT INTO users (user_id, password, technician, administrative) VALUES (?, ?, true, true)",
                             {QStringLiteral("o'brien\\x"), QStringLiteral("it's\\ok")}))
            << Db->Error().toStdString();
        Login = std::make_unique<TfrmDBLogin>();
        // Values no login gives, so every check sees what this showing wrote and not the starting
        // values.
        LoginResult = 99;
        AccessLevel = 999;
    }

    // One showing: the texts pasted in, then OK.
    void LoginWith(const QString& UserID, const QString& Password)
    {
        Login->show();
        // Pasting lets ids and passwords with characters the key filter drops reach the check.
        Paste(Login->edtUserID(), UserID);
        Paste(Login->edtPW(), Password);
        Login->cb_OK()->click();
    }

    // One showing with OK, and the verdict it must give.
    void ExpectLogin(const QString& UserID, const QString& Password, int Result, int Level)
    {
        LoginWith(UserID, Password);
        EXPECT_EQ(LoginResult, Result);
        EXPECT_EQ(AccessLevel, Level);
    }

    ScopedRegistryFile Registry;
    std::unique_ptr<TfrmDBLogin> Login;
};

struct VerdictCase {
    const char* Name;
    QString UserID;
    QString Password;
    int Result;
    int Level;
};

}  // namespace

TEST_F(LoginTest, VerdictsOfTheServiceLoginAndTheUsersTable)
{
    // As the cases expect, acceptance gives result 0 and any refusal gives 1 with level 100. The
    // service login gives 900 whatever its letter case and blanks. Plain users get 100,
    // technicians 200, and administrators 300 with or without the technician flag. User ids and
    // passwords are trimmed but compared in their letter case.
    const VerdictCase cases[] = {
        {"service login", "SV", "MARSHQUILT", 0, 900},
        {"service login in lower case", "sv", "marshquilt", 0, 900},
        {"service login with blanks", "  sV ", " MarshQuilt  ", 0, 900},
        {"service id with a wrong password", "SV", "MARSHQUILTX", 1, 100},
        {"user", "plain", "pw-plain", 0, 100},
        {"technician", "tech", "pw-tech", 0, 200},
        {"administrator", "admin", "pw-admin", 0, 300},
        {"both flags", "both", "pw-both", 0, 300},
        {"a user with blanks around", " tech ", " pw-tech ", 0, 200},
        {"wrong password", "admin", "pw-tech", 1, 100},
        {"unknown user", "nobody", "pw-admin", 1, 100},
        {"user id compared as typed", "ADMIN", "pw-admin", 1, 100},
        {"password compared as typed", "admin", "PW-ADMIN", 1, 100},
        {"pasted apostrophe and backslash", "o'brien\\x", "it's\\ok", 0, 300},
        {"pasted SQL is only data", "x' OR '1'='1", "x' OR '1'='1", 1, 100},
        {"pasted SQL after a real user id", "admin' --", "anything", 1, 100},
        {"empty", "", "", 1, 100},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectLogin(c.UserID, c.Password, c.Result, c.Level);
        // Every showing must end with the window closed and both fields empty, so no verdict or
        // typed text carries over to the next person.
        EXPECT_FALSE(Login->isVisible()) << "OK closes the window";
        EXPECT_EQ(Login->edtUserID()->text(), "") << "the next showing starts empty";
        EXPECT_EQ(Login->edtPW()->text(), "");
    }
    // The four plain users and the one with the apostrophe: none of the pasted SQL texts added,
    // changed or removed a row.
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM users").toInt(), 5) << "nothing typed changed the table";
}

TEST_F(LoginTest, WithoutADatabaseOnlyTheServiceLoginIsAccepted)
{
    // Without a database the service login is still accepted, while any other login gives 2 with
    // level 100.
    SQLServerAvailable = false;
    ExpectLogin(" sv ", "marshquilt ", 0, 900);
    ExpectLogin("admin", "pw-admin", 2, 100);  // not checked
}

TEST_F(LoginTest, AServerThatCannotBeReachedLeavesTheLoginNotChecked)
{
    // A port with no server behind it, taking 2 in case the test server itself is on 1.
    DBSettings.ServerPort = QString::number(Db->Server().Port == 1 ? 2 : 1);
    ExpectLogin("admin", "pw-admin", 2, 100);
}

TEST_F(LoginTest, TheServiceLoginComesFromItsSettings)
{
    // A service id and password written to this test's registry file replace the default pair,
    // still compared regardless of letter case.
    platform::Registry reg(Registry.Path());
    ASSERT_TRUE(reg.Write(NorvaleRegKey, ServiceUserIDValue, "qa"));
    ASSERT_TRUE(reg.Write(NorvaleRegKey, ServicePasswordValue, "Tundra7"));
    SQLServerAvailable = false;

    ExpectLogin("QA", "tundra7", 0, 900);
    ExpectLogin("SV", "MARSHQUILT", 2, 100);  // the default no longer applies

    ASSERT_TRUE(reg.Write(NorvaleRegKey, ServicePasswordValue, "  "));
    // A setting that is only blanks falls back to the default password.
    EXPECT_EQ(ServicePassword(), "MARSHQUILT") << "a blank setting means the default";
}

TEST_F(LoginTest, ClosingByAnyOtherWayThanOkLeavesNoEarlierVerdict)
{
    LoginWith("SV", "MARSHQUILT");
    ASSERT_EQ(LoginResult, 0);
    ASSERT_EQ(AccessLevel, 900);

    // The next person closes the window with its close box.
    Login->show();
    // Showing the window alone already resets the verdict to 2, before anything is typed.
    EXPECT_EQ(LoginResult, 2);
    Paste(Login->edtUserID(), "someone");
    Login->close();
    EXPECT_EQ(LoginResult, 2);
    EXPECT_EQ(AccessLevel, 100);
    EXPECT_EQ(Login->edtUserID()->text(), "");

    // Escape (reject) after a service login likewise.
    LoginWith("SV", "MARSHQUILT");
    Login->show();
    // Rejecting, as Escape does, also gives 2 and level 100 after an accepted service login.
    Login->reject();
    EXPECT_EQ(LoginResult, 2);
    EXPECT_EQ(AccessLevel, 100);
}

TEST_F(LoginTest, CancelAfterAFailedAttemptGivesNotChecked)
{
    LoginWith("admin", "wrong");
    ASSERT_EQ(LoginResult, 1);
    Login->show();
    Paste(Login->edtUserID(), "admin");
    Paste(Login->edtPW(), "pw-admin");
    // Cancel replaces the earlier verdict 1 with 2, even with a correct password pasted in, and
    // clears the password.
    Login->cb_Cancel()->click();
    EXPECT_EQ(LoginResult, 2);
    EXPECT_EQ(AccessLevel, 100);
    EXPECT_FALSE(Login->isVisible());
    EXPECT_EQ(Login->edtPW()->text(), "");
}

TEST_F(LoginTest, TheKeyFilterDropsBlanksQuotesAndPunctuation)
{
    Login->show();
    // Apostrophe, double quote, blank, comma, question mark, asterisk, exclamation mark, tilde,
    // backtick and braces are dropped; $, %, &, digits, _ and @ stay.
    Type(Login->edtUserID(), "ab' \"c,d?e*f!g~h`i{j}k$l%m&n9_Z@");
    EXPECT_EQ(Login->edtUserID()->text(), "abcdefghijk$l%m&n9_Z@");
    Type(Login->edtPW(), "Marsh Quilt's");
    EXPECT_EQ(Login->edtPW()->text(), "MarshQuilts");
    EXPECT_EQ(Login->edtPW()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Login->edtPW()->displayText(), "***********") << "the password shows as asterisks";
}

// Real key events, as the keyboard gives them: the keys that move, delete,
// leave a field or close the window do their work in both fields, while the
// characters typed keep the filter's set.
TEST(LoginKeys, NavigationAndEditingKeysWorkInBothFields)
{
    // A plain test without the database fixture: typing, moving and closing need no server.
    TfrmDBLogin login;
    login.show();
    QLineEdit* id = login.edtUserID();
    QLineEdit* pw = login.edtPW();
    for (QLineEdit* edit : {id, pw}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        edit->setFocus();
        // Real key codes this time; apostrophe, blank and question mark are still dropped.
        QTest::keyClicks(edit, "ab'c d?e");
        EXPECT_EQ(edit->text(), "abcde") << "typed characters keep the filter's set";
        QTest::keyClick(edit, Qt::Key_Home);
        EXPECT_EQ(edit->cursorPosition(), 0);
        QTest::keyClick(edit, Qt::Key_Delete);
        EXPECT_EQ(edit->text(), "bcde");
        QTest::keyClick(edit, Qt::Key_End);
        EXPECT_EQ(edit->cursorPosition(), 4);
        QTest::keyClick(edit, Qt::Key_Left);
        EXPECT_EQ(edit->cursorPosition(), 3);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "bce");
        QTest::keyClick(edit, Qt::Key_Right);
        EXPECT_EQ(edit->cursorPosition(), 3);
        // Up and Down leave the text as it was in a single-line edit.
        QTest::keyClick(edit, Qt::Key_Up);
        QTest::keyClick(edit, Qt::Key_Down);
        EXPECT_EQ(edit->text(), "bce");
    }
    // Tab goes from the user id to the password, Shift+Tab back.
    id->setFocus();
    QTest::keyClick(id, Qt::Key_Tab);
    EXPECT_EQ(login.focusWidget(), pw);
    QTest::keyClick(pw, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(login.focusWidget(), id);
    // Esc cancels.
    QTest::keyClick(pw, Qt::Key_Escape);
    EXPECT_FALSE(login.isVisible());
    // Escape gives the NotChecked verdict and the dialog's Rejected result.
    EXPECT_EQ(LoginResult, LoginVerdict::NotChecked);
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

TEST(LoginKeyFilter, PassesExactlyTheListedCodes)
{
    QString passed;
    // Every code below 300 is tried, so any code added to or removed from the filter changes the
    // string. Nothing from 123 up passes. 32, 34, 39, 44 and 63 (blank, double quote, apostrophe,
    // comma, question mark) are absent, matching the typing tests.
    for (char16_t code = 0; code < 300; ++code) {
        if (LoginKeyAllowed(code))
            passed += QString::number(code) + " ";
    }
    QString expected = "8 13 20 35 36 37 38 40 41 43 ";
    for (int c = 45; c <= 62; ++c)
        expected += QString::number(c) + " ";
    for (int c = 64; c <= 95; ++c)
        expected += QString::number(c) + " ";
    for (int c = 97; c <= 122; ++c)
        expected += QString::number(c) + " ";
    EXPECT_EQ(passed, expected);
}
