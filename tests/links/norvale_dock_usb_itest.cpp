// TNorvaleDock over USB: a TUSBDevice on the simulated bus with the simulated
// dock behind its four pipes.

#include "links/NorvaleDock.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimUsbDock.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using sim::DockFault;
using testing_support::Recorder;

namespace {

// Name under which the simulated dock appears on the bus; SetUp checks that the device found it.
const QString DockPath = QStringLiteral("sim-usb-dock-1");

QByteArray Raw(const auto& Array)
{
    return QByteArray(reinterpret_cast<const char*>(Array.data()), int(Array.size()));
}

class UsbDockTest : public ::testing::Test {
protected:
    // Command timeout for every fixture test; the NAK check must finish under it.
    static constexpr int TimeOutMs = 400;

    void SetUp() override
    {
        // The simulated bus is installed before any device is made, so that TUSBDevice finds the
        // simulated dock.
        platform::SetUsbBus(&Bus);
        Sim = std::make_unique<sim::SimUsbDock>(Bus, DockPath);
        Device = std::make_unique<TUSBDevice>();
        Device->SetUseWindowsMsgs(true);
        Dock = std::make_unique<TNorvaleDock>();
        // The dock keeps a pointer to Device, so TearDown must free the dock before the device.
        Dock->SetUSBDevice(Device.get());
        Dock->SetCommandTimeOut(TimeOutMs);
        Dock->SetEnabled(true);
        ASSERT_TRUE(Dock->Enabled());
        EXPECT_EQ(Device->DeviceName(), DockPath);
    }

    void TearDown() override
    {
        // Objects are freed in reverse order of creation: the dock, then the device it points to,
        // then the simulated dock, and finally the bus is removed.
        Dock.reset();
        Device.reset();
        Sim.reset();
        platform::SetUsbBus(nullptr);
    }

    sim::SimNorvaleDock& Engine() { return Sim->Dock(); }

    // Held for the fixture's whole life so that connecting waits no settle time.
    platform::ScopedDelay Settle{USBConnectSettle, 0};
    platform::SimUsbBus Bus;
    std::unique_ptr<sim::SimUsbDock> Sim;
    std::unique_ptr<TUSBDevice> Device;
    std::unique_ptr<TNorvaleDock> Dock;
};

TEST_F(UsbDockTest, FirstCommandReleasesTheHaltedDevice)
{
    // The device starts halted; the first command restarts it, clears the flag and logs the
    // message exactly once.
    EXPECT_TRUE(Device->USBHaltedFlag.load());
    EXPECT_TRUE(Dock->Enquire());
    EXPECT_FALSE(Device->USBHaltedFlag.load());
    EXPECT_TRUE(Dock->Enquire());
    EXPECT_EQ(Recorder().Count("Cant Send, USB Halted!, Restarting."), 1);
    // Commands go out on pipe 3.
    EXPECT_EQ(Sim->Device().HostWrites(sim::DockPipeControlOut).size(), 2u);
}

TEST_F(UsbDockTest, CommandsOverThePipes)
{
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Raw(Dock->ConfigImage()), sim::SimNorvaleDock::DefaultConfigImage());
    ASSERT_TRUE(Dock->WriteConfig());  // 251 bytes, written in 64-byte packets
    // The write is "WEE" plus 248 bytes, 3 + 248 = 251, sent as 64 + 64 + 64 + 59.
    EXPECT_EQ(Engine().Commands().last(), "WEE" + sim::SimNorvaleDock::DefaultConfigImage());
    bool busy = true;
    Engine().Busy = false;
    ASSERT_TRUE(Dock->GetBusyStatus(busy));
    EXPECT_FALSE(busy);
    ASSERT_TRUE(Dock->ReadTestResult());
    ASSERT_TRUE(Dock->WriteLCDLine(1, "USB"));
    QString line;
    ASSERT_TRUE(Dock->ReadLCDLine(1, line));
    // The written text comes back padded to 16 characters.
    EXPECT_EQ(line, "USB" + QString(13, ' '));
    EXPECT_EQ(Engine().CommandNames(), (QStringList{"REE", "WEE", "GST", "GTR", "LCD", "RLC"}));
}

TEST_F(UsbDockTest, PartialConfigAcceptedFromUsbOnly)
{
    // Over TCP a 237-byte reply never completes, but over USB each delivery is a whole message, so
    // a short image is accepted.
    Engine().ConfigReplyLength = 237;
    EXPECT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Raw(Dock->ConfigImage()).left(237), sim::SimNorvaleDock::DefaultConfigImage().left(237));
}

TEST_F(UsbDockTest, TimeOutAndRefusal)
{
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    Engine().ArmFault(DockFault::NoReply);
    EXPECT_FALSE(Dock->ReadADC());
    EXPECT_EQ(timeouts, 1);
    Engine().ArmFault(DockFault::Nak);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->ReadADC());
    // The NAK fails in under 400 ms and raises no OnCmdTimeOut.
    EXPECT_LT(t.elapsed(), TimeOutMs);
    EXPECT_EQ(timeouts, 1);
    // Both faults are spent, so this read succeeds.
    EXPECT_TRUE(Dock->ReadADC());
}

TEST_F(UsbDockTest, SplitReplyOnUsbFailsWithoutReadingPastIt)
{
    // Over USB each delivery is a whole message: half a test record is a
    // failed reply and the record stays as it was.
    const auto before = Dock->TestRecordBytes();
    Engine().ArmFault(DockFault::SplitReply);
    EXPECT_FALSE(Dock->ReadTestResult());
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    EXPECT_EQ(Dock->TestRecordBytes(), before);
}

TEST_F(UsbDockTest, MergedReplyAndEvent)
{
    int inRange = 0;
    Dock->OnDeviceInRange = [&](QObject*) { ++inRange; };
    Engine().ArmFault(DockFault::MergeMessages);
    EXPECT_TRUE(Dock->ReadConfig());
    // The event merged after the reply is still delivered, once.
    EXPECT_EQ(inRange, 1);
}

TEST_F(UsbDockTest, UserDataBothWays)
{
    QList<QByteArray> got;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray& d) { got << d; };
    ASSERT_TRUE(Dock->Enquire());  // releases the halted device
    const QByteArray out(65, 'u');
    EXPECT_TRUE(Dock->SendUserData(out));
    // The dock may see the bytes a moment before the polling thread has
    // counted the pipe's output as written: wait for both.
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return Engine().UserDataReceived().size() == 65 && Dock->PendingUSBOutput() == 0; }, 5000));
    EXPECT_EQ(Engine().UserDataReceived(), out);
    Engine().SendUserData("AB");  // short pieces are dropped only on the data socket
    ASSERT_TRUE(platform::PumpUntil([&] { return !got.isEmpty(); }, 5000));
    // Over USB the two-byte string arrives whole.
    EXPECT_EQ(got.first(), "AB");
}

TEST_F(UsbDockTest, UnpluggedDockFailsTheCommand)
{
    // With a 3000 ms timeout and a 2500 ms bound, unplugging rather than the timeout must end the
    // command.
    Dock->SetCommandTimeOut(3000);
    Engine().ArmFault(DockFault::DropConnection);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->ReadClock());
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    EXPECT_FALSE(Dock->Enabled());
    // With the dock disabled, the next command fails and logs the not-enabled message.
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_TRUE(Recorder().Contains("Send Error, USB Dock not Enabled!"));
}

TEST_F(UsbDockTest, DisablingDuringAWaitFailsTheCommand)
{
    Dock->SetCommandTimeOut(3000);
    ASSERT_TRUE(Dock->Enquire());
    Engine().ArmFault(DockFault::NoReply);
    QTimer::singleShot(50, [&] { Dock->SetEnabled(false); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    // Disabling the dock also disconnects the USB device.
    EXPECT_FALSE(Device->IsConnected());
}

TEST(NorvaleDockUsb, ReplacedOrDroppedDeviceNoLongerCallsTheDock)
{
    platform::ScopedDelay settle(USBConnectSettle, 0);
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        sim::SimUsbDock simA(bus, "sim-usb-dock-a");
        TUSBDevice devA, devB;
        devA.SetUseWindowsMsgs(true);
        int deliveries = 0;
        // This debug hook counts every pipe delivery on devA, whether or not a dock handler is
        // attached.
        devA.DebugOnPipeData = [&](QObject*, int, int) { ++deliveries; };
        {
            TNorvaleDock dock;
            dock.SetUSBDevice(&devA);
            // Attaching a device sets its OnPipeData, and replacing or dropping that device clears
            // the handler on the old one.
            EXPECT_TRUE(bool(devA.OnPipeData));
            dock.SetUSBDevice(&devB);  // replaced
            EXPECT_FALSE(bool(devA.OnPipeData));
            EXPECT_TRUE(bool(devB.OnPipeData));
            dock.SetUSBDevice(nullptr);  // dropped
            EXPECT_FALSE(bool(devB.OnPipeData));
            // devB is attached again, so destroying the dock must clear its handler too.
            dock.SetUSBDevice(&devB);
        }
        // The replaced device lives on and delivers data after the dock is gone.
        devA.SetDeviceName("sim-usb-dock-a");
        ASSERT_TRUE(devA.Connect());
        // No dock sends a first command to release devA, so the halt flag is cleared by hand.
        devA.USBHaltedFlag = false;
        simA.Dock().SendEvent('4');
        ASSERT_TRUE(platform::PumpUntil([&] { return deliveries > 0; }, 5000));
        // Data still arrive, but no handler into the destroyed dock is left.
        EXPECT_FALSE(bool(devA.OnPipeData));
    }
    platform::SetUsbBus(nullptr);
}

TEST(NorvaleDockUsb, NoDockOnTheBus)
{
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        TUSBDevice device;
        TNorvaleDock dock;
        dock.SetUSBDevice(&device);
        dock.SetEnabled(true);
        // Enabling with no device on the bus fails and logs "No devices found!".
        EXPECT_FALSE(dock.Enabled());
        EXPECT_TRUE(Recorder().Contains("No devices found!"));
        // A failed device listing logs a different message.
        bus.SetListingFails(true);
        dock.SetEnabled(true);
        EXPECT_TRUE(Recorder().Contains("Failed to Update Device List!"));
    }
    platform::SetUsbBus(nullptr);
}

}  // namespace
