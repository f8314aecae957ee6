/*
 * Drives LoadRegistryDefaults and SaveRegistryDefaults against a registry file held for each test
 * and a temporary program folder. Values are stored under the Norvale, Norvale QC, Vendal and
 * Pellmark keys before a load. The fixture's hooks stand in for the printer check, the flash file
 * scan, the caption and the program's end, and they record what the loader did with them. Load
 * cases pin, value by value, when a stored text is kept, filtered or replaced by its default, and
 * mode cases pin the caption suffix. Save cases read the written values back and also make every
 * write fail.
 */
#include "platform/Registry.h"
#include "shell/GlobalOptions.h"
#include "shell/RegistryDefaults.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using testing_support::Recorder;

// One registry value to write before a load: the key it sits under, its value name and its text.
struct Stored {
    QString Key;
    QString Name;
    QString Value;
};

// Shorthands for values under the main key and under the QC key; the loader reads the QC key only
// in mode 999.
Stored Norvale(const QString& Name, const QString& Value) { return {NorvaleRegKey, Name, Value}; }
Stored QC(const QString& Name, const QString& Value) { return {NorvaleQCRegKey, Name, Value}; }

// Creates an empty file; the tests use it for files the loader must find and for plain files that
// block folder creation.
bool Touch(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly);
}

// A fresh registry, a program folder of its own and recording hooks.
class RegistryDefaults : public ::testing::Test {
protected:
    // ProgramFolder ends in a separator because the loader appends folder names straight onto it,
    // as the QuilantData paths below show. Each hook reads or changes a fixture field, so a test
    // sets Printer or FlashFound before Load and checks Caption and Ended afterwards.
    void SetUp() override
    {
        ASSERT_TRUE(ProgramDir.isValid());
        Hooks.ProgramFolder = ProgramDir.path() + "/";
        Hooks.PrinterInstalled = [this] { return Printer; };
        // When FlashFound is set, this names a file under the program folder as FlashFileNameA and
        // reports success; otherwise it leaves the options alone and reports failure.
        Hooks.GetLatestQuilantFlash = [this](TGlobalOptions& O) {
            if (FlashFound)
                O.FlashFileNameA = ProgramDir.path() + "/A/Quilant.bin";
            return FlashFound;
        };
        Hooks.AppendCaption = [this](const QString& Suffix) { Caption += Suffix; };
        // Counts calls so a test can tell whether the loader asked to end the program.
        Hooks.EndProgram = [this] { ++Ended; };
    }

    // Writes each value to the machine registry and stops the test at the first failed write,
    // naming that value.
    void Store(const std::vector<Stored>& Values)
    {
        for (const auto& v : Values)
            ASSERT_TRUE(platform::Registry::Machine().Write(v.Key, v.Name, v.Value)) << v.Name.toStdString();
    }

    // Passes on LoadRegistryDefaults' result, which is false only in the failing QC-folder tests
    // below.
    bool Load() { return LoadRegistryDefaults(Options, Hooks); }

    // Declared first, so the registry file exists before the other fields are built and is
    // destroyed after them.
    testing_support::ScopedRegistryFile Registry;
    QTemporaryDir ProgramDir;
    TRegistryDefaultsHooks Hooks;
    // Starts from TGlobalOptions' own defaults. The loader resets only the values it owns, so
    // fields such as TemplateID keep whatever a test puts here.
    TGlobalOptions Options;
    bool Printer = true;
    bool FlashFound = true;
    // AppendCaption extends this base text, and tests compare the result with it plus the expected
    // suffix.
    QString Caption = QStringLiteral("Quilant Norvale");
    int Ended = 0;
};

TEST_F(RegistryDefaults, EmptyStoreGivesEveryDefault)
{
    // With nothing stored, every loaded value takes its default, the caption gains no suffix and
    // nothing is reported.
    ASSERT_TRUE(Load());
    const TGlobalOptions& O = Options;
    EXPECT_EQ(O.SoftwareType, 10);
    EXPECT_EQ(O.DockTimeout, 3);
    EXPECT_EQ(O.QuilantCommandTimeout, 30);
    EXPECT_EQ(O.CalDueReminderInterval, 30);
    EXPECT_EQ(O.NetworkVerifyInterval, 10);
    EXPECT_EQ(O.ListeningModeInterval, 10);
    EXPECT_EQ(O.ListeningModeUnits, 1);
    for (const QString* flag : {&O.PrintCalCertificate, &O.PrintBumpCertificate, &O.PlaySoundOnFault, &O.SkipCal,
                                &O.CalNow, &O.FlashQuilant, &O.DLToVendalDb})
        EXPECT_EQ(*flag, "False");
    EXPECT_EQ(O.DisplayGasReadings, "True");
    EXPECT_EQ(O.CalGasLotNum, "N/A");
    EXPECT_EQ(O.CalGasPONum, "N/A");
    EXPECT_EQ(O.FaultSoundFile, "");
    EXPECT_EQ(O.PellmarkLocation, "");
    EXPECT_EQ(O.QCDir, "G:\\QcData");
    EXPECT_EQ(O.QCO2GasValue, 18);
    EXPECT_EQ(O.QCPurgeTime, 90);
    EXPECT_EQ(O.QCGasTime, 60);
    EXPECT_EQ(O.QCO2PurgeTime, 90);
    EXPECT_EQ(O.QCO2GasTime, 60);
    EXPECT_EQ(O.TemplateID, 0);
    EXPECT_EQ(O.TemplateName, "Generic(No Change)");
    EXPECT_FALSE(O.AlwaysEnterSerialNumber);
    EXPECT_TRUE(O.AskDockFlashUpgrade);
    EXPECT_TRUE(O.ShowListenFlashNotice);
    EXPECT_TRUE(O.InstrFlashFound);
    // The B and GXD flash names default to a single blank, not to empty text.
    EXPECT_EQ(O.FlashFileNameB, " ");
    EXPECT_EQ(O.FlashFileNameGXD, " ");
    // The session folder is created under the program folder.
    EXPECT_EQ(O.QuilantDataLocation, ProgramDir.path() + "/QuilantData/");
    EXPECT_TRUE(QDir(O.QuilantDataLocation).exists());
    EXPECT_EQ(Caption, "Quilant Norvale");
    EXPECT_EQ(Ended, 0);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// One parameterized load: Name becomes the test name, Values are stored first and Check inspects
// the loaded options.
struct LoadCase {
    const char* Name;
    std::vector<Stored> Values;
    std::function<void(const TGlobalOptions&)> Check;
};

class RegistryDefaultsLoad : public RegistryDefaults, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(RegistryDefaultsLoad, ReadsByTheRuleOfEachValue)
{
    Store(GetParam().Values);
    ASSERT_TRUE(Load());
    GetParam().Check(Options);
    // Every case expects a silent load; the joined messages show what was reported on failure.
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

// Builds a capture-less checker for one field, so single-field cases fit on one line.
#define EXPECT_FIELD(field, value) [](const TGlobalOptions& O) { EXPECT_EQ(O.field, value); }

// Rules pinned below. For both intervals, zero loads as 30, while negatives, non-numbers and
// numbers too big for an int keep the default 10. Listening units turn zero into 1 yet keep -1.
// The dock timeout turns zero and negatives into 3. SoftwareType keeps the low 16 bits, so 65556 -
// 65536 gives 20. A blank text flag takes its default. CalGasLotNum loses parentheses and brackets
// and CalGasPONum loses semicolons; outer blanks are trimmed and an empty result becomes N/A.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryDefaultsLoad,
    ::testing::Values(
        LoadCase{"NetworkVerifyZero", {Norvale("NetworkVerifyInterval", "0")}, EXPECT_FIELD(NetworkVerifyInterval, 30)},
        LoadCase{"NetworkVerifyAbc", {Norvale("NetworkVerifyInterval", "abc")}, EXPECT_FIELD(NetworkVerifyInterval, 10)},
        LoadCase{"NetworkVerifyStored", {Norvale("NetworkVerifyInterval", "25")}, EXPECT_FIELD(NetworkVerifyInterval, 25)},
        // Values the dock setup window does not offer load as stored; a
        // negative period keeps the default.
        LoadCase{"NetworkVerifyNegative", {Norvale("NetworkVerifyInterval", "-5")}, EXPECT_FIELD(NetworkVerifyInterval, 10)},
        LoadCase{"NetworkVerifyMinusOne", {Norvale("NetworkVerifyInterval", "-1")}, EXPECT_FIELD(NetworkVerifyInterval, 10)},
        LoadCase{"NetworkVerifyBelowTheList", {Norvale("NetworkVerifyInterval", "4")}, EXPECT_FIELD(NetworkVerifyInterval, 4)},
        LoadCase{"NetworkVerifyFirstEntry", {Norvale("NetworkVerifyInterval", "5")}, EXPECT_FIELD(NetworkVerifyInterval, 5)},
        LoadCase{"NetworkVerifyLastEntry", {Norvale("NetworkVerifyInterval", "60")}, EXPECT_FIELD(NetworkVerifyInterval, 60)},
        LoadCase{"NetworkVerifyAboveTheList", {Norvale("NetworkVerifyInterval", "61")}, EXPECT_FIELD(NetworkVerifyInterval, 61)},
        LoadCase{"NetworkVerifyHuge", {Norvale("NetworkVerifyInterval", "2147483647")}, EXPECT_FIELD(NetworkVerifyInterval, 2147483647)},
        LoadCase{"NetworkVerifyNoInteger", {Norvale("NetworkVerifyInterval", "99999999999")}, EXPECT_FIELD(NetworkVerifyInterval, 10)},
        LoadCase{"ListeningIntervalZero", {Norvale("ListeningModeInterval", "0")}, EXPECT_FIELD(ListeningModeInterval, 30)},
        LoadCase{"ListeningIntervalNegative", {Norvale("ListeningModeInterval", "-5")}, EXPECT_FIELD(ListeningModeInterval, 10)},
        LoadCase{"ListeningIntervalFirstEntry", {Norvale("ListeningModeInterval", "1")}, EXPECT_FIELD(ListeningModeInterval, 1)},
        LoadCase{"ListeningIntervalAboveTheList", {Norvale("ListeningModeInterval", "61")}, EXPECT_FIELD(ListeningModeInterval, 61)},
        LoadCase{"ListeningIntervalAbc", {Norvale("ListeningModeInterval", "abc")}, EXPECT_FIELD(ListeningModeInterval, 10)},
        LoadCase{"ListeningUnitsZero", {Norvale("ListeningModeUnits", "0")}, EXPECT_FIELD(ListeningModeUnits, 1)},
        LoadCase{"ListeningUnitsAbc", {Norvale("ListeningModeUnits", "abc")}, EXPECT_FIELD(ListeningModeUnits, 1)},
        LoadCase{"ListeningUnitsHours", {Norvale("ListeningModeUnits", "2")}, EXPECT_FIELD(ListeningModeUnits, 2)},
        LoadCase{"ListeningUnitsDays", {Norvale("ListeningModeUnits", "3")}, EXPECT_FIELD(ListeningModeUnits, 3)},
        LoadCase{"ListeningUnitsFour", {Norvale("ListeningModeUnits", "4")}, EXPECT_FIELD(ListeningModeUnits, 4)},
        LoadCase{"ListeningUnitsNegative", {Norvale("ListeningModeUnits", "-1")}, EXPECT_FIELD(ListeningModeUnits, -1)},
        LoadCase{"DockTimeoutZero", {Norvale("DockTimeout", "0")}, EXPECT_FIELD(DockTimeout, 3)},
        LoadCase{"DockTimeoutNegative", {Norvale("DockTimeout", "-5")}, EXPECT_FIELD(DockTimeout, 3)},
        LoadCase{"DockTimeoutAbc", {Norvale("DockTimeout", "abc")}, EXPECT_FIELD(DockTimeout, 3)},
        LoadCase{"DockTimeoutStored", {Norvale("DockTimeout", "7")}, EXPECT_FIELD(DockTimeout, 7)},
        LoadCase{"CommandTimeoutNegative", {Norvale("QuilantCommandTimeout", "-5")}, EXPECT_FIELD(QuilantCommandTimeout, 30)},
        LoadCase{"CommandTimeoutStored", {Norvale("QuilantCommandTimeout", "45")}, EXPECT_FIELD(QuilantCommandTimeout, 45)},
        LoadCase{"ReminderZero", {Norvale("CalDueReminderInterval", "0")}, EXPECT_FIELD(CalDueReminderInterval, 30)},
        LoadCase{"ReminderStored", {Norvale("CalDueReminderInterval", "14")}, EXPECT_FIELD(CalDueReminderInterval, 14)},
        LoadCase{"SoftwareTypeAbc", {Norvale("SoftwareType", "abc")}, EXPECT_FIELD(SoftwareType, 10)},
        LoadCase{"SoftwareTypeLow16Bits", {Norvale("SoftwareType", "65556")}, EXPECT_FIELD(SoftwareType, 20)},
        LoadCase{"FlagWithLeadingBlankKeptAndNotSet",
                 {Norvale("SkipCal", " True")},
                 [](const TGlobalOptions& O) {
                     // Flag text is kept exactly as stored, and IsTextFlagSet does not read a
                     // leading blank as set.
                     EXPECT_EQ(O.SkipCal, " True");
                     EXPECT_FALSE(IsTextFlagSet(O.SkipCal));
                 }},
        LoadCase{"FlagLowerCaseNotSet",
                 {Norvale("CalNow", "true")},
                 [](const TGlobalOptions& O) {
                     // Case matters: lower-case text is kept but does not count as a set flag.
                     EXPECT_EQ(O.CalNow, "true");
                     EXPECT_FALSE(IsTextFlagSet(O.CalNow));
                 }},
        LoadCase{"FlagTrue", {Norvale("CalNow", "True")}, EXPECT_FIELD(CalNow, "True")},
        LoadCase{"FlagBlankGivesDefault", {Norvale("PlaySoundOnFault", "   ")}, EXPECT_FIELD(PlaySoundOnFault, "False")},
        LoadCase{"DisplayGasReadingsBlank", {Norvale("DisplayGasReadings", " ")}, EXPECT_FIELD(DisplayGasReadings, "True")},
        LoadCase{"DisplayGasReadingsFalse", {Norvale("DisplayGasReadings", "False")}, EXPECT_FIELD(DisplayGasReadings, "False")},
        LoadCase{"PrintFlagsWithPrinter",
                 {Norvale("PrintCalCerticate", "True"), Norvale("PrintBumpCerticate", "False")},
                 [](const TGlobalOptions& O) {
                     // The stored names are PrintCalCerticate and PrintBumpCerticate; with a
                     // printer reported, both load as stored.
                     EXPECT_EQ(O.PrintCalCertificate, "True");
                     EXPECT_EQ(O.PrintBumpCertificate, "False");
                 }},
        LoadCase{"LotNumberFiltered", {Norvale("CalGasLotNum", "Lot#12 (A)")}, EXPECT_FIELD(CalGasLotNum, "Lot#12 A")},
        LoadCase{"LotNumberOnlyDroppedCharacters", {Norvale("CalGasLotNum", " ( ) [ ] ")}, EXPECT_FIELD(CalGasLotNum, "N/A")},
        LoadCase{"OrderNumberSemicolonDropped", {Norvale("CalGasPONum", " a;b ")}, EXPECT_FIELD(CalGasPONum, "ab")},
        LoadCase{"ValueOver512Characters", {Norvale("CalGasLotNum", QString(600, 'L'))}, EXPECT_FIELD(CalGasLotNum, "N/A")},
        LoadCase{"ValueOf513Bytes", {Norvale("CalGasPONum", QString(513, 'P'))}, EXPECT_FIELD(CalGasPONum, QString(513, 'P'))},
        LoadCase{"DLToVendalDbNotRead", {Norvale("DLToVendalDb", "True")}, EXPECT_FIELD(DLToVendalDb, "False")},
        LoadCase{"PellmarkLocationAsRead",
                 {{PellmarkRegKey, "Location", " /opt/pell mark;x "}},
                 EXPECT_FIELD(PellmarkLocation, " /opt/pell mark;x ")},
        LoadCase{"QCValuesIgnoredOutsideQCMode",
                 {QC("QC02GasValue", "21"), QC("QCPurgeTime", "5"), QC("QCDir", "/nowhere")},
                 [](const TGlobalOptions& O) {
                     // Outside mode 999 the QC key is not read, so even a QCDir naming a missing
                     // folder causes no failure.
                     EXPECT_EQ(O.QCO2GasValue, 18);
                     EXPECT_EQ(O.QCPurgeTime, 90);
                     EXPECT_EQ(O.QCDir, "G:\\QcData");
                 }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A SoftwareType value and the text the loader must append to the caption for it.
struct ModeCase {
    int Mode;
    const char* Suffix;
};

class RegistryDefaultsRunMode : public RegistryDefaults, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RegistryDefaultsRunMode, AppendsTheCaptionSuffix)
{
    QTemporaryDir qcDir;
    // A real QC folder is stored for every mode so that mode 999 loads instead of ending the
    // program; other modes ignore it.
    Store({Norvale("SoftwareType", QString::number(GetParam().Mode)), QC("QCDir", qcDir.path())});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.SoftwareType, GetParam().Mode);
    EXPECT_EQ(Caption, QString("Quilant Norvale") + GetParam().Suffix);
    // Only mode 300 turns on AlwaysEnterSerialNumber.
    EXPECT_EQ(Options.AlwaysEnterSerialNumber, GetParam().Mode == 300);
    EXPECT_EQ(Ended, 0);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// Unlisted modes such as 0, 42 and 65535 add no suffix, and each test is named by its mode number.
INSTANTIATE_TEST_SUITE_P(Modes, RegistryDefaultsRunMode,
                         ::testing::Values(ModeCase{1, " (BETA)"}, ModeCase{10, ""}, ModeCase{20, " (DEBUG)"},
                                           ModeCase{100, " (SHOP)"}, ModeCase{101, " (SHOP)(BETA)"},
                                           ModeCase{102, " (SHOP)(DEBUG)"}, ModeCase{200, " (FLASH ONLY)"},
                                           ModeCase{201, " (DL and FLASH ONLY)"},
                                           ModeCase{202, " (FLASH and CAL ONLY)"},
                                           ModeCase{300, " (Serial # Update)"}, ModeCase{999, " (QC)"},
                                           ModeCase{0, ""}, ModeCase{42, ""}, ModeCase{65535, ""}),
                         [](const auto& Info) { return std::to_string(Info.param.Mode); });

TEST_F(RegistryDefaults, QCModeReadsTheQCValues)
{
    QTemporaryDir qcDir;
    // Mode 999 reads all five QC numbers from the QC key.
    Store({Norvale("SoftwareType", "999"), QC("QCDir", qcDir.path()), QC("QC02GasValue", "21"),
           QC("QCPurgeTime", "100"), QC("QCGasTime", "70"), QC("QCO2PurgeTime", "110"), QC("QCO2GasTime", "abc"),
           // The name with the letter O is not the value read.
           QC("QCO2GasValue", "99")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.QCDir, qcDir.path());
    EXPECT_EQ(Options.QCO2GasValue, 21);
    EXPECT_EQ(Options.QCPurgeTime, 100);
    EXPECT_EQ(Options.QCGasTime, 70);
    EXPECT_EQ(Options.QCO2PurgeTime, 110);
    // The stored QCO2GasTime is no number, so it keeps its default of 60.
    EXPECT_EQ(Options.QCO2GasTime, 60);
}

TEST_F(RegistryDefaults, QCModeWithoutItsFolderEndsTheProgram)
{
    const QString missing = ProgramDir.path() + "/NoQcData";
    Store({Norvale("SoftwareType", "999"), QC("QCDir", missing)});
    // A missing QC folder makes the load return false after appending the QC suffix, calling
    // EndProgram once and reporting one message that names the folder.
    EXPECT_FALSE(Load());
    EXPECT_EQ(Caption, "Quilant Norvale (QC)");
    EXPECT_EQ(Ended, 1);
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The QC Directory CANNOT BE FOUND (QC Dir: " + missing + ")!\n\r\n\r"
                          "QC Mode CANNOT function properly.  Please contact your Supervisor for assistance!"});
}

TEST_F(RegistryDefaults, QCModeWithBlankFolderUsesTheDefaultFolder)
{
    // A blank QCDir counts as unset, so the default folder is checked; it is absent here and fails
    // the same way.
    Store({Norvale("SoftwareType", "999"), QC("QCDir", "  ")});
    EXPECT_FALSE(Load());
    EXPECT_EQ(Options.QCDir, "G:\\QcData");
    EXPECT_EQ(Ended, 1);
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages()[0].startsWith("The QC Directory CANNOT BE FOUND (QC Dir: G:\\QcData)!"));
}

TEST_F(RegistryDefaults, KeepsWhatOtherSourcesFilledAndResetsWhatItLoads)
{
    // Fields filled before the load, here email, template, locale and dock settings, pass through
    // untouched.
    Options.TLVProLocation = "/opt/tallyvane/";
    Options.EmailEnabled = true;
    Options.SMTPAddress = {192, 168, 1, 25};
    Options.EmailRecipient = "qc@example.com";
    Options.EmailAddedText = "Dock 4";
    Options.DockSetupConnectionString = "dock table";
    Options.FormatSettings = QLocale(QLocale::German, QLocale::Germany);
    Options.TemplateID = 7;
    Options.TemplateName = "Site A";
    Options.AskDockFlashUpgrade = false;
    // Values that the loading owns go back to their defaults.
    Options.DockTimeout = 99;
    Options.CalGasLotNum = "old";
    Options.FaultSoundFile = "old.wav";
    Options.FlashFileNameB = "/old/B.bin";

    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.TLVProLocation, "/opt/tallyvane/");
    EXPECT_TRUE(Options.EmailEnabled);
    EXPECT_EQ(Options.SMTPAddress, (std::array<int32_t, 4>{192, 168, 1, 25}));
    EXPECT_EQ(Options.EmailRecipient, "qc@example.com");
    EXPECT_EQ(Options.EmailAddedText, "Dock 4");
    EXPECT_EQ(Options.DockSetupConnectionString, "dock table");
    EXPECT_EQ(Options.FormatSettings, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Options.TemplateID, 7);
    EXPECT_EQ(Options.TemplateName, "Site A");
    EXPECT_FALSE(Options.AskDockFlashUpgrade);
    // Each of these is set again from the empty store, so the values written above are lost.
    EXPECT_EQ(Options.DockTimeout, 3);
    EXPECT_EQ(Options.CalGasLotNum, "N/A");
    EXPECT_EQ(Options.FaultSoundFile, "");
    EXPECT_EQ(Options.FlashFileNameB, " ");
}

TEST_F(RegistryDefaults, SessionFolderFromTheRegistryWhenItExists)
{
    QTemporaryDir data;
    // A stored session folder that exists is used with a separator appended, and no QuilantData
    // folder is made under the program folder.
    Store({{VendalRegKey, "QuilantDataLocation", data.path()}});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.QuilantDataLocation, data.path() + "/");
    EXPECT_FALSE(QDir(ProgramDir.path() + "/QuilantData").exists());

    // With the separator already there nothing is appended.
    Store({{VendalRegKey, "QuilantDataLocation", data.path() + "/"}});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.QuilantDataLocation, data.path() + "/");
}

TEST_F(RegistryDefaults, SessionFolderMissingFromTheRegistryFallsBackToTheProgramFolder)
{
    // The stored folder does not exist and is not created; the loader falls back to the program
    // folder's QuilantData and makes that instead.
    Store({{VendalRegKey, "QuilantDataLocation", ProgramDir.path() + "/gone/deeper"}});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.QuilantDataLocation, ProgramDir.path() + "/QuilantData/");
    EXPECT_TRUE(QDir(Options.QuilantDataLocation).exists());
    EXPECT_FALSE(QDir(ProgramDir.path() + "/gone").exists());
}

TEST_F(RegistryDefaults, SessionFolderThatCannotBeCreatedRaises)
{
    // The program "folder" is a regular file: nothing can be created in it.
    ASSERT_TRUE(Touch(ProgramDir.path() + "/file"));
    Hooks.ProgramFolder = ProgramDir.path() + "/file/";
    // This failure throws ESessionFolderError instead of returning false, and its message names
    // the full path that was tried.
    try {
        Load();
        FAIL() << "no exception";
    } catch (const ESessionFolderError& e) {
        EXPECT_EQ(e.Message(), "Cannot create Session Download Directory " + ProgramDir.path() + "/file/QuilantData/");
    }
}

TEST_F(RegistryDefaults, NoInstrumentFlashFileDisablesFlashing)
{
    FlashFound = false;
    // Flashing was requested but the scan finds no file, so FlashQuilant is forced to False and
    // one warning is reported.
    Store({Norvale("FlashQuilant", "True")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.FlashQuilant, "False");
    EXPECT_FALSE(Options.InstrFlashFound);
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"No Flash File for Quilant found.  Instrument flashing option disabled."});
    ASSERT_EQ(Recorder().Entries().size(), 1u);
    EXPECT_EQ(Recorder().Entries()[0].Kind, platform::MsgKind::Warning);
}

TEST_F(RegistryDefaults, NoInstrumentFlashFileWithFlashingOffIsSilent)
{
    FlashFound = false;
    // The warning appears only when flashing was requested.
    ASSERT_TRUE(Load());
    EXPECT_FALSE(Options.InstrFlashFound);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(RegistryDefaults, FlashScanFillsTheFileNames)
{
    Store({Norvale("FlashQuilant", "True")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.FlashQuilant, "True");
    EXPECT_TRUE(Options.InstrFlashFound);
    EXPECT_EQ(Options.FlashFileNameA, ProgramDir.path() + "/A/Quilant.bin");
}

TEST_F(RegistryDefaults, WithoutAScannerNoFlashFileIsKnown)
{
    // A null scanner is taken as finding no flash file, and flashing is switched off the same way.
    Hooks.GetLatestQuilantFlash = nullptr;
    Store({Norvale("FlashQuilant", "True")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.FlashQuilant, "False");
    EXPECT_FALSE(Options.InstrFlashFound);
}

TEST_F(RegistryDefaults, NoPrinterDisablesBothPrintOptions)
{
    Printer = false;
    // Without a printer, one set print flag is enough to switch both print flags off and report
    // one message.
    Store({Norvale("PrintBumpCerticate", "True")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.PrintCalCertificate, "False");
    EXPECT_EQ(Options.PrintBumpCertificate, "False");
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"There is no defined default printer.  All print options will be disabled until a "
                          "default printer is installed."});
}

TEST_F(RegistryDefaults, NoPrinterWithPrintingOffIsSilent)
{
    Printer = false;
    // The leading blank means the flag is not set, so no message is reported and the text is kept
    // as stored.
    Store({Norvale("PrintCalCerticate", " True")});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.PrintCalCertificate, " True");
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(RegistryDefaults, FaultSoundFileMustBeAFileInTheSoundsFolder)
{
    ASSERT_TRUE(QDir(ProgramDir.path()).mkdir("Sounds"));
    ASSERT_TRUE(Touch(ProgramDir.path() + "/Sounds/alarm.wav"));
    ASSERT_TRUE(Touch(ProgramDir.path() + "/outside.wav"));
    ASSERT_TRUE(QDir(ProgramDir.path()).mkpath("Sounds/folder.wav"));

    // Only the bare name of an existing regular file inside Sounds is kept. A missing name,
    // blanks, a path leading out of Sounds, an absolute path to the same file and a folder all
    // clear the value.
    const struct {
        QString Stored;
        QString Expected;
    } cases[] = {
        {"alarm.wav", "alarm.wav"},
        {"missing.wav", ""},
        {"   ", ""},
        {"../outside.wav", ""},
        {ProgramDir.path() + "/Sounds/alarm.wav", ""},
        {"folder.wav", ""},
    };
    // Each round overwrites the same two values and loads again; PlaySoundOnFault stays True even
    // when the file name is cleared.
    for (const auto& c : cases) {
        Store({Norvale("FaultSoundFile", c.Stored), Norvale("PlaySoundOnFault", "True")});
        ASSERT_TRUE(Load());
        EXPECT_EQ(Options.FaultSoundFile, c.Expected) << c.Stored.toStdString();
        EXPECT_EQ(Options.PlaySoundOnFault, "True");
    }
}

// --- saving -------------------------------------------------------------

TGlobalOptions ChangedOptions(uint16_t Mode)
{
    // Every written value differs from its default, so a read-back proves the write. SkipCal keeps
    // its leading blank, CalGasPONum is a single blank, and Mode decides whether the QC times are
    // written.
    TGlobalOptions O;
    O.SoftwareType = Mode;
    O.QCO2PurgeTime = 111;
    O.QCPurgeTime = 112;
    O.QCO2GasTime = 113;
    O.QCGasTime = 114;
    O.CalNow = "True";
    O.SkipCal = " True";
    O.DockTimeout = 4;
    O.FlashQuilant = "True";
    O.QuilantCommandTimeout = 31;
    O.CalDueReminderInterval = 15;
    O.PrintCalCertificate = "True";
    O.PrintBumpCertificate = "True";
    O.PlaySoundOnFault = "True";
    O.FaultSoundFile = "alarm.wav";
    O.CalGasLotNum = "Lot, 12";
    O.CalGasPONum = " ";
    O.DisplayGasReadings = "False";
    O.DLToVendalDb = "True";
    O.QuilantDataLocation = "/data/quilant/";
    // Never written.
    O.NetworkVerifyInterval = 77;
    O.QCDir = "/qc";
    O.QCO2GasValue = 19;
    O.PellmarkLocation = "/pell/";
    O.TLVProLocation = "/tlv/";
    return O;
}

TEST_F(RegistryDefaults, SavingWritesEachValueBack)
{
    // Mode 999 also writes the four QC times.
    ASSERT_TRUE(SaveRegistryDefaults(ChangedOptions(999)));
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    const platform::Registry reg = platform::Registry::Machine();
    const auto norvale = [&](const char* Name) { return reg.Read(NorvaleRegKey, Name).value_or("<missing>"); };
    EXPECT_EQ(norvale("SoftwareType"), "999");
    EXPECT_EQ(norvale("CalNow"), "True");
    EXPECT_EQ(norvale("SkipCal"), " True");
    EXPECT_EQ(norvale("DockTimeout"), "4");
    EXPECT_EQ(norvale("FlashQuilant"), "True");
    EXPECT_EQ(norvale("QuilantCommandTimeout"), "31");
    EXPECT_EQ(norvale("CalDueReminderInterval"), "15");
    EXPECT_EQ(norvale("PrintCalCerticate"), "True");
    EXPECT_EQ(norvale("PrintBumpCerticate"), "True");
    EXPECT_EQ(norvale("PlaySoundOnFault"), "True");
    EXPECT_EQ(norvale("FaultSoundFile"), "alarm.wav");
    EXPECT_EQ(norvale("CalGasLotNum"), "Lot, 12");
    EXPECT_EQ(norvale("CalGasPONum"), " ");
    EXPECT_EQ(norvale("DisplayGasReadings"), "False");
    EXPECT_EQ(norvale("DLToVendalDb"), "True");
    // Exactly the fifteen values checked above are written, so the never-written fields add
    // nothing to the main key.
    EXPECT_EQ(reg.ValueNames(NorvaleRegKey).size(), 15);
    // The loader reads QCO2GasValue and QCDir, but saving writes only the four times.
    EXPECT_EQ(reg.ValueNames(NorvaleQCRegKey),
              (QStringList{"QCO2PurgeTime", "QCPurgeTime", "QCO2GasTime", "QCGasTime"}));
    EXPECT_EQ(reg.Read(NorvaleQCRegKey, "QCO2PurgeTime"), QString("111"));
    EXPECT_EQ(reg.Read(NorvaleQCRegKey, "QCPurgeTime"), QString("112"));
    EXPECT_EQ(reg.Read(NorvaleQCRegKey, "QCO2GasTime"), QString("113"));
    EXPECT_EQ(reg.Read(NorvaleQCRegKey, "QCGasTime"), QString("114"));
    // QuilantDataLocation is written as given, separator included, and the Pellmark key is never
    // created.
    EXPECT_EQ(reg.ValueNames(VendalRegKey), QStringList{"QuilantDataLocation"});
    EXPECT_EQ(reg.Read(VendalRegKey, "QuilantDataLocation"), QString("/data/quilant/"));
    EXPECT_FALSE(reg.KeyExists(PellmarkRegKey));
}

TEST_F(RegistryDefaults, SavingOutsideQCModeLeavesTheQCKeyAlone)
{
    ASSERT_TRUE(SaveRegistryDefaults(ChangedOptions(10)));
    // Outside mode 999 the QC key is not even created.
    EXPECT_FALSE(platform::Registry::Machine().KeyExists(NorvaleQCRegKey));
    EXPECT_EQ(platform::Registry::Machine().Read(NorvaleRegKey, "SoftwareType"), QString("10"));
}

TEST_F(RegistryDefaults, SavedValuesLoadAgain)
{
    QTemporaryDir data;
    TGlobalOptions saved = ChangedOptions(20);
    saved.QuilantDataLocation = data.path() + "/";
    // Cleared because this program folder has no Sounds folder, so a stored name would not survive
    // the load.
    saved.FaultSoundFile.clear();
    ASSERT_TRUE(SaveRegistryDefaults(saved));
    ASSERT_TRUE(Load());
    EXPECT_EQ(Options.SoftwareType, 20);
    EXPECT_EQ(Options.CalNow, "True");
    EXPECT_EQ(Options.SkipCal, " True");
    EXPECT_EQ(Options.DockTimeout, 4);
    EXPECT_EQ(Options.FlashQuilant, "True");
    EXPECT_EQ(Options.QuilantCommandTimeout, 31);
    EXPECT_EQ(Options.CalDueReminderInterval, 15);
    EXPECT_EQ(Options.PrintCalCertificate, "True");
    EXPECT_EQ(Options.CalGasLotNum, "Lot, 12");
    // The single blank saved for CalGasPONum loads as N/A, and DLToVendalDb stays False although
    // True was saved.
    EXPECT_EQ(Options.CalGasPONum, "N/A");
    EXPECT_EQ(Options.DisplayGasReadings, "False");
    EXPECT_EQ(Options.DLToVendalDb, "False");
    EXPECT_EQ(Options.QuilantDataLocation, data.path() + "/");
    // Mode 20, saved and loaded again, gives the DEBUG suffix.
    EXPECT_EQ(Caption, "Quilant Norvale (DEBUG)");
}

class RegistryDefaultsFailingStore : public RegistryDefaults, public ::testing::WithParamInterface<int> {};

TEST_P(RegistryDefaultsFailingStore, ReportsEveryFailedValueAndGoesOn)
{
    // The registry file's parent is a regular file: no write can succeed.
    ASSERT_TRUE(Touch(ProgramDir.path() + "/blocker"));
    // Registry writes go to the file named by DOCKHOST_REGISTRY, which now lies beneath a plain
    // file.
    qputenv("DOCKHOST_REGISTRY", (ProgramDir.path() + "/blocker/registry.ini").toLocal8Bit());

    // Saving returns false but still tries every value, reporting one error for each value in
    // write order.
    EXPECT_FALSE(SaveRegistryDefaults(ChangedOptions(static_cast<uint16_t>(GetParam()))));
    // Messages use display names, and three of them differ from the value names: Software Type,
    // Display Gas Readings and Quil Pro Data Location.
    QStringList names = {"Software Type"};
    if (GetParam() == 999)
        names << "QCO2PurgeTime" << "QCPurgeTime" << "QCO2GasTime" << "QCGasTime";
    names << "CalNow" << "SkipCal" << "DockTimeout" << "FlashQuilant" << "QuilantCommandTimeout"
          << "CalDueReminderInterval" << "PrintCalCerticate" << "PrintBumpCerticate" << "PlaySoundOnFault"
          << "FaultSoundFile" << "CalGasLotNum" << "CalGasPONum" << "Display Gas Readings" << "DLToVendalDb"
          << "Quil Pro Data Location";
    QStringList expected;
    for (const QString& n : names)
        expected << "Could not update Registry with updated \"" + n + "\" value.";
    EXPECT_EQ(Recorder().Messages(), expected);
    // That gives 16 messages outside QC mode and 20 in it, each of kind Error.
    EXPECT_EQ(Recorder().Messages().size(), GetParam() == 999 ? 20 : 16);
    for (const auto& e : Recorder().Entries())
        EXPECT_EQ(e.Kind, platform::MsgKind::Error);
}

// One mode without the QC key and mode 999 with it.
INSTANTIATE_TEST_SUITE_P(Modes, RegistryDefaultsFailingStore, ::testing::Values(10, 999));

}  // namespace
