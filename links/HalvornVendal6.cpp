#include "links/HalvornVendal6.h"
#include "links/Events.h"

#include <cstring>

THalvornVendal6Dock::THalvornVendal6Dock(QObject* Owner) : TOtherDock(HalvornVendal6Kind, Owner) {}

THalvornVendal6Dock::~THalvornVendal6Dock() { Shutdown(); }

void THalvornVendal6Dock::StateChanged()
{
    Raise(OnStateChange, this, DockState());
}

void THalvornVendal6Dock::TestCompleted()
{
    Raise(OnTestCompleted, this, TestResult());
}

void THalvornVendal6Dock::SpanCalibration()
{
    Raise(OnSpanCalibration, this, TSpanCalDueTo(SpanCalCauseByte()), SpanCalSensors());
}

void THalvornVendal6Dock::GasReading(QByteArray& Reversed)
{
    if (!OnGotGasReading || Reversed.size() != int(sizeof(TGasReading)))
        return;
    TGasReading r;
    std::memcpy(r.data(), Reversed.constData(), r.size());
    OnGotGasReading(this, r);
}

void THalvornVendal6Dock::DeviceInserted(const QByteArray& Data)
{
    if (OnDeviceInserted && !Data.isEmpty())
        OnDeviceInserted(this, TInstState(uint8_t(Data[0] - '0')));
}

void THalvornVendal6Dock::BatteryStatus(const TBatteryStatus& Status)
{
    Raise(OnBatteryStatus, this, Status.Charging, Status.Charged, Status.Voltage);
}
