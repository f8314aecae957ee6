#pragma once
// Test records as a dock gives them, shared by the tests of the reports and
// of the rows built from them.

#include "links/DockTestRecord.h"

#include <QByteArray>

namespace record_fixtures {

namespace pf {
constexpr uint8_t SpanPass = 0x01, SpanFail = 0x02, Zero = 0x04, Bump = 0x08, Visual = 0x10, Vibrator = 0x20,
                  Audio = 0x40, Global = 0x80;
}

// A CO instrument (serial 4012345, firmware 9.5, 3.9 V) whose bump passed.
inline TDockTestRecord CoBumpPassRecord()
{
    TDockTestRecord r;
    r.T63 = 12;
    r.BumpTime = 45;
    r.BumpResponse = 980;
    r.PossibleSpan = 2500;
    r.GasValue = 1000;
    r.OldSpan = 1180;
    r.Flags = 0x80;
    r.PassFail = pf::Zero | pf::Bump | pf::Visual | pf::Vibrator | pf::Audio | pf::Global;
    r.BatteryOrLifetime = 39;
    r.SensorCode = 1;
    r.InstrumentType = 9;
    r.AlarmLevel1 = 350;
    r.AlarmLevel2 = 2000;
    r.TWA = 250;
    r.STEL = 1000;
    r.FirmwareVersion = 95;
    r.SerialNumber = 4012345;
    return r;
}

// A disposable O2 instrument (serial 777, firmware 9.12, 11 months and 12
// days left) that failed its zero and its vibrator: bump, visual and audio
// passed.
inline TDockTestRecord DisposableO2FailRecord()
{
    TDockTestRecord r = CoBumpPassRecord();
    r.InstrumentType = 10;
    r.SensorCode = 0;
    r.SerialNumber = 777;
    r.FirmwareVersion = 912;
    r.BatteryOrLifetime = uint16_t(12 << 8 | 11);
    r.BumpResponse = 205;
    r.AlarmLevel1 = 195;
    r.AlarmLevel2 = 230;
    r.OldSpan = 209;
    r.GasValue = 209;
    r.PossibleSpan = 300;
    r.PassFail = pf::Bump | pf::Visual | pf::Audio;
    return r;
}

// The record's 34 bytes as the dock sends them.
inline QByteArray WireOf(const TDockTestRecord& Record)
{
    const auto wire = docktest::EncodeTestRecord(Record);
    return QByteArray(reinterpret_cast<const char*>(wire.data()), qsizetype(wire.size()));
}

}  // namespace record_fixtures
