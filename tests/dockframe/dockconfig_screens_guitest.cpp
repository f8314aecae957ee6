// The dock configuration page as the technician sees it: editing in a
// normal and in a shop run mode, marked changed, and viewing after Set
// Config. The test pins what the page shows; with DOCKHOST_SCREENSHOT_DIR set
// it also saves each state as a PNG file there (Save, FrameRig.h).

#include "PageRig.h"

#include <QLabel>
#include <QTabWidget>

using namespace page_testing;

namespace {

void ThreeGases(TDockConfigRecord& C)
{
    ThreeGasDock(C);
    C.CalConcentration[2] = 180;
    C.LCDContrast = 30;
    C.PumpLowFlow = 31;
    C.DockCalInterval = 90;
    C.DockSerial = 12345;
    C.SetOptionBit(dockconfig::CheckPINIndex, false);
}

}  // namespace

TEST(DockConfigScreens, EditingInNormalMode)
{
    PageRig p;
    ShowPage(p.Rig);
    ASSERT_TRUE(p.Start(ThreeGases));
    auto* tabs = p.W<QTabWidget>("pgeDockInfo");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tsNorvaleDock");
    EXPECT_TRUE(p.W("lblDockGasCont3")->isVisible());
    EXPECT_FALSE(p.W("pbsDockGasCont4")->isVisible());
    EXPECT_FALSE(p.W("gbDockAdvanced")->isVisible());
    EXPECT_TRUE(p.W("gbDockCalInterval")->isVisible());
    EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    Save(p.Rig, QStringLiteral("dock-config-editing"));

    // Advanced after a login shows the access PIN group.
    p.W<QPushButton>("cmd_Advanced")->click();
    EXPECT_TRUE(p.W("gbAccessPin")->isVisible());
    EXPECT_EQ(p.W<QPushButton>("cmd_Advanced")->text(), "<< Simple");
    // An edit marks the page.
    p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(50.0);
    EXPECT_TRUE(p.Alert());
    Save(p.Rig, QStringLiteral("dock-config-edited"));

    p.SetConfig();
    EXPECT_FALSE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_FALSE(p.W("gbDockGasSetup")->isEnabled());
    EXPECT_FALSE(p.W("gbAccessPin")->isVisible());
    Save(p.Rig, QStringLiteral("dock-config-viewing"));
}

TEST(DockConfigScreens, EditingInShopMode)
{
    PageRig p(100);
    ShowPage(p.Rig);
    ASSERT_TRUE(p.Start(ThreeGases));
    EXPECT_TRUE(p.W("gbDockAdvanced")->isVisible());
    EXPECT_TRUE(p.W("gbDockAdvanced")->isEnabled());
    EXPECT_TRUE(p.W("tbrBumpDur1")->isVisible());
    EXPECT_TRUE(p.W("tbrBumpDur3")->isVisible());
    EXPECT_FALSE(p.W("tbrBumpDur4")->isVisible());
    Save(p.Rig, QStringLiteral("dock-config-shop"));
}
