#pragma once
// The frame's handlers of the events that drive or accompany a docking
// session: the dock's instrument events, state changes, test result, span
// cause and gas readings; the instrument's link, page, clock and time-out
// events; the USB device's errors and removal; the keep-alive timer tmr_ENQ.
// Most store the next step and wake the dispatcher; the others write the
// memo, the lamps and the status bars. GUI thread only.

#include "links/Quilant.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

class TfraDockInfo;

// The memo line of an instrument that a start-up held and then could not
// serve, because the dock did not start.
inline const QString StartUpFailedLine =
    QStringLiteral("Instrument NOT Tested - the Dock did not Start. Take the Instrument out and put it in again.");

class TSessionEvents {
public:
    explicit TSessionEvents(TfraDockInfo& Frame) : Frame(Frame) {}

    // Binds the handlers to the frame's components.
    void Bind();

    // --- routing tables (pure) ----------------------------------------------------
    // The memo line of a dock state; empty for states without one.
    static QString StateMemoLine(uint8_t State);
    // The message of a failed test result; empty for NO_ERROR, WRONG_PIN and
    // values without one.
    static QString TestResultMessage(uint8_t Result);
    // The middle line of the span-cause report.
    static QString SpanCauseLine(uint8_t Cause);

    // --- the dock --------------------------------------------------------------------
    void NorvaleDock1DeviceInRange();
    void NorvaleDock1InstrumentConnected();
    void NorvaleDock1InstrumentDisconnected();
    void NorvaleDock1DeviceRemoved();
    void NorvaleDock1FailedToConnect();
    void NorvaleDock1StateChange(uint8_t State);
    void NorvaleDock1TestCompleted(uint8_t TestResult);
    void NorvaleDock1SpanCalibration(uint8_t Cause);
    void NorvaleDock1GotGasReading(int16_t GasReading);
    // The step of an arrival has run: a failed connection reported while it
    // still waited is shown now (the step clears the memo).
    void DeviceInRangeStepRan();

    // An instrument the dock reported before the instrument link carried the
    // dock's events is held: nothing could reach it yet. That is the whole
    // start-up of a live dock, from its connection on: the main window
    // enables the dock (DockEnable) before DockStartUp makes the frame live,
    // and the dock reports a seated instrument as soon as it is connected;
    // the link takes the dock's events at the dock memory check. Once the
    // start-up has ended its session begins: its arrival runs and, when the
    // dock had linked it, the link takes that report.
    void StartUpEnded();
    // DockEnable connects the dock of a frame that is not live yet: its
    // reports of an instrument are held from now on (what an earlier
    // connection brought is forgotten).
    void LiveConnectionBegins();
    // DockStartUp begins: it forgets what an earlier start-up held, but not
    // what came since its own dock's connection.
    void StartUpBegins();
    // A start-up ended without running the dock (busy, refused, not
    // enabled, its configuration not read): an instrument held meanwhile is
    // not served; the memo says so and asks for it to be put in again.
    void StartUpFailed();
    // RestartDock talks to the dock anew (its clock, slave mode, its memory,
    // and when the dock does not take them a whole start-up): the instrument
    // link lets go of the dock, so that the dock's reports of an instrument
    // are held as those of the first start-up, until RestartEnded. A restart
    // that restored the dock serves the held arrival, one that did not drops
    // it as a failed start-up does.
    void RestartBegins();
    void RestartEnded(bool Restored);

    // --- the instrument ------------------------------------------------------------
    void Quilant1IsOnline(bool Status);
    void Quilant1GotUnitEE();
    void Quilant1GotSensorEE();
    void Quilant1ErrorReadingEE(TEEType Type);
    void Quilant1ErrorWritingEE(TEEType Type);
    void Quilant1SentUnitEE(int Error);
    void Quilant1SentSensorEE(int Error);
    void Quilant1GotRTC(const QDateTime& Value);
    void Quilant1SentRTC();
    void Quilant1ErrorWritingRTC();
    void Quilant1TimeOut();

    // --- the USB device and the keep-alive -----------------------------------------
    void USBDevice1PipeError(int Pipe, int Error);
    void USBDevice1OpenPipeError(int Pipe, const QString& PipePath, int Error);
    void USBDevice1DeviceRemoved();
    void tmr_ENQTimer();

private:
    // An instrument in range, connected or its link up: the dock is busy and
    // Step runs (a test record of a download being resumed stays read).
    void Arrival(uint8_t Step);
    void SentPage(bool Unit, int Error);
    // A failed or unanswered page request: repeated, and after the third
    // failure in a row the dock's test ends with errors. False when given up.
    bool RetryPage(const QString& Failure);

    void ShowFailedToConnect();
    // The dock reported an instrument (served or held): nothing of the
    // instrument before stays for it. Its serial and type come from its own
    // unit page, and a database task armed before that (a disconnection
    // reported before the arrival's steps ran) finds no serial to file a
    // row under.
    void ForgetInstrumentBefore();
    // The instrument link has taken the dock's instrument events over.
    bool LinkCarriesDock() const;
    // The frame hears the dock's reports of an instrument: it is live, or
    // the live start-up has connected its dock.
    bool HearsInstrumentReports() const;
    // A report heard now waits for the end of the start-up.
    bool HoldsReports() const;

    enum class THeldArrival : uint8_t { None, InRange, FailedToConnect, Linked };

    TfraDockInfo& Frame;
    bool FailedToConnectWaiting = false;
    THeldArrival Held = THeldArrival::None;
    bool LiveConnection = false;  // connected for a live start-up that has not begun
};
