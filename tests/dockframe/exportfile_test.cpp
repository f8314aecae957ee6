#include "dockframe/ExportFile.h"
#include "support/LogSamples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace testing_support;

namespace {

const QLocale UsEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

// The date texts of the sample, per locale, written out by hand.
using DateTexts = std::map<QString, QString>;
const DateTexts UsDates = {
    {"FC", "3/7/09 2:05:00 PM"},  {"LZ", "3/1/09 8:30:15 AM"},  {"LS", "3/1/09"},
    {"S1S", "3/5/09 8:00:00 AM"}, {"S1E", "3/5/09 8:03:00 AM"}, {"S2S", "3/6/09 11:58:00 PM"},
    {"S2E", "3/7/09"},            {"E1", "3/4/09 10:15:00 AM"}, {"E1E", "3/4/09 10:16:30 AM"},
    {"E2", "3/4/09 11:59:30 PM"}, {"E2E", "3/5/09 12:00:30 AM"}, {"E3", "3/5/09"},
    {"E3E", "3/5/09 12:00:05 AM"}, {"E4", "3/6/09 12:00:00 PM"}, {"E4E", "3/6/09 12:00:00 PM"},
};
const DateTexts GermanDates = {
    {"FC", "07.03.09 14:05:00"},  {"LZ", "01.03.09 08:30:15"},  {"LS", "01.03.09"},
    {"S1S", "05.03.09 08:00:00"}, {"S1E", "05.03.09 08:03:00"}, {"S2S", "06.03.09 23:58:00"},
    {"S2E", "07.03.09"},          {"E1", "04.03.09 10:15:00"},  {"E1E", "04.03.09 10:16:30"},
    {"E2", "04.03.09 23:59:30"},  {"E2E", "05.03.09 00:00:30"}, {"E3", "05.03.09"},
    {"E3E", "05.03.09 00:00:05"}, {"E4", "06.03.09 12:00:00"},  {"E4E", "06.03.09 12:00:00"},
};

const QString SessionNote = "\"Downloaded By QN Radadad Dock 00012" + QString(46, ' ') + "\"";
const QString EventNote = "\"Downloaded By Quilant Norvale" + QString(49, ' ') + "\"";

// The expected file: lines joined by CR LF, {XX} replaced by the date text
// of XX, {SN} and {EN} by the two origin notes, then Latin-1.
QByteArray Expected(const QStringList& Lines, const DateTexts& Dates)
{
    QString text;
    for (const QString& l : Lines)
        text += l + "\r\n";
    for (const auto& [key, value] : Dates)
        text.replace("{" + key + "}", value);
    text.replace("{SN}", SessionNote);
    text.replace("{EN}", EventNote);
    return text.toLatin1();
}

TUnitEEImage SampleUnitPage(uint8_t Type = 9)
{
    TUnitEEImage u;
    u.SetInstrumentType(Type);
    u.SetFirmwareVersion(63);
    u.SetOptions(0x8405);
    u.SetSamplingInterval(60);
    u.SetSecurityBeepInterval(30);
    u.SetStatus(0x81);
    u.SetSerialNumber(161);
    u.SetU16(quilantpage::unitoff::SensorCode, 0x0101);
    u.SetU32(quilantpage::unitoff::FullCalDate, Packed(2009, 3, 7, 14, 5, 0));
    return u;
}

TSensorEEImage SampleSensorPage()
{
    TSensorEEImage s;
    s.SetU32(quilantpage::sensoroff::LastZeroCal, Packed(2009, 3, 1, 8, 30, 15));
    s.SetU32(quilantpage::sensoroff::LastSpanCal, Packed(2009, 3, 1));
    return s;
}

TExportContext SampleContext(const QLocale& Locale)
{
    TExportContext c;
    c.UnitPage = SampleUnitPage();
    c.SensorPage = SampleSensorPage();
    c.DockSerialText = "00012";
    c.FormatSettings = Locale;
    return c;
}

std::vector<TSessionHeaderRecord> SampleHeaders()
{
    HeaderFields s1;
    s1.First = 1;
    s1.Second = 2;
    s1.NumOfPts = 3;
    s1.Start = Packed(2009, 3, 5, 8, 0, 0);
    s1.Stop = Packed(2009, 3, 5, 8, 3, 0);
    s1.Serial = 161;
    s1.Interval = 60;
    s1.Settings = 0x0102;
    s1.Min = -5, s1.Max = 250, s1.Avg = 12, s1.Twa = 7, s1.Stel = 9, s1.TempMin = -10, s1.TempMax = 35;
    s1.Danger = 100, s1.Warn = 50, s1.TwaAlarm = 25, s1.StelAlarm = 150;
    s1.Version = {{'6', '.', '3', 'A'}};
    s1.AlarmFlags = 0x8001;
    s1.At58 = 0xFFFE, s1.At60 = 1, s1.At62 = 300;

    HeaderFields s2;
    s2.First = 0;
    s2.Second = -1;
    s2.NumOfPts = 3;
    s2.Start = Packed(2009, 3, 6, 23, 58, 0);
    s2.Stop = Packed(2009, 3, 7, 0, 0, 0);
    s2.Serial = 161;
    s2.Interval = 60;
    s2.Settings = 0xFF00;
    s2.Min = -32768, s2.Max = 32767, s2.TempMin = -40, s2.TempMax = 60;
    s2.Version = {{'9', '.', '0', 0xE9}};
    s2.At60 = 1, s2.At62 = 0xFFFF;
    return {MakeHeader(s1), MakeHeader(s2)};
}

std::vector<TInstrumentEventRecord> SampleEvents()
{
    return {MakeEvent(Packed(2009, 3, 4, 10, 15, 0), 55, 30, 90), MakeEvent(Packed(2009, 3, 4, 23, 59, 30), -12, -4, 60),
            MakeEvent(Packed(2009, 3, 5), 0, 0, 5), MakeEvent(Packed(2009, 3, 6, 12, 0, 0), 1000, 999, 0)};
}

const QString InstrumentLine = "9,QuilPro,63,132,5,60,30,129,161,257,#{FC}#";
const QStringList EventSection = {
    "4",
    "#{E1}#,#{E1E}#,90,55,30,{EN}",
    "#{E2}#,#{E2E}#,60,-12,-4,{EN}",
    "#{E3}#,#{E3E}#,5,0,0,{EN}",
    "#{E4}#,#{E4E}#,0,1000,999,{EN}",
};

TExportFileInputs SampleFileInputs(const QString& Folder)
{
    TExportFileInputs in;
    in.QuilantDataLocation = Folder;
    in.InstrumentModelText = "Quilant";
    in.InstrumentSerial = 161;
    in.InstrumentType = 9;
    in.Stamp = QDateTime(QDate(2009, 3, 7), QTime(14, 5, 42));
    return in;
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct LocaleCase {
    const char* Name;
    QLocale Locale;
    const DateTexts* Dates;
};
const LocaleCase Locales[] = {{"US", UsEnglish, &UsDates}, {"German", German, &GermanDates}};

class ExportFileByLocale : public ::testing::TestWithParam<LocaleCase> {
protected:
    QTemporaryDir Dir;
};

}  // namespace

// Two sessions of three records and four events, built the way the download
// adds them: 2 + 2 + 6 + 5 = 15 lines, sessions and records in session order.
TEST_P(ExportFileByLocale, SessionsRecordsAndEvents)
{
    const TExportContext ctx = SampleContext(GetParam().Locale);
    TExportLines lines;
    AddExportEventSection(lines, ctx, SampleEvents());
    AddExportSessionSection(lines, ctx, SampleHeaders());
    AddExportRecordSection(lines, 2,
                           {MakeRecord(2, 0, 0, 0, 0), MakeRecord(2, 2, 32767, -32768, 100), MakeRecord(2, 0, 1, 1, 1)});
    AddExportRecordSection(lines, 1,
                           {MakeRecord(1, 0, 10, -3, 4), MakeRecord(1, 1, 20, 5, 12), MakeRecord(1, 0x81, -7, -9, -8)});

    QStringList expected = {
        "1",
        "2",
        "1,2,3,#{S1S}#,#{S1E}#,161,60,1,2,-5,250,12,7,9,-10,35,100,50,25,150,#{LZ}#,#{LS}#,\"6.3A\",128,1,-2,1,300,{SN}",
        "0,-1,3,#{S2S}#,#{S2E}#,161,60,255,0,-32768,32767,0,0,0,-40,60,0,0,0,0,#{LZ}#,#{LS}#,\"9.0" + QString(QChar(0xE9))
            + "\",0,0,0,1,-1,{SN}",
        "1,0,10,-3,4",
        "1,1,20,5,12",
        "1,129,-7,-9,-8",
        "2,0,0,0,0",
        "2,2,32767,-32768,100",
        "2,0,1,1,1",
    };
    expected += EventSection;
    ASSERT_EQ(expected.size(), 15);

    const TExportFileResult r = CreatePellmarkFile(lines, SampleFileInputs(Dir.path()));
    ASSERT_TRUE(r.Written()) << r.MemoLine.toStdString();
    EXPECT_EQ(r.FileName, Dir.path() + "/Quilant-#00161_2009-03-07_14-05.qnp");
    EXPECT_EQ(r.MemoLine, "The Data was Downloaded to: " + r.FileName);
    const QByteArray bytes = ReadAll(r.FileName);
    EXPECT_EQ(bytes, Expected(expected, *GetParam().Dates));
    EXPECT_TRUE(bytes.contains(char(0xE9)));  // one byte per character
    EXPECT_EQ(lines, TExportLines{});
}

// Events only: "1", the instrument line, the count and the events, ".fdl".
TEST_P(ExportFileByLocale, EventsOnly)
{
    const TExportContext ctx = SampleContext(GetParam().Locale);
    TExportLines lines;
    AddExportEventSection(lines, ctx, SampleEvents());
    const TExportFileResult r = CreatePellmarkFile(lines, SampleFileInputs(Dir.path()));
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(QFileInfo(r.FileName).fileName(), "Quilant-#00161_2009-03-07_14-05.fdl");
    EXPECT_EQ(ReadAll(r.FileName), Expected(QStringList{"1", InstrumentLine} + EventSection, *GetParam().Dates));
}

// A disposable instrument: type 10 and "Fer" in the instrument line, times
// counted from its power-on, ".fdl" whatever it holds.
TEST_P(ExportFileByLocale, Disposable)
{
    TExportContext ctx = SampleContext(GetParam().Locale);
    ctx.UnitPage = SampleUnitPage(10);
    ctx.UnitPage.SetU16(quilantpage::unitoff::SensorCode, 0);  // O2
    ctx.UnitPage.SetU32(quilantpage::unitoff::FullCalDate, 3600 * 24 * 6 + 14 * 3600 + 5 * 60);
    ctx.Clock = TInstrumentClock{quilant::DisposableType, QDateTime(QDate(2009, 3, 1), QTime(0, 0))};
    TExportLines lines;
    AddExportEventSection(lines, ctx, {MakeEvent(3 * 86400 + 10 * 3600 + 15 * 60, 55, 30, 90)});
    TExportFileInputs in = SampleFileInputs(Dir.path());
    in.InstrumentType = 10;
    in.InstrumentModelText = "Ferrind";
    const TExportFileResult r = CreatePellmarkFile(lines, in);
    ASSERT_TRUE(r.Written());
    EXPECT_EQ(QFileInfo(r.FileName).fileName(), "Ferrind-#00161_2009-03-07_14-05.fdl");
    EXPECT_EQ(ReadAll(r.FileName),
              Expected({"1", "10,VeyFer,63,132,5,60,30,129,161,0,#{FC}#", "1", "#{E1}#,#{E1E}#,90,55,30,{EN}"},
                       *GetParam().Dates));
}

// A date at exactly midnight is the date alone, in the lines and in the dates
// the events end on.
TEST_P(ExportFileByLocale, MidnightDates)
{
    const TExportContext ctx = SampleContext(GetParam().Locale);
    const auto& d = *GetParam().Dates;
    EXPECT_EQ(ExportEventLine(ctx, MakeEvent(Packed(2009, 3, 5), 0, 0, 5)),
              "#" + d.at("E3") + "#,#" + d.at("E3E") + "#,5,0,0," + EventNote);
    EXPECT_EQ(ExportEventLine(ctx, MakeEvent(Packed(2009, 3, 4, 23, 59, 30), 0, 0, 30)),
              "#" + d.at("E2") + "#,#" + d.at("E3") + "#,30,0,0," + EventNote);
}

INSTANTIATE_TEST_SUITE_P(Locales, ExportFileByLocale, ::testing::ValuesIn(Locales),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Signed and unsigned fields: words signed, bytes of split words, the status
// byte and the serial unsigned.
TEST(ExportLines, SignedAndUnsignedFields)
{
    TExportContext ctx = SampleContext(QLocale::c());
    for (int i = 0; i < quilantpage::PageSize; ++i)
        ctx.UnitPage[i] = 0xFF;
    ctx.UnitPage.SetU32(quilantpage::unitoff::FullCalDate, Packed(2009, 3, 7));
    EXPECT_EQ(ExportInstrumentLine(ctx), "9,QuilPro,-1,255,255,-1,-1,255,4294967295,-1,#7 Mar 2009#");

    HeaderFields f;
    f.First = -1, f.Second = -2, f.NumOfPts = -3, f.Serial = 0xFFFFFFFF, f.Interval = -4, f.Settings = 0xFFFE;
    f.Start = f.Stop = Packed(2009, 3, 7);
    f.Min = f.Max = f.Avg = f.Twa = f.Stel = f.TempMin = f.TempMax = -5;
    f.Danger = f.Warn = f.TwaAlarm = f.StelAlarm = -6;
    f.AlarmFlags = 0xFEFF, f.At58 = 0x8000, f.At60 = 0xFF01, f.At62 = 0x7FFF;
    const QStringList fields = ExportSessionLine(ctx, MakeHeader(f)).split(',');
    ASSERT_EQ(fields.size(), 29);
    EXPECT_EQ(fields.mid(0, 3), (QStringList{"-1", "-2", "-3"}));
    EXPECT_EQ(fields.mid(5, 4), (QStringList{"4294967295", "-4", "255", "254"}));
    EXPECT_EQ(fields.mid(9, 11), QStringList(7, "-5") + QStringList(4, "-6"));
    EXPECT_EQ(fields.mid(23, 5), (QStringList{"254", "255", "-32768", "-255", "32767"}));
    EXPECT_EQ(fields[22], "\"0000\"");

    EXPECT_EQ(ExportRecordLine(7, MakeRecord(3, 0xFF, -1, -32768, 32767)), "7,255,-1,-32768,32767");
}

TEST(ExportLines, ImpossibleDateIsReportedAndWrittenAsTheFallback)
{
    TExportContext ctx = SampleContext(QLocale::c());
    QStringList errors;
    ctx.OnDateError = [&](const QString& Text) { errors << Text; };
    const QString line = ExportEventLine(ctx, MakeEvent(Packed(2009, 4, 31, 1, 0, 0), 0, 0, 0));
    EXPECT_TRUE(line.startsWith("#1 Jan 2000#,#1 Jan 2000#,0,0,0,"));
    ASSERT_EQ(errors.size(), 1);  // the end is the start plus the duration
    EXPECT_EQ(errors[0], "Error converting date time in FromQuilantTime Date= 4/31/2009 1:0:0");
}

// The lists as the download leaves them decide whether there is a file.
TEST(ExportFile, NothingToWriteLeavesNoFile)
{
    QTemporaryDir dir;
    const TExportContext ctx = SampleContext(QLocale::c());
    struct Case {
        const char* Name;
        TExportLines Lines;
    };
    TExportLines noEvents;
    AddExportEventSection(noEvents, ctx, {});
    TExportLines headerOnly;
    headerOnly.HeaderLines = {"1", "2"};
    headerOnly.RecordLines = {"1,0,0,0,0"};
    for (Case c : {Case{"empty", {}}, Case{"no events", noEvents}, Case{"records without sessions", headerOnly}}) {
        SCOPED_TRACE(c.Name);
        const TExportFileResult r = CreatePellmarkFile(c.Lines, SampleFileInputs(dir.path()));
        EXPECT_EQ(r.Status, TExportFileStatus::NothingToWrite);
        EXPECT_TRUE(r.MemoLine.isEmpty());
        EXPECT_EQ(c.Lines, TExportLines{});
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
    ASSERT_EQ(noEvents.EventLines, QStringList{"0"});
}

TEST(ExportFile, SameMinuteGetsASuffixAndNeverReplacesAFile)
{
    QTemporaryDir dir;
    const TExportContext ctx = SampleContext(QLocale::c());
    const TExportFileInputs in = SampleFileInputs(dir.path());
    TExportLines first;
    AddExportEventSection(first, ctx, SampleEvents());
    const QByteArray firstBytes = ExportFileBytes(first);
    const TExportFileResult a = CreatePellmarkFile(first, in);

    TExportLines second;
    AddExportEventSection(second, ctx, {SampleEvents()[0]});
    const QByteArray secondBytes = ExportFileBytes(second);
    const TExportFileResult b = CreatePellmarkFile(second, in);
    TExportLines third = TExportLines{{"1", "1"}, {"0"}, {"x"}, {}};
    const TExportFileResult c = CreatePellmarkFile(third, in);

    ASSERT_TRUE(a.Written() && b.Written() && c.Written());
    EXPECT_EQ(QFileInfo(a.FileName).fileName(), "Quilant-#00161_2009-03-07_14-05.fdl");
    EXPECT_EQ(QFileInfo(b.FileName).fileName(), "Quilant-#00161_2009-03-07_14-05_2.fdl");
    EXPECT_EQ(QFileInfo(c.FileName).fileName(), "Quilant-#00161_2009-03-07_14-05.qnp");
    EXPECT_EQ(ReadAll(a.FileName), firstBytes);
    EXPECT_EQ(ReadAll(b.FileName), secondBytes);
}

// A file that cannot be written is reported as failed and leaves nothing
// behind, so the caller keeps the loggers.
TEST(ExportFile, UnwritableFileFails)
{
    QTemporaryDir dir;
    const TExportContext ctx = SampleContext(QLocale::c());
    TExportFileInputs in = SampleFileInputs(dir.path() + "/missing/folder");
    TExportLines lines;
    AddExportEventSection(lines, ctx, SampleEvents());
    const TExportFileResult r = CreatePellmarkFile(lines, in);
    EXPECT_EQ(r.Status, TExportFileStatus::Failed);
    EXPECT_FALSE(r.Written());
    EXPECT_TRUE(r.MemoLine.startsWith("ERROR: Could NOT Write Export File " + dir.path()
                                      + "/missing/folder/Quilant-#00161_2009-03-07_14-05.fdl ("))
        << r.MemoLine.toStdString();
    EXPECT_TRUE(r.MemoLine.endsWith("), Data NOT SAVED!!!!!!"));
    EXPECT_FALSE(QFileInfo::exists(r.FileName));
    EXPECT_EQ(lines, TExportLines{});
}

TEST(ExportFile, NameCases)
{
    const QDateTime stamp(QDate(2010, 11, 2), QTime(9, 7, 59));
    struct Case {
        QString Folder, Model;
        uint32_t Serial;
        QString Extension, Expected;
    };
    const Case cases[] = {
        {"/data/", "Quilant", 161, ".qnp", "/data/Quilant-#00161_2010-11-02_09-07.qnp"},
        {"/data", "Quilant GX", 99999, ".qnp", "/data/Quilant GX-#99999_2010-11-02_09-07.qnp"},
        {"/data", "Ferrind", 123456, ".fdl", "/data/Ferrind-#000123456_2010-11-02_09-07.fdl"},
        {"/data", "Ferrind GX", 0, ".fdl", "/data/Ferrind GX-#000000000_2010-11-02_09-07.fdl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDLSessionFilename(c.Folder, c.Model, c.Serial, stamp, c.Extension), c.Expected);
    EXPECT_EQ(GetDLSessionFilename("/d", "Quilant", 1, QDateTime(QDate(995, 1, 1), QTime(0, 0)), ".fdl"),
              "/d/Quilant-#00001_995-01-01_00-00.fdl");
}

TEST(ExportFile, ExtensionRule)
{
    struct Case {
        int Sessions;
        uint8_t Type;
        bool GX;
        uint16_t Mode;
        const char* Expected;
    };
    const Case cases[] = {
        {1, 9, false, RunMode::Normal, ".qnp"},  {0, 9, false, RunMode::Normal, ".fdl"},
        {2, 10, false, RunMode::Normal, ".fdl"}, {2, 10, true, RunMode::Normal, ".fdl"},
        {2, 10, true, RunMode::Shop, ".qnp"},    {2, 10, false, RunMode::Shop, ".fdl"},
        {1, 11, false, RunMode::Normal, ".fdl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFileExtension(c.Sessions, c.Type, c.GX, c.Mode), c.Expected)
            << c.Sessions << " " << int(c.Type) << " " << c.GX << " " << c.Mode;
}

TEST(ExportFile, StampFromTheDockTestOrThePcClock)
{
    const QDateTime test(QDate(2009, 3, 7), QTime(14, 5));
    const QDateTime now(QDate(2011, 1, 2), QTime(3, 4));
    struct Case {
        const char* Name;
        void (*Set)(TGlobalOptions&);
        bool PcClock;
    };
    const Case cases[] = {
        {"normal", [](TGlobalOptions&) {}, false},
        {"SkipCal", [](TGlobalOptions& O) { O.SkipCal = TextFlagTrue; }, true},
        {"FlashQuilant", [](TGlobalOptions& O) { O.FlashQuilant = TextFlagTrue; }, true},
        {"run mode 200", [](TGlobalOptions& O) { O.SoftwareType = RunMode::FlashOnly; }, true},
        {"run mode 201", [](TGlobalOptions& O) { O.SoftwareType = RunMode::DownloadAndFlashOnly; }, true},
        {"run mode 202", [](TGlobalOptions& O) { O.SoftwareType = RunMode::FlashAndCalOnly; }, false},
        {"SkipCal not exactly True", [](TGlobalOptions& O) { O.SkipCal = "true"; }, false},
    };
    for (const Case& c : cases) {
        TGlobalOptions o;
        c.Set(o);
        EXPECT_EQ(ExportFileStamp(o, test, now), c.PcClock ? now : test) << c.Name;
    }
    EXPECT_EQ(ExportFileStamp(TGlobalOptions{}, QDateTime(), now), now);
}

// The disposable-type rule the instrument line and the extension share.
TEST(ExportLines, DisposableTypeRule)
{
    EXPECT_TRUE(IsDisposableType(10, false, RunMode::Normal));
    EXPECT_TRUE(IsDisposableType(10, true, RunMode::Normal));
    EXPECT_TRUE(IsDisposableType(10, false, RunMode::Shop));
    EXPECT_FALSE(IsDisposableType(10, true, RunMode::Shop));
    EXPECT_FALSE(IsDisposableType(9, false, RunMode::Normal));
    EXPECT_FALSE(IsDisposableType(11, false, RunMode::Normal));
}
