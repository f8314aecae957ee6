/*
 * Wraps each event delivery so that an exception escaping a handler is reported through
 * AppException.
 */
#include "shell/GuardedApplication.h"

#include "platform/ThreadGuard.h"
#include "shell/ErrorLog.h"

TGuardedApplication::TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv)
{
    InstallErrorHandlers();
}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event)
{
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        AppException(platform::CurrentExceptionMessage());
    }
    // This is reached only after a caught exception, and the event then counts as unhandled.
    return false;
}
