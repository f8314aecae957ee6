#include "platform/ThreadGuard.h"

#include <QDebug>

#include <exception>
#include <mutex>

namespace platform {

namespace {

std::mutex HandlerLock;
ThreadFaultHandler Installed;

}  // namespace

void SetThreadFaultHandler(ThreadFaultHandler Handler)
{
    std::lock_guard g(HandlerLock);
    Installed = std::move(Handler);
}

void ReportThreadFault(const QString& Message)
{
    ThreadFaultHandler handler;
    {
        std::lock_guard g(HandlerLock);
        handler = Installed;
    }
    if (handler)
        handler(Message);
    else
        qCritical().noquote() << "error in a thread:" << Message;
}

QString CurrentExceptionMessage()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Exception of unknown type");
    }
}

void RunThreadBody(const std::function<void()>& Body) noexcept
{
    try {
        Body();
    } catch (...) {
        // Reporting itself must not let anything escape the thread.
        try {
            ReportThreadFault(CurrentExceptionMessage());
        } catch (...) {
        }
    }
}

}  // namespace platform
