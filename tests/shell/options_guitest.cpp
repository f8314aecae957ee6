// The options window on the offscreen platform: every control to its option
// and back, the lists whose stored value lies outside them, the exclusive
// calibration boxes, the printer and firmware checks, the sound list, the
// session folder and its two schema versions.

#include "platform/Registry.h"
#include "shell/GlobalVars.h"
#include "shell/Options.h"
#include "shell/RegistryDefaults.h"
#include "shell/ShellGlobals.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using testing_support::Recorder;

namespace {

// Plays nothing; keeps the files it was asked to play.
class FakePlayer : public TStockAudioPlayer {
public:
    // Records every requested file and returns false only when Fails is set. The Error it fills in
    // is the text the window shows as a message (see PlayPlaysTheChosenSound).
    bool Play(const QString& FileName) override
    {
        Played << FileName;
        Error = Fails ? QStringLiteral("no audio device") : QString();
        return !Fails;
    }
    QStringList Played;
    bool Fails = false;
};

class OptionsTest : public ::testing::Test {
protected:
    // The global variables must exist before Options() is used. Schema version 24 is the one that
    // shows the session-folder radio buttons, and InstrFlashFound is true so the firmware box can
    // be checked unless a test clears it.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(QDir(Dir.path()).mkpath("Sounds"));
        ASSERT_TRUE(QDir(Dir.path()).mkpath("QuilantData"));
        CreateGlobalVars(nullptr);
        DatabaseVersion = 24;
        TGlobalOptions& o = Options();
        // Written with a trailing separator, the form in which the window stores folders, so an
        // unchanged location compares equal after OK.
        o.QuilantDataLocation = Dir.path() + "/QuilantData/";
        o.InstrFlashFound = true;
    }
    void TearDown() override
    {
        // The window goes before the global variables whose options it reads and writes.
        // DatabaseVersion is reset so the next test does not inherit it.
        Window.reset();
        DestroyGlobalVars();
        DatabaseVersion = 0;
    }

    TGlobalOptions& Options() { return GlobalVars->GlobalOptions; }

    void Touch(const QString& Name)
    {
        QFile f(Dir.path() + "/Sounds/" + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Creates the window unless there is one, and shows it.
    void ShowWindow()
    {
        // The window is created once per test and shown again on later calls, so the tests can
        // check that each showing reloads the controls from the options.
        if (!Window) {
            Window = std::make_unique<TfrmOptions1>();
            Window->ProgramFolderPath = Dir.path() + "/";
            // The lambda reads Printer each time the check runs, so a case that changes Printer
            // before the next showing takes effect.
            Window->PrinterInstalledCheck = [this] { return Printer; };
            Window->OpenFolder = [this](const QUrl& Url) {
                Opened << Url;
                return true;
            };
            auto player = std::make_unique<FakePlayer>();
            // Kept as a raw pointer while the window owns the player; it is valid only as long as
            // Window exists.
            Player = player.get();
            Window->SetAudioPlayer(std::move(player));
            // Each notification is recorded as "CalNow/SkipCal", and it must come from this
            // window.
            Window->OnSettingsChanged = [this](QObject* Sender, const QString& CalNow, const QString& SkipCal) {
                EXPECT_EQ(Sender, Window.get());
                Changes << CalNow + "/" + SkipCal;
            };
        }
        Window->show();
    }
    void PressOK() { Child<QPushButton>("cmbOK")->click(); }

    template <class T>
    T* Child(const char* Name)
    {
        // Controls are looked up by object name; a missing one is reported with that name.
        T* child = Window->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(child, nullptr) << Name;
        return child;
    }
    QComboBox* Combo(const char* Name) { return Child<QComboBox>(Name); }
    QCheckBox* Box(const char* Name) { return Child<QCheckBox>(Name); }

    // Every value under the program's two registry keys.
    std::map<QString, QString> RegistryValues()
    {
        // A map sorted by "key\name" lets two reads of the registry be compared as a whole. A
        // value that cannot be read is marked rather than skipped.
        std::map<QString, QString> out;
        platform::Registry r(Registry.Path());
        for (const QString& key : {NorvaleRegKey, VendalRegKey})
            for (const QString& name : r.ValueNames(key))
                out[key + "\\" + name] = r.Read(key, name).value_or("<unreadable>");
        return out;
    }
    QString Stored(const QString& Name, const QString& Key = NorvaleRegKey)
    {
        // "<missing>" keeps an absent value apart from a stored empty string, which
        // AVanishedSoundFileIsDroppedAndTheFaultSoundTurnedOff expects.
        return platform::Registry(Registry.Path()).Read(Key, Name).value_or("<missing>");
    }

    testing_support::ScopedRegistryFile Registry;
    QTemporaryDir Dir;
    std::unique_ptr<TfrmOptions1> Window;
    FakePlayer* Player = nullptr;
    bool Printer = true;
    QList<QUrl> Opened;
    QStringList Changes;
};

TEST_F(OptionsTest, LoadThenOKWritesTheSameRegistry)
{
    Touch("alarm.wav");
    TGlobalOptions& o = Options();
    o.DockTimeout = 7;
    o.QuilantCommandTimeout = 20;
    o.CalDueReminderInterval = 180;
    o.SkipCal = TextFlagTrue;
    o.CalNow = TextFlagFalse;
    o.FlashQuilant = TextFlagTrue;
    o.DisplayGasReadings = TextFlagFalse;
    o.PrintCalCertificate = TextFlagTrue;
    o.PrintBumpCertificate = TextFlagFalse;
    o.CalGasLotNum = "LOT-42";
    o.CalGasPONum = "PO 7/3";
    o.PlaySoundOnFault = TextFlagTrue;
    o.FaultSoundFile = "alarm.wav";
    o.DLToVendalDb = TextFlagFalse;
    // The options are written once by SaveRegistryDefaults. Loading them into the window and
    // pressing OK must then write exactly the same values.
    ASSERT_TRUE(SaveRegistryDefaults(o));
    const auto before = RegistryValues();
    const TGlobalOptions loaded = o;

    ShowWindow();
    EXPECT_EQ(Combo("cboNorvaleDockTimeout")->currentText(), "7");
    EXPECT_EQ(Combo("cboQNCmdTimeout")->currentText(), "20");
    EXPECT_EQ(Combo("cboCalDueReminder")->currentText(), "180");
    EXPECT_EQ(Combo("cbo_SoundList")->currentText(), "alarm.wav");
    EXPECT_TRUE(Box("chk_SkipCal")->isChecked());
    EXPECT_TRUE(Box("chkPrintCalCertificates")->isChecked());
    EXPECT_FALSE(Box("chkShowGasReadings")->isChecked());
    EXPECT_EQ(Child<QLineEdit>("edt_CalGasPONum")->text(), "PO 7/3");
    PressOK();

    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(RegistryValues(), before);
    EXPECT_EQ(o.DockTimeout, loaded.DockTimeout);
    EXPECT_EQ(o.QuilantDataLocation, loaded.QuilantDataLocation);
    // CalNow False and SkipCal True give one notification, "False/True".
    EXPECT_EQ(Changes, QStringList{"False/True"});
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

TEST_F(OptionsTest, ListsMapToTheirOptions)
{
    struct Case {
        const char* Combo;
        int Index;
        // A member pointer lets one table check several integer options. Index i maps to i+1 in
        // the dock list (1–10) and the reminder list (1–180); in the command list of six items,
        // index 0 is 5, index 3 is 20 and index 5 is 30.
        int32_t TGlobalOptions::*Option;
        const char* Name;
        int32_t Expected;
    } cases[] = {
        {"cboNorvaleDockTimeout", 0, &TGlobalOptions::DockTimeout, "DockTimeout", 1},
        {"cboNorvaleDockTimeout", 9, &TGlobalOptions::DockTimeout, "DockTimeout", 10},
        {"cboQNCmdTimeout", 0, &TGlobalOptions::QuilantCommandTimeout, "QuilantCommandTimeout", 5},
        {"cboQNCmdTimeout", 3, &TGlobalOptions::QuilantCommandTimeout, "QuilantCommandTimeout", 20},
        {"cboQNCmdTimeout", 5, &TGlobalOptions::QuilantCommandTimeout, "QuilantCommandTimeout", 30},
        {"cboCalDueReminder", 0, &TGlobalOptions::CalDueReminderInterval, "CalDueReminderInterval", 1},
        {"cboCalDueReminder", 179, &TGlobalOptions::CalDueReminderInterval, "CalDueReminderInterval", 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Combo) + " " + std::to_string(c.Index));
        ShowWindow();
        Combo(c.Combo)->setCurrentIndex(c.Index);
        PressOK();
        EXPECT_EQ(Options().*c.Option, c.Expected);
        EXPECT_EQ(Stored(c.Name), QString::number(c.Expected));
        // The next showing selects the entry of the stored value.
        ShowWindow();
        // The stored value selects its own entry again, so value and index map both ways.
        EXPECT_EQ(Combo(c.Combo)->currentIndex(), c.Index);
        Window->close();
    }
    EXPECT_EQ(Combo("cboNorvaleDockTimeout")->count(), 10);
    EXPECT_EQ(Combo("cboQNCmdTimeout")->count(), 6);
    EXPECT_EQ(Combo("cboCalDueReminder")->count(), 180);
}

TEST_F(OptionsTest, AStoredValueOutsideItsListIsKeptUnlessTheUserPicksOne)
{
    struct Case {
        const char* Name;
        int32_t Dock, Command, Reminder;
        const char* ShownCommand;  // "": no selection
    } cases[] = {
        {"above the lists", 15, 35, 181, ""},
        {"below the lists", 0, 3, 0, ""},
        {"a command time-out between two items", 3, 12, 30, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGlobalOptions& o = Options();
        o.DockTimeout = c.Dock;
        o.QuilantCommandTimeout = c.Command;
        o.CalDueReminderInterval = c.Reminder;
        ShowWindow();
        // No selection (index -1) happens exactly when the value lies outside 1–10.
        EXPECT_EQ(Combo("cboNorvaleDockTimeout")->currentIndex() == -1, c.Dock < 1 || c.Dock > 10);
        EXPECT_EQ(Combo("cboQNCmdTimeout")->currentText(), c.ShownCommand);
        EXPECT_EQ(Combo("cboCalDueReminder")->currentIndex() == -1, c.Reminder < 1 || c.Reminder > 180);
        PressOK();
        EXPECT_EQ(o.DockTimeout, c.Dock);
        EXPECT_EQ(o.QuilantCommandTimeout, *c.ShownCommand ? QString(c.ShownCommand).toInt() : c.Command);
        EXPECT_EQ(o.CalDueReminderInterval, c.Reminder);
        EXPECT_EQ(Stored("DockTimeout"), QString::number(c.Dock));
    }

    // A pick replaces the stored value.
    Options().DockTimeout = 15;
    ShowWindow();
    // Index 4 is the value 5, and a user's pick replaces the out-of-range 15.
    Combo("cboNorvaleDockTimeout")->setCurrentIndex(4);
    PressOK();
    EXPECT_EQ(Options().DockTimeout, 5);
}

TEST_F(OptionsTest, CalibrateNowAndSkipCalibrationExcludeEachOther)
{
    // When both flags are loaded as True, Calibrate Now wins and Skip Calibration is shown
    // unchecked.
    Options().SkipCal = TextFlagTrue;
    Options().CalNow = TextFlagTrue;
    ShowWindow();
    EXPECT_TRUE(Box("chk_CalibrateNow")->isChecked());
    EXPECT_FALSE(Box("chk_SkipCal")->isChecked());

    // Checking either box unchecks the other, but unchecking one leaves both off. The last click
    // leaves only Skip Calibration checked, which is what OK stores.
    Box("chk_SkipCal")->click();
    EXPECT_TRUE(Box("chk_SkipCal")->isChecked());
    EXPECT_FALSE(Box("chk_CalibrateNow")->isChecked());
    Box("chk_CalibrateNow")->click();
    EXPECT_FALSE(Box("chk_SkipCal")->isChecked());
    Box("chk_CalibrateNow")->click();  // both off is allowed
    EXPECT_FALSE(Box("chk_SkipCal")->isChecked());
    Box("chk_SkipCal")->click();
    PressOK();

    EXPECT_EQ(Options().SkipCal, TextFlagTrue);
    EXPECT_EQ(Options().CalNow, TextFlagFalse);
    EXPECT_EQ(Stored("SkipCal"), "True");
    EXPECT_EQ(Stored("CalNow"), "False");
    // OK sends one notification with the final pair of flags.
    EXPECT_EQ(Changes, QStringList{"False/True"});
}

TEST_F(OptionsTest, CertificatesNeedAPrinter)
{
    struct Case {
        const char* Name;
        bool Printer, Cal, Bump;
        QStringList Messages;
        // Without a printer, asking for either certificate shows NoPrinterText and stores both
        // flags as False. When nothing is asked for, no message appears.
        const char *StoredCal, *StoredBump;
    } cases[] = {
        {"no printer", false, true, false, {NoPrinterText}, "False", "False"},
        {"no printer, bump only", false, false, true, {NoPrinterText}, "False", "False"},
        {"no printer, no certificate", false, false, false, {}, "False", "False"},
        {"a printer", true, true, true, {}, "True", "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder().Clear();
        Printer = c.Printer;
        ShowWindow();
        Box("chkPrintCalCertificates")->setChecked(c.Cal);
        Box("chkPrintBumpCertificates")->setChecked(c.Bump);
        PressOK();
        EXPECT_EQ(Recorder().Messages(), c.Messages);
        EXPECT_EQ(Options().PrintCalCertificate, c.StoredCal);
        EXPECT_EQ(Stored("PrintCalCerticate"), c.StoredCal);
        EXPECT_EQ(Stored("PrintBumpCerticate"), c.StoredBump);
    }
}

TEST_F(OptionsTest, FirmwareUpgradeNeedsAnInstrumentFlashFile)
{
    // FlashQuilant was set to True outside the window. Without the flash file, the showing
    // unchecks the box and shows NoInstrFlashText, a click cannot check it, and OK stores False.
    Options().InstrFlashFound = false;
    Options().FlashQuilant = TextFlagTrue;  // set outside the window
    ShowWindow();
    EXPECT_FALSE(Box("chk_UpgradeQuilant")->isChecked());
    EXPECT_EQ(Recorder().Messages(), QStringList{NoInstrFlashText});

    Recorder().Clear();
    Box("chk_UpgradeQuilant")->click();
    EXPECT_FALSE(Box("chk_UpgradeQuilant")->isChecked());
    EXPECT_EQ(Recorder().Messages(), QStringList{NoInstrFlashText});
    PressOK();
    EXPECT_EQ(Options().FlashQuilant, TextFlagFalse);

    // Once the file is found, the same click checks the box with no message.
    Options().InstrFlashFound = true;
    Recorder().Clear();
    ShowWindow();
    Box("chk_UpgradeQuilant")->click();
    EXPECT_TRUE(Box("chk_UpgradeQuilant")->isChecked());
    PressOK();
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Stored("FlashQuilant"), "True");
}

TEST_F(OptionsTest, TextsAndFlags)
{
    struct Case {
        const char *Lot, *StoredLot;
    } cases[] = {{"", " "}, {"a;b", "ab"}, {"  (lot) 12 ", "lot 12"}, {"TANK-7", "TANK-7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lot);
        ShowWindow();
        Child<QLineEdit>("edt_CalGasLotNum")->setText(c.Lot);
        Child<QLineEdit>("edt_CalGasPONum")->setText(c.Lot);
        PressOK();
        EXPECT_EQ(Options().CalGasLotNum, c.StoredLot);
        EXPECT_EQ(Stored("CalGasLotNum"), c.StoredLot);
        EXPECT_EQ(Stored("CalGasPONum"), c.StoredLot);
    }

    Options().PlaySoundOnFault = TextFlagTrue;
    Options().DisplayGasReadings = TextFlagTrue;
    ShowWindow();
    EXPECT_TRUE(Box("chkShowGasReadings")->isChecked());
    Box("chk_PlayInstrFaultTone")->setChecked(false);
    Box("chkShowGasReadings")->setChecked(false);
    PressOK();
    EXPECT_EQ(Stored("PlaySoundOnFault"), "False");
    EXPECT_EQ(Stored("DisplayGasReadings"), "False");
}

TEST_F(OptionsTest, CancelDiscardsTheEdits)
{
    Options().DockTimeout = 3;
    const TGlobalOptions before = Options();
    ShowWindow();
    Combo("cboNorvaleDockTimeout")->setCurrentIndex(9);
    Box("chk_CalibrateNow")->click();
    Child<QLineEdit>("edt_CalGasLotNum")->setText("new lot");
    // Cancel leaves the options untouched, writes nothing to the registry (empty since SetUp wrote
    // none) and sends no notification.
    Child<QPushButton>("cmdCancel")->click();

    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(Options().DockTimeout, before.DockTimeout);
    EXPECT_EQ(Options().CalNow, before.CalNow);
    EXPECT_EQ(Options().CalGasLotNum, before.CalGasLotNum);
    EXPECT_TRUE(RegistryValues().empty());
    EXPECT_TRUE(Changes.isEmpty());

    // The next showing starts from the options again.
    ShowWindow();
    EXPECT_EQ(Combo("cboNorvaleDockTimeout")->currentText(), "3");
    EXPECT_FALSE(Box("chk_CalibrateNow")->isChecked());
}

TEST_F(OptionsTest, ASnapshotTakenBeforeOKKeepsItsValues)
{
    // Worker tasks read the snapshot taken on the GUI thread when they were
    // armed; OK changes only the live options.
    Options().CalGasLotNum = "OLD";
    Options().DLToVendalDb = TextFlagFalse;
    Options().SkipCal = TextFlagFalse;
    // The snapshot is a copy taken before OK, so it keeps the old lot, the session choice and the
    // calibration flag, while the live options change.
    const TGlobalSnapshot armed = GlobalVars->Snapshot();
    ShowWindow();
    Child<QLineEdit>("edt_CalGasLotNum")->setText("NEW");
    Child<QRadioButton>("rdPKIISupport")->click();
    Box("chk_SkipCal")->click();
    PressOK();
    EXPECT_EQ(Options().CalGasLotNum, "NEW");
    EXPECT_EQ(Options().DLToVendalDb, TextFlagTrue);
    EXPECT_EQ(Options().SkipCal, TextFlagTrue);
    EXPECT_EQ(armed.Options.CalGasLotNum, "OLD");
    EXPECT_EQ(armed.Options.DLToVendalDb, TextFlagFalse);
    EXPECT_EQ(armed.Options.SkipCal, TextFlagFalse);
    EXPECT_EQ(armed.Options.QuilantDataLocation, Options().QuilantDataLocation);
}

TEST_F(OptionsTest, SoundListHoldsEachWaveFileOnce)
{
    // Only names ending in ".wav", in any case, are listed. "notes.txt" and the bare name "wav"
    // are left out.
    for (const char* name : {"b.WAV", "a.wav", "c.Wav", "notes.txt", "wav"})
        Touch(name);
    ShowWindow();
    // Showing the window a second time must not add the files again.
    Window->close();
    ShowWindow();
    QComboBox* list = Combo("cbo_SoundList");
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    EXPECT_EQ(items, QStringList({"a.wav", "b.WAV", "c.Wav"}));
    EXPECT_EQ(Window->OptionsSoundFolder(), Dir.path() + "/Sounds/");
    EXPECT_EQ(list->toolTip(), "Sound Files Folder: " + Dir.path() + "/Sounds/");
    // Nothing is selected, since no fault sound is set in the options.
    EXPECT_EQ(list->currentIndex(), -1);

    list->setCurrentIndex(1);
    PressOK();
    EXPECT_EQ(Options().FaultSoundFile, "b.WAV");
}

TEST_F(OptionsTest, AVanishedSoundFileIsDroppedAndTheFaultSoundTurnedOff)
{
    Touch("gone.wav");
    Touch("other.wav");
    Options().FaultSoundFile = "gone.wav";
    Options().PlaySoundOnFault = TextFlagTrue;
    ASSERT_TRUE(QFile::remove(Dir.path() + "/Sounds/gone.wav"));
    // The chosen file is gone, so the showing clears FaultSoundFile in the live options at once
    // and unchecks the fault tone. OK then stores both as cleared.
    ShowWindow();
    EXPECT_EQ(Options().FaultSoundFile, "");
    EXPECT_FALSE(Box("chk_PlayInstrFaultTone")->isChecked());
    EXPECT_EQ(Combo("cbo_SoundList")->currentIndex(), -1);
    EXPECT_EQ(Window->ChosenSoundFile(), "");
    PressOK();
    EXPECT_EQ(Stored("PlaySoundOnFault"), "False");
    EXPECT_EQ(Stored("FaultSoundFile"), "");
}

TEST_F(OptionsTest, PlayPlaysTheChosenSound)
{
    Touch("a.wav");
    Touch("b.wav");
    ShowWindow();
    QPushButton* play = Child<QPushButton>("cb_PlayWAV");
    // With nothing selected, Play shows NoWavSelectedText, stays disabled and plays nothing.
    // Choosing an item enables it, and each play disables it again.
    play->click();
    EXPECT_EQ(Recorder().Messages(), QStringList{NoWavSelectedText});
    EXPECT_FALSE(play->isEnabled());
    EXPECT_TRUE(Player->Played.isEmpty());

    Combo("cbo_SoundList")->setCurrentIndex(1);
    EXPECT_TRUE(play->isEnabled());
    play->click();
    EXPECT_EQ(Player->Played, QStringList{Dir.path() + "/Sounds/b.wav"});
    EXPECT_FALSE(play->isEnabled());

    Recorder().Clear();
    Player->Fails = true;
    Combo("cbo_SoundList")->setCurrentIndex(0);
    // The player's own error text is what the window shows.
    play->click();
    EXPECT_EQ(Recorder().Messages(), QStringList{"no audio device"});
}

TEST_F(OptionsTest, TheRealPlayerReportsAFileThatCannotBeOpened)
{
    TStockAudioPlayer player;
    EXPECT_FALSE(player.Play(Dir.path() + "/Sounds/none.wav"));
    EXPECT_EQ(player.LastError(), "Cannot open file " + Dir.path() + "/Sounds/none.wav");
}

TEST_F(OptionsTest, SessionFolderWithTheDatabaseTables)
{
    Options().DLToVendalDb = TextFlagTrue;
    ShowWindow();
    auto* vendal = Child<QRadioButton>("rdPKIISupport");
    auto* flat = Child<QRadioButton>("rdPKISupport");
    EXPECT_FALSE(vendal->isHidden());
    // With the database chosen, the folder field and Browse are disabled. Choosing the flat-file
    // button enables them and Show Data.
    EXPECT_TRUE(vendal->isChecked());
    EXPECT_FALSE(Child<QPushButton>("CB_Browse")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>("edt_SesDLDir")->isEnabled());

    flat->click();
    EXPECT_TRUE(Child<QPushButton>("CB_Browse")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("cmdShowData")->isEnabled());
    // The queued folder is the answer to the next folder dialog.
    Recorder().QueueFolder(Dir.path() + "/Elsewhere");
    Child<QPushButton>("CB_Browse")->click();
    EXPECT_EQ(Child<QLineEdit>("edt_SesDLDir")->text(), Dir.path() + "/Elsewhere");
    EXPECT_EQ(Child<QLineEdit>("edt_SesDLDir")->toolTip(), Dir.path() + "/Elsewhere");
    PressOK();
    EXPECT_EQ(Options().DLToVendalDb, TextFlagFalse);
    // The option keeps its folder with a trailing separator.
    EXPECT_EQ(Options().QuilantDataLocation, Dir.path() + "/Elsewhere/");
    // The folder is stored under VendalRegKey, not NorvaleRegKey.
    EXPECT_EQ(Stored("QuilantDataLocation", VendalRegKey), Dir.path() + "/Elsewhere/");

    // Back to the database: the folder stays as it was.
    ShowWindow();
    Recorder().QueueFolder(Dir.path() + "/Third");
    Child<QPushButton>("CB_Browse")->click();
    // Returning to the database discards the folder picked in this showing ("Third"), so the
    // location stays "Elsewhere/".
    vendal->click();
    PressOK();
    EXPECT_EQ(Options().DLToVendalDb, TextFlagTrue);
    EXPECT_EQ(Options().QuilantDataLocation, Dir.path() + "/Elsewhere/");
}

TEST_F(OptionsTest, SchemaTwentyThreeHidesTheRadioButtons)
{
    // Schema 23 hides both radio buttons and enables Browse, so OK stores the flat-file choice
    // (DLToVendalDb False) with the picked folder.
    DatabaseVersion = 23;
    Options().DLToVendalDb = TextFlagTrue;
    ShowWindow();
    EXPECT_TRUE(Child<QRadioButton>("rdPKIISupport")->isHidden());
    EXPECT_TRUE(Child<QRadioButton>("rdPKISupport")->isHidden());
    EXPECT_TRUE(Child<QPushButton>("CB_Browse")->isEnabled());
    Recorder().QueueFolder(Dir.path() + "/Other");
    Child<QPushButton>("CB_Browse")->click();
    PressOK();
    EXPECT_EQ(Options().DLToVendalDb, TextFlagFalse);
    EXPECT_EQ(Options().QuilantDataLocation, Dir.path() + "/Other/");
}

TEST_F(OptionsTest, BrowseCancelledAndShowData)
{
    const QString folder = Options().QuilantDataLocation;
    ShowWindow();
    // nullopt stands for a cancelled folder dialog. The dialog was shown once, and the field keeps
    // its folder.
    Recorder().QueueFolder(std::nullopt);
    Child<QPushButton>("CB_Browse")->click();
    EXPECT_EQ(Recorder().FolderPrompts(), 1);
    EXPECT_EQ(Child<QLineEdit>("edt_SesDLDir")->text(), folder);

    Child<QPushButton>("cmdShowData")->click();
    // Show Data opens the current folder as a local-file URL through the OpenFolder hook.
    EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(OptionsTest, EveryShowingStartsOnTheFirstPageWithItsCaptions)
{
    ShowWindow();
    auto* pages = Child<QTabWidget>("pge_Options");
    pages->setCurrentIndex(3);
    Window->close();
    ShowWindow();
    // A page left open before closing is not kept; the next showing starts on the first page.
    // frmOptions1 points to the window that is shown.
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(pages->tabText(1), "Quilant");
    EXPECT_EQ(Window->windowTitle(), "Options");
    EXPECT_EQ(frmOptions1, Window.get());
}

}  // namespace
