// Every public event of TQuilant and TWIrCOMMSocket is rebound from inside
// its own handler, at every place that raises it. A component that called a
// handler in place (not through Raise, which calls a copy) would destroy the
// running handler's state under it: the first handler reads its captures
// after rebinding, which the address sanitizer build reports as a use after
// free. Without the sanitizer the test still shows that each raise reached
// the first handler once and later raises the second.
//
// TQuilant runs on a TPelkoLink whose IrCOMM port is a pseudo-terminal with
// the simulated instrument on the far end; the socket runs on the fake IrDA
// stack. OnErrorSendingEEPage, OnInstIsShutdown and OnShutdownError are
// never raised by the component and so are not exercised. The gas reading and
// device-inserted events of the two other dock kinds are rebound the same way.

#include "FlashImages.h"
#include "QuilantPtyFixture.h"
#include "SimDockFixture.h"

#include "links/DVNorvaleDock.h"
#include "links/HalvornVendal6.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/SerialPortSettings.h"
#include "links/WIrCOMMSocket.h"
#include "platform/FakeIrda.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimQuilant.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

using sim::LogFault;
using sim::QuilantFault;

namespace {

// How often each armed name reached its first and its second handler.
struct Tally {
    std::map<std::string, int> First;
    std::map<std::string, int> Second;
    bool Reached(const std::string& Name) const { return First.count(Name) && First.at(Name) > 0; }
};

// Binds Event to a handler that rebinds Event, then reads its own captures
// (the name lives on the heap, so a destroyed closure is a use after free).
template <class... Args>
void Arm(std::function<void(Args...)>& Event, const std::string& Name, Tally& T)
{
    auto name = std::make_shared<std::string>(Name + " -- a name long enough to live on the heap");
    Event = [&Event, &T, name](Args...) {
        Event = [&T, second = *name](Args...) { ++T.Second[second]; };
        ++T.First[name->substr(0, name->find(" -- "))];
    };
}

bool WaitFor(const Tally& T, const std::string& Name)
{
    return platform::PumpUntil([&] { return T.Reached(Name); }, 5000);
}

class EventRebinding : public quilant_testing::QuilantOnPtyBase {
protected:
    platform::ScopedDelay stepTimeOut{quilant::FlashStepTimeOut, 200};
    Tally t;

    void SetUp() override
    {
        QuilantOnPtyBase::SetUp();
        if (HasFatalFailure())
            return;
        instrument.SetKind(9, "6.3");
        instrument.Logs.AddEvent({});
        instrument.Logs.AddEvent({});
        sim::SimSession s;
        s.Records.resize(9);  // three packets of four
        instrument.Logs.AddSession(s);
        instrument.Logs.AddSession(s);
        // Older pages are acknowledged up to page 2; page 3 goes unanswered.
        instrument.SetCommand("WEP", [](const QByteArray& R) -> std::optional<QByteArray> {
            if (R.size() < 5 || (uint8_t(R[3]) << 8 | uint8_t(R[4])) >= 3)
                return std::nullopt;
            return QByteArray("ACK") + R.mid(3, 2);
        });
    }

    // Arms Event as Name, runs Trigger and waits for the first handler.
    template <class Event>
    void Expect(Event& E, const std::string& Name, const std::function<void()>& Trigger)
    {
        Arm(E, Name, t);
        Trigger();
        EXPECT_TRUE(WaitFor(t, Name)) << Name;
    }
};

}  // namespace

TEST_F(EventRebinding, EveryEventOfTheInstrumentComponent)
{
    Expect(q->OnIsOnline, "OnIsOnline", [&] { q->SetOnline(true); });
    ASSERT_TRUE(q->OnLine());

    // Pages, alarm time, clock, gas, counts: success, then refusal.
    Expect(q->OnGotUnitEE, "OnGotUnitEE", [&] { q->ReadEEPage(eeUnit); });
    Expect(q->OnGotSensorEE, "OnGotSensorEE", [&] { q->ReadEEPage(eeO2); });
    Expect(q->OnGotAlmTime, "OnGotAlmTime", [&] { q->ReadEEPage(eeTox7); });
    Expect(q->OnSentUnitEE, "OnSentUnitEE", [&] { q->WriteEEPage(eeUnit); });
    Expect(q->OnSentSensorEE, "OnSentSensorEE", [&] { q->WriteEEPage(eeO2); });
    Expect(q->OnGotRTC, "OnGotRTC", [&] { q->ReadClock(); });
    Expect(q->OnSentRTC, "OnSentRTC", [&] { q->SetClock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))); });
    Expect(q->OnGotGasReading, "OnGotGasReading", [&] { q->ReadGas(); });
    Expect(q->OnGotCounts, "OnGotCounts", [&] { q->ReadCounts(1); });

    auto refused = [&](const QByteArray& Command, const std::function<void()>& Request) {
        return [&, Command, Request] {
            instrument.ArmFault(QuilantFault::Nak, 1, Command);
            Request();
        };
    };
    Expect(q->OnErrorReadingEE, "OnErrorReadingEE", refused("RAE", [&] { q->ReadEEPage(eeUnit); }));
    Expect(q->OnErrorRcvAlmTime, "OnErrorRcvAlmTime", refused("RAE", [&] { q->ReadEEPage(eeTox7); }));
    Expect(q->OnErrorReadingRTC, "OnErrorReadingRTC", refused("RTC", [&] { q->ReadClock(); }));
    Expect(q->OnErrorWritingRTC, "OnErrorWritingRTC", refused("STC", [&] { q->SetClock(QDateTime::currentDateTime()); }));
    Expect(q->OnErrorReadingGas, "OnErrorReadingGas", refused("GGR", [&] { q->ReadGas(); }));
    Expect(q->OnErrorReadingCounts, "OnErrorReadingCounts", refused("RAC", [&] { q->ReadCounts(1); }));
    // A refused page write is the same event with 1.
    Expect(q->OnSentUnitEE, "OnSentUnitEE refused", refused("WAE", [&] { q->WriteEEPage(eeUnit); }));
    Expect(q->OnSentSensorEE, "OnSentSensorEE refused", refused("WAE", [&] { q->WriteEEPage(eeO2); }));

    Expect(q->OnTimeOut, "OnTimeOut", [&] {
        instrument.ArmFault(QuilantFault::Silence, 1, "GGR");
        q->ReadGas();
    });
    Expect(q->OnErrorConvertingDateTime, "OnErrorConvertingDateTime",
           [&] { q->FromQuilantTime((31u << 17) | (4u << 22)); });  // 31 April

    // The logs: progress is raised several times, so the second handler
    // takes the later ones.
    Arm(q->OnEvtDownloadProgress, "OnEvtDownloadProgress", t);
    Expect(q->OnEventsDownloaded, "OnEventsDownloaded", [&] { q->DownloadEvents(); });
    Arm(q->OnSessDownloadProgress, "OnSessDownloadProgress", t);
    Expect(q->OnSessionsDownloaded, "OnSessionsDownloaded", [&] { q->DownloadSessions(); });
    Arm(q->OnRecDownloadProgress, "OnRecDownloadProgress", t);
    Expect(q->OnRecordsDownloaded, "OnRecordsDownloaded", [&] { q->DownloadRecords(1, 1); });
    for (const char* progress : {"OnEvtDownloadProgress", "OnSessDownloadProgress", "OnRecDownloadProgress"}) {
        EXPECT_EQ(t.First[progress], 1) << progress;
        EXPECT_GE(t.Second[progress + std::string(" -- a name long enough to live on the heap")], 1) << progress;
    }
    Expect(q->OnEventLoggerCleared, "OnEventLoggerCleared", [&] { q->ClearEvents(); });
    Expect(q->OnDataloggerCleared, "OnDataloggerCleared", [&] { q->ClearDatalogger(); });
    Expect(q->OnErrorDownloadingEvents, "OnErrorDownloadingEvents", [&] {
        instrument.Logs.ArmFault("CKE", LogFault::Refuse, 1);
        q->DownloadEvents();
    });
    Expect(q->OnErrorDownloadingSessions, "OnErrorDownloadingSessions", [&] {
        instrument.Logs.ArmFault("CKD", LogFault::Refuse, 1);
        q->DownloadSessions();
    });
    Expect(q->OnErrorDownloadingRecords, "OnErrorDownloadingRecords", [&] {
        instrument.Logs.ArmFault("DSD", LogFault::Refuse, quilantlog::MaxRetries + 1);
        q->DownloadRecords(1, 1);
    });
    Expect(q->OnErrorClearingEvents, "OnErrorClearingEvents", refused("CLE", [&] { q->ClearEvents(); }));
    Expect(q->OnErrorClearingDatalogger, "OnErrorClearingDatalogger", refused("CLD", [&] { q->ClearDatalogger(); }));
    Expect(q->OnIsBlackbox, "OnIsBlackbox", [&] {
        instrument.Logs.SetDatalogger(false);
        q->DownloadSessions();
    });

    // Firmware: one page written on its own, then an upload whose fourth
    // page goes unanswered.
    Expect(q->OnSentEEPage, "OnSentEEPage", [&] { q->WriteFlashPage(0, QByteArray(64, 'p')); });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(flash_testing::WriteFile(dir.filePath("older.bin"), flash_testing::Pattern(32258, 3)));
    ASSERT_TRUE(q->LoadFlashFile(dir.filePath("older.bin")));
    Arm(q->OnFlashProgress, "OnFlashProgress", t);
    Expect(q->OnProgFlashSent, "OnProgFlashSent", [&] { ASSERT_TRUE(q->StartFlash()); });
    EXPECT_EQ(t.First["OnFlashProgress"], 1);
    EXPECT_EQ(t.Second["OnFlashProgress -- a name long enough to live on the heap"], 2);

    // With the link down every request fails at once, through the same events.
    link->Disconnect();
    ASSERT_TRUE(platform::PumpUntil([&] { return !link->Connected(); }, 5000));
    Expect(q->OnErrorWritingEE, "OnErrorWritingEE", [&] { q->WriteEEPage(eeUnit); });
    Expect(q->OnErrorReadingEE, "OnErrorReadingEE not sent", [&] { q->ReadEEPage(eeUnit); });
    Expect(q->OnErrorReadingRTC, "OnErrorReadingRTC not sent", [&] { q->ReadClock(); });
    Expect(q->OnErrorWritingRTC, "OnErrorWritingRTC not sent", [&] { q->SetClock(QDateTime::currentDateTime()); });
    Expect(q->OnErrorReadingGas, "OnErrorReadingGas not sent", [&] { q->ReadGas(); });
    Expect(q->OnErrorReadingCounts, "OnErrorReadingCounts not sent", [&] { q->ReadCounts(1); });
    Expect(q->OnErrorDownloadingEvents, "OnErrorDownloadingEvents not sent", [&] { q->DownloadEvents(); });
    Expect(q->OnErrorDownloadingSessions, "OnErrorDownloadingSessions not sent", [&] { q->DownloadSessions(); });
    Expect(q->OnErrorDownloadingRecords, "OnErrorDownloadingRecords not sent", [&] { q->DownloadRecords(1, 1); });
    Expect(q->OnErrorClearingEvents, "OnErrorClearingEvents not sent", [&] { q->ClearEvents(); });
    Expect(q->OnErrorClearingDatalogger, "OnErrorClearingDatalogger not sent", [&] { q->ClearDatalogger(); });

    // Each armed handler ran once: later raises went to its replacement.
    for (const auto& [name, count] : t.First)
        EXPECT_EQ(count, 1) << name;
}

TEST_F(EventRebinding, EveryEventOfTheInfraredSocket)
{
    platform::FakeIrda fake;
    platform::ScopedIrda installed{&fake};
    const std::array<uint8_t, 4> dev{0x01, 0x00, 0x00, 0x10};
    fake.SetIas(dev, "IrLPT", "IrDA:IrLMP:LsapSel", {0, platform::FakeIrda::IasInteger, 2, {}});
    TWIrCOMMSocket sock;

    Expect(sock.OnError, "OnError", [&] { sock.SendStr("x"); });  // not connected
    Expect(sock.OnConnected, "OnConnected", [&] {
        sock.SetTargetDevice(irda::DeviceIdValue(dev));
        sock.Connect();
    });
    ASSERT_EQ(sock.State(), wsConnected);

    // Sent at once, then sent when the stack has room again.
    Expect(sock.OnDataSent, "OnDataSent at once", [&] { sock.SendStr("abc"); });
    Expect(sock.OnDataSent, "OnDataSent on room", [&] {
        fake.SendLimit = 0;
        sock.SendStr("def");
        fake.SendLimit = -1;
        fake.PostNotice(platform::IrdaNoticeWrite, 0);
    });

    // Data arrives; data still there when the peer closes is handed over first.
    Expect(sock.OnDataAvailable, "OnDataAvailable", [&] { fake.PushReceived("hello"); });
    Arm(sock.OnDataAvailable, "OnDataAvailable at close", t);
    Expect(sock.OnClosed, "OnClosed at close", [&] { fake.PeerClose(0); });
    EXPECT_TRUE(t.Reached("OnDataAvailable at close"));

    // Closing it here.
    Expect(sock.OnConnected, "OnConnected again", [&] { sock.Connect(); });
    Expect(sock.OnClosed, "OnClosed", [&] { sock.Close(); });

    for (const auto& [name, count] : t.First)
        EXPECT_EQ(count, 1) << name;
}

TEST(EventRebindingOtherDocks, GasReadingAndDeviceInserted)
{
    platform::ScopedDelay pause(otherdocks::EnablePause, 10);
    Tally t;
    auto run = [&t](auto& Dock, sim::SimDockKind Kind, const QByteArray& Gas, const std::string& Name) {
        sim::SimNetworkDock net;
        const QHostAddress addr = dock_testing::StartOnFreeLoopback(net, Kind);
        ASSERT_FALSE(addr.isNull());
        Dock.SetEthernetAddress(addr.toString());
        Dock.SetCommandTimeOut(2000);
        Dock.SetEnabled(true);
        ASSERT_TRUE(Dock.Enabled());
        ASSERT_TRUE(platform::PumpUntil([&] { return net.HostConnected(); }, 5000));
        Arm(Dock.OnGotGasReading, Name + " gas", t);
        net.Dock().SendControl("EVT9" + Gas);
        EXPECT_TRUE(WaitFor(t, Name + " gas"));
        Arm(Dock.OnDeviceInserted, Name + " inserted", t);
        net.Dock().SendControl("EVTA1");
        EXPECT_TRUE(WaitFor(t, Name + " inserted"));
        Dock.SetEnabled(false);
    };
    TDVNorvaleDock multiGas;
    run(multiGas, sim::SimDockKind::DVNorvale, QByteArray(8, '\x01'), "multi-gas");
    THalvornVendal6Dock third;
    run(third, sim::SimDockKind::HalvornVendal6, QByteArray(14, '\x02'), "third kind");
    for (const auto& [name, count] : t.First)
        EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(t.First.size(), 4u);
}
