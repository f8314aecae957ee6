// Test helper: a USB device whose polling thread sleeps on the default USB
// bus, and then exit() from the main thread, as the toolkit calls it when
// the display goes away. exit() runs the destructors of static objects while
// the polling thread still sleeps; none of them may wait for it. Ends with
// exit code 3 when exit() went through; 2 when the thread never went to
// sleep.

#include "links/USB.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdlib>

#include <unistd.h>

namespace {

// True once a thread other than this one sleeps (state S in its stat line):
// the device's polling thread waiting for bus activity.
bool AnotherThreadSleeps()
{
    const QString self = QString::number(::getpid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        if (task == self)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) S ...": the state follows the closing bracket.
        const qsizetype at = line.lastIndexOf(')');
        if (at >= 0 && at + 2 < line.size() && line[at + 2] == 'S')
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TUSBDevice device;
    // The thread's state changes without an event of its own: look again
    // every 10 ms.
    QTimer look;
    look.start(10);
    if (!platform::PumpUntil(AnotherThreadSleeps, 30000))
        return 2;
    std::exit(3);
}
