#include "links/DVNorvaleDock.h"

#include <cstring>

TDVNorvaleDock::TDVNorvaleDock(QObject* Owner) : TOtherDock(DVNorvaleKind, Owner) {}

TDVNorvaleDock::~TDVNorvaleDock() { Shutdown(); }

void TDVNorvaleDock::StateChanged()
{
    if (OnStateChange)
        OnStateChange(this, DockState());
}

void TDVNorvaleDock::TestCompleted()
{
    if (OnTestCompleted)
        OnTestCompleted(this, TestResult());
}

void TDVNorvaleDock::SpanCalibration()
{
    if (OnSpanCalibration)
        OnSpanCalibration(this, TSpanCalDueTo(SpanCalCauseByte()), SpanCalSensors());
}

void TDVNorvaleDock::GasReading(QByteArray& Reversed)
{
    if (!OnGotGasReading || Reversed.size() != int(sizeof(TGasReading)))
        return;
    TGasReading r;
    std::memcpy(r.data(), Reversed.constData(), r.size());
    OnGotGasReading(this, r);
}

void TDVNorvaleDock::DeviceInserted(const QByteArray&)
{
    if (OnDeviceInserted)
        OnDeviceInserted(this);
}
