#pragma once
// THalvornVendal6Dock: the third dock kind. It speaks the dock command
// protocol of the single-gas dock over the same transports (TCP ports 5004
// control, 5005 data) and offers its subset of commands; what differs from
// the multi-gas dock is its row HalvornVendal6Kind in links/OtherDock.h, its
// enumerations below and its "EVTA" and "EVTE" events.

#include "links/OtherDock.h"

// Values as the third dock kind sends them, one byte each.
struct THalvornVendal6Types {
    enum TDockState : uint8_t {
        Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib,
        Cmd_CheckZero, Cmd_Zero, Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_WaitForNoGas,
        Cmd_BumpStart, Cmd_Bumping, Cmd_GetGasRead, Cmd_UnitEE, Cmd_SensorEE, Cmd_SensorEE_2, Cmd_Span,
        Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge, Cmd_Disc, Cmd_EnableGasReadings, Cmd_WSensorEE,
        Cmd_StartPump, Cmd_Alm2, Cmd_UnitEE_2, Cmd_WUnitEE, Cmd_GetSTable, Cmd_UpdateT63, Cmd_Visual
    };
    enum TTestResult : uint8_t {
        NO_ERROR, WRONG_GAS, WRONG_INST, NO_GAS, FAILED_ZERO, LOW_FLOW, SENSOR_NOT_SUP, COMM_ERROR,
        WRONG_VERSION, ABORTED_BY_PC, BAD_INST_SERIAL, LOW_BAT_ERROR, O2_NEEDS_NITROGEN_CAL, INST_NOT_INSERTED
    };
    enum TSensorSlot : uint8_t { S_SLOT_0, S_SLOT_1, S_SLOT_2, S_SLOT_3, S_SLOT_4, S_SLOT_5, S_SLOT_6 };
    // The character after "EVTA" less '0', kept as the byte that gives.
    enum TInstState : uint8_t { IS_WakingUp, IS_Charging, IS_DeadAlkaline };
};

class THalvornVendal6Dock : public TTypedOtherDock<THalvornVendal6Types, HalvornVendal6Kind> {
    Q_OBJECT
public:
    using TInstrumentInserted = std::function<void(QObject* Sender, TInstState State)>;
    using TOnBatteryStatus = std::function<void(QObject* Sender, bool Charging, bool Charged, uint16_t Voltage)>;

    explicit THalvornVendal6Dock(QObject* Owner = nullptr);
    ~THalvornVendal6Dock() override;

    TInstrumentInserted OnDeviceInserted;
    TOnBatteryStatus OnBatteryStatus;

protected:
    void DeviceInserted(const QByteArray& Data) override;
    void BatteryStatus(const TBatteryStatus& Status) override;
};
