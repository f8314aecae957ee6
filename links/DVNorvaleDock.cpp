#include "links/DVNorvaleDock.h"
#include "links/Events.h"

#include <cstring>

TDVNorvaleDock::TDVNorvaleDock(QObject* Owner) : TOtherDock(DVNorvaleKind, Owner) {}

TDVNorvaleDock::~TDVNorvaleDock() { Shutdown(); }

void TDVNorvaleDock::StateChanged()
{
    Raise(OnStateChange, this, DockState());
}

void TDVNorvaleDock::TestCompleted()
{
    Raise(OnTestCompleted, this, TestResult());
}

void TDVNorvaleDock::SpanCalibration()
{
    Raise(OnSpanCalibration, this, TSpanCalDueTo(SpanCalCauseByte()), SpanCalSensors());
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
    Raise(OnDeviceInserted, this);
}
