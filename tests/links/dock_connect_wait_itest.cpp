// The connect wait of a network dock counts its pauses: against a dock whose
// ports never complete a connection (their accept queues are full, so the
// kernel drops the connection requests), enabling gives up after exactly 200
// pauses for the single-gas dock and 50 for the other kinds.

#include "links/DVNorvaleDock.h"
#include "links/HalvornVendal6.h"
#include "links/NorvaleDock.h"
#include "platform/Delays.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// Listening sockets on one loopback address whose accept queues are full:
// each holds one connection it never accepts, and further connection
// requests stay unanswered.
class SilentPorts {
public:
    bool Open(quint32 Address, std::initializer_list<quint16> Ports)
    {
        for (quint16 port : Ports) {
            const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listener < 0)
                return false;
            Fds.push_back(listener);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(Address);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0)
                return false;
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (filler < 0)
                return false;
            Fds.push_back(filler);
            if (::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return false;
        }
        return true;
    }
    void Close()
    {
        for (int fd : Fds)
            ::close(fd);
        Fds.clear();
    }
    SilentPorts() = default;
    SilentPorts(const SilentPorts&) = delete;
    SilentPorts& operator=(const SilentPorts&) = delete;
    ~SilentPorts() { Close(); }

private:
    std::vector<int> Fds;
};

// A loopback address of its own with both ports of the dock kind silent.
QString SilentDockAddress(SilentPorts& Ports, quint16 ControlPort, quint16 DataPort)
{
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    const quint32 base = (127u << 24) | ((128u + pid % 64u) << 16) | (((pid / 64u) % 250u) << 8) | 2u;
    for (quint32 k = 0; k < 200; ++k) {
        if (Ports.Open(base + k, {ControlPort, DataPort}))
            return QHostAddress(base + k).toString();
        Ports.Close();
    }
    return QString();
}

template <class Dock>
int PausesOfAConnectThatNeverCompletes(const platform::NamedDelay& Pause, quint16 ControlPort, quint16 DataPort)
{
    SilentPorts ports;
    const QString address = SilentDockAddress(ports, ControlPort, DataPort);
    EXPECT_FALSE(address.isEmpty()) << "no free loopback address";
    platform::ScopedDelay shortPause(Pause, 1);
    Dock dock;
    dock.SetEthernetAddress(address);
    dock.SetEnabled(true);
    EXPECT_FALSE(dock.Enabled());
    return shortPause.Taken();
}

}  // namespace

TEST(DockConnectWait, GivesUpAfterItsSpecifiedNumberOfPauses)
{
    EXPECT_EQ(PausesOfAConnectThatNeverCompletes<TNorvaleDock>(dockdelays::EnablePause, 5000, 5001), 200);
    EXPECT_EQ(PausesOfAConnectThatNeverCompletes<TDVNorvaleDock>(otherdocks::EnablePause, 5002, 5003), 50);
    EXPECT_EQ(PausesOfAConnectThatNeverCompletes<THalvornVendal6Dock>(otherdocks::EnablePause, 5004, 5005), 50);
}
