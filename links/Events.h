#pragma once
// Event types shared by the device components. A component raises an event
// only when a handler is assigned; one handler per event.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

using TNotifyEvent = std::function<void(QObject* Sender)>;
// Raw 8-bit data of a channel (dock user data, debug copies of control data).
using TUserData = std::function<void(QObject* Sender, const QByteArray& Data)>;
using TDebugMsgEvent = std::function<void(QObject* Sender, const QString& Msg)>;
