#include "sim/SimUsbDock.h"

#include <QMetaObject>

namespace sim {

SimUsbDock::SimUsbDock(platform::SimUsbBus& Bus, const QString& DevicePath, QObject* Parent)
    : QObject(Parent), Engine(this), Sessions(Engine, this), Usb(PlugUsbDock(Bus, DevicePath))
{
    Engine.SendControl = [this](const QByteArray& b) { Usb->PushInput(DockPipeControlIn, b); };
    Engine.SendUserData = [this](const QByteArray& b) { Usb->PushInput(DockPipeUserDataIn, b); };
    Engine.DropConnection = [this] { Unplug(); };
    // Raised on the host's polling thread: the bytes are queued under the
    // relay's lock (a copy of their own) and the engine's thread is told by a
    // posted call that carries no data.
    ToEngine->Target = this;
    std::shared_ptr<Relay> relay = ToEngine;
    Usb->OnHostWrite = [relay](int Pipe, const QByteArray& Data) {
        std::lock_guard g(relay->Lock);
        if (!relay->Target)
            return;
        const bool idle = relay->Writes.empty();
        relay->Writes.emplace_back(Pipe, QByteArray(Data.constData(), Data.size()));
        if (idle)
            QMetaObject::invokeMethod(relay->Target, "TakeHostWrites", Qt::QueuedConnection);
    };
}

SimUsbDock::~SimUsbDock()
{
    {
        std::lock_guard g(ToEngine->Lock);
        ToEngine->Target = nullptr;
        ToEngine->Writes.clear();
    }
    Engine.SendControl = nullptr;
    Engine.SendUserData = nullptr;
    Engine.DropConnection = nullptr;
}

void SimUsbDock::TakeHostWrites()
{
    std::deque<std::pair<int, QByteArray>> writes;
    {
        std::lock_guard g(ToEngine->Lock);
        writes.swap(ToEngine->Writes);
    }
    for (const auto& [pipe, data] : writes) {
        if (pipe == DockPipeControlOut)
            Engine.HostControl(data);
        else if (pipe == DockPipeUserDataOut)
            Engine.HostUserData(data);
    }
}

void SimUsbDock::Unplug()
{
    Engine.ResetInput();
    Usb->Unplug();
}

}  // namespace sim
