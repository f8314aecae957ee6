// A program that runs under the single-instance guard, for the tests that
// start it as real processes. It prints one line per event on stdout:
//   FIRST            this process runs (it holds the guard)
//   SECOND           another copy runs; this one ends with exit code 0
//   FAILED <reason>  the guard could not work; exit code 1
//   RAISED <state>   a later start asked this copy to come to the front;
//                    <state> is "restored" when the window was minimised
// The running copy ends when its standard input closes.
// Argument --minimized: the window starts minimised.

#include "shell/GuardedApplication.h"
#include "shell/InstanceGuard.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void Say(const QString& Line)
{
    std::fputs((Line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    TInstanceGuard guard;
    if (guard.CheckPreviousInstance()) {
        if (guard.Failed()) {
            Say(QStringLiteral("FAILED ") + guard.ErrorString());
            return 1;
        }
        Say(QStringLiteral("SECOND"));
        return 0;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("instance helper"));
    if (app.arguments().contains(QStringLiteral("--minimized")))
        window.showMinimized();
    else
        window.show();
    guard.OnRaiseRequest = [&window] {
        const bool wasMinimized = window.isMinimized();
        TInstanceGuard::RestoreAndRaise(&window);
        Say(QStringLiteral("RAISED ") + (wasMinimized && !window.isMinimized() ? QStringLiteral("restored")
                                                                                : QStringLiteral("normal")));
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    Say(QStringLiteral("FIRST"));
    return app.exec();
}
