// The e-mail setup window on the offscreen platform, over a dock component
// connected to a simulated network dock: the settings shown from the record,
// the test e-mail ("TEM") and the dock's delivery reports ("EVTD1", "EVTD0"),
// the retry notice, a refused request, a USB dock and no dock at all.

#include "links/SimDockFixture.h"
#include "links/USB.h"
#include "platform/SimUsbBus.h"
#include "shell/EmailSetup.h"
#include "shell/GlobalVars.h"
#include "sim/SimUsbDock.h"
#include "support/TestEnv.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using sim::DockFault;
using testing_support::Recorder;

namespace {

template <size_t N>
void SetField(std::array<uint8_t, N>& Field, const char* Text)
{
    Field.fill(0);
    std::memcpy(Field.data(), Text, std::min(N, std::strlen(Text)));
}

class EmailSetupTest : public dock_testing::SimDockTest {
protected:
    void SetUp() override
    {
        dock_testing::SimDockTest::SetUp();
        CreateGlobalVars(nullptr);
        GlobalVars->GlobalOptions.FormatSettings = QLocale::c();
        TDockConfigRecord& r = *Dock->Config();
        r.SmtpServer = {10, 1, 2, 3};
        SetField(r.EmailAddress, "tech@example.com");
        SetField(r.EmailExtraText, "Bay 4");
        r.SetOptionBit(dockconfig::Enable_EmailingIndex, true);
        Window = std::make_unique<TfrmEmailSetup>();
    }
    void TearDown() override
    {
        Window.reset();
        DestroyGlobalVars();
        dock_testing::SimDockTest::TearDown();
    }

    // Shows the window for the dock with its delivery reports routed to it,
    // as the frame does for the time the window is open.
    void ShowWindow(TNorvaleDock* Target)
    {
        Window->SetTargetDock(Target);
        if (Target)
            Target->OnEmailDelivered = [this](QObject* Sender, bool Ok) { Window->NorvaleDock1EmailDelivered(Sender, Ok); };
        Window->show();
    }
    QLabel* Label(const char* Name) { return Window->findChild<QLabel*>(Name); }
    QString TestLine() { return Label("lblTestEmail")->text(); }
    QColor Colour(const char* Name) { return Label(Name)->palette().color(QPalette::WindowText); }
    QPushButton* TestButton() { return Window->findChild<QPushButton*>("cmd_TestEmail"); }
    // The dock reports a delivery; true once the window has shown Expected.
    bool Report(char Result, const QRegularExpression& Expected)
    {
        Sim().SendEvent('D', QByteArray(1, Result));
        return platform::PumpUntil([&] { return Expected.match(TestLine()).hasMatch(); }, 3000);
    }

    const QRegularExpression Sent{"^Sent at \\d{1,2} \\w+ \\d{4} \\d\\d:\\d\\d:\\d\\d$"};
    const QRegularExpression Failed{"^Email FAILED at .+:\\d\\d  \\(Retrying\\)$"};
    const QRegularExpression Resending{"^Resending Test Email, Please Wait \\(.+:\\d\\d\\)\\.\\.\\.\\.\\.$"};
    std::unique_ptr<TfrmEmailSetup> Window;
};

TEST_F(EmailSetupTest, ShowsTheDocksSettings)
{
    ShowWindow(Dock.get());
    EXPECT_EQ(Window->windowTitle(), "Email Setup");
    EXPECT_EQ(Label("lblSMTPAddressValue")->text(), "10.1.2.3");
    EXPECT_EQ(Label("lblEmailAddressValue")->text(), "tech@example.com");
    EXPECT_EQ(Label("lblEmailAddTextValue")->text(), "Bay 4");
    EXPECT_EQ(Label("lblEmailStatusValue")->text(), "Enabled");
    EXPECT_EQ(Colour("lblEmailStatusValue"), QColor(Qt::darkGreen));
    EXPECT_EQ(Label("lblEmailInfo")->text(), EmailInfoText);
    EXPECT_TRUE(TestButton()->isEnabled());
    EXPECT_EQ(TestLine(), "");
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    Window->close();
    TDockConfigRecord& r = *Dock->Config();
    r.SmtpServer = {0, 0, 0, 0};
    SetField(r.EmailAddress, "");
    std::memset(r.EmailExtraText.data(), 'x', r.EmailExtraText.size());  // a field without a zero
    r.SetOptionBit(dockconfig::Enable_EmailingIndex, false);
    ShowWindow(Dock.get());
    EXPECT_EQ(Label("lblSMTPAddressValue")->text(), "0.0.0.0");
    EXPECT_EQ(Label("lblEmailAddressValue")->text(), "");
    EXPECT_EQ(Label("lblEmailAddTextValue")->text(), QString(50, 'x'));
    EXPECT_EQ(Label("lblEmailStatusValue")->text(), "Disabled");
    EXPECT_EQ(Colour("lblEmailStatusValue"), QColor(Qt::red));
}

// The recipient and the extra text come from the dock: markup in them is shown
// as the characters it is, never rendered.
TEST_F(EmailSetupTest, TheDocksTextsShowAsStored)
{
    TDockConfigRecord& r = *Dock->Config();
    SetField(r.EmailAddress, "<b>a</b>@x");
    SetField(r.EmailExtraText, "<img src=x>Bay 4");
    ShowWindow(Dock.get());
    for (const char* name : {"lblEmailAddressValue", "lblEmailAddTextValue"})
        EXPECT_EQ(Label(name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(Label("lblEmailAddressValue")->text(), "<b>a</b>@x");
    EXPECT_EQ(Label("lblEmailAddTextValue")->text(), "<img src=x>Bay 4");
}

TEST_F(EmailSetupTest, ATestEmailThatIsDelivered)
{
    ShowWindow(Dock.get());
    Sim().ClearRecord();
    TestButton()->click();
    EXPECT_EQ(Sim().CommandNames(), QStringList{"TEM"});
    EXPECT_EQ(TestLine(), EmailSendingText);
    EXPECT_EQ(Colour("lblTestEmail"), QColor(Qt::black));
    EXPECT_FALSE(TestButton()->isEnabled());

    ASSERT_TRUE(Report('1', Sent)) << TestLine().toStdString();
    EXPECT_EQ(Colour("lblTestEmail"), QColor(Qt::darkGreen));
    EXPECT_TRUE(TestButton()->isEnabled());
    EXPECT_FALSE(Window->tmr_EmailTesting()->isActive());
}

TEST_F(EmailSetupTest, FailuresThenADelivery)
{
    platform::ScopedDelay notice(TfrmEmailSetup::RetryNoticeDelay, 150);
    ShowWindow(Dock.get());
    TestButton()->click();

    ASSERT_TRUE(Report('0', Failed)) << TestLine().toStdString();
    EXPECT_EQ(Colour("lblTestEmail"), QColor(Qt::red));
    EXPECT_FALSE(TestButton()->isEnabled());
    EXPECT_TRUE(Window->tmr_EmailTesting()->isActive());

    ASSERT_TRUE(platform::PumpUntil([&] { return Resending.match(TestLine()).hasMatch(); }, 3000))
        << TestLine().toStdString();
    EXPECT_EQ(Colour("lblTestEmail"), QColor(Qt::red));
    EXPECT_FALSE(Window->tmr_EmailTesting()->isActive());
    EXPECT_FALSE(TestButton()->isEnabled());

    // A second failure starts the notice timer again.
    ASSERT_TRUE(Report('0', Failed));
    EXPECT_TRUE(Window->tmr_EmailTesting()->isActive());
    EXPECT_FALSE(TestButton()->isEnabled());

    // A delivery before the notice stops it.
    ASSERT_TRUE(Report('1', Sent));
    EXPECT_FALSE(Window->tmr_EmailTesting()->isActive());
    platform::PumpFor(300);
    EXPECT_TRUE(Sent.match(TestLine()).hasMatch()) << TestLine().toStdString();
    EXPECT_TRUE(TestButton()->isEnabled());
}

TEST_F(EmailSetupTest, ARefusedRequestSaysItFailed)
{
    for (DockFault fault : {DockFault::Nak, DockFault::NoReply}) {
        SCOPED_TRACE(sim::FaultName(fault).toStdString());
        ShowWindow(Dock.get());
        Sim().ArmFault(fault, 1, "TEM");
        TestButton()->click();
        EXPECT_EQ(Sim().FaultsApplied(fault), 1);
        EXPECT_TRUE(TestLine().startsWith("Test Email request FAILED at ")) << TestLine().toStdString();
        EXPECT_EQ(Colour("lblTestEmail"), QColor(Qt::red));
        EXPECT_TRUE(TestButton()->isEnabled());
        Window->close();
    }
}

TEST_F(EmailSetupTest, ClosingStopsTheNoticeAndTheNextShowingStartsClean)
{
    platform::ScopedDelay notice(TfrmEmailSetup::RetryNoticeDelay, 100);
    ShowWindow(Dock.get());
    TestButton()->click();
    ASSERT_TRUE(Report('0', Failed));
    ASSERT_TRUE(Window->tmr_EmailTesting()->isActive());
    Window->findChild<QPushButton*>("cmd_OK")->click();
    EXPECT_FALSE(Window->isVisible());
    EXPECT_FALSE(Window->tmr_EmailTesting()->isActive());
    platform::PumpFor(250);
    EXPECT_TRUE(Failed.match(TestLine()).hasMatch());  // no notice written into the hidden window

    ShowWindow(Dock.get());
    EXPECT_EQ(TestLine(), "");
    EXPECT_TRUE(TestButton()->isEnabled());
}

TEST_F(EmailSetupTest, WithoutADockNothingIsShown)
{
    ShowWindow(Dock.get());  // a network dock enabled the button before
    Window->close();
    ShowWindow(nullptr);
    EXPECT_EQ(Recorder().Messages(), QStringList{EmailNoDockText});
    EXPECT_FALSE(TestButton()->isEnabled());
    Window->cmd_TestEmailClick();  // nothing to send to
    EXPECT_EQ(TestLine(), "");
}

TEST_F(EmailSetupTest, ShownModallyWithTheReportsRoutedToTheWindow)
{
    int frameReports = 0;
    Dock->OnEmailDelivered = [&](QObject*, bool) { ++frameReports; };
    QTimer::singleShot(0, Window.get(), [this] {
        EXPECT_TRUE(Window->isModal());
        TestButton()->click();
        EXPECT_TRUE(Report('1', Sent)) << TestLine().toStdString();
        Window->findChild<QPushButton*>("cmd_OK")->click();
    });
    EXPECT_EQ(Window->ShowFor(Dock.get()), QDialog::Accepted);
    EXPECT_EQ(frameReports, 0);

    // Afterwards the frame's own handler has the reports again.
    Sim().SendEvent('D', "0");
    EXPECT_TRUE(platform::PumpUntil([&] { return frameReports == 1; }, 3000));
    EXPECT_TRUE(Sent.match(TestLine()).hasMatch());
    EXPECT_EQ(frmEmailSetup, Window.get());
}

// A dock on USB cannot send e-mail.
TEST(EmailSetupUsb, TheTestButtonStaysDisabled)
{
    platform::ScopedDelay settle(USBConnectSettle, 0);
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        sim::SimUsbDock sim(bus, "sim-usb-email-1");
        TUSBDevice device;
        TNorvaleDock dock;
        dock.SetUSBDevice(&device);
        TfrmEmailSetup window;
        window.SetTargetDock(&dock);
        window.show();
        EXPECT_FALSE(window.findChild<QPushButton*>("cmd_TestEmail")->isEnabled());
        EXPECT_TRUE(Recorder().Messages().isEmpty());
        window.close();
    }
    platform::SetUsbBus(nullptr);
}

}  // namespace
