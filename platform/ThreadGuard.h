#pragma once
// What happens to an error that escapes the body of a thread of our own.
// Every thread the programs start runs its body through RunThreadBody, and
// handlers that catch errors to keep a thread alive pass them on through
// ReportThreadFault. The program installs a handler that writes the error
// log and asks the GUI thread to close the main window (shell/ErrorLog.h);
// without one the error is written to the log output.

#include <QString>

#include <cstddef>
#include <functional>

namespace platform {

// Receives the error's message on the thread where it happened. It must be
// safe to call from any thread.
using ThreadFaultHandler = std::function<void(const QString& Message)>;

// Installs Handler for every thread; an empty handler restores the default.
void SetThreadFaultHandler(ThreadFaultHandler Handler);

// Hands Message to the installed handler (any thread).
void ReportThreadFault(const QString& Message);

// The message of the exception being handled (call inside a catch block):
// what() of a standard exception, else a fixed text.
QString CurrentExceptionMessage();

// Size of the alternate signal stack of each thread the programs start.
inline constexpr size_t AltSignalStackSize = 64 * 1024;

// An alternate signal stack for the calling thread while it lives, so that a
// signal handler (the crash handler) can run after the thread's own stack
// overflowed. Does nothing when the thread already has one. Destroy it on
// the thread that created it.
class TAltSignalStack {
public:
    TAltSignalStack();
    ~TAltSignalStack();
    TAltSignalStack(const TAltSignalStack&) = delete;
    TAltSignalStack& operator=(const TAltSignalStack&) = delete;

private:
    char* Memory = nullptr;
};

// Runs Body with an alternate signal stack for the thread (TAltSignalStack);
// an exception that escapes it is reported and the call returns, so the
// thread ends normally instead of terminating the process.
void RunThreadBody(const std::function<void()>& Body) noexcept;

}  // namespace platform
