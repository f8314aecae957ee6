// The disposable instrument's times in every store: the event and datalog
// tables and the export file (TInstrumentClock) and the session's rows (the
// row writers) give the same date, the PC's local wall clock at the
// power-on moment plus the instrument's seconds, also when power-on and the
// instrument time lie on two sides of a daylight-saving change.

#include "dockframe/InstrumentLog.h"
#include "dockframe/ResultWriters.h"
#include "links/DeviceTime.h"
#include "links/QuilantProtocol.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

struct ClockCase {
    const char* Name;
    QDateTime PowerOnUtc;  // the power-on moment
    uint32_t Seconds;      // the instrument's count since then
    QDate Date;            // the Berlin wall clock that moment + Seconds shows
    QTime Time;
};

QDateTime Utc(int Y, int Mo, int D, int H, int Mi) { return QDateTime(QDate(Y, Mo, D), QTime(H, Mi), Qt::UTC); }

TEST(InstrumentClock, SecondsSincePowerOnAreOneConversionAcrossTheBerlinChanges)
{
    testing_support::ScopedTimeZone berlin("Europe/Berlin");
    const ClockCase cases[] = {
        {"summer, no change", Utc(2023, 7, 1, 8, 0), 7200, QDate(2023, 7, 1), QTime(12, 0)},
        {"winter, no change", Utc(2023, 1, 10, 23, 0), 3600, QDate(2023, 1, 11), QTime(1, 0)},
        {"spring: on at noon CET, a day later", Utc(2023, 3, 25, 11, 0), 86400, QDate(2023, 3, 26), QTime(13, 0)},
        {"spring: on at 01:30 CET, an hour later", Utc(2023, 3, 26, 0, 30), 3600, QDate(2023, 3, 26), QTime(3, 30)},
        {"spring: on and event before the change", Utc(2023, 3, 25, 23, 0), 1800, QDate(2023, 3, 26), QTime(0, 30)},
        {"autumn: on at noon CEST, a day later", Utc(2023, 10, 28, 10, 0), 86400, QDate(2023, 10, 29), QTime(11, 0)},
        {"autumn: on at the first 02:30, an hour later", Utc(2023, 10, 29, 0, 30), 3600, QDate(2023, 10, 29),
         QTime(2, 30)},
        {"both changes crossed: on in March, the event in November", Utc(2023, 3, 1, 11, 0), 250u * 86400, QDate(2023, 11, 6),
         QTime(12, 0)},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The component keeps the power-on as a local time of the PC.
        const QDateTime powerOn = c.PowerOnUtc.toLocalTime();
        const QDateTime expected = DeviceWallClock(c.Date, c.Time);

        const TInstrumentClock clock{quilant::DisposableType, powerOn};
        EXPECT_EQ(clock.Date(c.Seconds), expected) << clock.Date(c.Seconds).toString(Qt::ISODate).toStdString();

        TSessionSnapshot s;
        s.InstrumentTypeCode = quilant::DisposableType;
        s.FerrindPowerOnDate = powerOn;
        EXPECT_EQ(resultrows::InstrumentTime(s, c.Seconds), expected);
    }
}

}  // namespace
