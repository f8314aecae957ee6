// TNorvaleDock over TCP against a dock played by the test itself: two raw
// listeners on a loopback address of their own, which write every byte the
// test gives them, piece by piece. A piece goes out only once the dock
// component has taken in the one before, so each split point is exact.

#include "DockWire.h"
#include "links/NorvaleDock.h"
#include "platform/Delays.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "support/Bytes.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

using testing_support::Bytes;

namespace {

// The dock's side of the two TCP channels, written by hand.
class RawDock {
public:
    // Listens on ports 5000 and 5001 of a loopback address of its own (test
    // programs that run at the same time pick different ones).
    bool Start()
    {
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        const quint32 base = (127u << 24) | ((16u + pid % 32u) << 16) | (((pid / 32u) % 250u) << 8) | 2u;
        for (quint32 k = 0; k < 200; ++k) {
            const QHostAddress a(base + k);
            if (!Control.listen(a, 5000))
                continue;
            if (Data.listen(a, 5001)) {
                Address = a;
                break;
            }
            Control.close();
        }
        if (Address.isNull())
            return false;
        QObject::connect(&Control, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = Control.nextPendingConnection()) {
                ControlConn = s;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { Received(s->readAll()); });
            }
        });
        QObject::connect(&Data, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = Data.nextPendingConnection())
                DataConn = s;
        });
        return true;
    }

    // Writes Pieces on the control channel, the first now and each later one
    // once the host has taken in the one before (PieceTaken).
    void Send(const QList<QByteArray>& Pieces)
    {
        for (const QByteArray& p : Pieces)
            Queue.push_back(p);
        if (!Writing)
            WriteNext();
    }
    // Called by the host's receive hook for every piece it takes in.
    void PieceTaken()
    {
        if (Writing) {
            Writing = false;
            WriteNext();
        }
    }

    // The answer to each command the host sends: pieces, or nothing at all.
    std::function<QList<QByteArray>(const QByteArray& Command)> Answer;
    QList<QByteArray> Commands;  // whole commands, in order
    QHostAddress Address;

private:
    void WriteNext()
    {
        if (Queue.empty() || !ControlConn)
            return;
        Writing = true;
        ControlConn->write(Queue.front());
        ControlConn->flush();
        Queue.pop_front();
    }

    void Received(const QByteArray& Bytes)
    {
        Pending += Bytes;
        while (Pending.size() >= 3) {
            const int len = Pending.startsWith("WEE") ? 3 + 248 : 3;
            if (Pending.size() < len)
                return;
            const QByteArray command = Pending.left(len);
            Pending.remove(0, len);
            Commands << command;
            if (Answer)
                Send(Answer(command));
        }
    }

    QTcpServer Control;
    QTcpServer Data;
    QPointer<QTcpSocket> ControlConn;
    QPointer<QTcpSocket> DataConn;
    QByteArray Pending;
    std::deque<QByteArray> Queue;
    bool Writing = false;
};

// A message box that, like a real one, keeps the event loop running until
// Until() holds (at most a few seconds).
class WaitingDialogs : public platform::RecordingDialogs {
public:
    std::function<bool()> Until;
    void ShowMessage(const QString& Text, platform::MsgKind Kind = platform::MsgKind::Information) override
    {
        RecordingDialogs::ShowMessage(Text, Kind);
        platform::PumpUntil(Until ? Until : [] { return true; }, 3000);
    }
};

// A dock with firmware 6.10: its configuration record is the long one.
QByteArray LongConfig() { return dock_wire::ConfigImage(610); }
QByteArray TestRecordWire() { return dock_wire::TestRecord(); }

QByteArray Raw(const auto& Array) { return QByteArray(reinterpret_cast<const char*>(Array.data()), int(Array.size())); }

QByteArray Reversed(QByteArray B)
{
    std::reverse(B.begin(), B.end());
    return B;
}

class TcpSplit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dock.Start()) << "no free loopback address";
        Host = std::make_unique<TNorvaleDock>();
        Host->SetEthernetAddress(Dock.Address.toString());
        Host->SetCommandTimeOut(TimeOutMs);
        Host->OnDebugRcvControlData = [this](QObject*, const QByteArray&) { Dock.PieceTaken(); };
        auto add = [this](const QString& s) { Log << s; };
        Host->OnTestCompleted = [add](QObject*, TNorvaleDock::TTestResult r) { add(QString("test %1").arg(int(r))); };
        Host->OnStateChange = [add](QObject*, TNorvaleDock::TDockState s) { add(QString("state %1").arg(int(s))); };
        Host->OnDeviceInRange = [add](QObject*) { add("inrange"); };
        Host->OnDebugMessage = [add](QObject*, const QString& m) { add("debug " + m); };
        Host->SetEnabled(true);
        ASSERT_TRUE(Host->Enabled());
    }

    static constexpr int TimeOutMs = 2000;
    platform::ScopedDelay Pause{dockdelays::EnablePause, 10};
    RawDock Dock;
    std::unique_ptr<TNorvaleDock> Host;
    QStringList Log;
};

// --- replies and events cut at exact points ----------------------------------

struct SplitCase {
    const char* Name;
    QByteArray Command;       // the command the host sends; its answer is Pieces
    QList<QByteArray> Pieces;
    QStringList Events;       // events raised, in order
    // The decoded result, checked after the command returned true.
    std::function<void(TNorvaleDock&)> Check;
    bool HandlerWaits = false;  // the debug message's handler shows a message box that waits
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.Name; }

bool RunCommand(TNorvaleDock& D, const QByteArray& Command)
{
    if (Command == "ENQ")
        return D.Enquire();
    if (Command == "ADC")
        return D.ReadADC();
    if (Command == "REE")
        return D.ReadConfig();
    if (Command == "GTR")
        return D.ReadTestResult();
    ADD_FAILURE() << "no such command " << Command.constData();
    return false;
}

class SplitTable : public TcpSplit, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTable, TheReplyIsJoinedAndDecoded)
{
    const SplitCase& c = GetParam();
    WaitingDialogs dialogs;
    platform::ScopedDialogs installed(&dialogs);
    if (c.HandlerWaits) {
        Host->OnDebugMessage = [this](QObject*, const QString& m) {
            Log << "debug " + m;
            // A message box: the event loop runs on until the rest of the
            // reply was taken in (or it gives up after a few seconds).
            platform::Dialogs().ShowMessage(m);
        };
        dialogs.Until = [this] { return Host->ReplyState() != TDockProtocol::rsPending; };
    }
    Dock.Answer = [&c](const QByteArray& Command) {
        return Command == c.Command ? c.Pieces : QList<QByteArray>{"ACK"};
    };
    ASSERT_TRUE(RunCommand(*Host, c.Command));
    EXPECT_EQ(Host->ReplyState(), TDockProtocol::rsAcknowledged);
    platform::PumpFor(50);  // nothing more may come of it
    EXPECT_EQ(Log, c.Events);
    c.Check(*Host);
    // The next command is answered as usual.
    Dock.Answer = [](const QByteArray&) { return QList<QByteArray>{"ACK"}; };
    EXPECT_TRUE(Host->Enquire());
}

const QByteArray AdcWire = Bytes({0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x08});

INSTANTIATE_TEST_SUITE_P(
    Pieces, SplitTable,
    ::testing::Values(
        SplitCase{"AckSplitAfterA", "ENQ", {"A", "CK"}, {}, [](TNorvaleDock&) {}},
        SplitCase{"AckSplitBeforeItsData", "ADC", {"AC", "K" + AdcWire}, {},
                  [](TNorvaleDock& D) {
                      EXPECT_EQ(D.ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 0x0300, 0x0102}));
                  }},
        SplitCase{"AdcSplitInsideItsData", "ADC", {"ACK" + AdcWire.left(3), AdcWire.mid(3) + "EVT4"}, {"inrange"},
                  [](TNorvaleDock& D) {
                      EXPECT_EQ(D.ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 0x0300, 0x0102}));
                  }},
        SplitCase{"ConfigSplitAfter124DataBytes", "REE", {"ACK" + LongConfig().left(124), LongConfig().mid(124)},
                  {},
                  [](TNorvaleDock& D) {
                      // Every byte of the long record, none stale; the frame
                      // bytes inside it raised nothing.
                      EXPECT_EQ(Raw(D.ConfigImage()), LongConfig());
                      EXPECT_EQ(D.ConfigFirmwareVersion(), 610);
                  }},
        SplitCase{"ConfigSplitInThreeWithEventsAround", "REE",
                  {QByteArray("EVT7") + char(2) + "ACK" + LongConfig().left(5), LongConfig().mid(5, 119),
                   LongConfig().mid(124) + "EVT4"},
                  {"state 2", "inrange"},
                  [](TNorvaleDock& D) { EXPECT_EQ(Raw(D.ConfigImage()), LongConfig()); }},
        SplitCase{"RecordSplitAfterAnEventWhoseHandlerWaits", "GTR",
                  {QByteArray("EVT8") + char(5) + "hello" + "ACK" + TestRecordWire().left(10),
                   TestRecordWire().mid(10)},
                  {"debug hello"},
                  [](TNorvaleDock& D) { EXPECT_EQ(Raw(D.TestRecordBytes()), Reversed(TestRecordWire())); }, true},
        SplitCase{"RecordAndTheEventAfterItSplitInsideTheEvent", "GTR",
                  {"ACK" + TestRecordWire() + "EVT", QByteArray("3") + char(TNorvaleDock::LOW_GAS)},
                  {"test 12"},
                  [](TNorvaleDock& D) { EXPECT_EQ(Raw(D.TestRecordBytes()), Reversed(TestRecordWire())); }}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.Name); });

TEST_F(TcpSplit, ConfigSplitAfter124DataBytesGoesBackWhole)
{
    // The record read in two pieces is written back as the dock sent it:
    // all 248 bytes, none left over from before.
    Dock.Answer = [](const QByteArray& Command) {
        if (Command == "REE")
            return QList<QByteArray>{"ACK" + LongConfig().left(124), LongConfig().mid(124)};
        return QList<QByteArray>{"ACK"};
    };
    ASSERT_TRUE(Host->ReadConfig());
    ASSERT_TRUE(Host->WriteConfig());
    EXPECT_EQ(Dock.Commands.last(), "WEE" + LongConfig());
    EXPECT_TRUE(Log.isEmpty());
}

// --- events cut at exact points, with no command waiting ------------------------

struct EventSplitCase {
    const char* Name;
    QList<QByteArray> Pieces;
    QStringList Events;
};

void PrintTo(const EventSplitCase& c, std::ostream* os) { *os << c.Name; }

class EventSplitTable : public TcpSplit, public ::testing::WithParamInterface<EventSplitCase> {};

TEST_P(EventSplitTable, RaisedOnceWithItsValue)
{
    const EventSplitCase& c = GetParam();
    int taken = 0;
    Host->OnDebugRcvControlData = [&](QObject*, const QByteArray&) {
        ++taken;
        Dock.PieceTaken();
    };
    Dock.Send(c.Pieces);
    ASSERT_TRUE(platform::PumpUntil([&] { return taken == c.Pieces.size(); }, 3000));
    platform::PumpFor(50);
    EXPECT_EQ(Log, c.Events);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, EventSplitTable,
    ::testing::Values(
        EventSplitCase{"ResultInTheNextPiece", {"EVT3", QByteArray(1, char(TNorvaleDock::LOW_FLOW))}, {"test 5"}},
        EventSplitCase{"CodeInTheNextPiece", {"EVT", QByteArray("7") + char(TNorvaleDock::Cmd_Purge)}, {"state 22"}},
        EventSplitCase{"TagSplit", {"E", QByteArray("VT3") + char(TNorvaleDock::NO_GAS)}, {"test 3"}},
        EventSplitCase{"DebugTextInThreePieces", {QByteArray("EVT8") + char(6), "dock", " 1EVT4"},
                       {"debug dock 1", "inrange"}},
        EventSplitCase{"TwoEventsCutBetweenThem",
                       {QByteArray("EVT7") + char(3) + "EVT3", QByteArray(1, char(0)) + "EVT4"},
                       {"state 3", "test 0", "inrange"}}),
    [](const ::testing::TestParamInfo<EventSplitCase>& i) { return std::string(i.param.Name); });

TEST_F(TcpSplit, CutEventWhoseRestNeverComesIsNotJoinedWithALaterOne)
{
    platform::ScopedDelay join(dockdelays::PieceJoinTime, 100);
    int taken = 0;
    Host->OnDebugRcvControlData = [&](QObject*, const QByteArray&) { ++taken; };
    Dock.Send({"EVT3"});
    ASSERT_TRUE(platform::PumpUntil([&] { return taken == 1; }, 3000));
    platform::PumpFor(300);  // longer than the join time: the cut event is given up
    Dock.PieceTaken();
    Dock.Send({QByteArray("EVT7") + char(4)});
    ASSERT_TRUE(platform::PumpUntil([&] { return taken == 2; }, 3000));
    platform::PumpFor(50);
    EXPECT_EQ(Log, QStringList{"state 4"});  // never "test 69" (the "E" of the next frame)
}

// --- a reply that comes after its command timed out ------------------------------

TEST_F(TcpSplit, LateRecordIsNeverTakenForTheNextCommandsCounts)
{
    Host->SetCommandTimeOut(300);
    int timeouts = 0;
    Host->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    const auto recordBefore = Host->TestRecordBytes();
    // "GTR" goes unanswered; its record comes only after "ADC" went out,
    // just before the counts.
    Dock.Answer = [](const QByteArray& Command) {
        if (Command == "ADC")
            return QList<QByteArray>{"ACK" + TestRecordWire(), "ACK" + AdcWire};
        return QList<QByteArray>{};
    };
    EXPECT_FALSE(Host->ReadTestResult());
    EXPECT_EQ(timeouts, 1);
    ASSERT_TRUE(Host->ReadADC());
    EXPECT_EQ(Host->ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 0x0300, 0x0102}));
    EXPECT_EQ(Host->TestRecordBytes(), recordBefore);
    EXPECT_TRUE(Log.isEmpty());
}

TEST_F(TcpSplit, LateRecordSplitAcrossTheNextCommand)
{
    Host->SetCommandTimeOut(300);
    const auto recordBefore = Host->TestRecordBytes();
    // The first part of the record comes while "GTR" waits, the rest after it
    // timed out and "ADC" went out.
    Dock.Answer = [](const QByteArray& Command) {
        if (Command == "GTR")
            return QList<QByteArray>{"ACK" + TestRecordWire().left(12)};
        if (Command == "ADC")
            return QList<QByteArray>{TestRecordWire().mid(12), "ACK" + AdcWire};
        return QList<QByteArray>{};
    };
    EXPECT_FALSE(Host->ReadTestResult());
    ASSERT_TRUE(Host->ReadADC());
    EXPECT_EQ(Host->ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 0x0300, 0x0102}));
    EXPECT_EQ(Host->TestRecordBytes(), recordBefore);
}

}  // namespace
