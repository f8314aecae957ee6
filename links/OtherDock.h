#pragma once
// What the multi-gas dock (TDVNorvaleDock) and the third dock kind
// (THalvornVendal6Dock) share on top of TDockProtocol: the subset of commands
// they offer (enabling, "DSC", "ADC", "SLV"/"MST", the LCD lines, user data),
// their own control send, and the events they decode. Every difference
// between the two kinds is one field of TOtherDockKind; the two rows are
// DVNorvaleKind and HalvornVendal6Kind below.
//
// State, result and cause bytes from the dock are kept as the raw bytes the
// dock sent (the enumerations have a one-byte underlying type, so any value
// fits); nothing here indexes a table by them.

#include "links/DockProtocol.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <cstring>

namespace otherdocks {
// One pause of the wait for the sockets to connect (at most 50 of them).
inline constexpr platform::NamedDelay EnablePause{"OtherDock.EnablePause", 100};
inline constexpr int EnablePolls = 50;
}  // namespace otherdocks

// The differences between the two kinds, in one place.
struct TOtherDockKind {
    TDockProtocol::TKindInfo Transport;  // TCP ports, USB device type, connect wait
    bool SlaveModeGivesBusy;             // "SLV"/"MST" read the busy flag (reply kind 6)
    const char* PendingCommandMessage;   // shown when a command is refused; nullptr: none
    int GasReadingSize;                  // data bytes of "EVT9"
    int InsertedDataSize;                // data bytes of "EVTA" (the instrument state)
    bool HasBatteryStatus;               // "EVTE" + five characters
};

inline constexpr TOtherDockKind DVNorvaleKind{
    {5002, 5003, tpDVNorvale, otherdocks::EnablePolls, otherdocks::EnablePause, /*WaitWhileClosing=*/false},
    /*SlaveModeGivesBusy=*/false,
    /*PendingCommandMessage=*/nullptr,
    /*GasReadingSize=*/8,
    /*InsertedDataSize=*/0,
    /*HasBatteryStatus=*/false,
};

inline constexpr TOtherDockKind HalvornVendal6Kind{
    {5004, 5005, tpHalvornVendal6, otherdocks::EnablePolls, otherdocks::EnablePause, /*WaitWhileClosing=*/false},
    /*SlaveModeGivesBusy=*/true,
    /*PendingCommandMessage=*/"Can't Send, Pending Command!",
    /*GasReadingSize=*/14,
    /*InsertedDataSize=*/1,
    /*HasBatteryStatus=*/true,
};

// Battery status of "EVTE": 'C' charging or 'D' charged, then the voltage as
// four hexadecimal digits. nullopt for any other first character, too few
// characters or a digit that is not hexadecimal.
struct TBatteryStatus {
    bool Charging;
    bool Charged;
    uint16_t Voltage;
};
std::optional<TBatteryStatus> DecodeBatteryStatus(const QByteArray& Data);

class TOtherDock : public TDockProtocol {
    Q_OBJECT
public:
    enum TReplyKind : uint8_t { rkNone = 0, rkADC = 1, rkBusy = 6, rkLCDLine = 8 };

    ~TOtherDock() override;

    const TOtherDockKind& KindInfo() const { return FKind; }

    void SendControl(const QByteArray& Data) override;
    // "SLV" (true) or "MST" (false). True when acknowledged. Busy: the dock's
    // busy flag for a kind that reads it (a failed command counts as busy),
    // else false.
    bool SetSlaveMode(bool Slave, bool& Busy);
    bool DockBusy() const { return FDockBusy; }

    // Raw bytes as the dock sent them.
    uint8_t DockStateByte() const { return FDockState; }
    uint8_t TestResultByte() const { return FTestResult; }
    uint8_t SpanCalCauseByte() const { return FSpanCalCause; }
    uint8_t SpanCalSensors() const { return FSpanCalSensors; }

    // (The events every dock kind shares are TDockProtocol's.)
    TUserData OnDebugRcvUserData;
    TUserData OnDebugSndUserData;  // kept for the published layout; never raised

    // Data lengths of this kind's events and replies (pure, for the parser).
    static std::optional<int> EventLength(const TOtherDockKind& Kind, char Code, const QByteArray& After);
    static std::optional<int> ReplyLength(const TOtherDockKind& Kind, uint8_t ReplyKind, const QByteArray& After);
    static dockcontrol::TReplyLengths ReplyLengths(const TOtherDockKind& Kind, uint8_t ReplyKind);

protected:
    TOtherDock(const TOtherDockKind& Kind, QObject* Owner);

    std::optional<int> EventDataLength(char Code, const QByteArray& After) const override;
    dockcontrol::TReplyLengths ReplyLengths(uint8_t Kind, const QByteArray& After) const override;
    void HandleKindEvent(char Code, const QByteArray& Data) override;
    bool DecodeReply(uint8_t Kind, const QByteArray& Data) override;
    void DataSocketReceived(const QByteArray& Data) override;
    void CommandRefusedWhilePending() override;

    // The typed events of each kind.
    virtual void StateChanged() = 0;                          // "EVT7": DockStateByte
    virtual void TestCompleted() = 0;                         // "EVT3": TestResultByte
    virtual void SpanCalibration() = 0;                       // "EVTB": cause and sensors
    virtual void GasReading(QByteArray& Reversed) = 0;        // "EVT9": the bytes reversed
    virtual void DeviceInserted(const QByteArray& Data) = 0;  // "EVTA"
    virtual void BatteryStatus(const TBatteryStatus& Status) {}  // "EVTE" (one kind)

private:
    const TOtherDockKind& FKind;
    bool FDockBusy = false;
    uint8_t FDockState = 0;
    uint8_t FTestResult = 0;
    uint8_t FSpanCalCause = 0;
    uint8_t FSpanCalSensors = 0;
};

// The typed events of the two kinds, which differ only in their state and
// result enumerations (given by Types) and in their row KindRow (the size of a
// gas reading). The final class derives from TTypedOtherDock<its types, its
// row> and adds its own "EVTA" (and "EVTE") event.
template <class Types, const TOtherDockKind& KindRow>
class TTypedOtherDock : public TOtherDock, public Types {
public:
    using TDockState = typename Types::TDockState;
    using TTestResult = typename Types::TTestResult;
    using TSensorFlags = uint8_t;  // bit n: slot n
    // The "EVT9" data bytes reversed as a whole.
    using TGasReading = std::array<uint8_t, KindRow.GasReadingSize>;

    using TGotGasReading = std::function<void(QObject* Sender, TGasReading& Reading)>;
    using TOnSpanCalibration = std::function<void(QObject* Sender, TSpanCalDueTo Cause, TSensorFlags Sensors)>;
    using TStateChange = std::function<void(QObject* Sender, TDockState State)>;
    using TTestResultEvent = std::function<void(QObject* Sender, TTestResult TestResult)>;

    TDockState DockState() const { return TDockState(DockStateByte()); }
    TTestResult TestResult() const { return TTestResult(TestResultByte()); }

    TGotGasReading OnGotGasReading;
    TOnSpanCalibration OnSpanCalibration;
    TStateChange OnStateChange;
    TTestResultEvent OnTestCompleted;

protected:
    explicit TTypedOtherDock(QObject* Owner) : TOtherDock(KindRow, Owner) {}

    void StateChanged() override { Raise(OnStateChange, this, DockState()); }
    void TestCompleted() override { Raise(OnTestCompleted, this, TestResult()); }
    void SpanCalibration() override
    {
        Raise(OnSpanCalibration, this, TSpanCalDueTo(SpanCalCauseByte()), SpanCalSensors());
    }
    void GasReading(QByteArray& Reversed) override
    {
        if (!OnGotGasReading || Reversed.size() != int(sizeof(TGasReading)))
            return;
        TGasReading r;
        std::memcpy(r.data(), Reversed.constData(), r.size());
        Raise(OnGotGasReading, this, r);
    }
};
