#pragma once
// Event types shared by the device components. A component raises an event
// only when a handler is assigned; one handler per event.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <utility>

using TNotifyEvent = std::function<void(QObject* Sender)>;
// Raw 8-bit data of a channel (dock user data, debug copies of control data).
using TUserData = std::function<void(QObject* Sender, const QByteArray& Data)>;
using TDebugMsgEvent = std::function<void(QObject* Sender, const QString& Msg)>;

// Raises an event when a handler is assigned. The handler is called through a
// copy: a handler may rebind or clear the event it was called by (components
// rebind their own, their link's and their dock's events per request), and
// that must not destroy the function while it runs.
template <class Event, class... Args>
void Raise(const Event& Handler, Args&&... Arguments)
{
    if (Handler) {
        const Event handler = Handler;
        handler(std::forward<Args>(Arguments)...);
    }
}
