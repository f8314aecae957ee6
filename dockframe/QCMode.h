#pragma once
// QC mode (run mode 999): after the normal session the frame blows fresh air
// over the instrument until its live reading meets a goal, reads three raw
// counts and, for a disposable instrument of the newer generation, its time
// in alarm, pumps the bump gas and checks the reading against a range, and
// purges with fresh air. A failed check sets QCFailed and the two LCD lines
// shown at idle; only a session whose QC ran through its purge with nothing
// failed is marked passed (QCPassedArrival), which alone gets a QC line.
//
// The steps dsQCFreshAirCheck ... dsQCPurging are run by the step dispatcher
// (RunStep); the instrument's readings, counts and alarm time, their errors
// and time-outs, and the two timers tmr_PumpingGas and tmr_PumpFreshAir drive
// them on. Each timer handler detaches itself from its timer while it works
// (its dock commands wait with the event loop running), so ticks meanwhile
// find no handler.
//
// QC times are whole seconds from the settings (and 15 or 25 s of purge); a
// second is the named delay qcdelays::Second, which tests shorten.
// GUI thread only.

#include "platform/Delays.h"

#include <QColor>
#include <QDateTime>
#include <QMetaObject>
#include <QString>

#include <cstdint>
#include <functional>

class TfraDockInfo;
class QTimer;

namespace qcdelays {
// One second of QC time: deadlines, seconds left and the ticks of both timers.
inline constexpr platform::NamedDelay Second{"QC.Second", 1000};
}  // namespace qcdelays

// What a dispatcher step may do: store or arm the next step (dropped when an
// event stored one while the step waited) and ask whether its session ended.
struct TQCStepContext {
    std::function<void(uint8_t)> Store;
    std::function<void(uint8_t)> Arm;
    std::function<bool()> Interrupted;
};

class TQCMode {
public:
    explicit TQCMode(TfraDockInfo& Frame);
    ~TQCMode();

    // Binds the instrument's reading, count and alarm-time events and
    // attaches the two timer handlers.
    void Bind();

    // A QC step of the dispatcher (dsQCFreshAirCheck, dsQCSensorCounts,
    // dsQCBatteryCounts, dsQCTempCounts, dsQCAlarmTime, dsQCAlarmTimeRead,
    // dsQCBumpGas, dsQCStartPurge).
    void RunStep(uint8_t Step, const TQCStepContext& Context);

    // --- the instrument's answers --------------------------------------------------
    void Quilant1GotGasReading(int Reading);
    void Quilant1ErrorReadingGas();
    void Quilant1GotCounts(int Value);
    void Quilant1ErrorReadingCounts();
    void Quilant1GotAlmTime(uint32_t Seconds);
    void Quilant1ErrorRcvAlmTime();
    // An instrument request of a QC step went unanswered: it counts as that
    // request's error (the component itself raises no error event then).
    void Quilant1TimeOut();

    // --- timers ---------------------------------------------------------------------
    void tmr_PumpingGasTimer();
    void tmr_PumpFreshAirTimer();

    // --- the rules (pure) -------------------------------------------------------------
    // The fresh-air goal: 207 for O2, GasValue div 20 for every other sensor.
    static int FreshAirGoal(bool O2, int GasValue);
    // A fresh-air reading meets the goal: O2 at or above it, others at or below.
    static bool FreshAirMet(bool O2, int Reading, int Goal);
    struct TRange {
        int Lower = 0;
        int Upper = 0;
        bool Contains(int Reading) const { return Reading >= Lower && Reading <= Upper; }
    };
    // The bump range by the test's sensor code: O2 centre +-10 (centre the
    // dock's O2 cal gas); Cl2 GasValue - d .. GasValue + 2d; others
    // GasValue +- d, with d = GasValue div 10.
    static TRange BumpRange(uint8_t TestSensorCode, int GasValue, int DockO2CalGas);
    // Whole seconds from Now to Deadline, truncated toward zero: negative
    // once the deadline has passed.
    static int SignedSecondsLeft(const QDateTime& Now, const QDateTime& Deadline, int SecondMs);

private:
    using TTimerHandler = void (TQCMode::*)();
    void Attach(QTimer& Timer, QMetaObject::Connection& Link, TTimerHandler Handler);
    void Detach(QMetaObject::Connection& Link);

    bool O2() const;
    int SecondsLeft(const QDateTime& Deadline) const;  // always positive
    int SecondsPassed(int Limit, const QDateTime& Deadline) const;
    QDateTime Deadline(int Seconds) const;
    QString Gas(int Value) const;  // with the unit, in the test's sensor units

    // Each reading flips the bar between a raised first panel on Colour and a
    // lowered one on the button face; the text is bold while it blinks.
    void Blink(const QColor& Colour);
    void EndBlink();
    void SetBarLook(bool Raised, const QColor& Colour, bool Bold);
    void Panel0(const QString& Text);

    void FreshAirReading(int Reading);
    void BumpReading(int Reading);
    // The check failed: QCFailed and the LCD lines shown at idle.
    void Fail(const QString& Line0, const QString& Line1);
    // Asks the instrument for a gas reading. The link runs events while it
    // sends, and the answer (or its error) can come inside them: a request
    // made from there would go one level deeper with every reading until the
    // stack ran out. Such a request waits until the request around it has
    // returned and is then made from the event loop.
    void RequestGas();
    // Requests the next reading once the current event has returned, while
    // the session is still at the same step.
    void ReadGasLater();
    void BumpLcd(int Left);

    TfraDockInfo& Frame;
    QMetaObject::Connection PumpingGasLink;
    QMetaObject::Connection FreshAirLink;
    bool BlinkOn = false;
    bool InGasRequest = false;
    // A request made while another was being sent, with its step and session.
    bool GasRequestPending = false;
    uint8_t PendingStep = 0;
    uint64_t PendingEpoch = 0;
};
