#include "shell/DBChecks.h"
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

// A server that accepts the TCP connection but never answers must not hold
// a database task forever: the attempt fails after the connect time-out.
// (The client library waits at least 2 s whatever the setting.)
TEST(DBConnection, AServerThatNeverAnswersFailsAfterTheConnectTimeOut)
{
    QTcpServer silent;  // the kernel completes the handshake; nobody replies
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    platform::ScopedDelay shortTimeout(DBConnectTimeout, 1000);

    TDBSettings s;
    s.ServerName = "127.0.0.1";
    s.ServerPort = QString::number(silent.serverPort());
    s.DatabaseName = "vendal";
    s.UserName = "postgres";
    s.Password = "secret";

    QElapsedTimer t;
    t.start();
    TDBConnection db(s);
    EXPECT_FALSE(db.Connect());
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(db.LastError().isEmpty());
    EXPECT_FALSE(db.LastError().contains("secret"));
}
