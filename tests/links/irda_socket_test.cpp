#include "links/WIrCOMMSocket.h"
#include "platform/FakeIrda.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using platform::FakeIrda;

namespace {

constexpr std::array<uint8_t, 4> LptId{0x01, 0x00, 0x00, 0x10};
constexpr std::array<uint8_t, 4> WireId{0x02, 0x00, 0x00, 0x20};
constexpr std::array<uint8_t, 4> BothId{0x03, 0x00, 0x00, 0x30};
constexpr std::array<uint8_t, 4> NoneId{0x04, 0x00, 0x00, 0x40};

uint32_t Id(const std::array<uint8_t, 4>& B) { return irda::DeviceIdValue(B); }

FakeIrda::IasAnswer Int(int32_t V) { return {0, FakeIrda::IasInteger, V, {}}; }
FakeIrda::IasAnswer Octets(const char* Hex) { return {0, FakeIrda::IasOctets, 0, QByteArray::fromHex(Hex)}; }
FakeIrda::IasAnswer Fails(int Error) { return {Error, 0, 0, {}}; }

void OfferLpt(FakeIrda& F, const std::array<uint8_t, 4>& Dev) { F.SetIas(Dev, "IrLPT", "IrDA:IrLMP:LsapSel", Int(2)); }
void Offer9Wire(FakeIrda& F, const std::array<uint8_t, 4>& Dev)
{
    F.SetIas(Dev, "IrDA:IrCOMM", "Parameters", Octets("000104"));
}

QByteArray ServiceOf(const QByteArray& Address) { return Address.mid(6, 25); }

class IrdaSocket : public ::testing::Test {
protected:
    FakeIrda Fake;
    platform::ScopedIrda Installed{&Fake};
    TWIrCOMMSocket Sock;
    int Errors = 0;
    platform::RecordingDialogs& Rec = testing_support::Recorder();

    void CountErrors()
    {
        Sock.OnError = [this](QObject* S) {
            EXPECT_EQ(S, &Sock);
            ++Errors;
        };
    }
    void AddDevice(const std::array<uint8_t, 4>& Dev, const QByteArray& Name = "dev")
    {
        FakeIrda::Device d;
        d.Id = Dev;
        d.Name = Name;
        Fake.Devices.push_back(d);
    }
    // Connects to Dev offering IrLPT and waits for the connected event.
    void ConnectTo(const std::array<uint8_t, 4>& Dev)
    {
        OfferLpt(Fake, Dev);
        int connected = 0;
        Sock.OnConnected = [&](QObject*, int E) { connected += E == 0; };
        Sock.SetTargetDevice(Id(Dev));
        Sock.Connect();
        ASSERT_TRUE(platform::PumpUntil([&] { return connected == 1; }, 5000));
        ASSERT_EQ(Sock.State(), wsConnected);
        Sock.OnConnected = nullptr;
    }
};

}  // namespace

TEST_F(IrdaSocket, SocketIsCreatedInIrLptModeWithAllNotices)
{
    ASSERT_TRUE(Sock.CreateIrdaSocket());
    EXPECT_EQ(Fake.Calls, (QStringList{"socket 26 1 0", "set 255 21 1", "select 59"}));
    EXPECT_EQ(Sock.State(), wsOpened);
    EXPECT_FALSE(Sock.Is9WireCooked());
    EXPECT_TRUE(Sock.Set9WireMode());
    EXPECT_TRUE(Sock.Is9WireCooked());
    EXPECT_TRUE(Sock.SetTinyTPMode());
    EXPECT_EQ(Fake.Calls.mid(3), (QStringList{"set 255 22 1", "set 255 23 1"}));
}

TEST_F(IrdaSocket, ModeFailuresNameTheirOperation)
{
    ASSERT_TRUE(Sock.CreateIrdaSocket());
    Fake.SetOptionErrors[22] = 10045;
    Fake.SetOptionErrors[23] = 10022;
    EXPECT_FALSE(Sock.Set9WireMode());
    EXPECT_TRUE(Sock.Is9WireCooked());  // set before the option is tried
    EXPECT_FALSE(Sock.SetTinyTPMode());
    EXPECT_EQ(Rec.Messages(), (QStringList{
                                  "Error 10045 in function Set9WireMode\r\nOperation not supported",
                                  "Error 10022 in function SetTinyTPMode\r\nInvalid argument",
                              }));
}

TEST_F(IrdaSocket, SelectFailureReleasesTheSocket)
{
    CountErrors();
    Fake.SelectError = 10093;
    EXPECT_FALSE(Sock.CreateIrdaSocket());
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.LastError(), 10093);
    EXPECT_EQ(Fake.SocketsOpen, 0);
    EXPECT_EQ(Sock.State(), wsClosed);
}

TEST_F(IrdaSocket, DeviceListOfTenIsRefused)
{
    for (uint8_t i = 0; i < 10; ++i)
        AddDevice({i, 0, 0, 1});
    Sock.SetUseAnyDevice(true);
    EXPECT_EQ(Sock.EnumerateDevices(), nullptr);
    EXPECT_EQ(Sock.DeviceCount(), 0);
    EXPECT_EQ(Rec.Messages(), QStringList{"Error 0 in function Device enumeration failed (2)\r\nNo error"});
    EXPECT_EQ(Fake.SocketsOpen, 0);  // the socket opened for the discovery is gone again

    // Nine fit.
    Fake.Devices.pop_back();
    auto list = Sock.EnumerateDevices();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 9);
    EXPECT_EQ(Sock.DeviceCount(), 9);
}

TEST_F(IrdaSocket, HugeDeviceCountIsRefused)
{
    CountErrors();
    AddDevice(LptId);
    Fake.ReportedCount = 0x7FFFFFFF;
    Sock.SetUseAnyDevice(true);
    EXPECT_EQ(Sock.EnumerateDevices(), nullptr);
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.DeviceCount(), 0);
}

TEST_F(IrdaSocket, EnumerationFailureReportsTheStackError)
{
    CountErrors();
    Fake.EnumError = 10050;
    EXPECT_EQ(Sock.EnumerateDevices(), nullptr);
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.LastError(), 10050);
    EXPECT_EQ(Sock.LastErrorDesc(), "Network is down");
    EXPECT_TRUE(Rec.Messages().isEmpty());  // the handler took it
}

TEST_F(IrdaSocket, DiscoveryKeepsOnlyDevicesOfferingIrLptOr9Wire)
{
    AddDevice(LptId, "printer");
    AddDevice(NoneId, "phone");
    AddDevice(WireId, "Quilant");
    OfferLpt(Fake, LptId);
    Offer9Wire(Fake, WireId);
    Fake.SetIas(NoneId, "IrLPT", "IrDA:IrLMP:LsapSel", Int(5));          // not IrLPT's selector
    Fake.SetIas(NoneId, "IrDA:IrCOMM", "Parameters", Octets("000108"));  // Centronics only

    auto list = Sock.EnumerateDevices();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(Sock.DeviceCount(), 2);
    TIrdaDeviceInfo e;
    ASSERT_TRUE(list->Get(0, e));
    EXPECT_EQ(e.DeviceId, LptId);
    EXPECT_EQ(QByteArray(e.DeviceName.data()), QByteArray("printer"));
    ASSERT_TRUE(list->Get(1, e));
    EXPECT_EQ(e.DeviceId, WireId);
    EXPECT_FALSE(list->Get(2, e));
    EXPECT_FALSE(list->Get(-1, e));

    // The queries as they went to the stack: IrLPT first, 9-wire only when IrLPT is not offered.
    ASSERT_EQ(Fake.IasQueries.size(), 5u);
    EXPECT_EQ(Fake.IasQueries[0].left(4), QByteArray::fromHex("01000010"));
    EXPECT_EQ(Fake.IasQueries[0].mid(4, 6), QByteArray("IrLPT\0", 6));
    EXPECT_EQ(Fake.IasQueries[2].mid(4, 12), QByteArray("IrDA:IrCOMM\0", 12));
    EXPECT_EQ(Fake.IasQueries[2].mid(68, 11), QByteArray("Parameters\0", 11));

    Sock.SetUseAnyDevice(true);
    Fake.IasQueries.clear();
    list = Sock.EnumerateDevices();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_TRUE(Fake.IasQueries.empty());
}

TEST_F(IrdaSocket, IasAnswersForIrLptTinyTpAnd9Wire)
{
    ASSERT_TRUE(Sock.CreateIrdaSocket());
    struct Case {
        const char* What;
        const char* Class;
        const char* Attribute;
        FakeIrda::IasAnswer Answer;
        std::function<bool(TWIrCOMMSocket&, uint32_t)> Ask;
        bool Expected;
    };
    auto lpt = [](TWIrCOMMSocket& S, uint32_t D) { return S.SupportsLPT(D); };
    auto tiny = [](TWIrCOMMSocket& S, uint32_t D) { return S.SupportsTinyTP(D); };
    auto wire = [](TWIrCOMMSocket& S, uint32_t D) { return S.Supports9Wire(D); };
    const Case cases[] = {
        {"lpt selector 2", "IrLPT", "IrDA:IrLMP:LsapSel", Int(2), lpt, true},
        {"lpt selector 3", "IrLPT", "IrDA:IrLMP:LsapSel", Int(3), lpt, false},
        {"lpt octets", "IrLPT", "IrDA:IrLMP:LsapSel", Octets("02"), lpt, false},
        {"lpt missing", "IrLPT", "IrDA:IrLMP:LsapSel", FakeIrda::IasAnswer{}, lpt, false},
        {"tinytp integer", "IrDA:IrCOMM", "IrDA:TinyTP:LsapSel", Int(9), tiny, true},
        {"tinytp octets", "IrDA:IrCOMM", "IrDA:TinyTP:LsapSel", Octets("09"), tiny, false},
        {"tinytp missing", "IrDA:IrCOMM", "IrDA:TinyTP:LsapSel", FakeIrda::IasAnswer{}, tiny, false},
        {"9-wire", "IrDA:IrCOMM", "Parameters", Octets("000104"), wire, true},
        {"9-wire second", "IrDA:IrCOMM", "Parameters", Octets("010102000104"), wire, true},
        {"centronics", "IrDA:IrCOMM", "Parameters", Octets("000108"), wire, false},
        {"two bytes", "IrDA:IrCOMM", "Parameters", Octets("0001"), wire, false},
        {"integer", "IrDA:IrCOMM", "Parameters", Int(4), wire, false},
    };
    for (const Case& c : cases) {
        Fake.SetIas(WireId, c.Class, c.Attribute, c.Answer);
        EXPECT_EQ(c.Ask(Sock, Id(WireId)), c.Expected) << c.What;
    }
    EXPECT_TRUE(Rec.Messages().isEmpty());
}

TEST_F(IrdaSocket, FailedQueriesReportTheirOperation)
{
    ASSERT_TRUE(Sock.CreateIrdaSocket());
    Fake.DefaultIas = Fails(10060);
    EXPECT_FALSE(Sock.SupportsLPT(1));
    EXPECT_FALSE(Sock.SupportsTinyTP(1));
    EXPECT_FALSE(Sock.Supports9Wire(1));
    EXPECT_EQ(Rec.Messages(), (QStringList{
                                  "Error 10060 in function SupportsLPT\r\nConnection timed out",
                                  "Error 10060 in function SupportsTinyTP\r\nConnection timed out",
                                  "Error 10060 in function Supports9Wire\r\nConnection timed out",
                              }));
}

TEST_F(IrdaSocket, ServiceChoice)
{
    struct Case {
        const char* What;
        bool Lpt;
        bool Wire;
        QByteArray Service;  // empty: no connect
        bool Cooked;
    } cases[] = {
        {"both", true, true, "IrLPT", false},
        {"lpt only", true, false, "IrLPT", false},
        {"9-wire only", false, true, "IrDA:IrCOMM", true},
        {"neither", false, false, "", false},
    };
    for (const Case& c : cases) {
        FakeIrda fake;
        platform::ScopedIrda use(&fake);
        Rec.Clear();
        TWIrCOMMSocket s;
        if (c.Lpt)
            OfferLpt(fake, BothId);
        if (c.Wire)
            Offer9Wire(fake, BothId);
        s.SetTargetDevice(Id(BothId));
        s.Connect();
        if (c.Service.isEmpty()) {
            EXPECT_TRUE(fake.Addresses.empty()) << c.What;
            EXPECT_EQ(Rec.Messages(), QStringList{"Error 0 in function Connect, No Supported Protocol!\r\nNo error"})
                << c.What;
            continue;
        }
        ASSERT_EQ(fake.Addresses.size(), 1u) << c.What;
        const QByteArray addr = fake.Addresses[0];
        EXPECT_EQ(addr.left(6), QByteArray::fromHex("1a0003000030")) << c.What;
        EXPECT_EQ(ServiceOf(addr), c.Service + QByteArray(25 - c.Service.size(), '\0')) << c.What;
        EXPECT_EQ(s.Is9WireCooked(), c.Cooked) << c.What;
        EXPECT_EQ(fake.Calls.filter("set 255").last(), c.Cooked ? "set 255 22 1" : "set 255 21 1") << c.What;
        EXPECT_EQ(s.State(), wsConnecting) << c.What;
        EXPECT_TRUE(Rec.Messages().isEmpty()) << c.What;
    }
}

TEST_F(IrdaSocket, ConnectCompletesOnTheConnectNotice)
{
    CountErrors();
    OfferLpt(Fake, LptId);
    std::vector<int> connected;
    Sock.OnConnected = [&](QObject* S, int E) {
        EXPECT_EQ(S, &Sock);
        connected.push_back(E);
    };
    Sock.SetTargetDevice(Id(LptId));
    Sock.Connect();
    EXPECT_EQ(Sock.State(), wsConnecting);
    EXPECT_TRUE(connected.empty());  // never from inside Connect
    ASSERT_TRUE(platform::PumpUntil([&] { return !connected.empty(); }, 5000));
    EXPECT_EQ(connected, std::vector<int>{0});
    EXPECT_EQ(Sock.State(), wsConnected);
    EXPECT_EQ(Errors, 0);

    Sock.Connect();  // again while connected
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Fake.Addresses.size(), 1u);
    EXPECT_EQ(Fake.SocketsCreated, 1);
}

TEST_F(IrdaSocket, SecondConnectWithoutHandlerShowsSocketInUse)
{
    OfferLpt(Fake, LptId);
    Fake.ConnectNotice.reset();
    Sock.SetTargetDevice(Id(LptId));
    Sock.Connect();
    Sock.Connect();
    EXPECT_EQ(Rec.Messages(), QStringList{"Connect: Socket already in use"});
}

TEST_F(IrdaSocket, ImmediateConnectFailure)
{
    CountErrors();
    OfferLpt(Fake, LptId);
    Fake.ConnectResult = 10061;
    Sock.SetTargetDevice(Id(LptId));
    Sock.Connect();
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.LastError(), 10061);
}

TEST_F(IrdaSocket, TimedOutIrLptQueryMeansNoSupportedProtocol)
{
    // The IrLPT query times out; the 9-wire answer alone is not trusted then.
    CountErrors();
    Fake.SetIas(BothId, "IrLPT", "IrDA:IrLMP:LsapSel", Fails(10060));
    Offer9Wire(Fake, BothId);
    Sock.SetTargetDevice(Id(BothId));
    Sock.Connect();
    EXPECT_EQ(Errors, 2);  // SupportsLPT, then the connect itself
    EXPECT_EQ(Sock.LastError(), 10060);
    EXPECT_TRUE(Fake.Addresses.empty());

    // The same answer with another failure code goes on to 9-wire.
    Sock.Close();
    Fake.SetIas(BothId, "IrLPT", "IrDA:IrLMP:LsapSel", Fails(10061));
    Sock.Connect();
    ASSERT_EQ(Fake.Addresses.size(), 1u);
    EXPECT_EQ(ServiceOf(Fake.Addresses[0]).left(12), QByteArray("IrDA:IrCOMM\0", 12));
}

TEST_F(IrdaSocket, ConnectTimingOutIsReportedAndTheSocketCanConnectAgain)
{
    CountErrors();
    OfferLpt(Fake, LptId);
    Fake.ConnectNotice = 10060;
    int connected = 0;
    Sock.OnConnected = [&](QObject*, int) { ++connected; };
    Sock.SetTargetDevice(Id(LptId));
    Sock.Connect();
    ASSERT_TRUE(platform::PumpUntil([&] { return Errors == 1; }, 5000));
    EXPECT_EQ(Sock.LastError(), 10060);
    EXPECT_EQ(Sock.LastErrorDesc(), "Connection timed out");
    EXPECT_EQ(Sock.State(), wsClosed);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(Fake.SocketsOpen, 0);

    // The old time-out does not decide the next attempt, and no "in use".
    Fake.ConnectNotice = 0;
    Sock.Connect();
    ASSERT_TRUE(platform::PumpUntil([&] { return connected == 1; }, 5000));
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Fake.Addresses.size(), 2u);
}

TEST_F(IrdaSocket, ConnectTimeOutWithoutHandlerShowsTheText)
{
    OfferLpt(Fake, LptId);
    Fake.ConnectNotice = 10060;
    Sock.SetTargetDevice(Id(LptId));
    Sock.Connect();
    ASSERT_TRUE(platform::PumpUntil([&] { return !Rec.Messages().isEmpty(); }, 5000));
    EXPECT_EQ(Rec.Messages(), QStringList{"Error 10060 in function Connect\r\nConnection timed out"});
}

TEST_F(IrdaSocket, SendReceiveAndClose)
{
    ConnectTo(LptId);
    std::vector<QByteArray> received;
    Sock.OnDataAvailable = [&](QObject*, int) { received.push_back(Sock.ReceiveStr()); };
    int sent = 0;
    Sock.OnDataSent = [&](QObject*, int) { ++sent; };

    EXPECT_EQ(Sock.SendStr("hello"), 5);
    EXPECT_EQ(Fake.Sent, QByteArray("hello"));
    EXPECT_EQ(sent, 1);

    // The stack has no room: the rest waits for the write notice.
    Fake.SendLimit = 0;
    EXPECT_EQ(Sock.SendStr(QByteArray("\x00" "abc", 4)), 4);
    EXPECT_FALSE(Sock.AllSent());
    EXPECT_EQ(Sock.BufferedBytes(), 4);
    Fake.SendLimit = 3;
    Fake.PostNotice(platform::IrdaNoticeWrite, 0);
    ASSERT_TRUE(platform::PumpUntil([&] { return Sock.AllSent(); }, 5000));
    EXPECT_EQ(Fake.Sent, QByteArray("hello\x00" "abc", 9));
    EXPECT_EQ(sent, 2);

    Fake.PushReceived("abc");
    Fake.PushReceived(QByteArray("\xe6\x01\xe7", 3));
    ASSERT_TRUE(platform::PumpUntil([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received[0], QByteArray("abc\xe6\x01\xe7"));  // everything that was there
    EXPECT_EQ(received[1], QByteArray());

    std::vector<int> closed;
    Sock.OnClosed = [&](QObject*, int E) { closed.push_back(E); };
    Fake.PushReceived("tail");
    Fake.PeerClose(10054);
    ASSERT_TRUE(platform::PumpUntil([&] { return !closed.empty(); }, 5000));
    EXPECT_EQ(closed, std::vector<int>{10054});
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], QByteArray("tail"));  // taken before the close
    EXPECT_EQ(Sock.State(), wsClosed);
}

TEST_F(IrdaSocket, CloseRaisesClosedAndSendAfterwardsFails)
{
    ConnectTo(LptId);
    CountErrors();
    int closed = 0;
    Sock.OnClosed = [&](QObject*, int E) { closed += E == 0; };
    Sock.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Fake.SocketsOpen, 0);
    Sock.Close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Sock.SendStr("x"), -1);
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.LastError(), 10057);
    Sock.Flush();  // nothing open: returns at once
}

TEST_F(IrdaSocket, FlushWaitsForTheBufferToDrain)
{
    ConnectTo(LptId);
    Fake.SendLimit = 0;
    Sock.SendStr("abcdef");
    Fake.SendLimit = -1;
    Fake.PostNotice(platform::IrdaNoticeWrite, 0);
    Sock.Flush();
    EXPECT_TRUE(Sock.AllSent());
    EXPECT_EQ(Fake.Sent, QByteArray("abcdef"));
}

TEST_F(IrdaSocket, SendErrorIsReported)
{
    ConnectTo(LptId);
    CountErrors();
    Fake.SendError = 10054;
    Sock.SendStr("abc");
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sock.LastError(), 10054);
    EXPECT_TRUE(Sock.AllSent());
}

// The default stack on Linux: no IrDA sockets at all.
TEST(IrdaLinux, SocketCreationFailsWithAddressFamilyNotSupported)
{
    auto& rec = testing_support::Recorder();
    platform::ScopedIrda none(nullptr);
    TWIrCOMMSocket s;
    int errors = 0;
    s.OnError = [&](QObject*) { ++errors; };
    EXPECT_EQ(s.EnumerateDevices(), nullptr);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(s.LastError(), 10047);
    EXPECT_EQ(s.LastErrorDesc(), "Address family not supported by protocol family");
    EXPECT_TRUE(rec.Messages().isEmpty());

    s.OnError = nullptr;
    s.SetTargetDevice(1);
    s.Connect();
    EXPECT_EQ(rec.Messages(),
              QStringList{"Error 10047 in function Connect (socket)\r\nAddress family not supported by protocol family"});
    EXPECT_EQ(s.State(), wsClosed);

    int err = 0;
    EXPECT_EQ(platform::LinuxIrda().CreateSocket(26, 1, 0, err), nullptr);
    EXPECT_EQ(err, 10047);
}
