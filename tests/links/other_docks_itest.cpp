// The multi-gas dock and the third dock kind against the simulated dock on
// loopback: what differs from the single-gas dock, as one table per kind.

#include "links/DVNorvaleDock.h"
#include "links/HalvornVendal6.h"
#include "platform/SimUsbBus.h"
#include "platform/UsbBus.h"
#include "platform/Wait.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimUsbDockDevice.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include "SimDockFixture.h"

namespace {

using dock_testing::StartOnFreeLoopback;

// Turns hexadecimal text into raw bytes, so a case can write an event payload as hex after its
// "EVTx" prefix.
QByteArray Hex(const char* H) { return QByteArray::fromHex(H); }

// Gives the lower-case hex text of N bytes at B, so a reported gas reading can be compared as a
// "gas ..." string.
QString HexOf(const uint8_t* B, size_t N) { return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(B), qsizetype(N)).toHex()); }

// What a case makes the dock do.
enum class Act {
    Event,    // the simulated dock sends Wire as one control write
    Slave,    // SetSlaveMode(true) with the simulated dock busy
    SlaveNak, // SetSlaveMode(true) refused by the dock
    // The simulated dock merges an "EVT0" event into the "ADC" reply. The handler for that event
    // therefore runs while "ADC" still counts as pending.
    Pending,  // an event handler issues a command while "ADC" is pending
};

// One row of a dock kind's table. Wire is only used by Act::Event and stays empty for the other
// acts.
struct Case {
    const char* Name;
    Act What;
    QByteArray Wire;
    // Dock events come first, in the order they were raised. The recorder's messages are appended
    // after the act.
    QStringList Expected;  // the log of raised events and shown messages
};

// Each case gets a fresh simulated network dock of Kind on a free loopback address and a fresh
// enabled Dock connected to it. The shared handlers and then BindOwn write into one log, the act
// runs, and the log is compared with Expected. Because nothing is shared between cases,
// CommandNames only ever holds the commands of the current case.
template <class Dock>
void RunTable(sim::SimDockKind Kind, const std::vector<Case>& Cases,
              const std::function<void(Dock&, QStringList&)>& BindOwn)
{
    auto& rec = testing_support::Recorder();
    // Holds otherdocks::EnablePause at 10 for the whole table rather than per case.
    platform::ScopedDelay pause(otherdocks::EnablePause, 10);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        // Clearing per case keeps the messages of an earlier case out of this case's log.
        rec.Clear();
        sim::SimNetworkDock net;
        const QHostAddress addr = StartOnFreeLoopback(net, Kind);
        // An ASSERT failure returns from RunTable, so the remaining cases of the table are not run
        // either.
        ASSERT_FALSE(addr.isNull());
        Dock dock;
        dock.SetEthernetAddress(addr.toString());
        dock.SetCommandTimeOut(2000);
        dock.SetEnabled(true);
        ASSERT_TRUE(dock.Enabled());
        QStringList log;
        // The raw byte is logged as a number, so values beyond the enumeration still show: payload
        // c8 gives "state 200".
        dock.OnStateChange = [&log](QObject*, auto S) { log << QStringLiteral("state %1").arg(int(S)); };
        dock.OnTestCompleted = [&log](QObject*, auto R) { log << QStringLiteral("result %1").arg(int(R)); };
        // Logged as the cause and then the sensors byte: payload 02 05 gives "span 2 5".
        dock.OnSpanCalibration = [&log](QObject*, TSpanCalDueTo C, uint8_t S) {
            log << QStringLiteral("span %1 %2").arg(int(C)).arg(int(S));
        };
        // The reading is logged as the dock hands it over. Wire bytes 01..08 arrive as "gas
        // 0807060504030201".
        dock.OnGotGasReading = [&log](QObject*, auto& R) { log << "gas " + HexOf(R.data(), R.size()); };
        dock.OnDeviceInRange = [&log](QObject*) { log << "in range"; };
        // Adds the handlers whose signatures differ per kind, such as OnDeviceInserted with or
        // without a state.
        BindOwn(dock, log);

        switch (c.What) {
        case Act::Event: {
            // The event is only sent once the dock under test is connected as host.
            ASSERT_TRUE(platform::PumpUntil([&] { return net.HostConnected(); }, 5000));
            int got = 0;
            // Waiting for exactly one received control message means parsing has finished and the
            // log is complete. This holds even for cases that expect no event at all.
            dock.OnDebugRcvControlData = [&](QObject*, const QByteArray&) { ++got; };
            net.Dock().SendControl(c.Wire);
            // The events are raised while the message is parsed.
            ASSERT_TRUE(platform::PumpUntil([&] { return got == 1; }, 5000));
            break;
        }
        case Act::Slave:
        case Act::SlaveNak: {
            // With the simulated dock busy, the kind decides the outcome. The multi-gas dock does
            // not read the busy byte and reports busy=0, while the third kind reports busy=1.
            net.Dock().Busy = true;
            if (c.What == Act::SlaveNak)
                net.Dock().ArmFault(sim::DockFault::Nak, 1, "SLV");
            bool busy = false;
            const bool ok = dock.SetSlaveMode(true, busy);
            log << QStringLiteral("slave ok=%1 busy=%2").arg(int(ok)).arg(int(busy));
            // Exactly one SLV goes out, so SetSlaveMode itself does not retry.
            EXPECT_EQ(net.Dock().CommandNames(), QStringList{"SLV"});
            break;
        }
        case Act::Pending: {
            net.Dock().MergeEvent = "EVT0";
            net.Dock().ArmFault(sim::DockFault::MergeMessages, 1, "ADC");
            // The nested DisconnectInstrument is refused because "ADC" is still waiting. Its line
            // is logged before "adc ok" because the handler runs during the ADC reply.
            dock.OnPumpLowFlow = [&](QObject*) {
                log << QStringLiteral("nested ok=%1").arg(int(dock.DisconnectInstrument()));
            };
            log << QStringLiteral("adc ok=%1").arg(int(dock.ReadADC()));
            EXPECT_EQ(net.Dock().CommandNames(), QStringList{"ADC"});  // the nested one was not sent
            break;
        }
        }
        // Only the third kind records "Can't Send, Pending Command!" for the refused nested
        // command; the multi-gas dock records nothing.
        for (const QString& m : rec.Messages())
            log << "message " + m;
        EXPECT_EQ(log, c.Expected);
    }
}

}  // namespace

// The multi-gas dock reads no busy byte and takes an 8-byte gas reading reversed, ignoring any
// bytes beyond 8. It drops a shorter reading, raises OnDeviceInserted without data for "A", and
// ignores "E".
TEST(DVNorvaleDock, DifferencesFromTheSingleGasDock)
{
    const std::vector<Case> cases = {
        {"SLV is reply kind 0: the busy byte is not read", Act::Slave, {}, {"slave ok=1 busy=0"}},
        {"SLV refused: not busy", Act::SlaveNak, {}, {"slave ok=0 busy=0"}},
        {"gas reading of 8 bytes, reversed", Act::Event, "EVT9" + Hex("0102030405060708"),
         {"gas 0807060504030201"}},
        {"14 bytes: the first 8 are the reading, the rest is no frame", Act::Event,
         "EVT9" + Hex("0102030405060708090a0b0c0d0e"), {"gas 0807060504030201"}},
        {"gas reading cut short raises nothing", Act::Event, "EVT9" + Hex("01020304"), {}},
        {"A: device inserted without data", Act::Event, "EVTA", {"inserted"}},
        {"B: cause and sensors (LEL, TOX2)", Act::Event, "EVTB" + Hex("0205"), {"span 2 5"}},
        {"E raises nothing", Act::Event, "EVTE", {}},
        {"state byte kept raw beyond the enumeration", Act::Event, "EVT7" + Hex("c8"), {"state 200"}},
        {"result byte kept raw", Act::Event, "EVT3" + Hex("ff"), {"result 255"}},
        {"pending command: false, no message", Act::Pending, {}, {"nested ok=0", "adc ok=1"}},
    };
    // The multi-gas OnDeviceInserted carries no state, so it logs a bare "inserted".
    RunTable<TDVNorvaleDock>(sim::SimDockKind::DVNorvale, cases, [](TDVNorvaleDock& D, QStringList& Log) {
        D.OnDeviceInserted = [&Log](QObject*) { Log << "inserted"; };
    });
}

// The third kind takes 14-byte readings and reports a refused SLV as busy. Its "E" event carries
// 'C' or 'D' followed by four hex digits of voltage: "EC01F4" gives charging with 0x01F4 = 500.
// Upper- and lower-case digits are accepted; a sign, any other letter or fewer than four digits
// raise nothing.
TEST(HalvornVendal6Dock, DifferencesFromTheSingleGasDock)
{
    const std::vector<Case> cases = {
        {"SLV is reply kind 6: busy byte read", Act::Slave, {}, {"slave ok=1 busy=1"}},
        {"SLV refused counts as busy", Act::SlaveNak, {}, {"slave ok=0 busy=1"}},
        {"gas reading of 14 bytes, reversed", Act::Event, "EVT9" + Hex("0102030405060708090a0b0c0d0e"),
         {"gas 0e0d0c0b0a090807060504030201"}},
        {"8 bytes are too few", Act::Event, "EVT9" + Hex("0102030405060708"), {}},
        {"A + '1': instrument charging", Act::Event, "EVTA1", {"inserted 1"}},
        {"A + '0': waking up", Act::Event, "EVTA0", {"inserted 0"}},
        {"B: cause and sensors", Act::Event, "EVTB" + Hex("0141"), {"span 1 65"}},
        {"E charging 01F4", Act::Event, "EVTEC01F4", {"battery 1 0 500"}},
        {"E charged 0190", Act::Event, "EVTED0190", {"battery 0 1 400"}},
        {"E lower-case digits", Act::Event, "EVTEC01f4", {"battery 1 0 500"}},
        {"E other first character", Act::Event, "EVTEX01F4", {}},
        {"E digits not hexadecimal are ignored", Act::Event, "EVTECZZ12", {}},
        {"E sign is no digit", Act::Event, "EVTEC+1F4", {}},
        {"E cut short", Act::Event, "EVTEC01", {}},
        {"state byte kept raw", Act::Event, "EVT7" + Hex("fe"), {"state 254"}},
        {"pending command: false and the message", Act::Pending, {},
         {"nested ok=0", "adc ok=1", "message Can't Send, Pending Command!"}},
    };
    RunTable<THalvornVendal6Dock>(
        sim::SimDockKind::HalvornVendal6, cases, [](THalvornVendal6Dock& D, QStringList& Log) {
            // The state character is logged as a number: 'A1' gives 1 and 'A0' gives 0.
            D.OnDeviceInserted = [&Log](QObject*, THalvornVendal6Dock::TInstState S) {
                Log << QStringLiteral("inserted %1").arg(int(S));
            };
            D.OnBatteryStatus = [&Log](QObject*, bool Charging, bool Charged, uint16_t Voltage) {
                Log << QStringLiteral("battery %1 %2 %3").arg(int(Charging)).arg(int(Charged)).arg(Voltage);
            };
        });
}

TEST(OtherDocks, SharedCommandsOnTheirOwnPorts)
{
    platform::ScopedDelay pause(otherdocks::EnablePause, 10);
    sim::SimNetworkDock net;
    const QHostAddress addr = StartOnFreeLoopback(net, sim::SimDockKind::HalvornVendal6);
    ASSERT_FALSE(addr.isNull());
    THalvornVendal6Dock dock;
    dock.SetEthernetAddress(addr.toString());
    dock.SetCommandTimeOut(2000);
    dock.SetEnabled(true);
    ASSERT_TRUE(dock.Enabled());
    EXPECT_TRUE(dock.WriteLCDLine(5, "abc"));
    QString text;
    EXPECT_TRUE(dock.ReadLCDLine(0, text));
    // 700 * 300 / 768 is 210000 / 768, which integer division makes 273.
    EXPECT_EQ(dock.BatteryVoltage(), 700 * 300 / 768);  // the battery count is the second on the wire
    EXPECT_TRUE(dock.DisconnectInstrument());
    EXPECT_EQ(net.Dock().Commands(),
              (QList<QByteArray>{"LCD3abc" + QByteArray(13, ' '), "RLC0", "ADC", "DSC"}));

    // A single-gas or multi-gas port plan does not reach this dock.
    TDVNorvaleDock other;
    other.SetEthernetAddress(addr.toString());
    // The multi-gas dock's ports are not served by a third-kind simulated dock, so enabling fails.
    other.SetEnabled(true);
    EXPECT_FALSE(other.Enabled());
}

TEST(OtherDocks, UnreachableTcpDockStaysDisabled)
{
    // Nothing listens on the multi-gas ports of this address.
    platform::ScopedDelay pause(otherdocks::EnablePause, 5);
    TDVNorvaleDock dock;
    dock.SetEthernetAddress("127.250.250.250");
    dock.SetEnabled(true);
    EXPECT_FALSE(dock.Enabled());
}

TEST(OtherDocks, HaltedUsbSendFailsInsteadOfWaiting)
{
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    // Plugs in a simulated USB dock with the third kind's GUID, so TUSBDevice reports
    // tpHalvornVendal6 once it is bound.
    auto dev = sim::PlugUsbDock(bus, "\\\\?\\usb#vendal6#1", DeviceTypeGuid(tpHalvornVendal6));
    auto& rec = testing_support::Recorder();
    {
        TUSBDevice usb;
        THalvornVendal6Dock dock;
        dock.SetUSBDevice(&usb);
        EXPECT_EQ(usb.DeviceType(), tpHalvornVendal6);
        dock.SetCommandTimeOut(300);
        dock.SetEnabled(true);
        ASSERT_TRUE(dock.Enabled());
        ASSERT_TRUE(usb.USBHaltedFlag.load());  // as every connect leaves it

        bool busy = false;
        // A send refused because the device is halted is reported as busy, with no wait for a
        // reply.
        EXPECT_FALSE(dock.SetSlaveMode(true, busy));
        EXPECT_TRUE(busy);
        EXPECT_FALSE(dock.DisconnectInstrument());  // a later send does not wait behind the first
        // One halted-device message is recorded per refused send.
        EXPECT_EQ(rec.Count("Cant Send, Usb Device is Halted!"), 2);
        EXPECT_TRUE(usb.USBHaltedFlag.load());  // left for the owner of the restart
        // Nothing was queued on the output pipe by either refused send.
        EXPECT_EQ(usb.Pipes(3)->OutputBufferCount(), 0);

        // Once the flag is cleared the dock's commands go out on pipe 3.
        usb.USBHaltedFlag = false;
        platform::SimUsbDevice* d = dev.get();
        // Only a "DSC" on the control-out pipe is answered, with "ACK" on the control-in pipe.
        d->OnHostWrite = [d](int Pipe, const QByteArray& Data) {
            if (Pipe == sim::DockPipeControlOut && Data == "DSC")
                d->PushInput(sim::DockPipeControlIn, "ACK");
        };
        EXPECT_TRUE(dock.DisconnectInstrument());
    }
    // The device and dock are destroyed in the block above while the simulated bus is still
    // installed; only then is the bus detached.
    platform::SetUsbBus(nullptr);
}

// A multi-gas USB dock that was never enabled refuses a command with one "Send Error, Dock not
// Enabled!" message.
TEST(OtherDocks, MultiGasUsbDockRefusesWhileDisabled)
{
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    auto& rec = testing_support::Recorder();
    {
        TUSBDevice usb;
        TDVNorvaleDock dock;
        dock.SetUSBDevice(&usb);
        EXPECT_EQ(usb.DeviceType(), tpDVNorvale);
        EXPECT_FALSE(dock.DisconnectInstrument());
        EXPECT_EQ(rec.Messages(), QStringList{"Send Error, Dock not Enabled!"});
    }
    platform::SetUsbBus(nullptr);
}
