// The QC line from a fixture session, byte for byte, under the C locale and
// under a locale with a decimal comma; the variant codes; the two forms of
// fields 21 and 22; texts with commas and line breaks; appending; the
// sessions that get no line; a folder or file that cannot be written.

#include "dockframe/QCFile.h"

#include "shell/GlobalOptions.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void PutI16(quilantpage::TEEPage& Page, int Offset, int Value) { Page.SetI16(Offset, int16_t(Value)); }

// A CO instrument (type 9) whose QC passed, with every field of the line
// holding a value of its own.
TSessionSnapshot Fixture(int UnitFirmware = 63)
{
    TSessionSnapshot s;
    s.Options.SoftwareType = RunMode::QC;
    s.Options.FormatSettings = QLocale::c();
    s.Options.CalGasLotNum = QStringLiteral("Lot#12 A");
    s.QCPassed = true;
    s.QCFailed = 0;
    s.InstrumentSerial = 4012345;
    s.FlashVariant = 'A';
    s.GXMode = false;
    s.LongVersion = QStringLiteral("6.63.0.17");
    s.AppliedTemplateName = QStringLiteral("QC Template");
    s.AppliedTemplateID = 7;
    s.TestSensorCode = 1;
    s.TestRecordDateTime = QDateTime(QDate(2009, 3, 4), QTime(10, 15, 30), Qt::UTC);

    TDockTestRecord& r = s.TestRecord;
    r.InstrumentType = 9;
    r.SensorCode = 1;
    r.FirmwareVersion = 95;
    r.BatteryOrLifetime = 0x0227;
    r.GasValue = 1000;
    r.AlarmLevel2 = 2000;
    r.AlarmLevel1 = 350;
    r.STEL = 1000;
    r.TWA = 0;
    r.PossibleSpan = 1234;

    TUnitEEImage& u = s.UnitPage;
    u[0] = 9;
    PutI16(u, 2, UnitFirmware);
    u.SetU16(4, 0x8112);  // bits 1, 4, 8 (gas indicator mode) and 15
    PutI16(u, 6, 60);
    u[16] = 0x05;         // datalogger and vibrator
    PutI16(u, 18, -5);
    PutI16(u, 50, 300);
    PutI16(u, 52, -2);
    u[45] = 30;
    u[54] = 7;
    u[55] = 180;
    u[56] = 0x12;
    u[57] = 0x03;
    u.SetU16(58, 1234);

    TSensorEEImage& p = s.SensorPage;
    PutI16(p, 0, 500);
    PutI16(p, 10, -100);
    PutI16(p, 12, 250);
    PutI16(p, 14, 11);
    PutI16(p, 16, -12);
    PutI16(p, 42, 1);
    PutI16(p, 44, -2);
    PutI16(p, 46, 3);
    PutI16(p, 48, 4);
    PutI16(p, 58, 0);

    s.QCGasReading = 995;
    s.QCPurgeSeconds = 12;
    s.QCT90Seconds = 20;
    s.QCTimeTo195 = 0;
    s.QCSensorCounts = 812;
    s.QCBatteryCounts = 3020;
    s.QCTempCounts = 2450;
    s.QCAlarmTime = 0;
    return s;
}

// The fixture's line with Date as field 3 and Pair as fields 21 and 22.
QByteArray ExpectedLine(const char* Date, const char* Pair = "180,30")
{
    return QByteArray("004012345,9,") + Date +
           ",A9.5,39,2,1,CO,99.5,200.0,35.0,100.0,Disabled,6.63.0.17,-32494,60,5,-5,300,-2," + Pair +
           ",3020,2450,50.0,-100,250,Disabled,812,Lot#12 A,123.4,1,180,1,1,1,1,12,20,0,QC Template,7,30,7,1,"
           "1,-2,3,4,11,-12,0\r\n";
}

class QCFileTest : public ::testing::Test {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    QStringList Memo;
    TMemoSink Sink = [this](const QString& Line) { Memo << Line; };
};

TEST_F(QCFileTest, LineOfTheFixtureSession)
{
    const QByteArray line = BuildQCLine(Fixture());
    EXPECT_EQ(line, ExpectedLine("4 Mar 2009 10:15:30"));
    EXPECT_EQ(QCLineFields(Fixture()).size(), QCFieldCount);
}

TEST_F(QCFileTest, DecimalCommaLocaleChangesOnlyTheDate)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    TSessionSnapshot s = Fixture();
    s.Options.FormatSettings = german;
    EXPECT_EQ(BuildQCLine(s), ExpectedLine("04.03.09 10:15:30"));
}

TEST_F(QCFileTest, FieldsTwentyOneAndTwoByFirmware)
{
    // 6.3 on: bytes 56 and 57 times ten; older: the words at 56 and 58.
    EXPECT_EQ(BuildQCLine(Fixture(63)), ExpectedLine("4 Mar 2009 10:15:30", "180,30"));
    EXPECT_EQ(BuildQCLine(Fixture(62)), ExpectedLine("4 Mar 2009 10:15:30", "786,1234"));
}

TEST_F(QCFileTest, CommasAndLineBreaksInTextsBecomeBlanks)
{
    TSessionSnapshot s = Fixture();
    s.AppliedTemplateName = QStringLiteral("QC, Line 2\r\nNight");
    s.Options.CalGasLotNum = QStringLiteral("12,A");
    const QStringList fields = QString::fromLatin1(BuildQCLine(s)).chopped(2).split(QLatin1Char(','));
    ASSERT_EQ(fields.size(), QCFieldCount);
    EXPECT_EQ(fields[40], "QC  Line 2  Night");
    EXPECT_EQ(fields[29], "12 A");
    EXPECT_TRUE(BuildQCLine(s).endsWith("7,30,7,1,1,-2,3,4,11,-12,0\r\n"));
}

struct VariantRow {
    uint8_t Type;
    uint8_t Code;
    char Letter;
    int Firmware;
    bool Russian;
    const char* Expected;
};

TEST_F(QCFileTest, VariantCodeTable)
{
    const VariantRow rows[] = {
        {10, 1, ' ', 63, false, "d"},  {10, 1, 'x', 63, true, "x"},  {9, 1, 'C', 63, false, "C"},
        {9, 1, ' ', 63, false, "A"},   {9, 14, ' ', 70, true, "A"},  {9, 0, ' ', 63, false, "B"},
        {9, 5, ' ', 66, true, "B"},    {9, 12, ' ', 66, false, "B"}, {9, 2, 'A', 65, true, "r"},
        {9, 14, ' ', 65, true, "r"},   {9, 0, ' ', 65, true, "t"},   {9, 8, 'Q', 40, true, "t"},
        {9, 13, ' ', 60, true, "t"},   {9, 7, ' ', 66, false, "A"},  {9, 11, '\0', 66, false, "A"},
    };
    for (const VariantRow& r : rows)
        EXPECT_EQ(QCVariantCode(r.Type, r.Code, r.Letter, r.Firmware, r.Russian), r.Expected)
            << int(r.Type) << " " << int(r.Code) << " '" << r.Letter << "' " << r.Firmware << " " << r.Russian;
}

TEST_F(QCFileTest, VariantCodeComesFromThePagesAndTheRecord)
{
    TSessionSnapshot s = Fixture(60);
    s.UnitPage.SetOptionBit(quilantpage::optionbit::IsRussian, true);
    s.FlashVariant = ' ';
    EXPECT_TRUE(BuildQCLine(s).contains(",r9.5,"));
    s.TestRecord.InstrumentType = 10;
    s.GXMode = true;
    s.TestRecord.FirmwareVersion = 901;
    EXPECT_TRUE(BuildQCLine(s).contains(",d9.01,"));
}

TEST_F(QCFileTest, AppendsEachLineAndKeepsWhatIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSessionSnapshot s = Fixture();
    s.Options.QCDir = dir.path();
    const QString path = dir.path() + QDir::separator() + QStringLiteral("QN_QC.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier line\r\n");
    }
    EXPECT_TRUE(UpdateQCFile(s, Sink));
    s.InstrumentSerial = 4012346;
    EXPECT_TRUE(UpdateQCFile(s, Sink));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray second = ExpectedLine("4 Mar 2009 10:15:30");
    second.replace(0, 9, "004012346");
    EXPECT_EQ(f.readAll(), "earlier line\r\n" + ExpectedLine("4 Mar 2009 10:15:30") + second);
    EXPECT_EQ(Memo, (QStringList{"QC File Updated: " + path, "QC File Updated: " + path}));
}

TEST_F(QCFileTest, SessionsWithoutALineWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* Name;
        std::function<void(TSessionSnapshot&)> Change;
    };
    const Case cases[] = {
        {"not run mode 999", [](TSessionSnapshot& s) { s.Options.SoftwareType = RunMode::Normal; }},
        {"QC never finished its purge", [](TSessionSnapshot& s) { s.QCPassed = false; }},
        {"a check failed", [](TSessionSnapshot& s) { s.QCFailed = 1; }},
    };
    for (const Case& c : cases) {
        TSessionSnapshot s = Fixture();
        s.Options.QCDir = dir.path();
        c.Change(s);
        EXPECT_FALSE(QCLineDue(s)) << c.Name;
        EXPECT_TRUE(UpdateQCFile(s, Sink)) << c.Name;
    }
    EXPECT_FALSE(QFile::exists(QCFilePath(dir.path())));
    EXPECT_TRUE(Memo.isEmpty());
}

TEST_F(QCFileTest, AFolderThatCannotTakeTheFileFailsTheUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder that does not exist, and a "folder" that is a file.
    const QString plainFile = dir.path() + QStringLiteral("/plain");
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString& folder : {dir.path() + QStringLiteral("/missing"), plainFile}) {
        Memo.clear();
        TSessionSnapshot s = Fixture();
        s.Options.QCDir = folder;
        EXPECT_FALSE(UpdateQCFile(s, Sink)) << folder.toStdString();
        ASSERT_EQ(Memo.size(), 1);
        EXPECT_TRUE(Memo[0].startsWith("ERROR: QC File NOT Updated: " + QCFilePath(folder))) << Memo[0].toStdString();
    }
}

TEST_F(QCFileTest, AWriteThatFailsFailsTheUpdate)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file opens, but every write to it fails (no space left).
    ASSERT_EQ(symlink("/dev/full", QFile::encodeName(QCFilePath(dir.path())).constData()), 0);
    TSessionSnapshot s = Fixture();
    s.Options.QCDir = dir.path();
    EXPECT_FALSE(UpdateQCFile(s, Sink));
    ASSERT_EQ(Memo.size(), 1);
    EXPECT_TRUE(Memo[0].startsWith("ERROR: QC File NOT Updated: ")) << Memo[0].toStdString();
}

}  // namespace
