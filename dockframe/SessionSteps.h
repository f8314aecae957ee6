#pragma once
// The docking-session step machine: the dispatcher that channel A of the
// frame's worker runs on the GUI thread, and one routine per step. A step
// sends one dock or instrument command whose answer arrives as the next
// event (SessionEvents.h), or stores and arms the next step itself.
//
// A step that waits (a dock command, the serial prompt, the test record)
// lets events run meanwhile. What such an event stored wins: the step's own
// later stores are dropped, and a step whose session ended meanwhile
// (arrival, removal, link loss) stops where it is.
//
// Steps in three files: SessionSteps.cpp (dispatcher, idle, arrival, the two
// page checks), SessionStepsTest.cpp (page writes, the dock's test, result,
// release, removal), SessionStepsMore.cpp (downloads, QC, network, firmware).

#include <QString>

#include <cstdint>
#include <optional>

class TfraDockInfo;

class TSessionSteps {
public:
    explicit TSessionSteps(TfraDockInfo& Frame) : Frame(Frame) {}

    // Channel A's GUI part: runs the next step that waits.
    void Dispatch();
    // Sends "TST" with Code. A refusal is reported and tried twice more;
    // after the third the session ends idle. True when the dock took it.
    bool SendTest(uint8_t Code);
    // A step runs (it may wait for the dock in the event loop).
    bool StepRunning() const { return Running; }

private:
    void RunStep(uint8_t Step);
    // A fault the frame found ends the dock's test: Step stored, "TST" 1,
    // the fault lamps with Fault.
    void EndTest(uint8_t Step, const QString& Fault);

    // Stores made by the running step; dropped when an event stored a step
    // while it waited.
    void Store(uint8_t Step);
    void Arm(uint8_t Step);
    // An arrival, removal or link loss came while the step waited.
    bool Interrupted() const;

    void Idle();
    void DeviceInRange();
    void InstrumentConnected();
    void CheckUnitEE();
    bool FlashCheckFirst();
    bool AskForSerial();
    bool CheckAccessPIN(int Firmware);
    bool WriteAccessPIN(int Firmware);
    void ShowIdentity(int Firmware, bool PinFault);
    void CheckSensorEE();
    void ShowSingleGas(int Firmware);
    void ShowAlarms();

    void CompleteWithErrors();
    void CompleteTest();
    void WriteUnitEE();
    void WriteSensorEE();
    void StartDockTest();
    void RemoveInstrument();
    void DeviceRemoved();
    void ResetInstrumentDisplay(bool Gauge);
    void FailAndRelease(const QString& Fault);

    void StartDownload();
    void DownloadEvents();
    void DownloadSessions();
    void DownloadRecords();
    void UpdateInstrClock();
    void SaveDownload();
    void ClearEventLogger();
    void ClearDatalogger();
    void QCStep(uint8_t Step);
    // After each run of the dispatcher: the network verification is
    // re-armed when the dock is idle or a session ended, and what waited for
    // a free dock runs.
    void SuperviseAfterStep(std::optional<uint8_t> Step);
    void NetworkCheckFailed();
    void NetworkRestore();
    void CheckInstrFlash();
    void UpgradeInstrFlash();
    void FlashProgress();
    void FlashDone();

    TfraDockInfo& Frame;
    bool Running = false;
    uint64_t StartStores = 0;
    uint64_t StartEpoch = 0;
    bool KeepNetworkTimerOff = false;
};
