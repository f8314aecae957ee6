#include "platform/ThreadGuard.h"

#include <QDebug>

#include <cstdlib>
#include <exception>
#include <mutex>

#include <signal.h>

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

TAltSignalStack::TAltSignalStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // the thread has one (a sanitizer's, or an outer guard's)
    Memory = static_cast<char*>(std::malloc(AltSignalStackSize));
    if (!Memory)
        return;
    stack_t ss{};
    ss.ss_sp = Memory;
    ss.ss_size = AltSignalStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        std::free(Memory);
        Memory = nullptr;
    }
}

TAltSignalStack::~TAltSignalStack()
{
    if (!Memory)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(Memory);
}

void RunThreadBody(const std::function<void()>& Body) noexcept
{
    // The crash handler runs on this stack, so a stack overflow in the body
    // still writes the error log.
    TAltSignalStack altStack;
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
