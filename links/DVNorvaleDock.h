#pragma once
// TDVNorvaleDock: the multi-gas dock. It speaks the dock command protocol of
// the single-gas dock over the same transports (TCP ports 5002 control, 5003
// data) and offers its subset of commands; what differs from the third kind
// is its row DVNorvaleKind in links/OtherDock.h and its enumerations below.

#include "links/OtherDock.h"

// Values as the multi-gas dock sends them, one byte each.
struct TDVNorvaleTypes {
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
};

class TDVNorvaleDock : public TTypedOtherDock<TDVNorvaleTypes, DVNorvaleKind> {
    Q_OBJECT
public:
    explicit TDVNorvaleDock(QObject* Owner = nullptr);
    ~TDVNorvaleDock() override;

    TNotifyEvent OnDeviceInserted;

protected:
    void DeviceInserted(const QByteArray& Data) override;
};
