#pragma once
// The dock's own side of a docking session, on top of a SimNorvaleDock (the
// network dock and the USB dock each carry one, SimNetworkDock::Session() and
// SimUsbDock::Session()).
//
//   arrival    ArriveInstrument(): "EVT4" (device in range) at once, then,
//              ConnectDelay later, "EVT1" (instrument connected) when an
//              instrument sits behind the dock, else "EVT6" (failed to connect);
//              an instrument seated while no host hears the dock, or linked
//              while none hears it, is reported so (in range, then linked)
//              once a host has connected
//   test       "TST" 0 while the instrument is linked runs the script: its
//              steps (state events "EVT7"+s, gas readings "EVT9"+hi+lo, span
//              causes "EVTB"+c, pauses), EventGap apart, then the result
//              ("EVT3"+r); a script that stores its record puts it where "GTR"
//              answers it and adds it to the dock's stored records ("STD") and
//              to the record words of the configuration ("REE")
//   release    "TST" 1 or 2 while linked: the script stops, then state
//              Cmd_Disc ("EVT7"+23) and the instrument link going down ("EVT2")
//   removal    RemoveInstrument(): "EVT2" when still linked, then "EVT5"
//   start-up   BusyAnswers / BusyFor: "GST" and "SLV" answer busy ('B')
//
// A dock configuration fit for sessions (no PIN checks, gas slots for CO,
// H2S and O2, an empty record memory) is sim::dockimage::SessionConfigImage
// (sim/SimDockConfig.h); the dock's default image is a byte pattern.
//
// Scripts are data (SimTestScript): ready-made ones for a passed bump, a
// passed calibration, a failed bump and an aborted test, or any list of
// steps a test writes. Session faults (a refused "TST", an unanswered or
// refused "GTR", an arrival that fails to connect, a dock that never ends or
// never releases) are armed with a count and counted when applied. The
// commands of the current session read back as short names ("STC REE LCD0
// LCD1 TST0 GTR TST1"). The session writes its own wire bytes.

#include "platform/Delays.h"
#include "sim/SimDock.h"
#include "sim/SimQuilant.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace sim {

// Codes the dock sends in its events, one byte each.
namespace dockstate {
enum : uint8_t {
    Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib, Cmd_CheckZero,
    Cmd_Zero, Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_BumpStart, Cmd_Bumping, Cmd_GetGasRead,
    Cmd_UnitEE, Cmd_SensorEE, Cmd_SensorEE_2, Cmd_Span, Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge,
    Cmd_Disc, Cmd_GetSecCounter, Cmd_WSensorEE,
};
}
namespace testresult {
enum : uint8_t {
    NO_ERROR, WRONG_GAS, WRONG_INST, NO_GAS, FAILED_ZERO, LOW_FLOW, SENSOR_NOT_SUP, COMM_ERROR,
    WRONG_VERSION, ABORTED_BY_PC, BAD_INST_SERIAL, WRONG_PIN, LOW_GAS, DEAD_BAT,
};
}
namespace spancause {
enum : uint8_t { Span_CalFlag, Span_FailedBump, Span_Unknown, Span_DockCalDue };
}
// Bits of the record's pass/fail byte.
namespace passfail {
enum : uint8_t {
    SpannedAndPassed = 0x01, SpannedAndFailed = 0x02, Zero = 0x04, Bump = 0x08,
    Visual = 0x10, Vibrator = 0x20, Audio = 0x40, Global = 0x80,
};
}

// The dock's 34-byte test record, field by field (the dock's own layout: on
// the wire the fields lie in reverse order, numbers big-endian).
struct SimTestRecord {
    uint8_t T63 = 12;
    uint8_t BumpTime = 45;               // seconds
    int16_t BumpResponse = 0;
    int16_t PossibleSpan = 0;
    uint16_t GasValue = 0;               // calibration gas concentration
    int16_t OldSpan = 0;
    uint8_t Flags = 0x80;                // bit 7: vibrator installed
    uint8_t PassFail = 0;
    uint16_t BatteryOrLifetime = 39;     // type 9: tenths of a volt; type 10: months low, days high
    uint8_t SensorCode = 1;
    uint8_t InstrumentType = 9;
    uint16_t AlarmLevel1 = 350;          // warning
    uint16_t AlarmLevel2 = 2000;         // danger
    uint16_t TWA = 250;
    uint16_t STEL = 1000;
    uint16_t FirmwareVersion = 95;
    uint32_t DateTime = 0;               // packed; 0: the dock's clock when the test ends
    uint32_t SerialNumber = 4012345;

    // The 34 bytes as the dock sends them.
    QByteArray Wire() const;
};

// The packed date and time of the dock's records: bits 0-16 seconds since
// midnight, 17-21 day, 22-25 month, 26-31 year - 1990.
uint32_t PackDockTime(int Year, int Month, int Day, int Hour, int Minute, int Second);

struct SimScriptStep {
    enum class Kind { State, GasReading, SpanCause, Pause };
    Kind What = Kind::Pause;
    int Value = 0;  // state code, reading (signed 16 bit), cause code, or pause in ms

    static SimScriptStep StateChange(uint8_t State) { return {Kind::State, State}; }
    static SimScriptStep Reading(int16_t Reading) { return {Kind::GasReading, Reading}; }
    static SimScriptStep Cause(uint8_t Cause) { return {Kind::SpanCause, Cause}; }
    static SimScriptStep Wait(int Ms) { return {Kind::Pause, Ms}; }
    bool operator==(const SimScriptStep&) const = default;
};

// What the dock does after "TST" 0.
struct SimTestScript {
    QString Name;
    std::vector<SimScriptStep> Steps;
    uint8_t Result = testresult::NO_ERROR;  // sent with "EVT3" after the last step
    // The dock keeps a record of this test: "GTR" answers it and it is added
    // to the stored records. Without one "GTR" answers the previous record.
    bool StoresRecord = true;
    // Serial, type, sensor code, firmware and alarm levels of the record come
    // from the instrument's pages (when a SimQuilant sits behind the dock).
    bool IdentityFromInstrument = true;
    SimTestRecord Record;
};

// Ready-made scripts of a CO instrument on a dock with 100.0 ppm cal gas.
SimTestScript BumpPassScript();         // every test passed, bump passed
SimTestScript CalibrationPassScript();  // span cause "cal flag", span passed
SimTestScript FailedBumpScript();       // bump response too low, overall fail, no calibration
// The dock gives up before it has a result: the script ends with Result
// (a failure code), and no record is kept.
SimTestScript AbortedScript(uint8_t Result);

enum class SimSessionState {
    Empty,     // no instrument in range
    InRange,   // "EVT4" sent, the link is not up
    Linked,    // "EVT1" sent
    Testing,   // the script runs
    Tested,    // the result went out
    Released,  // Cmd_Disc and "EVT2" went out after "TST" 1/2
};

enum class SessionFault {
    RefuseTest,       // "TST" (any code) answered "NAK", nothing happens
    DropTestRecord,   // "GTR" gets no answer
    RefuseTestRecord, // "GTR" answered "NAK"
    FailToConnect,    // an arrival ends with "EVT6" instead of "EVT1"
    SilentTest,       // "TST" 0 acknowledged, the dock runs nothing
    NoRelease,        // "TST" 1/2 acknowledged, the dock keeps the instrument
};
QString FaultName(SessionFault Fault);

// Pauses of the dock's side of a session; tests shorten or lengthen them.
// Each event goes out in a write of its own, EventGap apart (a gap of 0 lets
// a fast script merge into one TCP read).
inline constexpr platform::NamedDelay ConnectDelay{"SimDockSession.ConnectDelay", 30};
inline constexpr platform::NamedDelay EventGap{"SimDockSession.EventGap", 10};
inline constexpr platform::NamedDelay ReleaseDelay{"SimDockSession.ReleaseDelay", 10};

class SimDockSession : public QObject {
    Q_OBJECT
public:
    // Installs itself on Dock's session hooks; Dock must outlive it or be
    // destroyed with it (the docks own their session). Runs on Dock's thread.
    explicit SimDockSession(SimNorvaleDock& Dock, QObject* Parent = nullptr);
    ~SimDockSession() override;

    // --- the instrument -------------------------------------------------------
    // Puts Instrument behind the dock (unframed input, as a dock relays it)
    // and takes the record's identity from its pages. nullptr: none.
    void SetInstrument(SimQuilant* Instrument);
    SimQuilant* Instrument() const { return Quilant; }

    void ArriveInstrument();
    // The arrival (or its link report) waits for a host to hear it.
    bool ArrivalUnheard() const { return Unheard; }
    // The dock loses the instrument's link while it stays in range ("EVT2").
    void BreakLink();
    // The instrument is taken out: "EVT2" first while it is linked (unless
    // LinkLossFirst is false), then "EVT5". Stops a running script.
    void RemoveInstrument(bool LinkLossFirst = true);
    SimSessionState State() const { return FState; }
    // Linked, testing or tested: the instrument's link is up.
    bool IsLinked() const;

    // --- the test ----------------------------------------------------------------
    // The script "TST" 0 runs; it stays until replaced.
    void SetScript(const SimTestScript& Script) { FScript = Script; }
    const SimTestScript& Script() const { return FScript; }

    // --- a busy dock at start-up -----------------------------------------------------
    // The next N "GST"/"SLV" answer busy; or every one for Ms from now.
    void BusyAnswers(int N);
    void BusyFor(int Ms);
    int BusyAnswersGiven() const { return FBusyGiven; }

    // --- faults -----------------------------------------------------------------------------
    void ArmFault(SessionFault Fault, int Count = 1);
    int FaultsApplied(SessionFault Fault) const;
    // Runs Action when a command starting with Prefix arrives, before the dock
    // answers it (e.g. a removal during "REE"), for the next Times commands.
    void WhenCommand(const QByteArray& Prefix, std::function<void()> Action, int Times = 1);

    // --- the record ---------------------------------------------------------------------------
    // Short names of the commands the dock took since the last arrival (also
    // after the removal, until the next arrival): three letters, plus the
    // line digit of "LCD"/"RLC" and the code of "TST" ("TST0"). Independent
    // of the dock's own record (SimNorvaleDock::ClearRecord).
    QStringList SessionCommands() const;
    QString SessionCommandText() const { return SessionCommands().join(QLatin1Char(' ')); }
    static QString ShortName(const QByteArray& Command);
    QList<QByteArray> EventsSent() const { return Events; }  // event frames sent since the last arrival
    int Arrivals() const { return FArrivals; }
    int TestsRun() const { return FTestsRun; }
    int Releases() const { return FReleases; }
    QByteArray LastRecord() const { return FLastRecord; }  // wire bytes of the last record kept

signals:
    void InstrumentLinked();
    void TestEnded(int Result);
    void InstrumentReleased();
    void InstrumentRemoved();

private:
    bool Before(const QByteArray& Command);
    void After(const QByteArray& Command);
    bool TakeFault(SessionFault Fault);
    // Reports the instrument in range and, ConnectDelay later, linked.
    void Announce();
    void HostArrived();
    void Send(char Code, const QByteArray& Data = QByteArray());
    void Queue(int DelayMs, std::function<void()> Action);
    void RunQueue();
    void CancelQueue();
    void StartTest();
    void FinishTest();
    void Release();
    void KeepRecord(const QByteArray& Wire);
    QByteArray RecordOfThisTest() const;

    QPointer<SimNorvaleDock> Dock;
    QPointer<SimQuilant> Quilant;
    SimSessionState FState = SimSessionState::Empty;
    bool Unheard = false;  // the instrument arrived or linked while no host heard the dock
    SimTestScript FScript;

    struct Pending {
        int DelayMs;
        std::function<void()> Action;
    };
    std::deque<Pending> Outbox;
    QTimer OutboxTimer;

    int FBusyLeft = 0;
    qint64 FBusyUntil = 0;  // ms since epoch
    bool FBusySet = false;
    int FBusyGiven = 0;

    std::map<SessionFault, int> Armed;
    std::map<SessionFault, int> Applied;
    struct Trigger {
        QByteArray Prefix;
        std::function<void()> Action;
        int Times;
    };
    std::vector<Trigger> Triggers;

    QList<QByteArray> SessionLog;  // commands since the last arrival
    QList<QByteArray> Events;
    int FArrivals = 0;
    int FTestsRun = 0;
    int FReleases = 0;
    QByteArray FLastRecord;
};

}  // namespace sim
