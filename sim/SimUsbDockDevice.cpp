/*
 * Builds USB configuration descriptors byte by byte and plugs a dock that carries one onto the
 * simulated bus; DockConfigDescriptor fixes the endpoint order that the dock's pipe numbers index.
 */
#include "sim/SimUsbDockDevice.h"

namespace sim {
namespace {

constexpr uint8_t ConfigurationType = 0x02;
constexpr uint8_t InterfaceType = 0x04;
constexpr uint8_t EndpointType = 0x05;
constexpr uint8_t ConfigurationLength = 9;
constexpr uint8_t InterfaceLength = 9;
constexpr uint8_t EndpointLength = 7;
constexpr uint8_t BulkTransfer = 0x02;

}  // namespace

QByteArray UsbConfigDescriptor(const std::vector<uint8_t>& EndpointAddresses, int MaxPacket)
{
    // Four endpoints give 9 + 9 + 4 × 7 = 46 bytes, sent as 2E 00.
    const int total = ConfigurationLength + InterfaceLength + EndpointLength * int(EndpointAddresses.size());
    QByteArray d;
    // Configuration: length, type, total length (LE), one interface, value 1,
    // no string, bus powered, 100 mA.
    d.append(char(ConfigurationLength)).append(char(ConfigurationType));
    d.append(char(total & 0xFF)).append(char(total >> 8 & 0xFF));
    d.append(char(1)).append(char(1)).append(char(0)).append(char(0x80)).append(char(50));
    // Interface 0, setting 0, its endpoint count, vendor-specific class.
    d.append(char(InterfaceLength)).append(char(InterfaceType)).append(char(0)).append(char(0));
    d.append(char(EndpointAddresses.size())).append(char(0xFF)).append(char(0)).append(char(0)).append(char(0));
    for (uint8_t address : EndpointAddresses) {
        d.append(char(EndpointLength)).append(char(EndpointType)).append(char(address)).append(char(BulkTransfer));
        // The max packet size is two little-endian bytes (64 gives 40 00), followed by a polling
        // interval of 0.
        d.append(char(MaxPacket & 0xFF)).append(char(MaxPacket >> 8 & 0xFF)).append(char(0));
    }
    return d;
}

QByteArray DockConfigDescriptor()
{
    // The address order is the pipe order: position 0 is pipe 0 (0x01, host to dock), and position
    // 3 is pipe 3 (0x02, host to dock).
    return UsbConfigDescriptor({0x01, 0x81, 0x82, 0x02}, 64);
}

std::shared_ptr<platform::SimUsbDevice> PlugUsbDock(platform::SimUsbBus& Bus, const QString& DevicePath,
                                                    const QString& InterfaceGuid)
{
    return Bus.Plug(InterfaceGuid, DevicePath, DockConfigDescriptor());
}

}  // namespace sim
