#include "shell/ProgramEnd.h"

#include "platform/Wait.h"
#include "shell/DBConnection.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

std::function<void()> OnProgramEnd;

namespace {
// Read by the tasks of worker threads too.
std::atomic<bool> Ending{false};
int ExitCode = 0;
}  // namespace

bool ProgramEnding() { return Ending; }

int ProgramExitCode() { return ExitCode; }

void SetProgramExitCode(int Code) { ExitCode = Code; }

void RequestProgramEnd()
{
    const bool first = !Ending.exchange(true);
    // Waits that pump look at the flag again; a task's statement that waits
    // on the server ends (its worker is joined once the loop has returned).
    platform::WakeWaiters();
    GiveUpTaskStatements();
    if (!first)
        return;
    if (OnProgramEnd) {
        OnProgramEnd();
        return;
    }
    // Queued, so that the end reaches the loop that is running when the
    // request's handler has returned, never a wait that is still unwinding.
    // exit(), not quit(): quit() first offers every window its closing, and
    // the main window's closing may ask the user and so keep the program
    // running. An end the program asked for is not a question.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(ExitCode); }, Qt::QueuedConnection);
}

void ResetProgramEnd()
{
    Ending = false;
    ExitCode = 0;
}
