// The unit and sensor pages: every field at its offset from a byte-by-byte
// fixture, the bit properties of the command component, and the instrument
// time values of both instrument kinds.

#include "links/DeviceTime.h"
#include "links/Quilant.h"
#include "links/QuilantPages.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Byte i of the fixture is i + 1 (0x01 ... 0x40), so every multi-byte field
// has a value that only its own offset and byte order give.
QByteArray Fixture()
{
    QByteArray b(64, '\0');
    for (int i = 0; i < 64; ++i)
        b[i] = char(i + 1);
    return b;
}

uint16_t LE16(int Offset) { return uint16_t((Offset + 1) | (Offset + 2) << 8); }
uint32_t LE32(int Offset)
{
    return uint32_t(Offset + 1) | uint32_t(Offset + 2) << 8 | uint32_t(Offset + 3) << 16 | uint32_t(Offset + 4) << 24;
}

}  // namespace

TEST(QuilantPages, UnitPageFieldsAtTheirOffsets)
{
    TUnitEEImage u;
    ASSERT_TRUE(u.Assign(Fixture()));
    EXPECT_EQ(u.InstrumentType(), 0x01);
    EXPECT_EQ(u.FirmwareVersion(), int16_t(LE16(2)));
    EXPECT_EQ(u.FirmwareVersion(), 0x0403);
    EXPECT_EQ(u.Options(), LE16(4));
    EXPECT_EQ(u.SamplingInterval(), int16_t(LE16(6)));
    EXPECT_EQ(u.SecurityBeepInterval(), int16_t(LE16(14)));
    // A one-byte field reads its offset + 1, so Status at offset 16 reads 17.
    EXPECT_EQ(u.Status(), 17);
    EXPECT_EQ(u.QCField18(), int16_t(LE16(18)));
    EXPECT_EQ(u.SerialNumber(), LE32(22));
    EXPECT_EQ(u.SerialNumber(), 0x1A191817u);
    EXPECT_EQ(u.SensorWord(), LE16(34));
    // SensorCode (35) is the low byte of SensorWord at offset 34.
    EXPECT_EQ(u.SensorCode(), 35);
    EXPECT_EQ(u.StelTime(), 45);
    EXPECT_EQ(u.BumpReminder(), 46);
    // FullCalDate starts at offset 46, right after BumpReminder at offset 45.
    EXPECT_EQ(u.FullCalDate(), LE32(46));
    EXPECT_EQ(u.QCField50(), int16_t(LE16(50)));
    EXPECT_EQ(u.QCField52(), int16_t(LE16(52)));
    EXPECT_EQ(u.QCField54(), 55);
    EXPECT_EQ(u.CalDueReminder(), 56);
    EXPECT_EQ(u.QCByte56(), 57);
    EXPECT_EQ(u.QCByte57(), 58);
    // QCWord56 reads the same two bytes as QCByte56 and QCByte57, and AccessPIN reads the same
    // bytes as QCWord58.
    EXPECT_EQ(u.QCWord56(), LE16(56));
    EXPECT_EQ(u.QCWord58(), LE16(58));
    EXPECT_EQ(u.AccessPIN(), LE16(58));
    EXPECT_EQ(u.AlarmTone(), 61);
    // After all these reads, the page still returns the fixture byte for byte.
    EXPECT_EQ(u.ToByteArray(), Fixture());
}

TEST(QuilantPages, SensorPageFieldsAtTheirOffsets)
{
    TSensorEEImage s;
    ASSERT_TRUE(s.Assign(Fixture()));
    EXPECT_EQ(s.QCField0(), int16_t(LE16(0)));
    EXPECT_EQ(s.WarningAlarm(), int16_t(LE16(2)));
    EXPECT_EQ(s.DangerAlarm(), int16_t(LE16(4)));
    EXPECT_EQ(s.TwaAlarm(), int16_t(LE16(6)));
    EXPECT_EQ(s.StelAlarm(), int16_t(LE16(8)));
    EXPECT_EQ(s.QCField10(), int16_t(LE16(10)));
    EXPECT_EQ(s.QCField12(), int16_t(LE16(12)));
    EXPECT_EQ(s.QCField14(), int16_t(LE16(14)));
    EXPECT_EQ(s.QCField16(), int16_t(LE16(16)));
    EXPECT_EQ(s.CalGasValue(), int16_t(LE16(18)));
    EXPECT_EQ(s.LastZeroCal(), LE32(20));
    EXPECT_EQ(s.LastSpanCal(), LE32(24));
    EXPECT_EQ(s.StatusWord(), LE16(32));
    EXPECT_EQ(s.QCField42(), int16_t(LE16(42)));
    EXPECT_EQ(s.QCField44(), int16_t(LE16(44)));
    EXPECT_EQ(s.QCField46(), int16_t(LE16(46)));
    EXPECT_EQ(s.QCField48(), int16_t(LE16(48)));
    // Every signed field is the little-endian word cast to int16_t.
    EXPECT_EQ(s.QCField58(), int16_t(LE16(58)));
}

TEST(QuilantPages, SignedFieldsAndWritesAreLittleEndian)
{
    TSensorEEImage s;
    s.SetWarningAlarm(-2);
    s.SetCalGasValue(0x1234);
    TUnitEEImage u;
    u.SetSerialNumber(0xA1B2C3D4);
    u.SetAccessPIN(0xBEEF);
    // -2 is stored as 0xFE, 0xFF at offsets 2 and 3, and operator[] returns the raw page byte.
    EXPECT_EQ(s[2], 0xFE);
    EXPECT_EQ(s[3], 0xFF);
    EXPECT_EQ(s.WarningAlarm(), -2);
    EXPECT_EQ(s[18], 0x34);
    EXPECT_EQ(s[19], 0x12);
    // The serial is stored at offsets 22 to 25, low byte first, and the PIN at 58 and 59.
    EXPECT_EQ(u.ToByteArray().mid(22, 4), QByteArray("\xD4\xC3\xB2\xA1", 4));
    EXPECT_EQ(u.ToByteArray().mid(58, 2), QByteArray("\xEF\xBE", 2));
}

TEST(QuilantPages, AssignNeedsAWholePage)
{
    TUnitEEImage u;
    ASSERT_TRUE(u.Assign(Fixture()));
    // A 63-byte page is refused, and the earlier content stays as it was.
    EXPECT_FALSE(u.Assign(QByteArray(63, '\x55')));
    EXPECT_EQ(u.ToByteArray(), Fixture());
    // Longer data: its first 64 bytes.
    ASSERT_TRUE(u.Assign(QByteArray(70, '\x55')));
    EXPECT_EQ(u.ToByteArray(), QByteArray(64, '\x55'));
}

// Each bit property sets or clears its own bit and keeps every other bit of
// both pages, whatever they were.
TEST(QuilantPages, BitPropertiesKeepTheOtherBits)
{
    // Holds member pointers to each property's getter and setter, so one loop runs every property
    // through the same checks.
    struct Case {
        const char* Name;
        bool (TQuilant::*Get)() const;
        void (TQuilant::*Set)(bool);
        bool Unit;   // unit page, else sensor page
        int Offset;  // of the byte that holds the bit
        int Bit;     // within that byte
    };
    const Case cases[] = {
        {"StandardClamping", &TQuilant::StandardClamping, &TQuilant::SetStandardClamping, true, 4, 1},
        {"AlternateClamping", &TQuilant::AlternateClamping, &TQuilant::SetAlternateClamping, true, 4, 2},
        {"AlarmLatchEnabled", &TQuilant::AlarmLatchEnabled, &TQuilant::SetAlarmLatchEnabled, true, 4, 3},
        {"TwaAlarmEnabled", &TQuilant::TwaAlarmEnabled, &TQuilant::SetTwaAlarmEnabled, true, 4, 4},
        {"PeakAlarmEnabled", &TQuilant::PeakAlarmEnabled, &TQuilant::SetPeakAlarmEnabled, true, 4, 5},
        {"StelAlarmEnabled", &TQuilant::StelAlarmEnabled, &TQuilant::SetStelAlarmEnabled, true, 4, 7},
        {"GasIndicatorModeFER", &TQuilant::GasIndicatorModeFER, &TQuilant::SetGasIndicatorModeFER, true, 5, 0},
        {"IsRussian", &TQuilant::IsRussian, &TQuilant::SetIsRussian, true, 5, 1},
        {"AlarmAckEnabled", &TQuilant::AlarmAckEnabled, &TQuilant::SetAlarmAckEnabled, true, 5, 2},
        {"KarstShipMode", &TQuilant::KarstShipMode, &TQuilant::SetKarstShipMode, true, 5, 3},
        {"DeadBattery", &TQuilant::DeadBattery, &TQuilant::SetDeadBattery, true, 5, 4},
        {"VibrPowerSavemode", &TQuilant::VibrPowerSavemode, &TQuilant::SetVibrPowerSavemode, true, 5, 5},
        {"MaxSensorResolution", &TQuilant::MaxSensorResolution, &TQuilant::SetMaxSensorResolution, true, 5, 7},
        {"DLStatus", &TQuilant::DLStatus, &TQuilant::SetDLStatus, true, 16, 0},
        {"NeverTurnOffMode", &TQuilant::NeverTurnOffMode, &TQuilant::SetNeverTurnOffMode, true, 16, 1},
        {"VibratorInstalled", &TQuilant::VibratorInstalled, &TQuilant::SetVibratorInstalled, true, 16, 2},
        {"CalDueLockOut", &TQuilant::CalDueLockOut, &TQuilant::SetCalDueLockOut, true, 16, 6},
        {"SensorNeedsZeroCal", &TQuilant::SensorNeedsZeroCal, &TQuilant::SetSensorNeedsZeroCal, false, 32, 0},
        {"SensorNeedsSpanCal", &TQuilant::SensorNeedsSpanCal, &TQuilant::SetSensorNeedsSpanCal, false, 32, 1},
    };
    for (const Case& c : cases) {
        // 0x00 and 0xFF start the bit clear or set; 0xA5 (10100101) mixes both, so neighbouring
        // bits differ from the bit under test.
        for (uint8_t background : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0xA5)}) {
            TQuilant q;
            const QByteArray bg(64, char(background));
            ASSERT_TRUE(q.UnitPage.Assign(bg));
            ASSERT_TRUE(q.SensorPage.Assign(bg));
            // Every byte holds the background, so the tested bit starts as that bit of the
            // background.
            const bool initially = (background >> c.Bit) & 1;
            EXPECT_EQ((q.*c.Get)(), initially) << c.Name;

            (q.*c.Set)(!initially);
            QByteArray expected = bg;
            // Exactly one bit of one byte flips, and everything else stays at the background.
            expected[c.Offset] = char(background ^ (1u << c.Bit));
            EXPECT_EQ((q.*c.Get)(), !initially) << c.Name;
            EXPECT_EQ((c.Unit ? q.UnitPage.ToByteArray() : q.SensorPage.ToByteArray()).toHex(),
                      expected.toHex()) << c.Name << " background " << int(background);
            // The other page must stay entirely at the background.
            EXPECT_EQ((c.Unit ? q.SensorPage.ToByteArray() : q.UnitPage.ToByteArray()), bg) << c.Name;

            (q.*c.Set)(initially);
            EXPECT_EQ((c.Unit ? q.UnitPage.ToByteArray() : q.SensorPage.ToByteArray()), bg) << c.Name;
        }
    }
}

TEST(QuilantPages, BitsWithoutAPropertyStayAsRead)
{
    TQuilant q;
    // Option word bits 0, 6 and 14, status bits 3, 4, 5 and 7.
    q.UnitPage.SetOptions(0x4041);
    q.UnitPage.SetStatus(0xB8);
    q.SetIsRussian(true);
    q.SetStandardClamping(true);
    q.SetCalDueLockOut(true);
    q.SetDLStatus(true);
    // IsRussian is bit 1 of offset 5, which is the option word's high byte, so it adds 0x0200.
    // StandardClamping is bit 1 of offset 4, which adds 0x0002.
    EXPECT_EQ(q.UnitPage.Options(), 0x4041 | 0x0200 | 0x0002);
    // CalDueLockOut adds 0x40 and DLStatus adds 0x01, while status bits 3, 4, 5 and 7 (0xB8) stay
    // set.
    EXPECT_EQ(q.UnitPage.Status(), 0xB8 | 0x40 | 0x01);
}

// --- instrument time values -----------------------------------------------------------

namespace {
// Packs seconds into the low bits, with the day from bit 17, the month from bit 22 and the year
// offset from bit 26. In the cases below, offset 19 reads as 2009 and 63 as 2053.
uint32_t Pack(int YearOffset, int Month, int Day, uint32_t Seconds)
{
    return Seconds | uint32_t(Day) << 17 | uint32_t(Month) << 22 | uint32_t(YearOffset) << 26;
}
}  // namespace

TEST(QuilantPages, FromQuilantTimeOfTheSingleGasInstrument)
{
    struct Case {
        const char* Name;
        uint32_t Value;
        QDateTime Expected;
        QString Error;  // text to OnErrorConvertingDateTime, empty for none
    };
    // Zero reads as 1990-01-01 and is not reported. Month 15 reads as December. Seconds 90061 (25
    // h 1 min 1 s) give 01:01:01 on the packed day.
    const Case cases[] = {
        {"zero", 0, DeviceWallClock(QDate(1990, 1, 1), QTime(0, 0, 0)), {}},
        {"31 April", Pack(19, 4, 31, 12 * 3600), DeviceWallClock(QDate(2000, 1, 1), QTime(0, 0, 0)),
         "Error converting date time in FromQuilantTime Date= 4/31/2009 12:0:0"},
        {"month 15", Pack(19, 15, 24, 0), DeviceWallClock(QDate(2009, 12, 24), QTime(0, 0, 0)), {}},
        {"29 February of 2010, seconds 90061", Pack(20, 2, 29, 90061), {},
         "Error converting date time in FromQuilantTime Date= 2/29/2010 1:1:1"},
        {"seconds 90061", Pack(20, 3, 5, 90061), DeviceWallClock(QDate(2010, 3, 5), QTime(1, 1, 1)), {}},
        {"29 February of a leap year", Pack(18, 2, 29, 59), DeviceWallClock(QDate(2008, 2, 29), QTime(0, 0, 59)), {}},
        {"highest year", Pack(63, 12, 31, 86399), DeviceWallClock(QDate(2053, 12, 31), QTime(23, 59, 59)), {}},
    };
    for (const Case& c : cases) {
        TQuilant q;
        q.SetInstrumentTypeCode(9);
        QStringList errors;
        q.OnErrorConvertingDateTime = [&](QObject*, const QString& Text) { errors << Text; };
        const QDateTime got = q.FromQuilantTime(c.Value);
        // An impossible date returns 2000-01-01 and passes the text, with the date as M/D/Y and an
        // unpadded time, to the error handler.
        if (c.Error.isEmpty()) {
            EXPECT_EQ(got, c.Expected) << c.Name;
            EXPECT_TRUE(errors.isEmpty()) << c.Name;
        } else {
            EXPECT_EQ(got, DeviceWallClock(QDate(2000, 1, 1), QTime(0, 0, 0))) << c.Name;
            EXPECT_EQ(errors, QStringList{c.Error}) << c.Name;
        }
    }
}

TEST(QuilantPages, AnImpossibleDateWithoutAHandlerShowsTheText)
{
    TQuilant q;
    q.SetInstrumentTypeCode(9);
    // No handler is bound, so the error text goes to the Recorder, and the result is still
    // 2000-01-01.
    EXPECT_EQ(q.FromQuilantTime(Pack(19, 4, 31, 0)), DeviceWallClock(QDate(2000, 1, 1), QTime(0, 0, 0)));
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"Error converting date time in FromQuilantTime Date= 4/31/2009 0:0:0"});
}

// Type code 10 reads the value as seconds since 1899-12-30, so 90061 is 1899-12-31 01:01:01.
TEST(QuilantPages, FromQuilantTimeOfTheDisposableInstrumentCountsSeconds)
{
    TQuilant q;
    q.SetInstrumentTypeCode(10);
    // Before any "RSC" the power-on moment is the zero date.
    EXPECT_EQ(q.FromQuilantTime(0), DeviceWallClock(QDate(1899, 12, 30), QTime(0, 0, 0)));
    EXPECT_EQ(q.FromQuilantTime(90061), DeviceWallClock(QDate(1899, 12, 31), QTime(1, 1, 1)));
    // A value that would be an impossible packed date is just seconds here.
    EXPECT_EQ(q.FromQuilantTime(Pack(19, 4, 31, 0)),
              DeviceWallClock(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0)).addSecs(Pack(19, 4, 31, 0))));
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}
