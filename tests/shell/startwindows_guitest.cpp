// The about box, the splash window and the debug window on the offscreen
// platform: what each showing fills in, the run-mode suffixes and menu, the
// firmware labels, the system tab, the web pages, the version texts under
// two locales and the debug memo's geometry.

#include "shell/AboutBox.h"
#include "shell/AddMemoLine.h"
#include "shell/DebugWindow.h"
#include "shell/ExeVersionInfo.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"
#include "shell/StartUp.h"
#include "shell/WebPages.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

QString CompiledShortVersion(const QLocale& Locale)
{
    const QStringList parts = QStringLiteral(DOCKHOST_VERSION).split('.');
    return parts[0] + Locale.decimalPoint() + parts[1];
}

// Creates the global variables before each about box and removes them after it, because the box
// and Options() both reach GlobalVars.
class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateGlobalVars(&Owner);
        Box = std::make_unique<TAboutBox>();
    }
    void TearDown() override
    {
        // The box is released first so that it is destroyed while the globals it reads still
        // exist.
        Box.reset();
        DestroyGlobalVars();
        // Clears the web-page hook a test may have set, so a lambda capturing that test's locals
        // does not outlive it.
        OnOpenWebPage = nullptr;
    }

    // Closing and showing again runs the box's per-showing fill a second time, which is the only
    // point where a changed run mode reaches the product name label.
    void Reopen()
    {
        Box->close();
        Box->show();
    }

    // Joins the texts of all checked menu actions with ", ", so a single checked item yields just
    // its name and none yields an empty string.
    QString CheckedItems() const
    {
        QStringList checked;
        for (QAction* a : Box->pm_SpecialModes()->actions()) {
            if (a->isChecked())
                checked << a->text();
        }
        return checked.join(", ");
    }

    // A reference into the shared global options; writes here are what the box reads at its next
    // showing.
    TGlobalOptions& Options() { return GlobalVars->GlobalOptions; }

    QObject Owner;
    std::unique_ptr<TAboutBox> Box;
};

}  // namespace

// The third tab is made current before reopening, so the index check proves that showing resets
// the tab rather than keeping the last one.
TEST_F(AboutBoxTest, EachShowingFillsTheProgramTab)
{
    Box->show();
    Box->pge_AboutInfo()->setCurrentIndex(2);
    Reopen();

    EXPECT_EQ(Box->windowTitle(), "About Quilant Norvale");
    EXPECT_EQ(Box->pge_AboutInfo()->currentIndex(), 0) << "the first tab is active again";
    EXPECT_EQ(Box->pge_AboutInfo()->tabText(0), "Quilant Norvale");
    EXPECT_EQ(Box->pge_AboutInfo()->tabText(1), "System");
    EXPECT_EQ(Box->pge_AboutInfo()->tabText(2), "Quilant Files");
    EXPECT_EQ(Box->lblProductName()->text(), "Quilant Norvale");
    EXPECT_EQ(Box->lblVersion()->text(), LongVersionText(Box->AppInfo));
    // Ties the long version label to the compiled version under the default locale, not only to
    // what LongVersionText returns.
    EXPECT_TRUE(Box->lblVersion()->text().startsWith(CompiledShortVersion(QLocale())));
    EXPECT_FALSE(Box->lblExeDateTime()->text().isEmpty());
    EXPECT_EQ(Box->lblCopyright()->text(), Box->AppInfo.LegalCopyright());
    EXPECT_FALSE(Box->lblCopyright()->text().isEmpty());
    EXPECT_EQ(Box->lblComments()->text(), "Software for Quilant Norvale");
    EXPECT_TRUE(Box->lblUpdateWebsite()->text().startsWith("Product Updates: "));
    EXPECT_TRUE(Box->lblUpdateWebsite()->text().endsWith(UpdateWebPage));
    EXPECT_TRUE(Box->lblCompWebsite()->text().startsWith("Company: "));
    EXPECT_TRUE(Box->lblCorpWebsite()->text().startsWith("Corporate: "));
    EXPECT_FALSE(Box->imgQuilant()->pixmap().isNull());
}

// Unknown modes such as 10 and 12345 expect no suffix and the Normal item checked. Suffix strings
// are compared exactly, spacing included.
TEST_F(AboutBoxTest, RunModesAddTheirSuffixAndCheckTheirMenuItem)
{
    struct Case {
        uint16_t Mode;
        const char* Suffix;
        const char* Checked;
    } cases[] = {
        {1, " (BETA)", "Normal"},
        {10, "", "Normal"},
        {20, " (DEBUG)", "Normal"},
        {100, " (SHOP)", "Normal"},
        {101, " (SHOP) (BETA)", "Normal"},
        {102, " (SHOP)(DEBUG)", "Normal"},
        {200, " (Flash Only)", "Flash Instruments Only"},
        {201, " (DL and FLASH Only)", "Download and Flash Instruments"},
        {202, " (FLASH and CAL Only)", "Flash and Cal Instruments"},
        {300, " (Serial # Update)", "Serial Number Update"},
        {999, " (QC)", "Normal"},
        {12345, "", "Normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        // The mode is set before Reopen because the suffix and the checked item are both taken
        // from SoftwareType at showing time.
        Options().SoftwareType = c.Mode;
        Reopen();
        EXPECT_EQ(Box->lblProductName()->text(), QStringLiteral("Quilant Norvale") + c.Suffix);
        EXPECT_EQ(AboutProductSuffix(c.Mode), c.Suffix);
        EXPECT_EQ(CheckedItems(), c.Checked);
    }
}

// Answering No must leave SoftwareType, FlashQuilant and the check untouched. Answering Yes
// changes all three at once, but the label only at the next showing.
TEST_F(AboutBoxTest, ASpecialModeIsSetOnlyAfterYes)
{
    Options().FlashQuilant = "True";
    Box->show();
    // The expected question is the item's own sentence, a blank line, then the shared restart
    // note.
    const QString question = "Are you sure enable the special mode to only Flash the instruments?\n\n" + RunModeRestartNote;

    // The answer is queued before the trigger so the question the item raises during trigger()
    // consumes it.
    Recorder().QueueYesNo(false);
    Box->mnuFlashInstruments1()->trigger();
    EXPECT_EQ(Recorder().Questions(), QStringList{question});
    EXPECT_EQ(Options().SoftwareType, RunMode::Normal);
    EXPECT_EQ(Options().FlashQuilant, "True");
    EXPECT_EQ(CheckedItems(), "Normal");

    Recorder().QueueYesNo(true);
    Box->mnuFlashInstruments1()->trigger();
    EXPECT_EQ(Options().SoftwareType, RunMode::FlashOnly);
    EXPECT_EQ(Options().FlashQuilant, "False");
    EXPECT_EQ(CheckedItems(), "Flash Instruments Only");
    EXPECT_EQ(Box->lblProductName()->text(), "Quilant Norvale") << "the suffix follows at the next showing";

    Reopen();
    EXPECT_EQ(Box->lblProductName()->text(), "Quilant Norvale (Flash Only)");
    EXPECT_EQ(CheckedItems(), "Flash Instruments Only");

    // Choosing the checked item again and answering No keeps its check.
    Recorder().QueueYesNo(false);
    Box->mnuFlashInstruments1()->trigger();
    EXPECT_EQ(CheckedItems(), "Flash Instruments Only");
}

// Each case names its menu item through a pointer to a TAboutBox accessor. The serial-number item
// is the one that leaves FlashQuilant at "True"; the others set it to "False".
TEST_F(AboutBoxTest, EveryMenuItemSetsItsRunMode)
{
    struct Case {
        QAction* (TAboutBox::*Item)() const;
        const char* Question;
        uint16_t Mode;
        const char* FlashQuilant;
    } cases[] = {
        {&TAboutBox::mnuDL_FlashInstr1,
         "Are you sure enable the special mode to download session data and flash the instruments only?", 201, "False"},
        {&TAboutBox::mnu_FlashCalInstr1,
         "Are you sure enable the special mode to flash and calibrate the instruments only?", 202, "False"},
        {&TAboutBox::mnuInstrumentSerialNumberUpdate1,
         "Are you sure enable the special mode to prompt for serial number of the instrument every time?", 300, "True"},
    };
    Box->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        // Each case restarts from Normal with FlashQuilant "True" and an empty recorder, so
        // Questions() holds only this case's question and a left-over answer cannot leak in.
        Recorder().Clear();
        Options().SoftwareType = RunMode::Normal;
        Options().FlashQuilant = "True";
        Recorder().QueueYesNo(true);
        QAction* item = (Box.get()->*c.Item)();
        item->trigger();
        EXPECT_EQ(Recorder().Questions(), QStringList{QString(c.Question) + "\n\n" + RunModeRestartNote});
        EXPECT_EQ(Options().SoftwareType, c.Mode);
        EXPECT_EQ(Options().FlashQuilant, c.FlashQuilant);
        // The triggered item is expected to end up as the only checked action.
        EXPECT_EQ(CheckedItems(), item->text());
    }

    Recorder().Clear();
    // Normal asks no question; it only reports through a message and checks its own item.
    Box->mnuNormal1()->trigger();
    EXPECT_TRUE(Recorder().Questions().isEmpty());
    EXPECT_EQ(Recorder().Messages(), QStringList{"Normal Mode Enabled"});
    EXPECT_EQ(Options().SoftwareType, RunMode::Normal);
    EXPECT_EQ(CheckedItems(), "Normal");
}

TEST_F(AboutBoxTest, ARightClickOnTheInstrumentPictureOpensTheRunModeMenu)
{
    Box->show();
    // The event carries both the local point and its global mapping. Sending it straight to the
    // picture makes it open the popup without a real mouse.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), Box->imgQuilant()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Box->imgQuilant(), &click);
    EXPECT_TRUE(Box->pm_SpecialModes()->isVisible());
    const QStringList texts = [&] {
        QStringList t;
        // Separators are written as "-" so the expected list also pins where the two dividers sit.
        for (QAction* a : Box->pm_SpecialModes()->actions())
            t << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    }();
    EXPECT_EQ(texts, QStringList({"Normal", "-", "Flash Instruments Only", "Download and Flash Instruments",
                                  "Flash and Cal Instruments", "-", "Serial Number Update"}));
    // Closes the popup so it does not stay open after the test.
    Box->pm_SpecialModes()->close();
}

// Only A and GXD name files. B holds only spaces and is still expected to read "Not Found", like
// the slots left unset.
TEST_F(AboutBoxTest, FirmwareLabelsShowFoundFilesWithTheirHint)
{
    Options().FlashFileNameA = "/opt/flash/A/QN_A_0950.bin";
    Options().FlashFileNameGXD = "/opt/flash/GXD_0210.bin";
    Options().FlashFileNameB = "   ";
    Box->show();

    const QList<QLabel*> labels = Box->FlashLabels();
    // The expected order is A, B, C, U, V, P, the three GX slots, then GX D (Fer). Each text is
    // the slot name, two spaces, then the path or "Not Found".
    const QStringList expected = {"A:  /opt/flash/A/QN_A_0950.bin", "B:  Not Found", "C:  Not Found",
                                  "U:  Not Found", "V:  Not Found", "P:  Not Found", "GX A:  Not Found",
                                  "GX B:  Not Found", "GX S:  Not Found", "GX D (Fer):  /opt/flash/GXD_0210.bin"};
    ASSERT_EQ(labels.size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(labels[i]->text(), expected[i]);
        // A found file's tooltip repeats the label text; a "Not Found" label has an empty tooltip.
        EXPECT_EQ(labels[i]->toolTip(), expected[i].endsWith("Not Found") ? QString() : expected[i]);
    }
}

TEST_F(AboutBoxTest, TheSystemTabNamesTheMachine)
{
    Box->show();
    const QStringList lines = Box->memSysInfo()->toPlainText().split('\n');
    // The live memo must match SystemInfoLines built from the same four system queries, and the OS
    // version must be three dot-separated numbers.
    EXPECT_EQ(lines, SystemInfoLines(SystemOSName(), SystemOSVersion(), SystemComputerName(), SystemUserName()));
    EXPECT_FALSE(SystemUserName().isEmpty());
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(SystemOSVersion()).hasMatch())
        << SystemOSVersion().toStdString();

    // A fixed example pins the exact column padding and the lone-space third line that separates
    // the OS lines from the machine lines.
    EXPECT_EQ(SystemInfoLines("Debian 12", "6.1.0", "bench-7", "tech"),
              QStringList({"OS                           Debian 12", "OS Version              6.1.0", " ",
                           "Computer Name      bench-7", "User Name              tech"}));
}

TEST_F(AboutBoxTest, TheWebLabelsOpenTheirPages)
{
    QList<QUrl> opened;
    // The hook records each URL instead of opening a browser.
    OnOpenWebPage = [&](const QUrl& Url) { opened << Url; };
    Box->show();
    // Sends a left press and release to each label in turn, so the recorded order must be update,
    // company, corporate.
    for (QLabel* l : {Box->lblUpdateWebsite(), Box->lblCompWebsite(), Box->lblCorpWebsite()}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(l, &press);
        QApplication::sendEvent(l, &release);
    }
    EXPECT_EQ(opened, QList<QUrl>({QUrl(UpdateWebPage), QUrl(CompanyWebPage), QUrl(CorporateWebPage)}));
    for (const QUrl& u : opened)
        EXPECT_TRUE(u.host().endsWith("example.com")) << u.toString().toStdString();
}

TEST(SplashWindow, ShowsTheVersionAndSetsTheVersionGlobals)
{
    // A default-constructed QLocale captures the current default, so it can be restored after the
    // loop changes it.
    const QLocale previous;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Both globals are cleared first, so the checks below show the splash constructor setting
        // them under this locale.
        ShortVersion.clear();
        LongVersion.clear();
        TfrmStartUp1 splash;
        EXPECT_EQ(splash.lblStartUp()->text(),
                  "Quilant Norvale " + CompiledShortVersion(locale) + " Loading, Please Wait.....");
        EXPECT_EQ(ShortVersion, CompiledShortVersion(locale));
        EXPECT_EQ(LongVersion, LongVersionText(splash.AppInfo, locale));
        // Exactly three locale decimal points means the long version text joins four numeric parts
        // with that locale's separator.
        EXPECT_EQ(LongVersion.count(locale.decimalPoint()), 3);
        splash.show();
        EXPECT_TRUE(splash.timgCompany()->isVisible());
        EXPECT_TRUE(splash.timgNorvale()->isVisible());
        EXPECT_FALSE(splash.timgBrask()->isVisible());
        EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone again";
    }
    // Only EXPECT checks run above, so this restore is always reached and later tests keep the
    // original locale.
    QLocale::setDefault(previous);
}

// The memo keeps a 10-pixel width margin and a 35-pixel height margin: 500x300 gives 490x265 and
// 640x480 gives 630x445.
TEST(DebugWindow, TheMemoFollowsTheWindowSizeAndTakesLines)
{
    TfrmDebug window;
    EXPECT_EQ(window.windowTitle(), "Debug Window");
    window.show();
    window.resize(500, 300);
    // Processing events delivers the resize to the window before the memo geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(window.memDebug()->geometry(), QRect(0, 0, 490, 265));
    window.resize(640, 480);
    QApplication::processEvents();
    EXPECT_EQ(window.memDebug()->geometry(), QRect(0, 0, 630, 445));
    EXPECT_EQ(window.memDebug()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    EXPECT_TRUE(AddMemoLine(window.memDebug(), "USB->EVT 3", 500));
    EXPECT_TRUE(AddMemoLine(window.memDebug(), "USB<-ACK", 500));
    // Lines added one at a time show up joined by single newlines, with no trailing newline.
    EXPECT_EQ(window.memDebug()->toPlainText(), "USB->EVT 3\nUSB<-ACK");
}
