// The main window's menu commands once the program runs with one simulated
// dock: the login gate before the options and the dock setup (run modes,
// verdicts and access levels as a table), the options' change notice to the
// frames, the about box, the update page, the printer setup, the database
// manager launch and Exit.

#include "MainRig.h"

#include "dockhost/MainTexts.h"
#include "shell/AboutBox.h"
#include "shell/DockStatus.h"
#include "shell/Options.h"
#include "shell/PrintSetup.h"
#include "shell/WebPages.h"
#include "ui_DockFrame.h"

#include <QAction>
#include <QLabel>

using namespace main_testing;
using testing_support::Recorder;

namespace {

class MainCommandsTest : public MainProgramTest {
protected:
    void SetUp() override
    {
        MainProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartWithDocks({10001});
    }
    void TearDown() override
    {
        OnOpenWebPage = nullptr;
        MainProgramTest::TearDown();
    }
};

TEST_F(MainCommandsTest, TheLoginGateByRunModeVerdictAndLevel)
{
    struct Case {
        uint16_t Mode;
        uint8_t Verdict;
        uint16_t Level;
        bool OptionsOpen;
        bool SetupOpen;
        QString Message;  // shown once per refused command
    };
    const QString rights = maintexts::NoRightsText;
    const QString invalid = maintexts::LoginNotValidText;
    const Case cases[] = {
        {RunMode::Normal, LoginVerdict::Accepted, AccessLevels::Administrator, true, true, {}},
        {RunMode::Normal, LoginVerdict::Accepted, AccessLevels::Service, true, true, {}},
        {RunMode::Normal, LoginVerdict::Accepted, AccessLevels::Technician, true, false, rights},
        {RunMode::Normal, LoginVerdict::Accepted, AccessLevels::User, false, false, rights},
        {RunMode::Normal, LoginVerdict::NotValid, AccessLevels::Administrator, false, false, invalid},
        {RunMode::Normal, LoginVerdict::NotChecked, AccessLevels::Administrator, false, false, {}},
        {RunMode::Shop, LoginVerdict::NotValid, AccessLevels::User, true, true, {}},
        {RunMode::ShopBeta, LoginVerdict::NotValid, AccessLevels::User, true, true, {}},
        {RunMode::ShopDebug, LoginVerdict::NotValid, AccessLevels::User, true, true, {}},
        {RunMode::QC, LoginVerdict::Accepted, AccessLevels::User, false, false, rights},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " verdict " << int(c.Verdict) << " level " << c.Level);
        Rig->Options().SoftwareType = c.Mode;
        Rig->LoginAnswer = c.Verdict;
        Rig->LoginLevel = c.Level;
        Rig->LoginsShown = 0;
        Recorder().Clear();
        frmOptions1->hide();
        frmDockSetup->hide();

        Rig->Main().Options1()->trigger();
        EXPECT_EQ(frmOptions1->isVisible(), c.OptionsOpen);
        Rig->Main().mnuNetworkDockSetup1()->trigger();
        EXPECT_EQ(frmDockSetup->isVisible(), c.SetupOpen);

        const bool shop = c.Mode == RunMode::Shop || c.Mode == RunMode::ShopBeta || c.Mode == RunMode::ShopDebug;
        EXPECT_EQ(Rig->LoginsShown, shop ? 0 : 2);
        if (shop) {
            EXPECT_EQ(AccessLevel, AccessLevels::Administrator);
            EXPECT_EQ(LoginResult, LoginVerdict::Accepted);
        }
        const int refused = int(!c.OptionsOpen) + int(!c.SetupOpen);
        QStringList expected;
        if (!c.Message.isEmpty())
            for (int k = 0; k < refused; ++k)
                expected << c.Message;
        EXPECT_EQ(Recorder().Messages(), expected);
    }
    frmOptions1->hide();
    frmDockSetup->hide();
}

TEST_F(MainCommandsTest, TheOptionsChangeNoticeReachesEveryLiveFrame)
{
    ASSERT_TRUE(frmOptions1->OnSettingsChanged);
    frmOptions1->OnSettingsChanged(frmOptions1, QStringLiteral("True"), QStringLiteral("False"));
    EXPECT_EQ(Rig->Frame(0)->ui()->lbl_Info->text(), QStringLiteral("Instruments Will Always Calibrate"));
    frmOptions1->OnSettingsChanged(frmOptions1, QStringLiteral("False"), QStringLiteral("True"));
    EXPECT_EQ(Rig->Frame(0)->ui()->lbl_Info->text(), QStringLiteral("Instruments Will NOT Calibrate"));
}

TEST_F(MainCommandsTest, HelpFilePrintAndDatabaseManagerCommands)
{
    QList<QUrl> opened;
    OnOpenWebPage = [&](const QUrl& Url) { opened << Url; };
    Rig->Main().CheckForUpdate1()->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(UpdateWebPage));
    EXPECT_TRUE(opened.first().host().endsWith(QStringLiteral("example.com")));

    Rig->Main().About1()->trigger();
    EXPECT_TRUE(AboutBox->isVisible());
    EXPECT_FALSE(AboutBox->isModal());
    AboutBox->close();

    EXPECT_FALSE(Rig->Main().PrintSetup1()->isEnabled()) << "no printer installed";

    EXPECT_FALSE(Rig->Main().TLVLaunch()->isEnabled()) << "no database manager installed";
    Rig->Main().TLVLaunchClick();
    EXPECT_EQ(Recorder().Messages(),
              QStringList({Rig->ToolDir.path() + QStringLiteral("/Tallyvane.exe could not be found!  The software may "
                                                                 "have to be installed.")}));

    EXPECT_EQ(Rig->Main().TLVLaunch()->text(), maintexts::LaunchCaption);
    EXPECT_EQ(Rig->Main().About1()->text(), maintexts::AboutCaption);
}

TEST_F(MainCommandsTest, ThePrinterChosenInPrintSetupIsTheOneTheCertificatesUse)
{
    SetProgramPrinterName(QString());
    // Cancelled: the program's printer stays the default one.
    Rig->PrinterChoice.reset();
    Rig->Main().PrintSetup1Click();
    EXPECT_EQ(ProgramPrinterName(), QString());

    Rig->PrinterChoice = QStringLiteral("Bay printer");
    Rig->Main().PrintSetup1Click();
    EXPECT_EQ(ProgramPrinterName(), QStringLiteral("Bay printer"));

    // The next setup opens on it; a cancel keeps it.
    Rig->PrinterChoice.reset();
    Rig->Main().PrintSetup1Click();
    EXPECT_EQ(ProgramPrinterName(), QStringLiteral("Bay printer"));
    EXPECT_EQ(Rig->PrinterSetupOpenedOn, QStringList({QString(), QString(), QStringLiteral("Bay printer")}));
    EXPECT_EQ(Rig->PrinterSetups, 3);
    SetProgramPrinterName(QString());
}

TEST_F(MainCommandsTest, ExitClosesThroughTheShutdown)
{
    Rig->Main().Exit1()->trigger();
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(Rig->Frame(0)->DockShutDown(), 1);
    EXPECT_EQ(Rig->Commands(0).mid(Rig->Commands(0).size() - 2), QStringList({"PSS", "MST"}));
}

TEST_F(MainCommandsTest, AFrameWithAnUnusableInstrumentSerialShowsItsPage)
{
    Rig->Main().pgNorvaleDocks()->setCurrentIndex(-1);
    BadSerialDockIndex = 0;
    ASSERT_TRUE(Rig->Frame(0)->OnBadInstrSerial);
    Rig->Frame(0)->OnBadInstrSerial(Rig->Frame(0));
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->currentIndex(), 0);
}

TEST_F(MainCommandsTest, AStatusPanelShowsItsDocksPage)
{
    TfraDockStatus* panel = Rig->Main().DockStatusFrame(0);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->OnShowPage);
    Rig->Main().pgNorvaleDocks()->setCurrentIndex(-1);
    panel->OnShowPage(0);
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->currentWidget(), Rig->Main().DockTabSheet(0));
    // An index without a dock changes nothing.
    panel->OnShowPage(7);
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->currentWidget(), Rig->Main().DockTabSheet(0));
}

}  // namespace
