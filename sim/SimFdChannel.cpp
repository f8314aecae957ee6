/*
 * Connects a file descriptor to an endpoint. The constructor makes the descriptor non-blocking and
 * lets a read notifier call Readable, which passes each read of up to 4096 bytes to OnRead. Write
 * loops until every byte is out. Attach wires both directions, so host bytes reach ReceiveFromHost
 * and the endpoint's replies go through Write.
 */
#include "sim/SimFdChannel.h"

#include "sim/SimInstrumentEndpoint.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sim {

SimFdChannel::SimFdChannel(int Fd, QObject* Parent) : QObject(Parent), Fd(Fd)
{
    // Non-blocking is needed so Readable never stalls the event loop and Write sees EAGAIN instead
    // of hanging; if F_GETFL fails the flags are left as they are.
    const int flags = fcntl(Fd, F_GETFL);
    if (flags >= 0)
        fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &SimFdChannel::Readable);
}

SimFdChannel::~SimFdChannel() = default;

void SimFdChannel::Attach(SimInstrumentEndpoint* Endpoint)
{
    OnRead = [Endpoint](const QByteArray& Bytes) { Endpoint->ReceiveFromHost(Bytes); };
    Endpoint->WriteToHost = [this](const QByteArray& Bytes) { Write(Bytes); };
}

void SimFdChannel::Readable()
{
    char buf[4096];
    const ssize_t n = ::read(Fd, buf, sizeof buf);
    if (n > 0) {
        if (OnRead)
            OnRead(QByteArray(buf, static_cast<qsizetype>(n)));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // End of file or an error (a pseudo-terminal whose other side is closed
    // reads EIO): stop listening so that nothing loops on it.
    IsAlive = false;
    Notifier->setEnabled(false);
}

bool SimFdChannel::Write(const QByteArray& Bytes)
{
    qsizetype done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::write(Fd, Bytes.constData() + done, static_cast<size_t>(Bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full buffer waits up to one second for room; a timeout or poll error returns
            // false, possibly with part of Bytes already written.
            if (errno == EAGAIN) {
                pollfd p{Fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0)
                    return false;
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace sim

#include "moc_SimFdChannel.cpp"
