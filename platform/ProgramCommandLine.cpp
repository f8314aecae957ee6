#include "platform/ProgramCommandLine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DOCKHOST_VERSION
#error "DOCKHOST_VERSION comes from the build (cmake/DockhostLibrary.cmake)"
#endif

namespace platform {

namespace {

QByteArray Env(const char* Name) { return qgetenv(Name); }

// The platforms the toolkit will try, from QT_QPA_PLATFORM or a -platform
// argument, which the toolkit also takes as --platform ("" when neither is
// given: the desktop's own).
QStringList Platforms(int Argc, char** Argv)
{
    QString chosen = QString::fromLocal8Bit(Env("QT_QPA_PLATFORM"));
    for (int i = 1; i + 1 < Argc; ++i)
        if (std::strcmp(Argv[i], "-platform") == 0 || std::strcmp(Argv[i], "--platform") == 0)
            chosen = QString::fromLocal8Bit(Argv[i + 1]);
    QStringList names;
    for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    return names;
}

bool HasX11() { return !Env("DISPLAY").isEmpty(); }
bool HasWayland() { return !Env("WAYLAND_DISPLAY").isEmpty() || !Env("WAYLAND_SOCKET").isEmpty(); }

// True when one of the platforms has what it needs to show windows: a
// display of its kind, or none at all (offscreen, vnc, framebuffers ...).
bool DisplayAvailable(const QStringList& Names)
{
    if (Names.isEmpty())
        return HasX11() || HasWayland();
    for (const QString& name : Names) {
        if (name == QLatin1String("xcb")) {
            if (HasX11())
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (HasWayland())
                return true;
        } else {
            return true;
        }
    }
    return false;
}

void PrintNoDisplay(const char* Name, const char* What)
{
    std::fprintf(stderr,
                 "%s: %s. It shows its windows on a display (X11 or Wayland): start it in a desktop\n"
                 "session, or under a virtual X server: xvfb-run -a %s\n",
                 Name, What, Name);
    std::fflush(stderr);
}

QtMessageHandler PreviousHandler = nullptr;
const char* HandlerProgramName = "";
std::function<void()>& DisplayLossCleanUp()
{
    static auto* cleanUp = new std::function<void()>;
    return *cleanUp;
}

void FatalDisplayHandler(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    // The toolkit says this when the X server went away, and calls exit()
    // right after.
    if (Type == QtWarningMsg && Message.startsWith(QLatin1String("The X11 connection broke"))) {
        if (const auto& cleanUp = DisplayLossCleanUp())
            cleanUp();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: lost the connection to the display \"%s\" (%s); the program ends.\n",
                     HandlerProgramName, Env("DISPLAY").constData(), qUtf8Printable(Message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The toolkit ends the process with this message when no platform could
    // be opened (an X server that is gone, a display the user may not use).
    if (Type == QtFatalMsg && Message.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        const QByteArray display = Env("DISPLAY");
        const QByteArray what = display.isEmpty() ? QByteArray("cannot open a display")
                                                  : "cannot open the display \"" + display + '"';
        PrintNoDisplay(HandlerProgramName, what.constData());
        std::_Exit(1);
    }
    if (PreviousHandler)
        PreviousHandler(Type, Context, Message);
}

}  // namespace

std::optional<int> AnswerCommandLine(const TProgramCommandLine& Program, int Argc, char** Argv)
{
    for (int i = 1; i < Argc; ++i) {
        if (std::strcmp(Argv[i], "--help") == 0 || std::strcmp(Argv[i], "-h") == 0) {
            std::fputs(Program.HelpText, stdout);
            return 0;
        }
        if (std::strcmp(Argv[i], "--version") == 0) {
            std::printf("%s %s\n", Program.Name, DOCKHOST_VERSION);
            return 0;
        }
    }
    if (!DisplayAvailable(Platforms(Argc, Argv))) {
        PrintNoDisplay(Program.Name, "no display to show its windows on (DISPLAY and WAYLAND_DISPLAY are not set)");
        return 1;
    }
    return std::nullopt;
}

std::optional<int> RefuseLeftArguments(const TProgramCommandLine& Program, int Argc, char** Argv)
{
    if (Argc <= 1)
        return std::nullopt;
    std::fprintf(stderr, "%s: unknown %s \"%s\"\n\n", Program.Name, Argv[1][0] == '-' ? "option" : "argument",
                 Argv[1]);
    std::fputs(Program.HelpText, stderr);
    std::fflush(stderr);
    return UsageExitCode;
}

void EndPlainlyWithoutDisplay(const char* ProgramName)
{
    HandlerProgramName = ProgramName;
    PreviousHandler = qInstallMessageHandler(FatalDisplayHandler);
}

void SetDisplayLossCleanUp(std::function<void()> CleanUp) { DisplayLossCleanUp() = std::move(CleanUp); }

}  // namespace platform
