#pragma once
// A db test whose database settings point at its own fresh test database,
// with the database marked available; the shell's database state is reset
// afterwards.

#include "shell/DBSettings.h"
#include "shell/ShellGlobals.h"
#include "support/PgTestDatabase.h"

class ShellDbTest : public testing_support::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto& s = Db->Server();
        DBSettings = TDBSettings{};
        DBSettings.ServerName = s.Host;
        DBSettings.ServerPort = QString::number(s.Port);
        DBSettings.DatabaseName = s.Database;
        DBSettings.UserName = s.User;
        DBSettings.Password = s.Password;
        SQLServerAvailable = true;
        DatabaseVersion = 0;
        RequiredProgramVersion = 0;
    }
    void TearDown() override
    {
        DBSettings = TDBSettings{};
        SQLServerAvailable = false;
        DatabaseVersion = 0;
        RequiredProgramVersion = 0;
    }
};
