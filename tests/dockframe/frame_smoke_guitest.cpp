/*
 * Starts a dock frame on the simulated dock, runs one instrument through a bump-pass session until
 * released and idle, then prints the memo, session commands and writer log.
 */
#include "FrameRig.h"

using namespace frame_testing;

TEST(FrameSmoke, BumpPassOnNetworkDock)
{
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    rig.Arrive(sim::BumpPassScript());
    // If the release never comes, the memo lines go into the failure message.
    ASSERT_TRUE(rig.WaitReleased()) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitIdle());
    rig.Remove();
    qDebug().noquote() << rig.Memo().join("\n");
    qDebug().noquote() << rig.Session().SessionCommandText();
    qDebug().noquote() << rig.Writers->Log().join("\n");
}
