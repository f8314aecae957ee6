/*
 * Shuts the dock down on destruction and raises OnDeviceInserted whenever a device-inserted notice
 * arrives.
 */
#include "links/DVNorvaleDock.h"
#include "links/Events.h"

TDVNorvaleDock::TDVNorvaleDock(QObject* Owner) : TTypedOtherDock(Owner) {}

TDVNorvaleDock::~TDVNorvaleDock() { Shutdown(); }

void TDVNorvaleDock::DeviceInserted(const QByteArray&)
{
    Raise(OnDeviceInserted, this);
}
