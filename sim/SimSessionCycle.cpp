/*
 * Runs a SimSessionCycle on three single-shot timers and builds sample shift logs. Arrive stamps
 * the serial into the unit page (4010001 = 0x3D3011 goes in as 11 30 3D 00), refreshes the logs if
 * asked and arms Limit. A release swaps Limit for Out, and either timer calls Remove, which steps
 * the serial and arms Next to call Arrive again. Stop clears Running so that handlers already
 * queued do nothing.
 */
#include "sim/SimSessionCycle.h"

#include <algorithm>

namespace sim {

SimSessionCycle::SimSessionCycle(SimDockSession& TheSession, SimQuilant& Instrument, uint32_t FirstSerial,
                                 QObject* Parent)
    : QObject(Parent), Session(&TheSession), Quilant(&Instrument), Serial(FirstSerial), Next(this), Limit(this),
      Out(this)
{
    for (QTimer* t : {&Next, &Limit, &Out})
        t->setSingleShot(true);
    connect(&Next, &QTimer::timeout, this, &SimSessionCycle::Arrive);
    // Both removal timers lead to Remove, which stops both, so only the first one to fire takes
    // the instrument out.
    connect(&Limit, &QTimer::timeout, this, &SimSessionCycle::Remove);
    connect(&Out, &QTimer::timeout, this, &SimSessionCycle::Remove);
    // After Stop a release is ignored; otherwise stopping Limit makes the release win over the
    // time limit, and the removal waits RemovalPauseMs.
    connect(&TheSession, &SimDockSession::InstrumentReleased, this, [this] {
        if (!Running)
            return;
        Limit.stop();
        Out.start(RemovalPauseMs);
        emit Released(Serial);
    });
    TheSession.SetInstrument(&Instrument);
}

void SimSessionCycle::Start(int IntervalMs)
{
    Interval = IntervalMs;
    Running = true;
    Arrive();
}

void SimSessionCycle::Stop()
{
    Running = false;
    for (QTimer* t : {&Next, &Limit, &Out})
        t->stop();
}

void SimSessionCycle::Arrive()
{
    if (!Running || !Session || !Quilant)
        return;
    // Ready gates the arrival; while it fails it is asked again every max(Interval, 100) ms, so an
    // Interval of 0 still waits 100 ms between tries.
    if (Ready && !Ready()) {
        Next.start(std::max(Interval, 100));
        return;
    }
    // The serial number lies little-endian in bytes 22-25 of the unit page.
    for (int k = 0; k < 4 && Quilant->UnitPage.size() >= 26; ++k)
        Quilant->UnitPage[22 + k] = char((Serial >> (8 * k)) & 0xFF);
    if (FillLogs)
        SampleLogs(*Quilant, Serial, QDateTime::currentDateTime());
    ++CycleCount;
    emit Arrived(Serial);
    Session->ArriveInstrument();
    Limit.start(SessionLimitMs);
}

void SimSessionCycle::Remove()
{
    Limit.stop();
    Out.stop();
    if (!Running || !Session)
        return;
    Session->RemoveInstrument();
    // The serial moves on only at removal, so CurrentSerial names the docked instrument until it
    // leaves.
    ++Serial;
    Next.start(Interval);
}

namespace {

uint32_t PackedAt(const QDateTime& T)
{
    return PackDockTime(T.date().year(), T.date().month(), T.date().day(), T.time().hour(), T.time().minute(),
                        T.time().second());
}

}  // namespace

void SampleLogs(SimQuilant& Instrument, uint32_t Serial, const QDateTime& Now)
{
    const uint8_t sensor = Instrument.UnitPage.size() > 34 ? uint8_t(Instrument.UnitPage[34]) : 1;
    SimInstrumentLogs& logs = Instrument.Logs;
    logs.SetEvents({});
    // Both logs are emptied so that each arrival carries only what is made here; the events then
    // fall 3h10m, 2h10m and 1h10m before Now, with values 290/200/60, 330/220/120 and 370/240/180.
    logs.Sessions().clear();
    // Events: gas above the alarm for a minute or two during the shift.
    for (int n = 1; n <= 3; ++n)
        logs.AddEvent({PackedAt(Now.addSecs(-3600 * (4 - n) - 600)), int16_t(250 + 40 * n), int16_t(180 + 20 * n),
                       int16_t(60 * n)});
    // Two sessions, the later listed first: the one listed last (the
    // earlier) carries number 1.
    for (int n = 2; n >= 1; --n) {
        SimSession s;
        const QDateTime start = Now.addSecs(-3600 * (7 - 2 * n));
        s.Header.StartTime = PackedAt(start);
        s.Header.StopTime = PackedAt(start.addSecs(30 * 60));
        s.Header.Serial = Serial;
        s.Header.SampleInterval = 60;
        s.Header.SensorCode = sensor;
        s.Header.Min = 0;
        s.Header.Max = int16_t(150 + 10 * n);
        s.Header.Average = 12;
        s.Header.Twa = 8;
        s.Header.Stel = 40;
        s.Header.TempMin = 18;
        s.Header.TempMax = 24;
        s.Header.DangerAlarm = 200;
        s.Header.WarnAlarm = 100;
        s.Header.TwaAlarm = 250;
        s.Header.StelAlarm = 1000;
        s.Header.Version = {{'0', '9', '5', '0'}};
        for (int m = 0; m < 30; ++m) {
            // Records 0-19 cycle through 0, 1, 2, 3; from record 20 the level rises by 10, so only
            // record 29 (level 100) gets the flag 1, giving {1, 102, 99, 100}.
            const int16_t level = int16_t(m < 20 ? m % 4 : 10 * (m - 19));
            s.Records.push_back({uint8_t(level >= 100 ? 1 : 0), int16_t(level + 2), int16_t(level > 0 ? level - 1 : 0),
                                 level});
        }
        logs.AddSession(std::move(s));
    }
}

}  // namespace sim
