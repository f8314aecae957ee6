// The flash upload window on its own (offscreen): its components and layout,
// the transport choice (USB docks on the simulated bus, network docks found
// by discovery on loopback), Cancel at the erase warning, the progress and
// clock labels, the traffic lines and their LEDs, the menu.

#include "FlashRig.h"

#include "platform/FakeIrda.h"
#include "sim/SimDiscoveryResponder.h"
#include "sim/SimUsbDock.h"
#include "shell/ExeVersionInfo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

using flash_testing::FlashWindowTest;
using testing_support::Recorder;
namespace texts = flashtexts;

namespace {

// Fixture for the window tests. Form and Debug come from FlashWindowTest, and the only addition is
// a check on the four transport controls.
class FlashWindow : public FlashWindowTest {
protected:
    // True only when the USB dock list, the address field, the network dock list and its label are
    // all hidden. That is the state with neither transport chosen.
    bool DockControlsHidden() const
    {
        return Form->cboUSBDocks->isHidden() && Form->IpAddr->isHidden() && Form->cboNetDockList->isHidden() &&
               Form->lblNetwrkDocks->isHidden();
    }
};

// Checks the defaults as built, before any input: the component wiring and settings, the three
// timers (connect and disconnect single-shot, the clock repeating, none running), the captions,
// and the debug window.
TEST_F(FlashWindow, ComponentsAndLayoutAsPlaced)
{
    EXPECT_EQ(Form->PelkoLink1->InstrumentType(), tpQuilant);
    EXPECT_EQ(Form->PelkoLink1->RS232Port(), 1);
    EXPECT_EQ(Form->PelkoLink1->RS232BaudRate(), 115200);
    EXPECT_EQ(Form->PelkoLink1->DefaultTimeOut(), 30);
    EXPECT_EQ(Form->PelkoLink1->Logging(), tlOff);
    EXPECT_EQ(Form->PelkoLink1->NorvaleDock(), nullptr);
    EXPECT_EQ(Form->Quilant1->PelkoLink(), Form->PelkoLink1);
    EXPECT_EQ(Form->Quilant1->TimeOut(), 5);
    EXPECT_EQ(Form->USBDevice1->DeviceType(), tpNorvale);
    EXPECT_EQ(Form->USBDevice1->ReceiveBufferSize(), szAuto);
    EXPECT_FALSE(Form->USBDevice1->UseWindowsMsgs());
    EXPECT_EQ(Form->NorvaleDock1->USBDevice(), Form->USBDevice1);
    EXPECT_FALSE(Form->NorvaleDock1->Enabled());
    EXPECT_EQ(Form->NorvaleDock1->CommandTimeOut(), 3000);
    EXPECT_EQ(Form->DockEnumerator1->DockType(), TPDockType::tpNorvale);
    EXPECT_EQ(Form->AppInfo->LangId(), "0409");
    EXPECT_TRUE(Form->tmrInstrCon->isSingleShot());
    EXPECT_TRUE(Form->tmrInstrDisc->isSingleShot());
    EXPECT_FALSE(Form->tmrDockLCDUpd->isSingleShot());
    EXPECT_FALSE(Form->tmrInstrCon->isActive());
    EXPECT_FALSE(Form->tmrInstrDisc->isActive());
    EXPECT_FALSE(Form->tmrDockLCDUpd->isActive());

    // The caption takes fields 1 and 2 of the compiled-in version, the
    // revision label field 3.
    const QString version = QStringLiteral(DOCKHOST_VERSION);
    EXPECT_EQ(Form->windowTitle(), "Quilant Flash Upload Utility " + TExeVersionInfo::GetVersionField(version, 1) +
                                       "." + TExeVersionInfo::GetVersionField(version, 2));
    EXPECT_EQ(Form->Rev->text(), "Revision " + TExeVersionInfo::GetVersionField(version, 3));
    EXPECT_TRUE(Form->Rev->font().italic());
    // The window is 404 by 382, and its minimum and maximum sizes are equal, so it cannot be
    // resized.
    EXPECT_EQ(Form->size(), QSize(404, 382));
    EXPECT_EQ(Form->minimumSize(), Form->maximumSize());

    EXPECT_EQ(Form->lblStatus->text(), "Waiting");
    EXPECT_EQ(Form->lblStatus->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(Form->gbInstrInfo->title(), "Instrument Information");
    EXPECT_EQ(Form->lblInstrType->text(), "Type:");
    EXPECT_EQ(Form->lblInstFlashVer->text(), "Flash Version:");
    EXPECT_EQ(Form->lblNewFlash->text(), "Upgrading to:");
    EXPECT_EQ(Form->lblFlashFileDate->text(), "(Flash Date)");
    EXPECT_EQ(Form->cbStart->text(), "Start");
    EXPECT_TRUE(Form->cbStart->isEnabled());
    EXPECT_EQ(Form->cbStop->text(), "Stop");
    // Stop starts disabled while Start is enabled.
    EXPECT_FALSE(Form->cbStop->isEnabled());
    EXPECT_EQ(Form->chkUseRadadad->text(), "Use Norvale");
    EXPECT_FALSE(Form->chkUseRadadad->isChecked());
    // The Use Norvale box starts unchecked, so no transport controls show.
    EXPECT_TRUE(DockControlsHidden());
    EXPECT_EQ(Form->lblNetwrkDocks->text(), "Ethernet Availiable Docks List");
    EXPECT_EQ(Form->gauProgress->minimum(), 0);
    EXPECT_EQ(Form->gauProgress->maximum(), 100);
    EXPECT_EQ(Form->gauProgress->value(), 0);
    EXPECT_EQ(Form->lblPageNum->text(), "Sending PAGE");
    EXPECT_EQ(Form->lblFlashAdr->text(), "Address:");
    EXPECT_EQ(Form->lblFlashTime->text(), "Time");
    EXPECT_FALSE(Form->imgDock->pixmap().isNull());
    EXPECT_FALSE(Form->imgInstrument->pixmap().isNull());

    // The debug window: a hidden tool window with one memo.
    EXPECT_TRUE(Debug->isHidden());
    EXPECT_TRUE(Debug->windowFlags() & Qt::Tool);
    EXPECT_EQ(Debug->windowTitle(), "Debug Window");
    EXPECT_EQ(Debug->size(), QSize(536, 348));
    EXPECT_EQ(Debug->Debug->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Debug->Debug->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Building both windows put no message or question in the recorder.
    EXPECT_TRUE(Recorder().Entries().empty());
}

// The popup holds exactly two items. The first shows the debug window and the second hides the
// main window.
TEST_F(FlashWindow, PopupMenuShowsTheDebugWindowAndExits)
{
    const QList<QAction*> items = Form->PopupMenu1->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Debug Window");
    EXPECT_EQ(items[1]->text(), "Exit");
    items[0]->trigger();
    EXPECT_TRUE(Debug->isVisible());
    items[1]->trigger();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_TRUE(Recorder().Entries().empty());  // no dock was enabled: nothing to release
}

// No SimUsbDock is on the bus, so checking the box reports NoUsbDocks without asking which
// transport and goes straight to the network. The address field and dock list appear, the link
// gets NorvaleDock1 without a USB device, and discovery starts listening.
TEST_F(FlashWindow, WithoutUsbDocksTheDockIsReachedOverTheNetwork)
{
    Form->chkUseRadadad->setChecked(true);
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::NoUsbDocks});
    EXPECT_TRUE(Recorder().Questions().isEmpty());
    EXPECT_TRUE(Form->IpAddr->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->cboNetDockList->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->lblNetwrkDocks->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->cboUSBDocks->isHidden());
    EXPECT_EQ(Form->PelkoLink1->NorvaleDock(), Form->NorvaleDock1);
    EXPECT_EQ(Form->NorvaleDock1->USBDevice(), nullptr);
    EXPECT_TRUE(Form->DockEnumerator1->Listening());  // the discovery runs

    // Unchecking hides all four controls again and detaches the dock from the link.
    Form->chkUseRadadad->setChecked(false);
    EXPECT_TRUE(DockControlsHidden());
    EXPECT_EQ(Form->PelkoLink1->NorvaleDock(), nullptr);
}

// With two simulated docks on the bus, the window asks whether to use a USB dock, and the queued
// Yes takes that path. The list offers the docks numbered from 1, with none chosen and no device
// name set yet.
TEST_F(FlashWindow, UsbDocksAreOfferedAndOneIsChosen)
{
    sim::SimUsbDock first(Bus, QStringLiteral("sim-usb-dock-1"));
    sim::SimUsbDock second(Bus, QStringLiteral("sim-usb-dock-2"));

    Recorder().QueueYesNo(true);
    Form->chkUseRadadad->setChecked(true);
    EXPECT_EQ(Recorder().Questions(), QStringList{texts::UseUsbDock});
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::PickUsbDock});
    EXPECT_EQ(Form->NorvaleDock1->USBDevice(), Form->USBDevice1);
    EXPECT_TRUE(Form->cboUSBDocks->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->IpAddr->isHidden());
    ASSERT_EQ(Form->cboUSBDocks->count(), 2);
    EXPECT_EQ(Form->cboUSBDocks->itemText(0), "Norvale Dock(USB) 1");
    EXPECT_EQ(Form->cboUSBDocks->itemText(1), "Norvale Dock(USB) 2");
    EXPECT_EQ(Form->cboUSBDocks->currentIndex(), -1);
    EXPECT_TRUE(Form->USBDevice1->DeviceName().isEmpty());

    // Picking the second entry names the device after the second entry of its device list, with
    // four pipes.
    Form->cboUSBDocks->setCurrentIndex(1);
    EXPECT_EQ(Form->USBDevice1->DeviceName(), Form->USBDevice1->DeviceList().at(1));
    EXPECT_EQ(Form->USBDevice1->PipeCount(), 4);

    // Answering No takes the network instead.
    Form->chkUseRadadad->setChecked(false);
    // Cleared after unchecking, so only the second round's dialogs are compared.
    Recorder().Clear();
    Recorder().QueueYesNo(false);
    Form->chkUseRadadad->setChecked(true);
    EXPECT_EQ(Recorder().Messages(), QStringList{texts::EnterNetworkDock});
    EXPECT_TRUE(Form->IpAddr->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->cboUSBDocks->isHidden());
    EXPECT_EQ(Form->NorvaleDock1->USBDevice(), nullptr);
}

// Two simulated docks answer discovery on loopback with serials 00120 and 00121. The list shows
// them in the order their answers arrive, so the undelayed dock 1 is listed first as "#00121".
TEST_F(FlashWindow, DiscoveredDocksAreListedAndAChoiceSetsTheAddress)
{
    sim::SimDiscoveryResponder docks(testing_support::TestDiscoveryAddress());
    for (int k = 0; k < 2; ++k) {
        sim::SimDiscoveryDock d;
        d.KindText = QStringLiteral("Norvale");
        d.Serial = QStringLiteral("0012%1").arg(k);
        d.Address = sim::SimDockAddress(k);
        // Each simulated dock uses the enumerator's own broadcast and listen ports.
        d.Ports = {Form->DockEnumerator1->BroadcastPort(), Form->DockEnumerator1->ListenPort()};
        docks.AddDock(d);
    }
    docks.SetReplyDelay(0, 40);  // the second dock answers first
    QString why;
    ASSERT_TRUE(docks.Start(&why)) << why.toStdString();

    Form->chkUseRadadad->setChecked(true);
    // Waits up to 5000 ms while the answers arrive.
    ASSERT_TRUE(WaitFor([&] { return Form->cboNetDockList->count() == 2; }, 5000));
    EXPECT_EQ(Form->cboNetDockList->itemText(0), "Norvale #00121");
    EXPECT_EQ(Form->cboNetDockList->itemText(1), "Norvale #00120");
    EXPECT_EQ(Form->cboNetDockList->currentIndex(), -1);
    // Every request the responder received was sent to the test discovery address.
    for (const auto& d : docks.Received())
        EXPECT_EQ(d.To, testing_support::TestDiscoveryAddress());

    // Choosing an entry fills the address field with that dock's address. Index 1 holds dock 0 and
    // index 0 holds dock 1, following the list order above.
    Form->cboNetDockList->setCurrentIndex(1);
    EXPECT_EQ(Form->IpAddr->text(), sim::SimDockAddress(0).toString());
    Form->cboNetDockList->setCurrentIndex(0);
    EXPECT_EQ(Form->IpAddr->text(), sim::SimDockAddress(1).toString());
}

// Runs once for infrared and once for the network dock, and SCOPED_TRACE names the round in any
// failure.
TEST_F(FlashWindow, CancelAtTheEraseWarningLeavesTheWindowIdle)
{
    for (const bool dock : {false, true}) {
        SCOPED_TRACE(dock ? "dock" : "infrared");
        Form->chkUseRadadad->setChecked(dock);
        Form->IpAddr->setText(QStringLiteral("127.0.0.1"));
        Recorder().Clear();
        // A traffic line and a clock tick before Start leave a debug line and one elapsed second.
        // The checks below can then see Start reset the clock and empty the memo.
        Form->PelkoLink1DebugSend(nullptr, "ENQ");
        Form->tmrDockLCDUpdTimer();
        PressStart(false);
        // The only OK/Cancel question is the erase warning. After Cancel no message follows, no
        // file is accepted, and the controls, dock and link are as before Start.
        EXPECT_EQ(Recorder().OkCancelQuestions(), QStringList{texts::EraseWarning});
        EXPECT_TRUE(Recorder().Messages().isEmpty());
        EXPECT_FALSE(Form->FileAccepted());
        EXPECT_EQ(Form->ElapsedSeconds(), 0);
        EXPECT_EQ(Debug->Debug->toPlainText(), "");  // cleared before the warning
        EXPECT_TRUE(Form->cbStart->isEnabled());
        EXPECT_TRUE(Form->chkUseRadadad->isEnabled());
        EXPECT_FALSE(Form->NorvaleDock1->Enabled());
        EXPECT_FALSE(Form->PelkoLink1->Connected());
        EXPECT_EQ(Form->lblStatus->text(), "Waiting");
        // After 20 ms of event pumping the disconnect timer has still not started, so Cancel
        // leaves nothing pending.
        platform::PumpFor(20);
        EXPECT_FALSE(Form->tmrInstrDisc->isActive());
    }
}

// Without IrDA, Start shows exactly three messages in order: the placement hint, a serial-port
// failure, then ConnectionClosed. The status label is back at Waiting.
TEST_F(FlashWindow, InfraredWithoutAnIrCommDeviceEndsTheConnection)
{
    // No IrDA sockets on this system and no IrCOMM device in the settings.
    ASSERT_FALSE(Form->PelkoLink1->IrdaAvailable());
    PressStart();
    ASSERT_TRUE(WaitMessage(texts::ConnectionClosed));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    const QStringList shown = Recorder().Messages();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], texts::PlaceInFrontOfIrda);
    EXPECT_TRUE(shown[1].startsWith("Cannot open the serial port")) << shown[1].toStdString();
    EXPECT_EQ(shown[2], texts::ConnectionClosed);
    EXPECT_EQ(Form->lblStatus->text(), "Waiting");
}

// An infrared stack that finds no instrument: the link's time-out ends the
// connection attempt.
class FlashWindowWithIrda : public FlashWindowTest {
protected:
    // The fake infrared stack is installed before the window is built, so the link already sees
    // IrDA.
    void BeforeWindow() override { IrdaInstalled = std::make_unique<platform::ScopedIrda>(&Irda); }
    // The base teardown runs first, so the window is gone before the fake stack is uninstalled.
    void TearDown() override
    {
        FlashWindowTest::TearDown();
        IrdaInstalled.reset();
    }
    // Declared before IrdaInstalled, so it is destroyed after the ScopedIrda that points at it.
    platform::FakeIrda Irda;
    std::unique_ptr<platform::ScopedIrda> IrdaInstalled;
};

TEST_F(FlashWindowWithIrda, ConnectionTimeOutGivesStartBack)
{
    ASSERT_TRUE(Form->PelkoLink1->IrdaAvailable());
    Form->PelkoLink1->SetDefaultTimeOut(1);  // 30 s in the window; one is enough here
    PressStart();  // the link looks for an instrument until its time-out
    ASSERT_TRUE(WaitMessage(texts::ConnectionTimeOut, 5000));
    // The fake records each call it gets. At least two discovery calls show the link keeps
    // searching until its time-out.
    EXPECT_GE(Irda.Calls.filter("get 255 16").size(), 2);  // discoveries, again and again
    const auto entries = Recorder().Entries();
    // The placement hint and the time-out warning are the second and third recorder entries. Start
    // and the dock box are enabled again right after the warning.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[1].Text, texts::PlaceInFrontOfIrda);
    EXPECT_EQ(entries[2].Text, texts::ConnectionTimeOut);
    EXPECT_EQ(entries[2].Kind, platform::MsgKind::Warning);
    EXPECT_TRUE(Form->cbStart->isEnabled());
    EXPECT_TRUE(Form->chkUseRadadad->isEnabled());
    // The attempt is over: the instrument component gives up as well.
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Recorder().Messages().last(), texts::ConnectionClosed);
}

// Two progress calls, one per GX mode. The gauge is the truncated percentage of the total: 6200 of
// 32258 is 19.2 percent and shows 19, and 49140 of 49154 is 99.97 percent and shows 99.
TEST_F(FlashWindow, ProgressShowsGaugeAddressAndPage)
{
    Form->Quilant1->SetGXMode(false);
    Form->Quilant1FlashProgress(Form->Quilant1, 6200, 32258);
    EXPECT_EQ(Form->lblFlashAdr->text(), "Address: 02938");
    EXPECT_EQ(Form->lblPageNum->text(), "Sending PAGE 96");
    EXPECT_EQ(Form->gauProgress->value(), 19);

    Form->Quilant1->SetGXMode(true);
    Form->Quilant1FlashProgress(Form->Quilant1, 49140, 49154);
    EXPECT_EQ(Form->lblFlashAdr->text(), "Address: 0D0F4");
    EXPECT_EQ(Form->lblPageNum->text(), "Sending PAGE 383");
    EXPECT_EQ(Form->gauProgress->value(), 99);
}

// Each call to the timer handler adds one second. 75 seconds are 1 minute 15, shown as "1:15".
TEST_F(FlashWindow, ClockReadsOneFifteenAfterSeventyFiveSeconds)
{
    for (int k = 0; k < 75; ++k)
        Form->tmrDockLCDUpdTimer();
    EXPECT_EQ(Form->ElapsedSeconds(), 75);
    EXPECT_EQ(Form->lblFlashTime->text(), "Time: 1:15");

    // The timer ticks the same handler.
    platform::ScopedDelay tick{flashtool::ClockTick, 2};
    Form->tmrDockLCDUpd->start(platform::Ms(flashtool::ClockTick));
    // The running timer must reach 77 seconds within 2000 ms. Ticks may still land before stop, so
    // only the "1:1" prefix is compared.
    ASSERT_TRUE(WaitFor([&] { return Form->ElapsedSeconds() >= 77; }, 2000));
    Form->tmrDockLCDUpd->stop();
    EXPECT_TRUE(Form->lblFlashTime->text().startsWith("Time: 1:1"));
}

// The LED states are checked after each line. The debug memo gets one line per call: "SND#...#"
// for sent data and "RCV#...#" for received data. A byte above 127, here 0xE6, comes through as
// its Latin-1 character.
TEST_F(FlashWindow, TrafficLinesToggleTheLeds)
{
    EXPECT_FALSE(Form->LedTXOn());
    EXPECT_FALSE(Form->LedRXOn());
    Form->PelkoLink1DebugSend(Form->PelkoLink1, "ENQ");
    EXPECT_TRUE(Form->LedRXOn());
    EXPECT_FALSE(Form->LedTXOn());
    Form->PelkoLink1DebugReceive(Form->PelkoLink1, "ACK");
    EXPECT_FALSE(Form->LedRXOn());
    EXPECT_TRUE(Form->LedTXOn());
    Form->PelkoLink1DebugReceive(Form->PelkoLink1, QByteArray("AC\xE6", 3));
    EXPECT_TRUE(Form->LedRXOn());
    EXPECT_FALSE(Form->LedTXOn());
    EXPECT_EQ(DebugLines(), (QStringList{"SND#ENQ#", "RCV#ACK#", QString::fromLatin1("RCV#AC\xE6#")}));
    // On red, off green.
    EXPECT_TRUE(Form->ledRX->styleSheet().contains("#e02020"));
    EXPECT_TRUE(Form->ledTX->styleSheet().contains("#20b020"));
}

}  // namespace
