// The dock configuration page as the technician sees it: editing in a
// normal and in a shop run mode, marked changed, and viewing after Set
// Config. The test pins what the page shows; with DOCKHOST_SCREENSHOT_DIR set
// it also saves each state as a PNG file there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb for a real X server).

#include "PageRig.h"

#include <QDir>
#include <QLabel>
#include <QTabWidget>

using namespace page_testing;

namespace {

void Save(PageRig& P, const QString& Name)
{
    const QString dir = qEnvironmentVariable("DOCKHOST_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    platform::PumpFor(100);
    EXPECT_TRUE(P.Rig.Pages.grab().save(QDir(dir).filePath(Name + QStringLiteral(".png"))));
}

void ShowPage(PageRig& P)
{
    P.Rig.Pages.resize(960, 680);
    P.Rig.Pages.show();
    P.Rig.Frame->show();
    P.Rig.Frame->FrameResize();
}

void ThreeGases(TDockConfigRecord& C)
{
    C.SupportedGases = (1u << 0) | (1u << 1) | (1u << 2);
    C.GasCode = {1, 2, 0, 255, 255, 255};
    C.CalConcentration = {1000, 250, 180, 0xFFFF, 0xFFFF, 0xFFFF};
    C.BumpDuration = {20, 20, 20, 255, 255, 255};
    C.T63 = {30, 30, 30, 255, 255, 255};
    C.GasSetupName = {'C', 'O', '/', 'H', '2', 'S', 0};
    C.PumpFlow = 75;
    C.VisualSpan = 80;
    C.LCDContrast = 30;
    C.PumpLowFlow = 31;
    C.DockCalInterval = 90;
    C.MicrophoneGain = 25;
    C.SetOptionBit(dockconfig::UseCal_IntervalIndex, true);
}

}  // namespace

TEST(DockConfigScreens, EditingInNormalMode)
{
    PageRig p;
    ShowPage(p);
    ASSERT_TRUE(p.Start(ThreeGases));
    auto* tabs = p.W<QTabWidget>("pgeDockInfo");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "tsNorvaleDock");
    EXPECT_TRUE(p.W("lblDockGasCont3")->isVisible());
    EXPECT_FALSE(p.W("pbsDockGasCont4")->isVisible());
    EXPECT_FALSE(p.W("gbDockAdvanced")->isVisible());
    EXPECT_TRUE(p.W("gbDockCalInterval")->isVisible());
    EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    Save(p, QStringLiteral("dock-config-editing"));

    // Advanced after a login shows the access PIN group.
    p.W<QPushButton>("cmd_Advanced")->click();
    EXPECT_TRUE(p.W("gbAccessPin")->isVisible());
    EXPECT_EQ(p.W<QPushButton>("cmd_Advanced")->text(), "<< Simple");
    // An edit marks the page.
    p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(50.0);
    EXPECT_TRUE(p.Alert());
    Save(p, QStringLiteral("dock-config-edited"));

    p.SetConfig();
    EXPECT_FALSE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_FALSE(p.W("gbDockGasSetup")->isEnabled());
    EXPECT_FALSE(p.W("gbAccessPin")->isVisible());
    Save(p, QStringLiteral("dock-config-viewing"));
}

TEST(DockConfigScreens, EditingInShopMode)
{
    PageRig p(100);
    ShowPage(p);
    ASSERT_TRUE(p.Start(ThreeGases));
    EXPECT_TRUE(p.W("gbDockAdvanced")->isVisible());
    EXPECT_TRUE(p.W("gbDockAdvanced")->isEnabled());
    EXPECT_TRUE(p.W("tbrBumpDur1")->isVisible());
    EXPECT_TRUE(p.W("tbrBumpDur3")->isVisible());
    EXPECT_FALSE(p.W("tbrBumpDur4")->isVisible());
    Save(p, QStringLiteral("dock-config-shop"));
}
