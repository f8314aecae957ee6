// Smaller pieces of the dock frame: the calibration override label, the
// resize rule, "Set Defaults", the fault sound, the USB device's handlers,
// the keep-alive timer, the lamps and their shared blink clock, the layout.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "shell/ShellGlobals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QSlider>
#include <QTabWidget>

using namespace frame_testing;

namespace {

TEST(FrameScreenInfo, ShowsTheCalibrationOverride)
{
    FrameRig rig;
    QLabel* info = rig.Widget<QLabel>("lbl_Info");
    const struct {
        const char* CalNow;
        const char* SkipCal;
        const char* Text;
    } rows[] = {{"True", "True", "Instruments Will Always Calibrate"},
                {"True", "False", "Instruments Will Always Calibrate"},
                {"False", "True", "Instruments Will NOT Calibrate"},
                {"False", "False", ""},
                {"true", "TRUE", ""}};  // only the exact text counts
    // CalNow "True" wins whatever SkipCal says. SkipCal "True" shows only when CalNow is "False",
    // and both "False" leaves the label empty.
    for (const auto& row : rows) {
        rig.Frame->UpdateScreenInfo(QString::fromLatin1(row.CalNow), QString::fromLatin1(row.SkipCal));
        EXPECT_EQ(info->text(), row.Text) << row.CalNow << " " << row.SkipCal;
    }
}

TEST(FrameResize, FollowsItsParent)
{
    FrameRig rig;
    QWidget parent;
    rig.Frame->setParent(&parent);
    parent.resize(1000, 700);
    // Sizes follow from the parent's 1000x700. The page takes the full width and 665 in height.
    // The tab is 985 wide, the group boxes are 982 wide and the data box 628 high, and the process
    // memo is 690 wide.
    rig.Frame->FrameResize();
    EXPECT_EQ(rig.Frame->width(), 1000);
    EXPECT_EQ(rig.Widget("pgeDockInfo")->width(), 1000);
    EXPECT_EQ(rig.Widget("pgeDockInfo")->height(), 665);
    EXPECT_EQ(rig.Widget("tsNorvaleDock")->width(), 985);
    EXPECT_EQ(rig.Widget("gbDockData")->width(), 982);
    EXPECT_EQ(rig.Widget("gbDockData")->height(), 628);
    EXPECT_EQ(rig.Widget("gbQNStatus")->width(), 982);
    EXPECT_EQ(rig.Widget("memInProcess")->width(), 690);
    // The frame is detached before the stack-allocated parent is destroyed, since a QWidget
    // deletes its children and the rig also owns the frame.
    rig.Frame->setParent(nullptr);
}

// The process memo follows its newest line past the long "The Data was
// Downloaded to: ..." line, which brings up its horizontal scroll bar.
TEST(FrameMemo, TheNewestLineStaysInViewAfterALineWiderThanTheMemo)
{
    FrameRig rig;
    // The page and the instrument tab are made visible, so the memo has real geometry for the
    // cursor and scroll bar checks.
    rig.Pages.setTabVisible(0, true);
    ShowPage(rig);
    auto* tabs = rig.Widget<QTabWidget>("pgeDockInfo");
    const int instrumentTab = tabs->indexOf(rig.Widget("tsQuilant"));
    tabs->setTabVisible(instrumentTab, true);
    tabs->setCurrentIndex(instrumentTab);
    auto* memo = rig.Widget<QPlainTextEdit>("memInProcess");
    ASSERT_TRUE(platform::PumpUntil([&] { return memo->isVisible(); }, 2000));
    // Thirty short lines give the memo content to scroll past before the wide line.
    for (int i = 0; i < 30; ++i)
        rig.Frame->Memo(QStringLiteral("Step %1...").arg(i));
    rig.Frame->Memo(QStringLiteral("The Data was Downloaded to: ") + QString(200, QLatin1Char('x')) +
                    QStringLiteral(".qnp"));
    rig.Frame->Memo(QStringLiteral("Eventlogger Cleared..."));
    rig.Frame->Memo(QStringLiteral("Datalogger Cleared..."));
    // Pumping events lets queued layout and scrolling work run before anything is measured.
    platform::PumpFor(5);
    QTextCursor last(memo->document()->lastBlock());
    EXPECT_EQ(last.block().text(), "Datalogger Cleared...");
    // The newest line must end inside the viewport, and the vertical bar must sit at its maximum.
    EXPECT_LE(memo->cursorRect(last).bottom(), memo->viewport()->height());
    EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
}

// Every text of the dock's tab shows whole at the size of a main window:
// labels, check boxes and radio buttons are as wide as their texts.
TEST(FrameLayout, EveryTextOfTheDockTabShowsWhole)
{
    FrameRig rig;
    rig.Pages.setTabVisible(0, true);
    ShowPage(rig);
    auto* tabs = rig.Widget<QTabWidget>("pgeDockInfo");
    QWidget* dockTab = rig.Widget("tsNorvaleDock");
    tabs->setCurrentWidget(dockTab);
    ASSERT_TRUE(platform::PumpUntil([&] { return dockTab->isVisible(); }, 2000));
    // The count of measured widgets must exceed 10. This keeps the test from passing when the tab
    // is not shown and nothing gets measured.
    int checked = 0;
    for (QLabel* label : dockTab->findChildren<QLabel*>()) {
        // Skipped labels are hidden, empty, word-wrapping or showing a pixmap. Their width need
        // not fit the text on a single line.
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            continue;
        ++checked;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
            << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\" is cut";
    }
    for (QAbstractButton* box : dockTab->findChildren<QAbstractButton*>()) {
        // Only check boxes and radio buttons are measured. Other buttons are skipped.
        if (!box->isVisible() || !(qobject_cast<QCheckBox*>(box) || qobject_cast<QRadioButton*>(box)))
            continue;
        ++checked;
        EXPECT_GE(box->width(), box->sizeHint().width())
            << box->objectName().toStdString() << " \"" << box->text().toStdString() << "\" is cut";
    }
    EXPECT_GT(checked, 10);
}

TEST(FrameDefaults, SetDefaultsPutsTheDockControlsBackAndMarksAChange)
{
    FrameRig rig;
    auto config = std::make_unique<RecordingDockConfig>();
    RecordingDockConfig* c = config.get();
    // The recording config is moved into the seams, and c keeps a raw pointer to read its calls
    // afterwards.
    rig.Frame->Seams().DockConfig = std::move(config);
    // The edit and the slider are first moved off their defaults, so Set Defaults visibly puts
    // them back.
    rig.Widget<QLineEdit>("edtDockPumpFlow")->setText("50");
    rig.Widget<QSlider>("tbrLCDContrast")->setValue(80);
    // Calls made while setting up the widgets are cleared, so only the click's calls are counted.
    c->Calls.clear();
    rig.Frame->cbDockSetDefaultsClick();
    const struct {
        const char* Edit;
        // Texts are compared exactly, including the leading space in " 75".
        const char* Text;
    } edits[] = {{"edtDockPumpFlow", " 75"}, {"edtDockVisualSpan", "80"}, {"edtDockBumpLow", "90"},
                 {"edtDockBumpHigh", "120"}, {"edtDockRecordCtr", "0"},   {"edtDockFirstRec", "0"},
                 {"edtDockNextRec", "0"},    {"edtDockAudioSpan", "5"},   {"edtDockAudioMin", "90"},
                 {"edtMicGain", "25"}};
    for (const auto& e : edits)
        EXPECT_EQ(rig.Widget<QLineEdit>(e.Edit)->text(), e.Text) << e.Edit;
    EXPECT_EQ(rig.Widget<QSlider>("tbrLCDContrast")->value(), 30);
    EXPECT_EQ(rig.Widget<QComboBox>("cbo_PumpLowFlow")->currentText(), "30");
    // The contrast slider moving back marks its change, then the button does.
    EXPECT_EQ(c->Calls, (QStringList{"Changed", "Changed"}));
}

// Counts every call to Play, sets Error and returns false. PlaySound must then report the player's
// error text in the memo.
class FailingSound : public TStockAudioPlayer {
public:
    bool Play(const QString&) override
    {
        ++Plays;
        Error = QStringLiteral("no audio device");
        return false;
    }
    int Plays = 0;
};

TEST(FramePlaySound, PlaysOnlyWhenAskedAndReportsAFailureInTheMemo)
{
    FrameRig rig;
    auto sound = std::make_unique<FailingSound>();
    FailingSound* s = sound.get();
    rig.Frame->SetSoundPlayer(std::move(sound));
    rig.Options().FaultSoundFile = QStringLiteral("fault.wav");
    rig.Options().PlaySoundOnFault = TextFlagFalse;
    // No sound plays while PlaySoundOnFault is off, and none for a blank name like "   ". Only the
    // third call, with both conditions met, plays.
    rig.Frame->PlaySound(rig.Options().FaultSoundFile);
    EXPECT_EQ(s->Plays, 0);
    rig.Options().PlaySoundOnFault = TextFlagTrue;
    rig.Options().FaultSoundFile = QStringLiteral("   ");
    rig.Frame->PlaySound(rig.Options().FaultSoundFile);
    EXPECT_EQ(s->Plays, 0);
    rig.Options().FaultSoundFile = QStringLiteral("fault.wav");
    rig.Frame->PlaySound(rig.Options().FaultSoundFile);
    EXPECT_EQ(s->Plays, 1);
    // The memo line carries the player's Error text after "FAULT: PC Audio FAILED: ".
    EXPECT_EQ(rig.Memo(), QStringList{"FAULT: PC Audio FAILED: no audio device"});
}

TEST(FrameUsb, CablePulledRemovesTheDocksPage)
{
    FrameRig rig(DockKind::Usb);
    ASSERT_TRUE(rig.Start());
    TUSBDevice* usb = rig.Frame->USBDevice1();
    // Pulling the cable marks the dock disconnected, idle and shut down. A message box naming dock
    // 12345 is recorded, the dock's page tab is hidden and the status panel is hidden.
    Raise(usb->OnDeviceRemoved, usb);
    EXPECT_EQ(rig.Frame->DockConnected(), 0);
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    EXPECT_EQ(rig.Frame->DockShutDown(), 1);
    EXPECT_TRUE(testing_support::Recorder().Contains(
        "USB Cable has been disconnected from Dock 12345. This Dock will be removed."));
    EXPECT_FALSE(rig.Pages.isTabVisible(0));
    EXPECT_TRUE(rig.Status.isHidden());
}

TEST(FrameUsb, CablePulledDuringADockUploadShowsNoBox)
{
    FrameRig rig(DockKind::Usb);
    ASSERT_TRUE(rig.Start());
    rig.Frame->SetFlashUploading(1);
    TUSBDevice* usb = rig.Frame->USBDevice1();
    // During a flash upload no box is shown, but the dock is still shut down.
    Raise(usb->OnDeviceRemoved, usb);
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());
    EXPECT_EQ(rig.Frame->DockShutDown(), 1);
}

TEST(FrameUsb, PipeErrorsGoToTheDebugWindowAndOpenErrorsToABoxInDebugModes)
{
    FakeDebugWindow debug;
    FrameRig rig(DockKind::Usb);
    TUSBDevice* usb = rig.Frame->USBDevice1();
    // The pipe error goes to the debug window ending in its code, 31.
    Raise(usb->OnPipeError, usb, 2, 31);
    EXPECT_TRUE(debug.Lines().last().endsWith(": USB Device Error: 31"));
    // The first open-pipe error is raised in the default mode and shows no box. The loop then
    // raises one each in Debug and ShopDebug, hence a count of 2.
    Raise(usb->OnOpenPipeError, usb, 3, 2, QStringLiteral("dev-path"));
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());
    for (uint16_t mode : {RunMode::Debug, RunMode::ShopDebug}) {
        rig.Options().SoftwareType = mode;
        Raise(usb->OnOpenPipeError, usb, 3, 2, QStringLiteral("dev-path"));
    }
    EXPECT_EQ(testing_support::Recorder().Count("Error Opening Pipe 3\n\r\n\rUSB Device ID: dev-path"), 2);
}

TEST(FrameKeepAlive, EnqTimerSendsEnquireEveryTick)
{
    platform::ScopedDelay enq{framedelays::EnqKeepAlive, 30};
    FakeDebugWindow debug;
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    // The dock's command record is cleared after start, so only ENQs sent by the timer are
    // counted.
    rig.Dock().ClearRecord();
    rig.Frame->tmr_ENQ.start(platform::Ms(framedelays::EnqKeepAlive));
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Dock().CommandNames().count("ENQ") >= 2; }, 5000));
    rig.Frame->tmr_ENQ.stop();
    const int sent = int(rig.Dock().CommandNames().count("ENQ"));
    platform::PumpFor(100);
    // After the timer stops, 100 ms of pumping adds no ENQ, so the timer alone sends them.
    EXPECT_EQ(rig.Dock().CommandNames().count("ENQ"), sent);
    bool logged = false;
    for (const QString& l : debug.Lines())
        logged = logged || l.contains(": Sending ENQ at ");
    EXPECT_TRUE(logged);
}

TEST(FrameLamps, LampFunctionsAndTheSharedBlinkClock)
{
    // The blink clock is shared by all lamps, so no lamp may be blinking when this test begins.
    ASSERT_EQ(TLed::BlinkingLamps(), 0);
    TLed a, b;
    LEDFault(&a, QStringLiteral("hint"));
    EXPECT_TRUE(a.LedisOn());
    EXPECT_TRUE(a.Blinking());
    EXPECT_EQ(a.LedOnColor(), lampcolor::Red);
    EXPECT_EQ(a.Hint(), "hint");
    EXPECT_TRUE(TLed::BlinkClockRunning());
    LEDBlinking(&b, lampcolor::Yellow);
    // Two blinking lamps are counted on the one clock.
    EXPECT_EQ(TLed::BlinkingLamps(), 2);
    // A blinking lamp alternates between lit and unlit.
    const bool first = a.ShowsLit();
    // The shown state of a blinking lamp must change within 2 s.
    ASSERT_TRUE(platform::PumpUntil([&] { return a.ShowsLit() != first; }, 2000));
    // LEDSuccessful turns the lamp lime and steadily lit and keeps its hint. The blinking count
    // drops to 1.
    LEDSuccessful(&a);
    EXPECT_EQ(a.LedOnColor(), lampcolor::Lime);
    EXPECT_FALSE(a.Blinking());
    EXPECT_TRUE(a.ShowsLit());
    EXPECT_EQ(a.Hint(), "hint");  // unchanged
    EXPECT_EQ(TLed::BlinkingLamps(), 1);
    // LEDReset switches the lamp off and sets its on-colour to green.
    LEDReset(&b, lampcolor::Green, QString());
    EXPECT_FALSE(b.LedisOn());
    EXPECT_EQ(b.LedOnColor(), lampcolor::Green);
    // No lit lamp blinks: the clock stops.
    EXPECT_EQ(TLed::BlinkingLamps(), 0);
    EXPECT_FALSE(TLed::BlinkClockRunning());
    // An unlit lamp set to blink does not run the clock.
    b.SetBlinking(true);
    EXPECT_FALSE(TLed::BlinkClockRunning());
    LEDFault(nullptr, QString());  // no lamp: nothing
}

TEST(FrameLayout, HoldsTheControlsOfTheDockPage)
{
    FrameRig rig;
    for (const char* name : {"tsNorvaleDock", "tsQuilant", "memInProcess", "stbAction", "gbDockEepromDownload",
                             "gDockFlashUpload", "scrListeningDocks", "gbQuilantFunctions", "edtDum", "cmdViewSessionData",
                             "gauDL", "gauSesRecs", "gauDockDownload", "gauDockFlashProgress", "pbsDockGasCont4",
                             "tbrBumpDur4", "lblDockBumpDuration4", "chkDockSO2HiSupported", "cboDockType",
                             "ledQNSpanCalTest", "ledACPower", "memLCDDisplay", "edtPIN", "cboStelTime"})
        EXPECT_NE(rig.Frame->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // Item counts of the three combo boxes, fixed by how the frame fills them.
    EXPECT_EQ(rig.Widget<QComboBox>("cbo_PumpLowFlow")->count(), 41);
    EXPECT_EQ(rig.Widget<QComboBox>("cboStelTime")->count(), 26);
    EXPECT_EQ(rig.Widget<QComboBox>("cboAudioSensitivity")->count(), 4);
    EXPECT_TRUE(rig.Widget("gbQuilantFunctions")->isHidden());
    EXPECT_TRUE(rig.Widget("edtDum")->isHidden());
    // Before the first display of a configuration there is nothing to send: Set Config waits for it.
    EXPECT_FALSE(rig.Widget("cbSetConfig")->isEnabled());
    EXPECT_FALSE(rig.Widget("gbDockMainInfo")->isEnabled());
    // The frame's timers start disabled, at their specified intervals.
    EXPECT_FALSE(rig.Frame->tmrFlashUpload.isActive());
    EXPECT_EQ(rig.Frame->tmr_NetworkActivity.interval(), 60000);
    EXPECT_EQ(rig.Frame->tmr_InactivePing.interval(), 10000);
    EXPECT_EQ(rig.Frame->tmr_ClearDockEeprom.interval(), 50);
    EXPECT_EQ(rig.Frame->tmr_DLRecsProcessing.interval(), 500);
    EXPECT_EQ(rig.Frame->tmr_ADC.interval(), 500);
    // None of these four timers runs before the frame is started.
    for (QTimer* t : {&rig.Frame->tmr_ENQ, &rig.Frame->tmr_NetworkActivity, &rig.Frame->tmr_ClearDockEeprom,
                      &rig.Frame->tmr_PumpingGas})
        EXPECT_FALSE(t->isActive());
}

TEST(FramePopupMenu, DebugWindowAndExit)
{
    FakeDebugWindow debug;
    FrameRig rig;
    QMenu* menu = rig.Frame->PopupMenu1();
    // Two actions. The first shows the debug window; the second changes nothing that is checked
    // here.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Debug Window");
    EXPECT_EQ(menu->actions()[1]->text(), "Exit");
    menu->actions()[0]->trigger();
    EXPECT_EQ(debug.Shown, 1);
    menu->actions()[1]->trigger();  // no action
    EXPECT_EQ(debug.Shown, 1);
}

TEST(FrameDockEnable, EnablesTheDockWhenItIsNot)
{
    FrameRig rig;
    // The dock starts disabled. DockEnable returns true and enables it, and a second call still
    // returns true.
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
    EXPECT_TRUE(rig.Frame->DockEnable());
    EXPECT_TRUE(rig.Frame->DockEnable());  // already enabled: stays so
    EXPECT_TRUE(rig.Frame->NorvaleDock1()->Enabled());
}

}  // namespace
