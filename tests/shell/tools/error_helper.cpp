// A program that fails on purpose under the application's error handlers,
// for the tests of the error log. Its error log goes to its own folder (the
// program folder), as in the program. The argument picks the failure:
//   segv    a write to a page without access (its address goes to stdout)
//   bus     a read from a mapped file page past the file's end
//   overflow  a thread started as the program starts its threads overflows
//           its stack
//   event   an event handler throws; the handler closes the program
//   thread  a thread's body throws; the handler closes the program
// After "event" and "thread" it prints the error box text (the dialog
// fallback writes it to stderr) and ends with exit code 0 when the handler
// asked the program to close.
// With "renamed <folder>" after the failure it takes <folder> (which cannot
// be written) as its program folder and names itself "Quilant Norvale" once
// its application object exists, as the program body does.

#include "platform/ThreadGuard.h"
#include "shell/ErrorLog.h"
#include "shell/GuardedApplication.h"
#include "shell/ProgramFolder.h"

#include <QEvent>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Never set: keeps the recursion below from being seen as endless.
volatile bool StopRecursion = false;

// Uses about a kilobyte of stack per call until the stack runs out.
int Recurse(int Depth)
{
    volatile char frame[1024];
    frame[0] = char(Depth);
    if (StopRecursion)
        return 0;
    return Recurse(Depth + 1) + frame[0];
}

class TThrowingObject : public QObject {
public:
    bool event(QEvent* E) override
    {
        if (E->type() == QEvent::User)
            throw std::runtime_error("Event handler failed on purpose");
        return QObject::event(E);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const bool renamed = argc > 3 && QByteArray(argv[2]) == "renamed";
    if (renamed)
        SetProgramFolder(QString::fromLocal8Bit(argv[3]));
    TGuardedApplication app(argc, argv);
    if (renamed)
        QCoreApplication::setApplicationName(QStringLiteral("Quilant Norvale"));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    int closes = 0;
    OnErrorCloseMainWindow = [&closes] {
        ++closes;
        QCoreApplication::exit(closes == 1 ? 0 : 3);
    };

    if (mode == QLatin1String("segv")) {
        // A write to a page without access: a real fault that no sanitizer
        // takes for its own. The address goes to stdout first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return 2;
        std::printf("%p\n", page);
        std::fflush(stdout);
        *static_cast<volatile int*>(page) = 42;
        return 2;
    }
    if (mode == QLatin1String("bus")) {
        QTemporaryFile file;
        if (!file.open())
            return 2;
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.handle(), 0);
        if (page == MAP_FAILED)
            return 2;
        return static_cast<volatile char*>(page)[0] == 0 ? 2 : 2;
    }
    if (mode == QLatin1String("overflow")) {
        std::thread([] { platform::RunThreadBody([] { Recurse(0); }); }).join();
        return 2;
    }
    TThrowingObject target;
    if (mode == QLatin1String("event")) {
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    } else if (mode == QLatin1String("thread")) {
        std::thread([] { platform::RunThreadBody([] { throw std::runtime_error("Thread body failed on purpose"); }); })
            .join();
    } else {
        return 2;
    }
    // Ends with 4 when the handler never asks for the close.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(4); });
    return app.exec();
}
