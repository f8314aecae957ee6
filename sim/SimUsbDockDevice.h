#pragma once
// A dock on the simulated USB bus: its configuration descriptor (one
// configuration, one interface, four bulk endpoints of 64 bytes in pipe order)
// and plugging it in. The dock's protocol runs on top of the returned device.

#include "platform/SimUsbBus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// Interface class GUID text under which single-gas docks are listed.
inline const char* const NorvaleUsbGuid = "{6EE29A82-690F-11D8-A041-0030BD035F12}";

// The dock's pipes, in endpoint order.
inline constexpr int DockPipeUserDataOut = 0;  // endpoint 0x01, host to dock
inline constexpr int DockPipeUserDataIn = 1;   // endpoint 0x81, dock to host
inline constexpr int DockPipeControlIn = 2;    // endpoint 0x82, dock to host
inline constexpr int DockPipeControlOut = 3;   // endpoint 0x02, host to dock

// A configuration descriptor with one interface whose bulk endpoints have the
// given addresses (bit 7 set: device to host), in that order.
QByteArray UsbConfigDescriptor(const std::vector<uint8_t>& EndpointAddresses, int MaxPacket = 64);
// The dock's configuration descriptor: endpoints 0x01, 0x81, 0x82, 0x02.
QByteArray DockConfigDescriptor();

// Plugs a dock with DockConfigDescriptor onto Bus.
std::shared_ptr<platform::SimUsbDevice> PlugUsbDock(platform::SimUsbBus& Bus, const QString& DevicePath,
                                                    const QString& InterfaceGuid = QString::fromLatin1(NorvaleUsbGuid));

}  // namespace sim
