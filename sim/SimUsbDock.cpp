#include "sim/SimUsbDock.h"

#include <QMetaObject>

namespace sim {

SimUsbDock::SimUsbDock(platform::SimUsbBus& Bus, const QString& DevicePath, QObject* Parent)
    : QObject(Parent), Engine(this), Sessions(Engine, this), Usb(PlugUsbDock(Bus, DevicePath))
{
    Engine.SendControl = [this](const QByteArray& b) { Usb->PushInput(DockPipeControlIn, b); };
    Engine.SendUserData = [this](const QByteArray& b) { Usb->PushInput(DockPipeUserDataIn, b); };
    Engine.DropConnection = [this] { Unplug(); };
    // Raised on the host's polling thread: the engine acts on its own thread.
    ToEngine->Target = &Engine;
    std::shared_ptr<Relay> relay = ToEngine;
    Usb->OnHostWrite = [relay](int Pipe, const QByteArray& Data) {
        std::lock_guard g(relay->Lock);
        if (!relay->Target)
            return;
        SimNorvaleDock* engine = relay->Target;
        QMetaObject::invokeMethod(
            engine,
            [engine, Pipe, Data] {
                if (Pipe == DockPipeControlOut)
                    engine->HostControl(Data);
                else if (Pipe == DockPipeUserDataOut)
                    engine->HostUserData(Data);
            },
            Qt::QueuedConnection);
    };
}

SimUsbDock::~SimUsbDock()
{
    {
        std::lock_guard g(ToEngine->Lock);
        ToEngine->Target = nullptr;
    }
    Engine.SendControl = nullptr;
    Engine.SendUserData = nullptr;
    Engine.DropConnection = nullptr;
}

void SimUsbDock::Unplug()
{
    Engine.ResetInput();
    Usb->Unplug();
}

}  // namespace sim
