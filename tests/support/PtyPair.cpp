#include "support/PtyPair.h"

#include "platform/Wait.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace testing_support {

PtyPair::PtyPair()
{
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0)
        return;
    if (grantpt(Master) != 0 || unlockpt(Master) != 0) {
        ::close(Master);
        Master = -1;
        return;
    }
    const char* name = ptsname(Master);
    if (!name) {
        ::close(Master);
        Master = -1;
        return;
    }
    Path = QString::fromLocal8Bit(name);
    Slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Slave >= 0) {
        termios t{};
        if (tcgetattr(Slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(Slave, TCSANOW, &t);
        }
    }
    const int flags = fcntl(Master, F_GETFL);
    fcntl(Master, F_SETFL, flags | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    if (Slave >= 0)
        ::close(Slave);
    if (Master >= 0)
        ::close(Master);
}

bool PtyPair::WriteMaster(const QByteArray& Data)
{
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(Master, Data.constData() + done, static_cast<size_t>(Data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{Master, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray PtyPair::DrainMaster()
{
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(Master, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return out;
}

QByteArray PtyPair::ReadMaster(int TimeoutMs)
{
    QByteArray out;
    pollfd p{Master, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0)
        return out;
    out = DrainMaster();
    // What follows within a short gap belongs to the same burst.
    while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        const QByteArray more = DrainMaster();
        if (more.isEmpty())
            break;
        out += more;
    }
    return out;
}

QByteArray PtyPair::PumpReadMaster(int MinBytes, int TimeoutMs)
{
    QByteArray out = DrainMaster();
    QSocketNotifier readable(Master, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { out += DrainMaster(); });
    platform::PumpUntil([&] { return out.size() >= MinBytes; }, TimeoutMs);
    return out;
}

}  // namespace testing_support
