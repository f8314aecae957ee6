#pragma once
// A simulated single-gas dock on the simulated USB bus: the same protocol
// engine as the network dock, carried by the dock's four pipes (control in on
// pipe 2, out on pipe 3; user data in on pipe 1, out on pipe 0).

#include "platform/SimUsbBus.h"
#include "sim/SimDock.h"
#include "sim/SimDockSession.h"
#include "sim/SimUsbDockDevice.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace sim {

class SimUsbDock : public QObject {
    Q_OBJECT
public:
    // Plugs a dock in at DevicePath on Bus. The engine runs on the thread
    // that creates this object; host writes reach it through its event loop.
    SimUsbDock(platform::SimUsbBus& Bus, const QString& DevicePath, QObject* Parent = nullptr);
    ~SimUsbDock() override;

    SimNorvaleDock& Dock() { return Engine; }
    // The dock's side of docking sessions (arrival, test, release, removal).
    SimDockSession& Session() { return Sessions; }
    platform::SimUsbDevice& Device() { return *Usb; }
    // Unplugs the dock (the "drop the connection" fault uses it).
    void Unplug();

private:
    // Hands host writes from the polling thread to the engine while it lives.
    struct Relay {
        std::mutex Lock;
        SimNorvaleDock* Target = nullptr;
    };
    SimNorvaleDock Engine;
    SimDockSession Sessions;  // declared after Engine, so it goes first
    std::shared_ptr<Relay> ToEngine = std::make_shared<Relay>();
    std::shared_ptr<platform::SimUsbDevice> Usb;
};

}  // namespace sim
