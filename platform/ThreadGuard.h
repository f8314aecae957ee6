#pragma once
// What happens to an error that escapes the body of a thread of our own.
// Every thread the programs start runs its body through RunThreadBody, and
// handlers that catch errors to keep a thread alive pass them on through
// ReportThreadFault. The program installs a handler that writes the error
// log and asks the GUI thread to close the main window (shell/ErrorLog.h);
// without one the error is written to the log output.

#include <QString>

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

// Runs Body; an exception that escapes it is reported and the call returns,
// so the thread ends normally instead of terminating the process.
void RunThreadBody(const std::function<void()>& Body) noexcept;

}  // namespace platform
