// The reply watch on a real TCP link on loopback: a request that is still
// being sent, one byte at a time, and a reply that is still arriving, one
// byte at a time, are kept for as long as bytes move, far beyond the limit;
// once nothing moves for the limit, the request is given up and its link
// shut down.

#include "shell/ChildProgram.h"
#include "shell/ReplyWatch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A client and the server's end of one link on 127.0.0.1.
struct TLink {
    TLink()
    {
        if (!Server.listen(QHostAddress(QHostAddress::LocalHost)))
            return;
        Client.connectToHost(QHostAddress(QHostAddress::LocalHost), Server.serverPort());
        if (!Client.waitForConnected(testing_support::ChildWaitMs) ||
            !platform::PumpUntil([&] { return Server.hasPendingConnections(); }, testing_support::ChildWaitMs))
            return;
        Far.reset(Server.nextPendingConnection());
        // Each byte goes out on its own, as soon as it is written.
        Client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    bool Up() const { return Far != nullptr; }

    QTcpServer Server;
    QTcpSocket Client;
    std::unique_ptr<QTcpSocket> Far;
};

// Writes one byte to To every StepMs until Count are written.
class TTrickle {
public:
    TTrickle(QTcpSocket& To, int Count, int StepMs) : To(To), Left(Count)
    {
        QObject::connect(&Tick, &QTimer::timeout, [this] {
            if (Left == 0) {
                Tick.stop();
                return;
            }
            this->To.write("x", 1);
            this->To.flush();
            --Left;
        });
        Tick.start(StepMs);
    }

private:
    QTcpSocket& To;
    int Left;
    QTimer Tick;
};

constexpr int LimitMs = 1500;
constexpr int StepMs = 100;
// Bytes of the slow part: it lasts about twice the limit.
constexpr int SlowBytes = 2 * LimitMs / StepMs;

TEST(ReplyWatch, ARequestOrAReplyThatStillMovesIsKeptAndOneThatStopsIsGivenUp)
{
    const struct {
        const char* What;
        bool SlowRequest;  // else a slow reply to a request sent at once
    } cases[] = {
        {"a request sent a byte at a time", true},
        {"a reply that arrives a byte at a time", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TLink link;
        ASSERT_TRUE(link.Up());
        const replywatch::TWatchId id = replywatch::Watch(int(link.Client.socketDescriptor()), LimitMs);
        ASSERT_NE(id, 0u) << "the link is not watched";
        bool clientClosed = false;
        QObject::connect(&link.Client, &QTcpSocket::disconnected, [&] { clientClosed = true; });

        QByteArray atFar;
        QByteArray atClient;
        QObject::connect(link.Far.get(), &QTcpSocket::readyRead, [&] { atFar += link.Far->readAll(); });
        QObject::connect(&link.Client, &QTcpSocket::readyRead, [&] { atClient += link.Client.readAll(); });
        std::unique_ptr<TTrickle> trickle;
        if (c.SlowRequest) {
            trickle = std::make_unique<TTrickle>(link.Client, SlowBytes, StepMs);
        } else {
            link.Client.write("request", 7);
            link.Client.flush();
            ASSERT_TRUE(platform::PumpUntil([&] { return atFar.size() == 7; }, testing_support::ChildWaitMs));
            trickle = std::make_unique<TTrickle>(*link.Far, SlowBytes, StepMs);
        }
        QByteArray& slowSide = c.SlowRequest ? atFar : atClient;

        ASSERT_TRUE(platform::PumpUntil([&] { return slowSide.size() >= SlowBytes || clientClosed; }, 60000))
            << "only " << slowSide.size() << " bytes came";
        EXPECT_EQ(slowSide.size(), SlowBytes) << "given up while it moved";
        EXPECT_FALSE(clientClosed) << "given up while it moved";
        EXPECT_FALSE(replywatch::GaveUp(id)) << "given up while it moved";

        // Nothing moves any more and the request has no whole reply: given
        // up, and the link shut down.
        ASSERT_TRUE(platform::PumpUntil([&] { return clientClosed; }, 60000)) << "never given up";
        EXPECT_TRUE(replywatch::GaveUp(id));
        EXPECT_TRUE(replywatch::Unwatch(id));
    }
}

}  // namespace
