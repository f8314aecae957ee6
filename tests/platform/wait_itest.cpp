// Waking the waiters from other threads while the application object is
// created and destroyed (a program of its own: the test program's application
// object lives for the whole run).

#include <QProcess>

#include <gtest/gtest.h>

TEST(WakeWaiters, SafeWhileTheApplicationIsDestroyedAndAfterwards)
{
    QProcess helper;
    helper.setProgram(QStringLiteral(DH_WAKE_AFTER_EXIT));
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start();
    ASSERT_TRUE(helper.waitForStarted(10000)) << helper.errorString().toStdString();
    ASSERT_TRUE(helper.waitForFinished(120000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
}
