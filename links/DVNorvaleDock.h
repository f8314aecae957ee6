#pragma once
// TDVNorvaleDock: the multi-gas dock. It speaks the dock command protocol of
// the single-gas dock over the same transports (TCP ports 5002 control, 5003
// data) and offers its subset of commands; what differs from the third kind
// is its row DVNorvaleKind in links/OtherDock.h.

#include "links/OtherDock.h"

#include <array>

class TDVNorvaleDock : public TOtherDock {
    Q_OBJECT
public:
    // Values as the dock sends them, one byte each.
    enum TDockState : uint8_t {
        Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib,
        Cmd_CheckZero, Cmd_Zero, Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_BumpStart,
        Cmd_Bumping, Cmd_GetGasRead, Cmd_UnitEE, Cmd_O2SensorEE, Cmd_LelSensorEE, Cmd_Tox1SensorEE,
        Cmd_Tox2SensorEE, Cmd_O2SensorEE_2, Cmd_LelSensorEE_2, Cmd_Tox1SensorEE_2, Cmd_Tox2SensorEE_2,
        Cmd_Span, Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge, Cmd_Disc, Cmd_EnableGasReadings,
        Cmd_WLelSensorEE, Cmd_WTox1SensorEE, Cmd_WTox2SensorEE, Cmd_StartPump, Cmd_Alm2
    };
    enum TTestResult : uint8_t {
        NO_ERROR, WRONG_GAS, WRONG_INST, NO_GAS, FAILED_ZERO, LOW_FLOW, SENSOR_NOT_SUP, COMM_ERROR,
        WRONG_VERSION, ABORTED_BY_PC, BAD_INST_SERIAL, LOW_BAT_ERROR, O2_NEEDS_NITROGEN_CAL, INST_NOT_INSERTED
    };
    enum TSensorSlot : uint8_t { LEL_SENSOR, TOX1_SENSOR, TOX2_SENSOR, O2_SENSOR };
    using TSensorFlags = uint8_t;  // bit n: slot n
    // The "EVT9" data bytes reversed as a whole.
    using TGasReading = std::array<uint8_t, 8>;

    using TGotGasReading = std::function<void(QObject* Sender, TGasReading& Reading)>;
    using TOnSpanCalibration = std::function<void(QObject* Sender, TSpanCalDueTo Cause, TSensorFlags Sensors)>;
    using TStateChange = std::function<void(QObject* Sender, TDockState State)>;
    using TTestResultEvent = std::function<void(QObject* Sender, TTestResult TestResult)>;

    explicit TDVNorvaleDock(QObject* Owner = nullptr);
    ~TDVNorvaleDock() override;

    TDockState DockState() const { return TDockState(DockStateByte()); }
    TTestResult TestResult() const { return TTestResult(TestResultByte()); }

    TGotGasReading OnGotGasReading;
    TNotifyEvent OnDeviceInserted;
    TOnSpanCalibration OnSpanCalibration;
    TStateChange OnStateChange;
    TTestResultEvent OnTestCompleted;

protected:
    void StateChanged() override;
    void TestCompleted() override;
    void SpanCalibration() override;
    void GasReading(QByteArray& Reversed) override;
    void DeviceInserted(const QByteArray& Data) override;
};
