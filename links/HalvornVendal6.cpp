/*
 * Passes the third dock kind's insertion and battery events on to its own typed handlers.
 */
#include "links/HalvornVendal6.h"
#include "links/Events.h"

THalvornVendal6Dock::THalvornVendal6Dock(QObject* Owner) : TTypedOtherDock(Owner) {}

THalvornVendal6Dock::~THalvornVendal6Dock() { Shutdown(); }

void THalvornVendal6Dock::DeviceInserted(const QByteArray& Data)
{
    // The first byte less '0' is the state, so '1' gives IS_Charging; empty data raises nothing.
    if (!Data.isEmpty())
        Raise(OnDeviceInserted, this, TInstState(uint8_t(Data[0] - '0')));
}

void THalvornVendal6Dock::BatteryStatus(const TBatteryStatus& Status)
{
    Raise(OnBatteryStatus, this, Status.Charging, Status.Charged, Status.Voltage);
}
