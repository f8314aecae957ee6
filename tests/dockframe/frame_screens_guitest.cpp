// A dock page as the technician sees it after a passed calibration and after
// an access-PIN fault. The test pins what the page shows; with
// DOCKHOST_SCREENSHOT_DIR set it also saves the page as PNG files there (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).

#include "FrameRig.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

using namespace frame_testing;

namespace {

TEST(FramePage, AfterAPassedCalibration)
{
    FrameRig rig;
    ShowPage(rig);
    ASSERT_TRUE(rig.Start());
    rig.Arrive(sim::CalibrationPassScript());
    ASSERT_TRUE(rig.WaitReleased());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
    auto* tabs = rig.Widget<QTabWidget>("pgeDockInfo");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tsQuilant");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(rig.Widget("tsQuilant"))), "Quilant GX (004012345)");
    EXPECT_EQ(rig.Widget<QLineEdit>("edtQNSerialNum")->text(), "004012345");
    EXPECT_EQ(rig.Widget<QLineEdit>("edtQNSensorType")->text(), "CO");
    EXPECT_FALSE(rig.Widget("gbTestDetails")->isHidden());
    EXPECT_FALSE(rig.Widget("gbQNMainInfo")->isHidden());
    EXPECT_EQ(rig.Widget<QLabel>("lblGasReadingStatus")->text(), "Purge Complete");
    EXPECT_TRUE(rig.Lamp("ledQNCalComplete")->LedisOn());
    EXPECT_TRUE(rig.Lamp("ledQNSpanCalTest")->LedisOn());
    EXPECT_FALSE(rig.Lamp("ledQNFaulted")->LedisOn());
    // The frame fills its page, its status bar at the bottom.
    auto* bar = rig.Widget<TPanelStatusBar>("stbAction");
    EXPECT_EQ(rig.Frame->size(), rig.Sheet->size());
    EXPECT_EQ(bar->geometry().bottom(), rig.Frame->height() - 1);
    EXPECT_TRUE(bar->PanelText(0).startsWith("Last Action: "));
    EXPECT_EQ(bar->PanelText(1), "ETHERNET");
    Save(rig, QStringLiteral("dock-page-calibration-passed"));
    tabs->setCurrentWidget(rig.Widget("tsNorvaleDock"));
    Save(rig, QStringLiteral("dock-page-calibration-passed-dock-tab"));
}

TEST(FramePage, AfterAnAccessPinFault)
{
    FrameRig rig;
    ShowPage(rig);
    rig.EditDockConfig([](TDockConfigRecord& C) {
        C.SetOptionBit(dockconfig::CheckPINIndex, true);
        C.AccessPIN = 4321;
    });
    ASSERT_TRUE(rig.Start());
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased());
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
    EXPECT_TRUE(rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_TRUE(rig.Lamp("ledQNFaulted")->Blinking());
    EXPECT_TRUE(rig.Status.ledQNFaulted()->LedisOn());
    EXPECT_TRUE(rig.Widget("gbTestDetails")->isHidden());
    EXPECT_EQ(rig.Widget<QLineEdit>("edtQNSerialNum")->text(), "004012345");
    Save(rig, QStringLiteral("dock-page-pin-fault"));
}

}  // namespace
