#pragma once
// A db test whose database settings point at its own fresh test database,
// with the database marked available; the shell's database state is reset
// afterwards.

#include "platform/Wait.h"
#include "shell/DBSettings.h"
#include "shell/GenericThread.h"
#include "shell/ShellGlobals.h"
#include "support/PgTestDatabase.h"
#include "support/SilentLinkProxy.h"

#include <functional>

// The database settings that reach a test server's database.
inline TDBSettings DBSettingsOf(const testing_support::PgServer& Server)
{
    TDBSettings d;
    d.ServerName = Server.Host;
    d.ServerPort = QString::number(Server.Port);
    d.DatabaseName = Server.Database;
    d.UserName = Server.User;
    d.Password = Server.Password;
    return d;
}

// Puts Relay in front of Server and points the database settings at it
// (the rest of the settings stay); false when the relay does not listen.
inline bool RouteThroughRelay(std::optional<testing_support::SilentLinkProxy>& Relay,
                              const testing_support::PgServer& Server)
{
    Relay.emplace(QHostAddress(Server.Host), quint16(Server.Port));
    if (!Relay->Listening())
        return false;
    DBSettings.ServerName = QStringLiteral("127.0.0.1");
    DBSettings.ServerPort = QString::number(Relay->Port());
    return true;
}

// Runs Work once as a channel-B task of a frame's worker thread and waits
// (pumping events) until its GUI part has run; false on a time-out. On a
// time-out OnTimeOut runs before the worker is waited for, to release a
// task that is stuck.
inline bool RunAsWorkerTask(const std::function<void(TGenericThread& Thread)>& Work, int TimeoutMs = 20000,
                            const std::function<void()>& OnTimeOut = {})
{
    bool done = false;
    TGenericThread th;
    th.SetOnThreadB([&](QObject*) { Work(th); });
    th.SetOnSyncB([&](QObject*) {
        th.SetEnabledB(false);
        done = true;
    });
    th.SetEnabledB(true);
    th.Start();
    const bool finished = platform::PumpUntil([&] { return done; }, TimeoutMs);
    if (!finished && OnTimeOut)
        OnTimeOut();
    return finished;
}

class ShellDbTest : public testing_support::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DBSettings = DBSettingsOf(Db->Server());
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
