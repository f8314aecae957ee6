#pragma once
// A simulated single-gas dock on the simulated USB bus: the same protocol
// engine as the network dock, carried by the dock's four pipes (control in on
// pipe 2, out on pipe 3; user data in on pipe 1, out on pipe 0).

#include "platform/SimUsbBus.h"
#include "sim/SimDock.h"
#include "sim/SimDockSession.h"
#include "sim/SimUsbDockDevice.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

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
    // Hands the host writes queued by the polling thread to the engine.
    Q_INVOKABLE void TakeHostWrites();

    // Host writes from the polling thread, queued for the engine's thread
    // while this object lives.
    struct Relay {
        std::mutex Lock;
        SimUsbDock* Target = nullptr;
        std::deque<std::pair<int, QByteArray>> Writes;
    };
    SimNorvaleDock Engine;
    SimDockSession Sessions;  // declared after Engine, so it goes first
    std::shared_ptr<Relay> ToEngine = std::make_shared<Relay>();
    std::shared_ptr<platform::SimUsbDevice> Usb;
};

}  // namespace sim
