// Device times (the dock clock, the packed times of test records, pages and
// logs, the instrument clock) decode as the wall-clock fields the device
// wrote, in a zone with daylight saving too: 02:30 on the night the zone
// skips that hour and on the night it lives through it twice.

#include "links/DeviceTime.h"
#include "links/DockFrames.h"
#include "links/DockTestRecord.h"
#include "links/PackedTime.h"
#include "links/Quilant.h"
#include "links/QuilantPages.h"
#include "links/QuilantProtocol.h"
#include "support/Bytes.h"
#include "support/ScopedTimeZone.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

using testing_support::Bytes;
using testing_support::Recorder;
using testing_support::ScopedTimeZone;

namespace {

uint32_t Pack(const QDate& D, const QTime& T)
{
    return uint32_t(D.year() - 1990) << 26 | uint32_t(D.month()) << 22 | uint32_t(D.day()) << 17 |
           uint32_t(T.msecsSinceStartOfDay() / 1000);
}

// Clock bytes of dock and instrument: second, minute, hour, day, month, not
// used, year - 2000.
QByteArray ClockBytes(const QDate& D, const QTime& T)
{
    return Bytes({T.second(), T.minute(), T.hour(), D.day(), D.month(), 0, D.year() - 2000});
}

struct Written {
    const char* Night;
    QDate Date;
    QTime Time;
};

// Both transition nights of 2023 in Europe/Berlin: at 02:00 the clock jumps
// to 03:00 (26 March), at 03:00 it goes back to 02:00 (29 October).
const Written Times[] = {
    {"spring night, in the gap", QDate(2023, 3, 26), QTime(2, 30, 0)},
    {"spring night, gap start", QDate(2023, 3, 26), QTime(2, 0, 0)},
    {"spring night, gap end", QDate(2023, 3, 26), QTime(2, 59, 59)},
    {"spring night, after", QDate(2023, 3, 26), QTime(3, 0, 0)},
    {"autumn night, the hour lived twice", QDate(2023, 10, 29), QTime(2, 30, 0)},
    {"autumn night, its first second", QDate(2023, 10, 29), QTime(2, 0, 0)},
    {"autumn night, after", QDate(2023, 10, 29), QTime(3, 0, 0)},
};

using Decoder = std::function<QDateTime(const QDate&, const QTime&)>;

void ExpectAsWritten(const QDateTime& Got, const Written& W)
{
    ASSERT_TRUE(Got.isValid());
    EXPECT_EQ(Got.date(), W.Date);
    EXPECT_EQ(Got.time(), W.Time);
    EXPECT_EQ(Got, DeviceWallClock(W.Date, W.Time));
    EXPECT_EQ(Got.toString("yyyy-MM-dd HH:mm:ss"), W.Date.toString("yyyy-MM-dd") + ' ' + W.Time.toString("HH:mm:ss"));
}

}  // namespace

TEST(DeviceTime, EveryDecoderGivesTheFieldsAsWrittenOnBothTransitionNights)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // The zone is in force: a local time in the gap does not exist.
    ASSERT_FALSE(QDateTime(QDate(2023, 3, 26), QTime(2, 30, 0)).isValid());

    TQuilant instrument;
    instrument.SetInstrumentTypeCode(quilant::SingleGasType);
    const std::pair<const char*, Decoder> decoders[] = {
        {"packed time", [](const QDate& D, const QTime& T) { return *packedtime::DecodePackedTime(Pack(D, T)); }},
        {"test record time", [](const QDate& D, const QTime& T) { return FromNorvaleTime(Pack(D, T)); }},
        {"test record, decoded whole", [](const QDate& D, const QTime& T) {
             TDockTestRecord written;
             written.DateTime = Pack(D, T);
             const auto wire = docktest::EncodeTestRecord(written);
             const auto rec = docktest::DecodeTestRecord(wire);
             return rec ? FromNorvaleTime(rec->DateTime) : QDateTime();
         }},
        {"dock clock", [](const QDate& D, const QTime& T) { return *dockframes::DecodeClock(ClockBytes(D, T)); }},
        {"instrument clock", [](const QDate& D, const QTime& T) {
             return *quilant::ClockDateTime(*quilant::DecodeClockBytes("ACK" + ClockBytes(D, T)));
         }},
        {"instrument packed time", [&](const QDate& D, const QTime& T) { return instrument.FromQuilantTime(Pack(D, T)); }},
    };
    for (const auto& [name, decode] : decoders)
        for (const Written& w : Times) {
            SCOPED_TRACE(std::string(name) + ", " + w.Night);
            Recorder().Clear();
            ExpectAsWritten(decode(w.Date, w.Time), w);
            EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
        }
}

TEST(DeviceTime, ClockBytesGoBackAsTheyCameOnBothTransitionNights)
{
    ScopedTimeZone berlin("Europe/Berlin");
    for (const Written& w : Times) {
        SCOPED_TRACE(w.Night);
        const QDateTime t = DeviceWallClock(w.Date, w.Time);
        EXPECT_EQ(dockframes::EncodeClock(t), ClockBytes(w.Date, w.Time));
        EXPECT_EQ(quilant::SetClockRequest(t), "STC" + ClockBytes(w.Date, w.Time));
    }
}

// The disposable instrument counts seconds since power-on: its times are the
// PC's wall clock at power-on plus that many real seconds.
TEST(DeviceTime, SecondsSincePowerOnFollowThePcsClockAcrossBothNights)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // Powered on at 01:59 CET on the spring night: two minutes later it is 03:01 CEST.
    const QDateTime springOn(QDate(2023, 3, 26), QTime(1, 59, 0));
    ASSERT_TRUE(springOn.isValid());
    EXPECT_EQ(quilantpage::SecondsSincePowerOn(springOn, 120), DeviceWallClock(QDate(2023, 3, 26), QTime(3, 1, 0)));
    // Powered on at 02:59 CEST on the autumn night (00:59 UTC): two minutes
    // later the clock shows 02:01 again (CET).
    const QDateTime autumnOn = QDateTime::fromSecsSinceEpoch(
        QDateTime(QDate(2023, 10, 29), QTime(0, 59, 0), Qt::UTC).toSecsSinceEpoch());
    ASSERT_EQ(autumnOn.time(), QTime(2, 59, 0));
    EXPECT_EQ(quilantpage::SecondsSincePowerOn(autumnOn, 120), DeviceWallClock(QDate(2023, 10, 29), QTime(2, 1, 0)));
}

TEST(DeviceTime, CarrierKeepsFieldsAndRefusesOnlyImpossibleOnes)
{
    ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_FALSE(DeviceWallClock(QDate(2023, 4, 31), QTime(1, 0, 0)).isValid());
    EXPECT_FALSE(DeviceWallClock(QDate(2023, 4, 30), QTime(24, 0, 0)).isValid());
    EXPECT_FALSE(DeviceWallClock(QDateTime()).isValid());
    // A local time of the PC becomes the device time with the same fields.
    const QDateTime local(QDate(2023, 10, 29), QTime(2, 30, 0));
    EXPECT_EQ(DeviceWallClock(local), DeviceWallClock(QDate(2023, 10, 29), QTime(2, 30, 0)));
    // Device times count in plain wall-clock seconds: over the spring gap an
    // hour is an hour of the clock face.
    EXPECT_EQ(DeviceWallClock(QDate(2023, 3, 26), QTime(1, 30, 0)).secsTo(DeviceWallClock(QDate(2023, 3, 26), QTime(3, 30, 0))),
              7200);
    const QDateTime now = DeviceWallClockNow();
    const QDateTime pc = QDateTime::currentDateTime();
    EXPECT_LE(std::abs(QDateTime(pc.date(), pc.time(), Qt::UTC).secsTo(now)), 2);
}
