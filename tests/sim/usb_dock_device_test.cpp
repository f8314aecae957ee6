// The simulated USB bus and the simulated dock's descriptor.

#include "platform/SimUsbBus.h"
#include "platform/UsbBus.h"
#include "sim/SimUsbDockDevice.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

TEST(SimUsbDockDevice, DescriptorBytes)
{
    const QByteArray wire = QByteArray::fromHex(
        "09022e000101008032"     // configuration: total 46 bytes, one interface
        "09040000" "04ff000000"  // interface 0: four endpoints, vendor class
        "07050102" "400000"      // pipe 0: bulk OUT 0x01, 64 bytes
        "07058102" "400000"      // pipe 1: bulk IN 0x81
        "07058202" "400000"      // pipe 2: bulk IN 0x82
        "07050202" "400000");    // pipe 3: bulk OUT 0x02
    EXPECT_EQ(sim::DockConfigDescriptor(), wire);
    EXPECT_EQ(sim::DockConfigDescriptor().size(), 46);
}

class SimBus : public ::testing::Test {
protected:
    SimUsbBus Bus;
    std::shared_ptr<SimUsbDevice> Dock = sim::PlugUsbDock(Bus, "dock-1");

    // One read of Pipe: its result and how long it took.
    struct Timed {
        int Result;
        qint64 Ms;
    };
    Timed ReadOnce(UsbPipeFile& Pipe, char* Buffer, int& Error)
    {
        QElapsedTimer t;
        t.start();
        const int n = Pipe.Read(Buffer, 8, Error);
        return {n, t.elapsed()};
    }

    // Reads Pipe until it gives bytes or an error, sleeping on the bus in
    // between (a few seconds at most).
    int ReadWhenThere(UsbPipeFile& Pipe, char* Buffer, int Max, int& Error)
    {
        int n = 0;
        for (int k = 0; k < 200 && n == 0; ++k) {
            const uint64_t now = Bus.Activity();
            n = Pipe.Read(Buffer, Max, Error);
            if (n == 0)
                Bus.WaitForActivity(now, 20);
        }
        return n;
    }
};

TEST_F(SimBus, ListsAndReadsTheDescriptor)
{
    EXPECT_EQ(Bus.ListDevicePaths(sim::NorvaleUsbGuid), QStringList{"dock-1"});
    EXPECT_EQ(Bus.ListDevicePaths("{17C13E00-54BE-11D8-A041-0030BD035F12}"), QStringList{});
    std::array<uint8_t, 256> buffer{};
    EXPECT_EQ(Bus.ReadConfigDescriptor("dock-1", buffer), UsbBus::DescriptorStatus::Ok);
    EXPECT_EQ(buffer[2], 46);
    EXPECT_EQ(Bus.ReadConfigDescriptor("other", buffer), UsbBus::DescriptorStatus::OpenFailed);
    Bus.SetListingFails(true);
    EXPECT_FALSE(Bus.ListDevicePaths(sim::NorvaleUsbGuid).has_value());
}

TEST_F(SimBus, PipesCarryBytesBothWays)
{
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 2), error);
    auto out = Bus.OpenPipe(PipePath("dock-1", 3), error);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(Bus.OpenPipe(PipePath("dock-1", 4), error), nullptr);
    EXPECT_EQ(error, UsbErrorFileNotFound);

    std::vector<QByteArray> seen;
    Dock->OnHostWrite = [&](int Pipe, const QByteArray& Data) {
        EXPECT_EQ(Pipe, 3);
        seen.push_back(Data);
    };
    EXPECT_TRUE(out->Write("TST", 3, error));
    EXPECT_EQ(seen, std::vector<QByteArray>{"TST"});
    EXPECT_EQ(Dock->HostWrites(3), std::vector<QByteArray>{"TST"});

    char buffer[8];
    EXPECT_EQ(in->Read(buffer, 8, error), 0);
    Dock->PushInput(2, "ACK-and-more");
    EXPECT_EQ(in->Read(buffer, 8, error), 8);
    EXPECT_EQ(QByteArray(buffer, 8), "ACK-and-");
    EXPECT_EQ(in->Read(buffer, 8, error), 4);
    EXPECT_EQ(Bus.PipeOperations(), 4u);
}

TEST_F(SimBus, FaultsAndUnplugging)
{
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 1), error);
    auto out = Bus.OpenPipe(PipePath("dock-1", 0), error);
    char buffer[8];
    Dock->FailReads(1, UsbErrorGenFailure);
    EXPECT_EQ(in->Read(buffer, 8, error), -1);
    EXPECT_EQ(error, UsbErrorGenFailure);
    EXPECT_EQ(in->Read(buffer, 8, error), 0);
    Dock->FailWrites(1);
    EXPECT_FALSE(out->Write("x", 1, error));
    EXPECT_TRUE(out->Write("y", 1, error));

    Dock->Unplug();
    EXPECT_FALSE(Dock->Plugged());
    EXPECT_EQ(in->Read(buffer, 8, error), -1);
    EXPECT_EQ(error, UsbErrorDeviceGone);
    EXPECT_FALSE(out->Write("z", 1, error));
    EXPECT_EQ(Bus.ListDevicePaths(sim::NorvaleUsbGuid), QStringList{});
    EXPECT_EQ(Bus.OpenPipe(PipePath("dock-1", 1), error), nullptr);
}

TEST_F(SimBus, InputWakesAWaiter)
{
    const uint64_t seen = Bus.Activity();
    std::thread pusher([&] { Dock->PushInput(1, "x"); });
    Bus.WaitForActivity(seen, -1);  // returns only because the push moved the count
    pusher.join();
    EXPECT_NE(Bus.Activity(), seen);
}

// --- read models -------------------------------------------------------------

TEST_F(SimBus, ReadsReturnAtOnceByDefault)
{
    EXPECT_EQ(Bus.ReadLatency(), 0);
    EXPECT_FALSE(Bus.PipeReadsWait());
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 1), error);
    char buffer[8];
    const Timed r = ReadOnce(*in, buffer, error);
    EXPECT_EQ(r.Result, 0);
    EXPECT_LT(r.Ms, 1000);
}

TEST_F(SimBus, ReadLatencyMakesAReadOfAnIdlePipeBlock)
{
    Bus.SetReadLatency(150);
    EXPECT_TRUE(Bus.PipeReadsWait());
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 1), error);
    char buffer[8];
    const Timed idle = ReadOnce(*in, buffer, error);
    EXPECT_EQ(idle.Result, 0);
    EXPECT_GE(idle.Ms, 140);

    // Input that arrives while a read blocks ends it with the bytes.
    Bus.SetReadLatency(5000);
    auto slow = Bus.OpenPipe(PipePath("dock-1", 2), error);
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Dock->PushInput(2, "ACK");
    });
    const Timed arrived = ReadOnce(*slow, buffer, error);
    EXPECT_EQ(arrived.Result, 3);
    EXPECT_LT(arrived.Ms, 4000);
    pusher.join();
    EXPECT_EQ(QByteArray(buffer, 3), "ACK");

    // An unplugged device ends it with the error.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Dock->Unplug();
    });
    const Timed gone = ReadOnce(*slow, buffer, error);
    EXPECT_EQ(gone.Result, -1);
    EXPECT_EQ(error, UsbErrorDeviceGone);
    EXPECT_LT(gone.Ms, 4000);
    unplug.join();
}

TEST_F(SimBus, ReadsInFlightNeverBlockTheReader)
{
    // The same blocking reads, kept in flight by the bus: the host's read of
    // an idle pipe returns at once, and arriving input moves the activity
    // count (which wakes the polling thread) and is then there to take.
    Bus.SetReadLatency(5000);
    Bus.SetReadsInFlight(true);
    EXPECT_FALSE(Bus.PipeReadsWait());
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 1), error);
    auto out = Bus.OpenPipe(PipePath("dock-1", 0), error);
    ASSERT_TRUE(in && out);
    char buffer[8];
    const Timed idle = ReadOnce(*in, buffer, error);
    EXPECT_EQ(idle.Result, 0);
    EXPECT_LT(idle.Ms, 1000);

    const uint64_t seen = Bus.Activity();
    Dock->PushInput(1, "EVT3");
    QByteArray got;
    while (got.size() < 4) {
        const int n = ReadWhenThere(*in, buffer, 8, error);
        ASSERT_GT(n, 0);
        got.append(buffer, n);
    }
    EXPECT_EQ(got, "EVT3");
    EXPECT_NE(Bus.Activity(), seen);
    EXPECT_TRUE(out->Write("ENQ", 3, error));  // output pipes write as before

    // An unplugged device is reported by the read in flight.
    Dock->Unplug();
    EXPECT_EQ(ReadWhenThere(*in, buffer, 8, error), -1);
    EXPECT_EQ(error, UsbErrorDeviceGone);
}

TEST_F(SimBus, ClosingAPipeEndsItsReadInFlight)
{
    // With no latency a read in flight waits for input without end; closing
    // the pipe (the file going away) still returns.
    Bus.SetReadsInFlight(true);
    int error = 0;
    auto in = Bus.OpenPipe(PipePath("dock-1", 2), error);
    ASSERT_TRUE(in);
    QElapsedTimer t;
    t.start();
    in.reset();
    EXPECT_LT(t.elapsed(), 4000);
    // Bytes pushed later wait for the next pipe opened on the endpoint.
    Dock->PushInput(2, "x");
    auto again = Bus.OpenPipe(PipePath("dock-1", 2), error);
    char buffer[4];
    EXPECT_EQ(ReadWhenThere(*again, buffer, 4, error), 1);
}

}  // namespace
