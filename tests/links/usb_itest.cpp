// TUSBDevice and TUSBPipe against the simulated USB bus, with the polling
// thread running: output passes, the halted flag, removal, the hand-over to
// the GUI thread in both of its forms, and teardown; and a process that
// ends through exit() while a polling thread sleeps on the default bus.

#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimUsbDockDevice.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

using namespace platform;
using testing_support::Recorder;

namespace {

constexpr int Patience = 5000;  // ms; only reached when something is broken
const QString DockPath = QStringLiteral("sim-usb-1");

struct Arrival {
    int Pipe;
    int Count;
    QByteArray Data;
    bool OnGuiThread;
};

class UsbDevice : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SetUsbBus(&Bus);
        Dock = sim::PlugUsbDock(Bus, DockPath);
        Dock->OnHostWrite = [this](int Pipe, const QByteArray& Data) {
            {
                std::lock_guard g(WriteLock);
                WriteOrder.emplace_back(Pipe, Data.size());
            }
            WakeWaiters();
        };
    }

    void TearDown() override
    {
        Device.reset();
        SetUsbBus(nullptr);
    }

    // A device on the simulated dock, connected and still halted.
    void ConnectDock(bool UseWindowsMsgs = GetParam())
    {
        Device = std::make_unique<TUSBDevice>();
        Device->SetUseWindowsMsgs(UseWindowsMsgs);
        Device->SetDeviceType(tpNorvale);
        ASSERT_EQ(Device->DeviceList(), QStringList{DockPath});
        Device->SetDeviceName(Device->DeviceList().first());
        ASSERT_EQ(Device->PipeCount(), 4);
        ASSERT_TRUE(Device->Connect());
    }

    // Records every arrival and takes the input of the pipe it is told about.
    void RecordArrivals()
    {
        Device->OnPipeData = [this](QObject* Sender, int Pipe, int Count) {
            EXPECT_EQ(Sender, Device.get());
            TUSBPipe* p = Device->Pipes(Pipe);
            Arrivals.push_back({Pipe, Count, p ? p->TakeInput() : QByteArray(),
                                QThread::currentThread() == QCoreApplication::instance()->thread()});
        };
    }

    QByteArray ReceivedOn(int Pipe) const
    {
        QByteArray all;
        for (const Arrival& a : Arrivals)
            if (a.Pipe == Pipe)
                all += a.Data;
        return all;
    }

    std::vector<std::pair<int, qsizetype>> Writes()
    {
        std::lock_guard g(WriteLock);
        return WriteOrder;
    }

    ScopedDelay Settle{USBConnectSettle, 0};
    SimUsbBus Bus;
    std::shared_ptr<SimUsbDevice> Dock;
    std::unique_ptr<TUSBDevice> Device;
    std::vector<Arrival> Arrivals;
    std::mutex WriteLock;
    std::vector<std::pair<int, qsizetype>> WriteOrder;
};

INSTANTIATE_TEST_SUITE_P(HandOver, UsbDevice, ::testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "PostedMessage" : "Synchronize"; });

TEST_P(UsbDevice, ConnectOpensTheFourPipesHalted)
{
    ConnectDock();
    EXPECT_TRUE(Device->IsConnected());
    EXPECT_TRUE(Device->USBHaltedFlag);
    const bool input[] = {false, true, true, false};
    for (int k = 0; k < 4; ++k) {
        TUSBPipe* p = Device->Pipes(k);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->PipeNumber(), k);
        EXPECT_EQ(p->IsInput(), input[k]);
        EXPECT_EQ(p->MaxPacketSize(), 64);
        EXPECT_EQ(p->NominalReadSize(), 64);
        EXPECT_TRUE(p->IsOpen());
    }
    EXPECT_EQ(Device->Pipes(4), nullptr);
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    EXPECT_TRUE(Device->Connect());
    EXPECT_EQ(Recorder().Messages(), QStringList{"UsBDevice already Connected!"});
}

TEST_P(UsbDevice, SixtyFiveBytesGoOutAsSixtyFourThenOneInTwoPasses)
{
    ConnectDock();
    const QByteArray a(65, 'a'), b(65, 'b');
    // Both pipes get their output before the thread may run, so the order of
    // the writes shows the passes: one 64-byte piece per pipe and pass.
    EXPECT_EQ(Device->Pipes(0)->QueueOutput(a, 65), 65);
    EXPECT_EQ(Device->Pipes(3)->QueueOutput(b, 65), 65);
    Device->USBHaltedFlag = false;
    ASSERT_TRUE(PumpUntil([&] { return Writes().size() == 4; }, Patience));

    using W = std::vector<std::pair<int, qsizetype>>;
    EXPECT_EQ(Writes(), (W{{0, 64}, {3, 64}, {0, 1}, {3, 1}}));
    EXPECT_EQ(Dock->HostWrites(0), (std::vector<QByteArray>{a.left(64), a.mid(64)}));
    EXPECT_EQ(Dock->HostWrites(3), (std::vector<QByteArray>{b.left(64), b.mid(64)}));
    EXPECT_EQ(Device->Pipes(0)->OutputBufferCount(), 0);
}

TEST_P(UsbDevice, SixtyFourBytesGoOutInOneWrite)
{
    ConnectDock();
    Device->USBHaltedFlag = false;
    const QByteArray cmd(64, 'c');
    EXPECT_EQ(Device->Pipes(3)->QueueOutput(cmd, 64), 64);
    ASSERT_TRUE(PumpUntil([&] { return !Dock->HostWrites(3).empty(); }, Patience));
    PumpFor(20);
    EXPECT_EQ(Dock->HostWrites(3), std::vector<QByteArray>{cmd});
}

TEST_P(UsbDevice, ASecondSendOnAPipeWaitsForTheFirst)
{
    ConnectDock();
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("first", 5), 5);
    bool released = false;
    QTimer::singleShot(30, [&] {
        EXPECT_TRUE(Dock->HostWrites(3).empty());
        released = true;
        Device->USBHaltedFlag = false;
    });
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("second", 6), 6);
    EXPECT_TRUE(released);
    ASSERT_FALSE(Dock->HostWrites(3).empty());
    EXPECT_EQ(Dock->HostWrites(3)[0], "first");
    ASSERT_TRUE(PumpUntil([&] { return Dock->HostWrites(3).size() == 2; }, Patience));
    EXPECT_EQ(Dock->HostWrites(3)[1], "second");
}

TEST_P(UsbDevice, NothingMovesWhileHaltedYetDisconnectCompletes)
{
    ConnectDock();
    RecordArrivals();
    const uint64_t before = Bus.PipeOperations();
    Dock->PushInput(sim::DockPipeControlIn, "ACK");
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("TST", 3), 3);
    PumpFor(50);
    EXPECT_EQ(Bus.PipeOperations(), before);
    EXPECT_TRUE(Arrivals.empty());
    EXPECT_TRUE(Dock->HostWrites(3).empty());

    EXPECT_TRUE(Device->Disconnect());
    EXPECT_FALSE(Device->IsConnected());
    EXPECT_TRUE(Device->USBHaltedFlag);
    EXPECT_EQ(Bus.PipeOperations(), before);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(Device->Pipes(k)->IsOpen());
    // Not connected any more: Disconnect returns the (cleared) close request.
    EXPECT_FALSE(Device->Disconnect());
}

TEST_P(UsbDevice, InputReachesTheGuiThread)
{
    ConnectDock();
    RecordArrivals();
    std::vector<int> order;
    Device->DebugOnPipeData = [&](QObject*, int Pipe, int) { order.push_back(-Pipe - 1); };
    auto handler = Device->OnPipeData;
    Device->OnPipeData = [&, handler](QObject* S, int Pipe, int Count) {
        order.push_back(Pipe);
        handler(S, Pipe, Count);
    };
    Device->USBHaltedFlag = false;
    Dock->PushInput(sim::DockPipeControlIn, "ACK\x01\x02");
    ASSERT_TRUE(PumpUntil([&] { return !Arrivals.empty(); }, Patience));
    EXPECT_EQ(Arrivals[0].Pipe, 2);
    EXPECT_EQ(Arrivals[0].Count, 5);
    EXPECT_EQ(Arrivals[0].Data, QByteArray("ACK\x01\x02"));
    EXPECT_TRUE(Arrivals[0].OnGuiThread);
    EXPECT_EQ(order, (std::vector<int>{-3, 2}));
    EXPECT_EQ(Device->Pipes(2)->InputBufferCount(), 0);
}

TEST_P(UsbDevice, ArrivalsOnTwoPipesInOnePassAreBothDelivered)
{
    ConnectDock();
    RecordArrivals();
    // Both arrive while halted and are read in the same pass; with posted
    // messages the second replaces the first's notice, which is then repeated.
    Dock->PushInput(sim::DockPipeUserDataIn, "user");
    Dock->PushInput(sim::DockPipeControlIn, "EVT");
    Device->USBHaltedFlag = false;
    ASSERT_TRUE(PumpUntil([&] { return ReceivedOn(1) == "user" && ReceivedOn(2) == "EVT"; }, Patience));
    for (const Arrival& a : Arrivals)
        EXPECT_TRUE(a.OnGuiThread);
}

TEST_P(UsbDevice, UnpluggedDockGivesExactlyOneRemoval)
{
    ConnectDock();
    int removed = 0;
    bool connectedInHandler = true, onGui = false;
    Device->OnDeviceRemoved = [&](QObject* Sender) {
        EXPECT_EQ(Sender, Device.get());
        ++removed;
        connectedInHandler = Device->IsConnected();
        onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    int errors = 0;
    Device->OnPipeError = [&](QObject*, int, int) { ++errors; };
    Device->USBHaltedFlag = false;
    Dock->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return removed > 0; }, Patience));
    // More activity on the bus must not report the removal again.
    Bus.Wake();
    Device->USBHaltedFlag = false;
    PumpFor(50);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(onGui);
    EXPECT_FALSE(connectedInHandler);
    EXPECT_FALSE(Device->IsConnected());
    EXPECT_TRUE(Device->DeviceList().isEmpty());
}

TEST_P(UsbDevice, ReadErrorWhileStillListedGivesNoEvent)
{
    ScopedDelay retry(USBErrorRetry, 5);
    ConnectDock();
    RecordArrivals();
    int events = 0;
    Device->OnPipeError = [&](QObject*, int, int) { ++events; };
    Device->OnDeviceRemoved = [&](QObject*) { ++events; };
    Dock->FailReads(1);
    Device->USBHaltedFlag = false;
    Dock->PushInput(sim::DockPipeUserDataIn, "late");
    ASSERT_TRUE(PumpUntil([&] { return ReceivedOn(1) == "late"; }, Patience));
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(Device->IsConnected());
    EXPECT_EQ(Device->DeviceList(), QStringList{DockPath});
}

TEST_P(UsbDevice, ReadErrorWithAFailedListingRaisesOnPipeError)
{
    ScopedDelay retry(USBErrorRetry, 5);
    ConnectDock();
    std::vector<std::pair<int, int>> errors;
    Device->OnPipeError = [&](QObject*, int Pipe, int Error) { errors.emplace_back(Pipe, Error); };
    Bus.SetListingFails(true);
    Dock->FailReads(1, UsbErrorGenFailure);
    Device->USBHaltedFlag = false;
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }, Patience));
    EXPECT_EQ(errors[0], std::make_pair(1, UsbErrorGenFailure));
    EXPECT_TRUE(Device->IsConnected());
}

TEST_P(UsbDevice, SendOnAPipeThatIsNotOpenFails)
{
    Device = std::make_unique<TUSBDevice>();
    Device->SetDeviceName(DockPath);
    ASSERT_EQ(Device->PipeCount(), 4);
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("TST", 3), -1);
    EXPECT_EQ(Recorder().Messages(), QStringList{"Pipe 3 not open!"});
}

TEST_P(UsbDevice, SendWaitingWhenTheDockIsUnpluggedFails)
{
    ConnectDock();
    int removed = 0;
    Device->OnDeviceRemoved = [&](QObject*) { ++removed; };
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("first", 5), 5);
    QTimer::singleShot(20, [&] {
        Dock->Unplug();
        Device->USBHaltedFlag = false;
    });
    EXPECT_EQ(Device->Pipes(3)->QueueOutput("second", 6), -1);
    EXPECT_TRUE(PumpUntil([&] { return removed == 1; }, Patience));
    EXPECT_FALSE(Device->IsConnected());
}

TEST_P(UsbDevice, SendWaitingWhenTheDockIsDisconnectedFails)
{
    ConnectDock();
    EXPECT_EQ(Device->Pipes(0)->QueueOutput("first", 5), 5);
    bool disconnected = false;
    QTimer::singleShot(20, [&] { disconnected = Device->Disconnect(); });
    EXPECT_EQ(Device->Pipes(0)->QueueOutput("second", 6), -1);
    EXPECT_TRUE(PumpUntil([&] { return disconnected; }, Patience));
}

TEST_P(UsbDevice, DisconnectFromAnEventHandlerCompletes)
{
    // With Synchronize the polling thread waits for this very handler; the
    // close must still be served.
    ScopedDelay limit(USBDisconnectWait, Patience);
    ConnectDock();
    bool disconnected = false;
    Device->OnPipeData = [&](QObject*, int, int) { disconnected = Device->Disconnect(); };
    Device->USBHaltedFlag = false;
    Dock->PushInput(sim::DockPipeControlIn, "EVT");
    ASSERT_TRUE(PumpUntil([&] { return disconnected; }, Patience));
    EXPECT_FALSE(Device->IsConnected());
}

TEST_P(UsbDevice, DestroyingTheDeviceInItsRemovalHandlerIsSafe)
{
    ConnectDock();
    bool gone = false;
    // The handler's own closure dies with the device: copy what it needs first.
    Device->OnDeviceRemoved = [this, flag = &gone](QObject*) {
        bool* done = flag;
        Device.reset();
        *done = true;
    };
    Device->USBHaltedFlag = false;
    Dock->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return gone; }, Patience));
    PumpFor(20);
}

TEST_P(UsbDevice, DestroyingTheDeviceWhileAHandOverWaitsDoesNotDeadlock)
{
    ConnectDock();
    int calls = 0;
    Device->OnPipeData = [&](QObject*, int, int) { ++calls; };
    Device->USBHaltedFlag = false;
    Dock->PushInput(sim::DockPipeControlIn, "EVT");
    // Give the thread time to read and hand over while this thread does not
    // run its event loop, then destroy the device.
    const uint64_t before = Bus.PipeOperations();
    for (int i = 0; i < 500 && Bus.PipeOperations() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Device.reset();
    PumpFor(20);
    EXPECT_EQ(calls, 0);
}

TEST(UsbDeviceTeardown, WakesTheBusItsThreadSleepsOn)
{
    // Created while another bus was installed: the thread sleeps on that one.
    SimUsbBus first, second;
    SetUsbBus(&first);
    auto device = std::make_unique<TUSBDevice>();
    PumpFor(10);
    SetUsbBus(&second);
    device.reset();  // returns: teardown woke the first bus too
    SetUsbBus(nullptr);
    SUCCEED();
}

// --- device set-up without the thread doing anything ---

class UsbDeviceSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUsbBus(&Bus);
        Device = std::make_unique<TUSBDevice>();
    }
    void TearDown() override
    {
        Device.reset();
        SetUsbBus(nullptr);
    }
    SimUsbBus Bus;
    std::unique_ptr<TUSBDevice> Device;
};

TEST_F(UsbDeviceSetup, SevenEndpointsAreAcceptedEightRefused)
{
    Bus.Plug(QString::fromLatin1(sim::NorvaleUsbGuid), "seven",
             sim::UsbConfigDescriptor({0x01, 0x81, 0x02, 0x82, 0x03, 0x83, 0x04}));
    Bus.Plug(QString::fromLatin1(sim::NorvaleUsbGuid), "eight",
             sim::UsbConfigDescriptor({0x01, 0x81, 0x02, 0x82, 0x03, 0x83, 0x04, 0x84}));
    Device->SetDeviceName("seven");
    EXPECT_EQ(Device->PipeCount(), 7);
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());

    Device->SetDeviceName("eight");
    EXPECT_EQ(testing_support::Recorder().Messages(), QStringList{"Error too many pipes!"});
    EXPECT_EQ(Device->PipeCount(), 0);
    EXPECT_FALSE(Device->Connect());
    EXPECT_EQ(testing_support::Recorder().Messages().last(), "Device has no pipes!");
}

TEST_F(UsbDeviceSetup, DeviceListingAndItsFailure)
{
    Device->SetDeviceType(tpTravick);
    EXPECT_EQ(Device->InterfaceGuid(), "{17C13E00-54BE-11D8-A041-0030BD035F12}");
    EXPECT_TRUE(Device->RefreshDeviceList());
    EXPECT_TRUE(Device->DeviceList().isEmpty());

    sim::PlugUsbDock(Bus, "dock-a");
    Device->SetDeviceType(tpNorvale);
    EXPECT_EQ(Device->DeviceList(), QStringList{"dock-a"});

    Bus.SetListingFails(true);
    EXPECT_FALSE(Device->RefreshDeviceList());
    EXPECT_TRUE(Device->DeviceList().isEmpty());
}

TEST_F(UsbDeviceSetup, UnreadableDescriptorIsReported)
{
    sim::PlugUsbDock(Bus, "dock-a");
    Device->SetDeviceName("dock-a");
    ASSERT_EQ(Device->PipeCount(), 4);
    Bus.SetDescriptorFails(true);
    Device->SetDeviceName("dock-a");
    EXPECT_EQ(testing_support::Recorder().Messages(),
              (QStringList{"Failed to open device", "Device Info not found!"}));
    EXPECT_EQ(Device->PipeCount(), 0);
}

TEST_F(UsbDeviceSetup, PipeThatCannotOpenLeavesTheDeviceDisconnected)
{
    // Pipes built while the dock was there; it goes before they are opened.
    auto dock = sim::PlugUsbDock(Bus, "dock-a");
    Device->SetDeviceName("dock-a");
    dock->Unplug();
    std::vector<std::pair<int, QString>> openErrors;
    Device->OnOpenPipeError = [&](QObject*, int Pipe, int Error, const QString& Path) {
        EXPECT_EQ(Error, UsbErrorFileNotFound);
        openErrors.emplace_back(Pipe, Path);
    };
    EXPECT_FALSE(Device->Connect());
    EXPECT_FALSE(Device->IsConnected());
    ASSERT_EQ(openErrors.size(), 4u);
    EXPECT_EQ(openErrors[0], std::make_pair(0, QString("dock-a\\\\PIPE00")));
    EXPECT_EQ(openErrors[3], std::make_pair(3, QString("dock-a\\\\PIPE03")));
}

TEST_F(UsbDeviceSetup, ReceiveBufferSizeSetsTheNominalReadSize)
{
    sim::PlugUsbDock(Bus, "dock-a");
    Device->SetDeviceName("dock-a");
    EXPECT_EQ(Device->ReceiveBufferSize(), szAuto);
    Device->SetReceiveBufferSize(sz256);
    EXPECT_EQ(Device->ReceiveBufferSize(), sz256);
    EXPECT_EQ(Device->Pipes(1)->NominalReadSize(), 256);
    Device->SetReceiveBufferSize(szAuto);
    EXPECT_EQ(Device->Pipes(1)->NominalReadSize(), 64);
}

// --- the bus's read models ----------------------------------------------------------

// A bus whose reads block (latency) as on real hardware, with the reads done by
// the polling thread itself or kept in flight by the bus (as the libusb backend
// does): the device works the same in each, and only with reads in flight does
// an idle dock cost the polling thread no pipe operations at all.
struct ReadModel {
    const char* Name;
    int LatencyMs;
    bool InFlight;
};

class UsbReadModels : public ::testing::TestWithParam<ReadModel> {
protected:
    void SetUp() override
    {
        Bus.SetReadLatency(GetParam().LatencyMs);
        Bus.SetReadsInFlight(GetParam().InFlight);
        SetUsbBus(&Bus);
        Dock = sim::PlugUsbDock(Bus, DockPath);
        std::weak_ptr<SimUsbDevice> dock = Dock;
        // The dock answers every command on its control pipe.
        Dock->OnHostWrite = [dock](int Pipe, const QByteArray& Data) {
            if (auto d = dock.lock(); d && Pipe == sim::DockPipeControlOut)
                d->PushInput(sim::DockPipeControlIn, "ACK" + Data);
        };
        Device = std::make_unique<TUSBDevice>();
        Device->SetUseWindowsMsgs(true);
        Device->SetDeviceType(tpNorvale);
        Device->SetDeviceName(DockPath);
        ASSERT_TRUE(Device->Connect());
        Device->OnPipeData = [this](QObject*, int Pipe, int) {
            if (TUSBPipe* p = Device->Pipes(Pipe))
                Received[Pipe] += p->TakeInput();
        };
        Device->USBHaltedFlag = false;
    }

    void TearDown() override
    {
        Device.reset();
        SetUsbBus(nullptr);
    }

    ScopedDelay Settle{USBConnectSettle, 0};
    SimUsbBus Bus;
    std::shared_ptr<SimUsbDevice> Dock;
    std::unique_ptr<TUSBDevice> Device;
    std::map<int, QByteArray> Received;
};

void PrintTo(const ReadModel& m, std::ostream* os) { *os << m.Name; }

INSTANTIATE_TEST_SUITE_P(Bus, UsbReadModels,
                         ::testing::Values(ReadModel{"ReadsReturnAtOnce", 0, false},
                                           ReadModel{"BlockingReads", 15, false},
                                           ReadModel{"BlockingReadsInFlight", 15, true},
                                           ReadModel{"ReadsInFlightWithoutTimeOut", 0, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_P(UsbReadModels, CommandsAnswersAndEvents)
{
    TUSBPipe* out = Device->Pipes(sim::DockPipeControlOut);
    for (const QByteArray cmd : {"ENQ", "GTR", "ADC"}) {
        ASSERT_EQ(out->QueueOutput(cmd, 3), 3);
        ASSERT_TRUE(PumpUntil([&] { return Received[sim::DockPipeControlIn].endsWith("ACK" + cmd); }, Patience))
            << cmd.constData();
    }
    EXPECT_EQ(Received[sim::DockPipeControlIn], "ACKENQACKGTRACKADC");
    Dock->PushInput(sim::DockPipeUserDataIn, QByteArray(700, 'u'));  // more than one pass reads
    ASSERT_TRUE(PumpUntil([&] { return Received[sim::DockPipeUserDataIn].size() == 700; }, Patience));
    EXPECT_EQ(Received[sim::DockPipeUserDataIn], QByteArray(700, 'u'));
}

TEST_P(UsbReadModels, IdleDockCostsPipeOperationsOnlyWhenReadsBlock)
{
    TUSBPipe* out = Device->Pipes(sim::DockPipeControlOut);
    ASSERT_EQ(out->QueueOutput("ENQ", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return Received[sim::DockPipeControlIn] == "ACKENQ"; }, Patience));
    PumpFor(30);  // the polling thread settles
    const uint64_t before = Bus.PipeOperations();
    PumpFor(100);
    const uint64_t idle = Bus.PipeOperations() - before;
    if (GetParam().LatencyMs > 0 && !GetParam().InFlight)
        EXPECT_GT(idle, 0u);  // the polling thread keeps reading its idle pipes
    else
        EXPECT_EQ(idle, 0u);  // it sleeps until input or output wakes it
}

TEST_P(UsbReadModels, UnpluggedDockGivesExactlyOneRemoval)
{
    int removed = 0;
    Device->OnDeviceRemoved = [&](QObject*) { ++removed; };
    Dock->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return removed > 0; }, Patience));
    PumpFor(50);
    EXPECT_EQ(removed, 1);
    EXPECT_FALSE(Device->IsConnected());
}

// exit() runs the destructors of static objects while the program's threads
// still run (the toolkit calls it when the display goes away): the default
// bus, on which a polling thread sleeps, must not wait for that thread.
TEST(UsbDefaultBus, ExitWhileAPollingThreadSleepsOnItEndsTheProcess)
{
    QProcess helper;
    helper.setProgram(QStringLiteral(DH_EXIT_BESIDE_USB_THREAD));
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start();
    ASSERT_TRUE(helper.waitForStarted(10000)) << helper.errorString().toStdString();
    // Bounds only a broken run: the process ends as soon as exit() is through.
    const bool ended = PumpUntil([&] { return helper.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        helper.kill();
        helper.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "exit() hung";
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 3) << "2: the polling thread never went to sleep";
}

}  // namespace
