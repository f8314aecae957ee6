// The simulated USB bus and the simulated dock's descriptor.

#include "platform/SimUsbBus.h"
#include "platform/UsbBus.h"
#include "sim/SimUsbDockDevice.h"

#include <gtest/gtest.h>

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

}  // namespace
