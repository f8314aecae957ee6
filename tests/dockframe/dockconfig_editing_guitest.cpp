// Editing the dock configuration against the simulated dock: the write-back
// table with the "WEE" bytes at their wire offsets, refused edits, a refused
// write, Change Config with the serial prompt, and the decision table of Set
// Config and Advanced over run modes and login verdicts.

#include "DockMemoryRig.h"
#include "PageRig.h"

#include "dockframe/SensorFormat.h"

#include <QLabel>

using namespace page_testing;

namespace {

// CO and H2S only, no options, the serial of the rig.
void TwoGasDock(TDockConfigRecord& C)
{
    // Slot 3 (index 2) is emptied: 255 in its gas code, bump duration and T63, and 0xFFFF in its
    // concentration. The write-back rows expect these to reach the wire unchanged.
    ThreeGasDock(C);
    C.GasCode[2] = 255;
    // Concentration words are tenths of what the spin box shows, so 500 is 50.0 and 250 is 25.0;
    // the four unused slots hold 0xFFFF.
    C.CalConcentration = {500, 250, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    C.BumpDuration[2] = 255;
    C.T63[2] = 255;
    C.PumpFlow = 50;
    C.PumpLowFlow = 40;
    C.DockCalInterval = 30;
    // 12345 is the serial that the dock table rows carry, as in the "Update 12345 ..." rows below.
    C.DockSerial = 12345;
    C.Options = 0;
}

// A "CO/H2S" setup of two gases (no O2 slot to fill in).
const QByteArray TwoGasSetup = "[SupportedGases]\nCO=1\nCO/H2S=2\nCLO2=1\nEMPTY=0\n"
                               "[COGas]\nCO=1\n[CO/H2SGas]\nCO=1\nH2S=2\n[CLO2Gas]\nCLO2=6\n[EMPTYGas]\nCO=1\n"
                               "[DefaultGasValue]\nCOGas=1000\nH2SGas=250\nCLO2Gas=100\n";

// One row of the write-back table holds the run mode given to PageRig, an edit of the stored
// record before start-up and an edit of the page before Set Config. It also holds the expected
// bytes of the written image by wire offset and, for a refused row, the first words of its only
// message.
struct Row {
    const char* What;
    uint16_t Mode;
    std::function<void(TDockConfigRecord&)> Stored;
    std::function<void(PageRig&)> Edit;
    std::vector<std::pair<int, int>> Bytes;  // wire offset, value
    const char* Refused = nullptr;            // the refusal's first words
};

}  // namespace

TEST(DockConfigEditing, WriteBackTable)
{
    // Rows that check only untouched values pass these two no-ops.
    const auto none = [](TDockConfigRecord&) {};
    const auto noEdit = [](PageRig&) {};
    const Row rows[] = {
        {"pump flow 12 becomes 30", 10, none, [](PageRig& p) { p.W<QLineEdit>("edtDockPumpFlow")->setText("12"); },
         {{21, 30}}},
        {"pump flow with a blank", 10, none, [](PageRig& p) { p.W<QLineEdit>("edtDockPumpFlow")->setText(" 75"); },
         {{21, 75}}},
        {"pump flow 300 is refused", 10, none,
         [](PageRig& p) { p.W<QLineEdit>("edtDockPumpFlow")->setText("300"); }, {}, "Pump Flow"},
        {"low flow item 19 is 30", 100, none, [](PageRig& p) { p.W<QComboBox>("cbo_PumpLowFlow")->setCurrentIndex(19); },
         {{65, 30}}},
        {"the defaults button", 100, none, [](PageRig& p) { p.Rig.Frame->cbDockSetDefaultsClick(); },
         {{21, 75}, {65, 31}, {64, 30}, {28, 0}, {29, 80}, {30, 0}, {31, 5}, {216, 0}, {217, 90}, {218, 25},
          {62, 90}, {63, 120}}},
        {"sensitivity item 2 is 7", 10, none, [](PageRig& p) { p.Pick("cboAudioSensitivity", "Office - Noisy"); },
         {{30, 0}, {31, 7}}},
        {"untouched span 6 stays", 10, [](auto& c) { c.AudioSpan = 6; }, noEdit, {{30, 0}, {31, 6}}},
        {"CO 100.0 in slot 1 is 1000", 10, none,
         [](PageRig& p) { p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(100.0); }, {{42, 0x03}, {43, 0xE8}}},
        {"H2S 12.5 in slot 2 is 125", 10, none,
         [](PageRig& p) { p.W<QDoubleSpinBox>("pbsDockGasCont2")->setValue(12.5); }, {{40, 0}, {41, 125}}},
        {"ClO2 0.29 is 29, not 28", 10,
         [](auto& c) {
             // Bit 6 and gas code 6 match the CLO2=6 line of the setup, so slot 1 shows as ClO2.
             // 0.29 times 100 is 28.999... in double arithmetic, so the expected 29 shows the word
             // is rounded rather than truncated.
             c.SupportedGases |= 1u << 6;
             c.GasSetupName = {'C', 'L', 'O', '2', 0};
             c.GasCode[0] = 6;
             c.CalConcentration[0] = 10;
         },
         [](PageRig& p) { p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(0.29); }, {{42, 0}, {43, 29}}},
        {"unknown limits keep CO as stored", 10, none, noEdit, {{42, 0x01}, {43, 0xF4}}},
        {"untouched contrast 150 stays", 10, [](auto& c) { c.LCDContrast = 150; }, noEdit, {{64, 150}}},
        {"untouched bump durations of empty slots stay", 10, none, noEdit, {{61, 20}, {59, 255}, {58, 255}, {56, 255}}},
        {"untouched bump duration 5 stays", 10, [](auto& c) { c.BumpDuration[0] = 5; }, noEdit, {{61, 5}}},
        {"a moved bump slider is written", 100, none, [](PageRig& p) { p.W<QSlider>("tbrBumpDur1")->setValue(12); },
         {{61, 12}}},
        {"untouched audio minimum 70 stays", 10, [](auto& c) { c.AudioMinimum = 70; }, noEdit, {{216, 0}, {217, 70}}},
        {"untouched low flow 60 stays", 100, [](auto& c) { c.PumpLowFlow = 60; }, noEdit, {{65, 60}}},
        {"untouched interval 200 stays", 10,
         [](auto& c) {
             // Both the days and the use-interval option bit are set, so byte 86 must come back as
             // 200 and byte 4 as 0x01.
             c.DockCalInterval = 200;
             c.SetOptionBit(dockconfig::UseCal_IntervalIndex, true);
         },
         noEdit, {{86, 200}, {4, 0x01}}},
        {"interval of 60 days", 10, none,
         [](PageRig& p) {
             // The box is checked first so the list is enabled when 60 is picked; the write then
             // carries 60 in byte 86 and the option bit in byte 4.
             p.W<QCheckBox>("chkUseDockCalInterval")->setChecked(true);
             p.Pick("cboDockCalInterval", "60");
         },
         {{86, 60}, {4, 0x01}}},
        {"interval off keeps the days", 10, [](auto& c) { c.SetOptionBit(dockconfig::UseCal_IntervalIndex, true); },
         [](PageRig& p) {
             // 90 is picked while the box is still on, then the box goes off. Byte 86 keeps the
             // stored 30 and byte 4 drops to 0x00, so the picked days are not sent once the box is
             // off at Set Config.
             p.Pick("cboDockCalInterval", "90");
             p.W<QCheckBox>("chkUseDockCalInterval")->setChecked(false);
         },
         {{86, 30}, {4, 0x00}}},
        {"PIN 42", 10, none, [](PageRig& p) { p.W<QLineEdit>("edtPIN")->setText("42"); }, {{84, 0}, {85, 42}}},
        {"untouched PIN of five digits stays", 10, [](auto& c) { c.AccessPIN = 12345; }, noEdit,
         {{84, 12345 >> 8}, {85, 12345 & 0xFF}}},
        {"serial typed in shop mode", 100, none, [](PageRig& p) { p.W<QLineEdit>("edtDockSerialNum")->setText("54321"); },
         {{0, 0}, {1, 0}, {2, 0xD4}, {3, 0x31}}},
        {"serial that is not a number is refused", 100, none,
         [](PageRig& p) { p.W<QLineEdit>("edtDockSerialNum")->setText("5432I"); }, {}, "Serial #"},
        {"advanced edits in shop mode", 101, none,
         [](PageRig& p) {
             // Mode 101 writes the advanced group: 81 lands in the word at 28-29, " 26" with its
             // leading blank is accepted for byte 218, and 121 goes to byte 63.
             p.W<QLineEdit>("edtDockVisualSpan")->setText("81");
             p.W<QLineEdit>("edtMicGain")->setText(" 26");
             p.W<QLineEdit>("edtDockBumpHigh")->setText("121");
             // Typed counters go to the dock while every record in its
             // memory is stored.
             QLineEdit* counter = p.W<QLineEdit>("edtDockRecordCtr");
             // setText alone leaves a QLineEdit unmodified, so the modified flag is set by hand to
             // mark the counter as typed.
             counter->setText("7");
             counter->setModified(true);
             // The frame's holdings are reached through the test access class and told that every
             // record is stored, using the count they asked for. The typed 7 then appears in the
             // word at 22-23.
             TDockHoldings& holdings = TFrameTestAccess::Holdings(*p.Rig.Frame);
             holdings.EveryRecordStored(holdings.CountAsked());
         },
         {{28, 0}, {29, 81}, {218, 26}, {63, 121}, {22, 0}, {23, 7}}},
        {"record count 65536 is refused", 102, none,
         [](PageRig& p) { p.W<QLineEdit>("edtDockRecordCtr")->setText("65536"); }, {}, "Record Count"},
        {"mic gain 300 is refused", 100, none, [](PageRig& p) { p.W<QLineEdit>("edtMicGain")->setText("300"); }, {},
         "Mic Gain"},
        {"advanced edits not written in QC mode", 999, none,
         [](PageRig& p) {
             // Mic gain 300 is refused in mode 100 by a row above, but draws no refusal in mode
             // 999. The advanced edits are not taken, and bytes 29 and 218 keep 80 and 25.
             p.W<QLineEdit>("edtDockVisualSpan")->setText("81");
             p.W<QLineEdit>("edtMicGain")->setText("300");
         },
         {{29, 80}, {218, 25}}},
        {"supported gases as a block in shop mode", 100, none,
         [](PageRig& p) {
             // The box's own handler already sets the bit; the block write agrees.
             p.W<QCheckBox>("chkDockNO2Supported")->setChecked(true);
         },
         {{10, 0x01}, {11, 0x07}}},
    };
    // Each row gets its own PageRig with the two-gas setup file, started from TwoGasDock plus the
    // row's own record edit, so no row's edits reach the next.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        // The recorder is shared by all rows; clearing it keeps one row's messages out of the
        // next.
        testing_support::Recorder().Clear();
        PageRig p(r.Mode, TwoGasSetup);
        ASSERT_TRUE(p.Start([&](TDockConfigRecord& C) {
            TwoGasDock(C);
            r.Stored(C);
        }));
        // Start-up must not write, so the single WEE counted later is Set Config's own.
        ASSERT_EQ(p.Count("WEE"), 0);
        // This is a copy of the record as read; a refused row must leave memory equal to it.
        const TDockConfigRecord before = *p.Record();
        r.Edit(p);
        p.SetConfig();
        // Modes for which dockpage::WritesAdvanced holds ask no login; every other mode asks
        // exactly once, whether or not the row is then refused.
        EXPECT_EQ(p.Logins, dockpage::WritesAdvanced(r.Mode) ? 0 : 1);
        // A refusal sends nothing and shows exactly one message starting with the row's words. It
        // keeps the record as read, keeps Set Config enabled and leaves the dock idle.
        if (r.Refused) {
            EXPECT_EQ(p.Count("WEE"), 0);
            ASSERT_EQ(p.Messages().size(), 1);
            EXPECT_TRUE(p.Messages()[0].startsWith(QString::fromLatin1(r.Refused))) << p.Messages()[0].toStdString();
            EXPECT_EQ(*p.Record(), before);
            EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
            EXPECT_EQ(p.Rig.Frame->DockIdle(), 1);
            continue;
        }
        // Otherwise there is exactly one write of the 248-byte image. Only the listed bytes are
        // checked, with words high byte first, as 1000 is 0x03 at 42 and 0xE8 at 43.
        ASSERT_EQ(p.Count("WEE"), 1);
        EXPECT_EQ(p.Writes().last().size(), 248);
        for (const auto& [offset, value] : r.Bytes)
            EXPECT_EQ(p.WireByte(offset), value) << "wire byte " << offset;
        EXPECT_EQ(p.Messages(), QStringList{"Dock Configuration Updated!"});
    }
}

// In three run modes, Set Config with no edit must send back, byte for byte, the image the dock
// gave, even where the controls cannot hold the stored values.
TEST(DockConfigEditing, UntouchedPageWritesTheRecordAsRead)
{
    for (uint16_t mode : {10, 100, 999}) {
        SCOPED_TRACE(mode);
        PageRig p(mode, TwoGasSetup);
        ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
            TwoGasDock(C);
            // Values the page cannot show, all at once.
            C.AudioSpan = 4;
            // Each of these lies outside its control: contrast 200 is past the slider's end of
            // 100, audio minimum 101 above the slider's 100, low flow 5 below the list's first
            // item, and bump 157 past its slider's 30.
            C.AudioMinimum = 101;
            C.LCDContrast = 200;
            C.PumpLowFlow = 5;
            C.AccessPIN = 65535;
            C.BumpDuration = {157, 2, 255, 255, 255, 255};
        }));
        // The image is copied before Set Config, so the comparison is against the bytes as first
        // read.
        const QByteArray asRead = p.Rig.Dock().ConfigImage;
        p.SetConfig();
        ASSERT_EQ(p.Count("WEE"), 1);
        EXPECT_EQ(p.Writes().last(), asRead);
    }
}

TEST(DockConfigEditing, ConcentrationsTheDisplayCouldNotShowStay)
{
    // Known limits clamp the spin edit; a setup of no slots shows none.
    PageRig p(10, TwoGasSetup);
    // Limits 600..5000 put the spin's floor at 60.0, above the stored 500 (50.0), so the display
    // clamps it. Set Config still writes 500 because the user never moved the value.
    p.Ranges["CO"] = {600, 5000};
    ASSERT_TRUE(p.Start(TwoGasDock));
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont1")->value(), 60.0);
    p.SetConfig();
    EXPECT_EQ(p.WireWord(42), 500);
    // Moved by the user, the value is written.
    p.Page->ShowDockConfiguration();
    // After a redisplay, setting 70.0 counts as the user's move and is written as 700 tenths.
    p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(70.0);
    p.SetConfig();
    EXPECT_EQ(p.WireWord(42), 700);

    // "EMPTY" has 0 slots: slot 1 keeps its name's label but not the value.
    p.Record()->GasSetupName = {'E', 'M', 'P', 'T', 'Y', 0};
    // The EMPTY line gives 0 slots while its gas section still names CO for the label. The spin
    // shows 0.0, but Set Config keeps the 700 from the last write.
    p.Page->ShowDockConfiguration();
    EXPECT_EQ(p.W<QLabel>("lblDockGasCont1")->text(), "CO Gas Value");
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont1")->value(), 0.0);
    p.SetConfig();
    EXPECT_EQ(p.WireWord(42), 700);
    // A setup without a gas section: slot 1 has no name and stays as stored.
    p.WriteGasSetup("[SupportedGases]\nCO/H2S=2\n");
    p.Page->ShowDockConfiguration();
    EXPECT_TRUE(p.Rig.Frame->State().CalGasNames.isEmpty());
    EXPECT_EQ(p.W<QLabel>("lblDockGasCont1")->text(), "Gas[1] Value");
    p.SetConfig();
    EXPECT_EQ(p.WireWord(42), 700);
    EXPECT_EQ(p.WireWord(40), 250);
}

// A NAK on Set Config's write must leave the page editing, with the edit kept in memory and
// marked, so that a second Set Config can send it.
TEST(DockConfigEditing, RefusedWriteKeepsThePageEditing)
{
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    // These are the dock table rows before Set Config; a failed write adds none and a good one
    // adds exactly one.
    const qsizetype rows = p.Table->Calls.size();
    p.W<QLineEdit>("edtPIN")->setText("4321");
    // The fault is armed for one WEE, so the second Set Config below goes through.
    p.Rig.Dock().ArmFault(sim::DockFault::Nak, 1, "WEE");
    p.SetConfig();
    EXPECT_EQ(p.Count("WEE"), 1);
    EXPECT_EQ(p.Messages(), QStringList{"ERROR:  Configuration was NOT uploaded successfully.  Check cable connections "
                                        "and try again."});
    EXPECT_TRUE(p.Panel(0).startsWith("Dock Configuration Failed at ")) << p.Panel(0).toStdString();
    // The page stays in its editing state: Set Config enabled, Change Config disabled, the main
    // group enabled.
    EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_FALSE(p.W<QPushButton>("cbGetConfig")->isEnabled());
    EXPECT_TRUE(p.W<QGroupBox>("gbDockMainInfo")->isEnabled());
    EXPECT_EQ(p.Table->Calls.size(), rows);
    // The edit is in memory and marked.
    EXPECT_EQ(p.Record()->AccessPIN, 4321);
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_TRUE(p.Alert());
    EXPECT_EQ(p.Rig.Frame->DockIdle(), 1);

    // The next try goes through: viewing state, the dock table row, the mark gone.
    testing_support::Recorder().Clear();
    p.SetConfig();
    // The PIN typed before the failed try goes out unchanged in the word at 84.
    EXPECT_EQ(p.WireWord(84), 4321);
    EXPECT_EQ(p.Messages(), QStringList{"Dock Configuration Updated!"});
    EXPECT_FALSE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_TRUE(p.W<QPushButton>("cbGetConfig")->isEnabled());
    // Success switches every editable group off, which is the viewing state where only Change
    // Config is enabled.
    for (const char* g : {"gbDockMainInfo", "gbDockGasSetup", "gbDockAdvanced", "gbLCDDisplay", "gbAccessPin",
                          "gbDockCalInterval"})
        EXPECT_FALSE(p.W<QGroupBox>(g)->isEnabled()) << g;
    ASSERT_EQ(p.Table->Calls.size(), rows + 1);
    // The row carries the serial 12345 and the dock's network address; in the USB row below the
    // address is empty and the following field is 0.
    EXPECT_EQ(p.Table->Calls.last(), "Update 12345 " + p.Rig.Address.toString() + " 1  1");
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
    EXPECT_FALSE(p.Alert());
    EXPECT_EQ(p.Panel(0), "Last Action: Configuration Updated");
    EXPECT_FALSE(p.Page->RecordUnsent());
    // "Change Config" reads again and returns to editing.
    p.W<QPushButton>("cbGetConfig")->click();
    EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_FALSE(p.W<QPushButton>("cbGetConfig")->isEnabled());
    // The PIN comes back from the dock's read as 4321, so the written value was kept.
    EXPECT_EQ(p.W<QLineEdit>("edtPIN")->text(), "4321");
}

// The three network buttons are on while a record with the Ethernet option is being edited, off in
// the viewing state after a write, and on again after Change Config.
TEST(DockConfigEditing, NetworkButtonsFollowTheEthernetOptionAndTheWrite)
{
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        TwoGasDock(C);
        // The Ethernet option bit is set so the network buttons start enabled.
        C.SetOptionBit(dockconfig::EthernetInstalledIndex, true);
    }));
    const char* buttons[] = {"cmd_Ethernet", "cmd_TestIPAddress", "cmd_Email"};
    for (const char* b : buttons)
        EXPECT_TRUE(p.W<QPushButton>(b)->isEnabled()) << b;
    // A successful write ends the editing state: the network buttons go with it.
    p.W<QLineEdit>("edtPIN")->setText("4321");
    p.SetConfig();
    ASSERT_EQ(p.Messages(), QStringList{"Dock Configuration Updated!"});
    for (const char* b : buttons)
        EXPECT_FALSE(p.W<QPushButton>(b)->isEnabled()) << b;
    // "Change Config" shows the record again and gives them back.
    p.W<QPushButton>("cbGetConfig")->click();
    for (const char* b : buttons)
        EXPECT_TRUE(p.W<QPushButton>(b)->isEnabled()) << b;
}

TEST(DockConfigEditing, UsbDockRowKeepsItsAddress)
{
    // This is a USB dock in shop mode 100: the second status panel reads USB and the table row has
    // an empty address field.
    PageRig p(100, TwoGasSetup, DockKind::Usb);
    ASSERT_TRUE(p.Start(TwoGasDock));
    EXPECT_EQ(p.Panel(1), "USB");
    p.SetConfig();
    EXPECT_EQ(p.Count("WEE"), 1);
    EXPECT_EQ(p.Table->Calls.last(), "Update 12345  0  1");
}

TEST(DockConfigEditing, ChangeConfigReadFailure)
{
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    p.SetConfig();  // viewing: "Change Config" enabled
    testing_support::Recorder().Clear();
    // A NAK on the next REE makes Change Config's read fail.
    p.Rig.Dock().ArmFault(sim::DockFault::Nak, 1, "REE");
    p.W<QPushButton>("cbGetConfig")->click();
    EXPECT_EQ(p.Messages(), QStringList{"ERROR Reading Dock Configuration."});
    EXPECT_EQ(p.Panel(0), "Last Action: ERROR Reading Dock Configuration");
    // The failed read leaves the page viewing, with every editable group still disabled.
    for (const char* g : {"gbDockMainInfo", "gbDockGasSetup", "gbDockAdvanced", "gbLCDDisplay", "gbAccessPin",
                          "gbDockCalInterval"})
        EXPECT_FALSE(p.W<QGroupBox>(g)->isEnabled()) << g;
    // Both buttons as they were.
    EXPECT_TRUE(p.W<QPushButton>("cbGetConfig")->isEnabled());
    EXPECT_FALSE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_EQ(p.Rig.Frame->DockIdle(), 1);
}

TEST(DockConfigEditing, DockIsNotIdleWhileThePageCommandsRun)
{
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    QStringList seen;
    // The hook runs before each command the simulated dock handles. It logs the first three
    // letters with the frame's idle flag at that moment and returns false each time.
    p.Rig.Dock().BeforeCommand = [&](const QByteArray& Command) {
        seen << QStringLiteral("%1 %2").arg(QString::fromLatin1(Command.left(3))).arg(p.Rig.Frame->DockIdle());
        return false;
    };
    p.SetConfig();
    p.W<QPushButton>("cbGetConfig")->click();
    // Set Config reads the record words the dock states right before its write.
    EXPECT_EQ(seen, (QStringList{"REE 0", "WEE 0", "SLV 0", "REE 0", "ADC 0", "ADC 0"}));
    // Once both buttons are done the flag is back to 1.
    EXPECT_EQ(p.Rig.Frame->DockIdle(), 1);
}

TEST(DockConfigEditing, SerialPromptOfChangeConfig)
{
    // Each case gives the serial stored in the dock, the answer queued for the prompt (nullopt for
    // a cancel), whether a prompt appears, whether the invalid-serial text shows, and the serial
    // in memory afterwards.
    struct Case {
        const char* What;
        uint32_t Stored;
        std::optional<QString> Answer;
        bool Prompted;
        bool Invalid;
        uint32_t After;
    };
    // 0 and 100000 bring the prompt while 1 and 99999 do not. A cancel, or an answer such as
    // 123456, shows the invalid text and keeps the stored serial. "abc" keeps it without the text.
    const Case cases[] = {
        {"0, cancelled", 0, std::nullopt, true, true, 0},
        {"100000, cancelled", 100000, std::nullopt, true, true, 100000},
        {"0, a serial", 0, QString("4321"), true, false, 4321},
        {"100000, not a number", 100000, QString("abc"), true, false, 100000},
        {"0, out of range", 0, QString("123456"), true, true, 0},
        {"99999 is in range", 99999, std::nullopt, false, false, 99999},
        {"1 is in range", 1, std::nullopt, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PromptDialogs dialogs;
        // For the life of this scope the program's prompts go to dialogs, which records them and
        // answers from its queue.
        platform::ScopedDialogs use(&dialogs);
        PageRig p(10, TwoGasSetup);
        ASSERT_TRUE(p.Start(TwoGasDock));
        // A first Set Config puts the page in the viewing state so Change Config can be clicked.
        p.SetConfig();
        // Only the simulated dock's record changes, so Change Config's read is the first to see
        // this serial.
        p.Rig.EditDockConfig([&](TDockConfigRecord& C) { C.DockSerial = c.Stored; });
        // Prompts from start-up and Set Config are dropped, so only Change Config's are counted.
        dialogs.Clear();
        dialogs.QueueText(c.Answer);
        p.W<QPushButton>("cbGetConfig")->click();
        ASSERT_EQ(dialogs.Prompts.size(), c.Prompted ? 1u : 0u);
        if (c.Prompted) {
            EXPECT_EQ(dialogs.Prompts[0].Caption, "Dock Serial Number Out of Range");
            EXPECT_EQ(dialogs.Prompts[0].Text,
                      "Please enter the Dock Serial Number and then send the configuration to the Dock");
            // The prompt starts at "00000" for both out-of-range serials, 0 and 100000.
            EXPECT_EQ(dialogs.Prompts[0].Initial, "00000");
        }
        EXPECT_EQ(dialogs.Contains(dockpage::InvalidSerialText), c.Invalid);
        EXPECT_EQ(p.Record()->DockSerial, c.After);
        EXPECT_EQ(p.Rig.Frame->State().DockSerialText, FormatDockSerNum(c.After));
        EXPECT_EQ(p.W<QLineEdit>("edtDockSerialNum")->text(), FormatDockSerNum(c.After));
        // A serial typed at the prompt is in memory only: marked until Set Config.
        const bool typed = c.After != c.Stored;
        EXPECT_EQ(p.Rig.Frame->ConfigChanged(), typed ? 1 : 0);
        // The one WEE is the first Set Config's; Change Config writes nothing even when a serial
        // is typed.
        EXPECT_EQ(p.Count("WEE"), 1);
        if (typed) {
            // Only the case answering 4321 gets here: a second Set Config sends the typed serial
            // and clears the mark.
            p.SetConfig();
            EXPECT_EQ(p.Count("WEE"), 2);
            EXPECT_EQ(p.Written().DockSerial, c.After);
            EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
        }
    }
}

// One page is driven through 11 run modes, 3 verdicts and 4 levels, which is 132 Set Config tries.
// Each is checked for its login count, its write and its message.
TEST(DockConfigEditing, SetConfigDecisionTable)
{
    // Run mode x verdict x level -> a write, a text or nothing.
    const QString noRights = dockpage::NoRightsText;
    const QString notValid = dockpage::NotValidText;
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    for (uint16_t mode : {1, 10, 20, 100, 101, 102, 200, 201, 202, 300, 999}) {
        for (uint8_t verdict : {0, 1, 2}) {
            for (uint16_t level : {100, 200, 300, 900}) {
                SCOPED_TRACE(QStringLiteral("mode %1 verdict %2 level %3").arg(mode).arg(verdict).arg(level).toStdString());
                // The run mode is changed in the options, and a redisplay applies it before each
                // try.
                p.Rig.Options().SoftwareType = mode;
                p.Page->ShowDockConfiguration();
                testing_support::Recorder().Clear();
                // Verdict and Level are what the rig's login answers next; Logins counts how often
                // it is asked.
                p.Verdict = verdict;
                p.Level = level;
                p.Logins = 0;
                // 77 is reset before each try, so in the shop modes a LoginResult of 0 afterwards
                // can only come from Set Config.
                LoginResult = 77;
                const int writes = p.Count("WEE");
                p.SetConfig();
                const bool shop = mode == 100 || mode == 101 || mode == 102;
                EXPECT_EQ(p.Logins, shop ? 0 : 1);
                // Shop modes write without asking; others write only on verdict 0 at level 300 or
                // 900. For mode 10 at level 200, verdict 0 gives the no-rights text, verdict 1 the
                // not-valid text and verdict 2 nothing at all.
                const bool write = shop || (verdict == 0 && (level == 300 || level == 900));
                EXPECT_EQ(p.Count("WEE"), writes + (write ? 1 : 0));
                QStringList texts;
                if (write)
                    texts << "Dock Configuration Updated!";
                else if (verdict == 0)
                    texts << noRights;
                else if (verdict == 1)
                    texts << notValid;
                EXPECT_EQ(p.Messages(), texts);
                // Without a login the shop modes leave the administrator's verdict.
                if (shop) {
                    EXPECT_TRUE(LoginResult == 0 && AccessLevel == 300);
                }
            }
        }
    }
}

TEST(DockConfigEditing, AdvancedDecisionTable)
{
    PageRig p(10, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    QGroupBox* pin = p.W<QGroupBox>("gbAccessPin");
    QPushButton* advanced = p.W<QPushButton>("cmd_Advanced");
    for (uint16_t mode : {10, 100, 999}) {
        for (uint8_t verdict : {0, 1, 2}) {
            for (uint16_t level : {100, 300, 900}) {
                SCOPED_TRACE(QStringLiteral("mode %1 verdict %2 level %3").arg(mode).arg(verdict).arg(level).toStdString());
                p.Rig.Options().SoftwareType = mode;
                // The group is hidden and the button text reset before each try, so every first
                // click tries to open the group.
                pin->hide();
                advanced->setText("Advanced >>");
                testing_support::Recorder().Clear();
                p.Verdict = verdict;
                p.Level = level;
                p.Logins = 0;
                advanced->click();
                // Every run mode asks.
                EXPECT_EQ(p.Logins, 1);
                // The group opens only on verdict 0 at level 300 or 900; the run mode plays no
                // part in it.
                const bool show = verdict == 0 && (level == 300 || level == 900);
                EXPECT_EQ(!pin->isHidden(), show);
                EXPECT_EQ(advanced->text(), show ? "<< Simple" : "Advanced >>");
                QStringList texts;
                if (!show && verdict == 0)
                    texts << dockpage::NoRightsText;
                else if (verdict == 1)
                    texts << dockpage::NotValidText;
                EXPECT_EQ(p.Messages(), texts);
                // A second click hides the group without a login.
                if (show) {
                    advanced->click();
                    EXPECT_EQ(p.Logins, 1);
                    EXPECT_TRUE(pin->isHidden());
                    EXPECT_EQ(advanced->text(), "Advanced >>");
                }
            }
        }
    }
    // A write hides the group again.
    p.Rig.Options().SoftwareType = 10;
    p.Verdict = 0;
    p.Level = 300;
    advanced->click();
    ASSERT_FALSE(pin->isHidden());
    p.Page->ShowDockConfiguration();
    p.SetConfig();
    EXPECT_TRUE(pin->isHidden());
    EXPECT_EQ(advanced->text(), "Advanced >>");
}

TEST(DockConfigEditing, QCModeShowsTheAdvancedValuesReadOnly)
{
    PageRig p(999, TwoGasSetup);
    ASSERT_TRUE(p.Start(TwoGasDock));
    // In QC mode 999 the advanced group is enabled but each of its edits is read-only. The LCD
    // group and the low-flow list are disabled, while the serial and pump flow stay writable and
    // the bump slider is shown.
    EXPECT_TRUE(p.W<QGroupBox>("gbDockAdvanced")->isEnabled());
    EXPECT_FALSE(p.W<QGroupBox>("gbLCDDisplay")->isEnabled());
    EXPECT_FALSE(p.W<QLineEdit>("edtDockSerialNum")->isReadOnly());
    EXPECT_FALSE(p.W<QLineEdit>("edtDockPumpFlow")->isReadOnly());
    for (const char* e : {"edtDockVisualSpan", "edtDockAudioSpan", "edtDockAudioMin", "edtDockBumpLow",
                          "edtDockBumpHigh", "edtDockRecordCtr", "edtDockFirstRec", "edtDockNextRec", "edtMicGain",
                          "edtProtoVer"})
        EXPECT_TRUE(p.W<QLineEdit>(e)->isReadOnly()) << e;
    EXPECT_FALSE(p.W<QComboBox>("cbo_PumpLowFlow")->isEnabled());
    EXPECT_FALSE(p.W<QSlider>("tbrBumpDur1")->isHidden());
    // In the shop modes they are editable.
    p.Rig.Options().SoftwareType = 100;
    p.Page->ShowDockConfiguration();
    for (const char* e : {"edtDockVisualSpan", "edtMicGain", "edtProtoVer", "edtDockRecordCtr"})
        EXPECT_FALSE(p.W<QLineEdit>(e)->isReadOnly()) << e;
    EXPECT_TRUE(p.W<QComboBox>("cbo_PumpLowFlow")->isEnabled());
    // In a normal mode the serial is read-only again.
    p.Rig.Options().SoftwareType = 10;
    p.Page->ShowDockConfiguration();
    EXPECT_TRUE(p.W<QLineEdit>("edtDockSerialNum")->isReadOnly());
}
