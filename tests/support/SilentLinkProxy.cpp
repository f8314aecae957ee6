#include "support/SilentLinkProxy.h"

#include "platform/Wait.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

namespace testing_support {

class SilentLinkProxy::Relay : public QObject {
public:
    Relay(const QHostAddress& Target, quint16 TargetPort) : Target(Target), TargetPort(TargetPort) {}

    quint16 Listen()
    {
        Server = new QTcpServer(this);
        if (!Server->listen(QHostAddress(QHostAddress::LocalHost), 0))
            return 0;
        connect(Server, &QTcpServer::newConnection, this, [this] { Accept(); });
        return Server->serverPort();
    }

    void SilenceOpenLinks()
    {
        for (Link& l : Links)
            l.Silent = true;
    }

    void SilenceAt(const QByteArray& P)
    {
        Pattern = P;
        for (Link& l : Links)
            l.Tail.clear();
    }

    void CloseAll()
    {
        for (Link& l : Links)
            for (QTcpSocket* s : {l.Client.data(), l.Upstream.data()})
                if (s) {
                    s->disconnect(this);  // no handler sees the links go
                    s->abort();
                    s->deleteLater();
                }
        Links.clear();
    }

    std::atomic<bool> NewLinksSilent{false};
    std::atomic<int> AcceptedCount{0};
    std::atomic<int> SilencedCount{0};
    std::atomic<int> SilentClosedCount{0};

private:
    struct Link {
        QPointer<QTcpSocket> Client;
        QPointer<QTcpSocket> Upstream;
        bool Silent = false;
        // The client's last bytes, for a pattern split between two reads.
        QByteArray Tail;
    };

    // Links are never removed but by CloseAll, so an index stays valid for
    // as long as its sockets exist.
    Link* Find(size_t Index) { return Index < Links.size() ? &Links[Index] : nullptr; }

    // Hands on what From has received, unless the link is silent (then it
    // is dropped); waits while To is not connected yet.
    void Forward(size_t Index, bool FromClient)
    {
        Link* l = Find(Index);
        if (!l)
            return;
        QTcpSocket* from = FromClient ? l->Client.data() : l->Upstream.data();
        QTcpSocket* to = FromClient ? l->Upstream.data() : l->Client.data();
        if (!from)
            return;
        if (l->Silent) {
            from->readAll();
            return;
        }
        if (!to || to->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray data = from->readAll();
        if (FromClient && !Pattern.isEmpty()) {
            const QByteArray seen = l->Tail + data;
            const qsizetype at = seen.indexOf(Pattern);
            if (at >= 0) {
                // What came before the pattern goes on; from it on, nothing.
                data.truncate(std::max<qsizetype>(at - l->Tail.size(), 0));
                l->Silent = true;
                Pattern.clear();
                ++SilencedCount;
            } else {
                l->Tail = seen.right(Pattern.size() - 1);
            }
        }
        if (!data.isEmpty())
            to->write(data);
    }

    // One side closed: a relayed link closes the other side too; a silent
    // one passes nothing on, not even that.
    void Closed(size_t Index, bool ClientSide)
    {
        Link* l = Find(Index);
        if (l && ClientSide && l->Silent) {
            ++SilentClosedCount;
            platform::WakeWaiters();
        }
        if (!l || l->Silent)
            return;
        if (QTcpSocket* other = ClientSide ? l->Upstream.data() : l->Client.data())
            other->disconnectFromHost();
    }

    void Accept()
    {
        while (QTcpSocket* client = Server->nextPendingConnection()) {
            ++AcceptedCount;
            client->setParent(this);
            const size_t index = Links.size();
            Link link;
            link.Client = client;
            link.Silent = NewLinksSilent.load();
            if (!link.Silent) {
                link.Upstream = new QTcpSocket(this);
                QTcpSocket* up = link.Upstream.data();
                connect(up, &QTcpSocket::connected, this, [this, index] { Forward(index, true); });
                connect(up, &QTcpSocket::readyRead, this, [this, index] { Forward(index, false); });
                connect(up, &QTcpSocket::disconnected, this, [this, index] { Closed(index, false); });
                connect(up, &QTcpSocket::errorOccurred, this, [this, index] { Closed(index, false); });
            }
            connect(client, &QTcpSocket::readyRead, this, [this, index] { Forward(index, true); });
            connect(client, &QTcpSocket::disconnected, this, [this, index] { Closed(index, true); });
            Links.push_back(link);
            if (QTcpSocket* up = Links.back().Upstream.data())
                up->connectToHost(Target, TargetPort);
        }
    }

    const QHostAddress Target;
    const quint16 TargetPort;
    QTcpServer* Server = nullptr;
    std::vector<Link> Links;
    QByteArray Pattern;  // none: no link goes silent at a pattern
};

SilentLinkProxy::SilentLinkProxy(const QHostAddress& Target, quint16 TargetPort)
    : Thread(std::make_unique<QThread>()), Worker(new Relay(Target, TargetPort))
{
    Worker->moveToThread(Thread.get());
    QObject::connect(Thread.get(), &QThread::finished, Worker, &QObject::deleteLater);
    Thread->start();
    QMetaObject::invokeMethod(Worker, [this] { ListenPort = Worker->Listen(); }, Qt::BlockingQueuedConnection);
}

SilentLinkProxy::~SilentLinkProxy()
{
    CloseAll();
    Thread->quit();
    Thread->wait();
}

bool SilentLinkProxy::Listening() const { return ListenPort != 0; }

quint16 SilentLinkProxy::Port() const { return ListenPort; }

void SilentLinkProxy::SilenceOpenLinks()
{
    QMetaObject::invokeMethod(Worker, [this] { Worker->SilenceOpenLinks(); }, Qt::BlockingQueuedConnection);
}

void SilentLinkProxy::SetNewLinksSilent(bool Silent) { Worker->NewLinksSilent = Silent; }

void SilentLinkProxy::SilenceWhenClientSends(const QByteArray& Pattern)
{
    QMetaObject::invokeMethod(Worker, [this, Pattern] { Worker->SilenceAt(Pattern); }, Qt::BlockingQueuedConnection);
}

void SilentLinkProxy::CloseAll()
{
    QMetaObject::invokeMethod(Worker, [this] { Worker->CloseAll(); }, Qt::BlockingQueuedConnection);
}

int SilentLinkProxy::Accepted() const { return Worker->AcceptedCount.load(); }

int SilentLinkProxy::SilencedAtPattern() const { return Worker->SilencedCount.load(); }

int SilentLinkProxy::SilentLinksClosed() const { return Worker->SilentClosedCount.load(); }

ReleaseWhenStuck::ReleaseWhenStuck(SilentLinkProxy& Proxy, int LimitMs)
{
    Watcher = std::thread([this, &Proxy, LimitMs] {
        std::unique_lock g(Lock);
        if (Ended.wait_for(g, std::chrono::milliseconds(LimitMs), [this] { return FEnded; }))
            return;
        FReleased = true;
        g.unlock();
        Proxy.CloseAll();
    });
}

ReleaseWhenStuck::~ReleaseWhenStuck()
{
    {
        std::lock_guard g(Lock);
        FEnded = true;
    }
    Ended.notify_all();
    Watcher.join();
}

}  // namespace testing_support
