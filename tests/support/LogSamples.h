#pragma once
// Instrument log entries for tests and benchmarks, written field by field at
// the offsets the instrument uses (little-endian), independent of the
// decoders under test. Header only.

#include "links/QuilantLogRecords.h"

#include <QDate>
#include <QTime>

#include <array>
#include <cstdint>
#include <vector>

namespace testing_support {

// The instrument's packed date and time: seconds of the day in bits 0-16,
// day 17-21, month 22-25, year less 1990 26-31.
inline uint32_t Packed(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0)
{
    return (uint32_t(Year - 1990) << 26) | (uint32_t(Month) << 22) | (uint32_t(Day) << 17)
        | uint32_t(Hour * 3600 + Minute * 60 + Second);
}

// A session header by its fields at header offsets (stored at offset + 2).
struct HeaderFields {
    int16_t First = 0, Second = 0, NumOfPts = 0;
    uint32_t Start = 0, Stop = 0, Serial = 0;
    int16_t Interval = 0;
    uint16_t Settings = 0;
    int16_t Min = 0, Max = 0, Avg = 0, Twa = 0, Stel = 0, TempMin = 0, TempMax = 0;
    int16_t Danger = 0, Warn = 0, TwaAlarm = 0, StelAlarm = 0;
    std::array<uint8_t, 4> Version{{'0', '0', '0', '0'}};
    uint16_t AlarmFlags = 0;
    uint16_t At58 = 0, At60 = 0, At62 = 0;  // 60: the sensor code in its low byte
};

inline TSessionHeaderRecord MakeHeader(const HeaderFields& F)
{
    TSessionHeaderRecord h;
    h.Stored[0] = 'C';
    h.Stored[1] = 'K';
    const auto put16 = [&](int At, uint16_t V) {
        h.Stored[size_t(At + 2)] = uint8_t(V & 0xFF);
        h.Stored[size_t(At + 3)] = uint8_t(V >> 8);
    };
    const auto put32 = [&](int At, uint32_t V) {
        put16(At, uint16_t(V & 0xFFFF));
        put16(At + 2, uint16_t(V >> 16));
    };
    put16(0, uint16_t(F.First));
    put16(2, uint16_t(F.Second));
    put16(4, uint16_t(F.NumOfPts));
    put32(6, F.Start);
    put32(10, F.Stop);
    put32(14, F.Serial);
    put16(18, uint16_t(F.Interval));
    put16(20, F.Settings);
    const int16_t words[] = {F.Min, F.Max, F.Avg, F.Twa, F.Stel, F.TempMin, F.TempMax,
                             F.Danger, F.Warn, F.TwaAlarm, F.StelAlarm};
    for (int i = 0; i < 11; ++i)
        put16(22 + 2 * i, uint16_t(words[i]));
    for (int i = 0; i < 4; ++i)
        h.Stored[size_t(52 + 2 + i)] = F.Version[size_t(i)];
    put16(56, F.AlarmFlags);
    put16(58, F.At58);
    put16(60, F.At60);
    put16(62, F.At62);
    return h;
}

inline TDatalogRecord MakeRecord(uint8_t Session, uint8_t Flags, int16_t Max, int16_t Min, int16_t Avg)
{
    TDatalogRecord r;
    r.Session = Session;
    r.AlarmFlags = Flags;
    r.MaxReading = Max;
    r.MinReading = Min;
    r.AvgReading = Avg;
    return r;
}

inline TInstrumentEventRecord MakeEvent(uint32_t Start, int16_t Peak, int16_t Avg, int16_t Duration)
{
    TInstrumentEventRecord e;
    e.StartTime = Start;
    e.PeakReading = Peak;
    e.AvgReading = Avg;
    e.Duration = Duration;
    return e;
}

}  // namespace testing_support
