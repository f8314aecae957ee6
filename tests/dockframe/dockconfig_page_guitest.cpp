// The dock configuration page against the simulated dock: what a display
// shows, the O2 fill-in, the gas type change, the supported-gas boxes, the
// change markers and the battery warning.

#include "PageRig.h"

#include "dockframe/SensorFormat.h"

#include <QLabel>

using namespace page_testing;

namespace {

// A user's click on a box (also inside a group the run mode disables).
void Toggle(QCheckBox* Box) { Box->setChecked(!Box->isChecked()); }

// This collects every item text of the combo, in list order.
QStringList Items(QComboBox* Box)
{
    QStringList out;
    for (int k = 0; k < Box->count(); ++k)
        out << Box->itemText(k);
    return out;
}

}  // namespace

// With a default PageRig and known CO limits, this checks what start-up displays and the editing
// state it leaves behind.
TEST(DockConfigPage, ShowsTheRecordAfterStartUp)
{
    PageRig p;
    // CO limits 500..5000 give the CO spin a range of 50.0..500.0, one tenth of each.
    p.Ranges["CO"] = {500, 5000};
    ASSERT_TRUE(p.Start(ThreeGasDock));
    const TFrameState& f = p.Rig.Frame->State();

    QComboBox* setups = p.W<QComboBox>("cboDockGasType");
    // The combo lists O2 first, but the chosen CO/H2S setup puts O2 last among the calibration gas
    // names.
    EXPECT_EQ(Items(setups), (QStringList{"O2", "CO", "H2S", "CO/H2S"}));
    EXPECT_EQ(setups->currentText(), "CO/H2S");
    EXPECT_EQ(f.CalGasNames, (QStringList{"CO", "H2S", "O2"}));

    // The serial is shown with five digits and is read-only in this run mode.
    EXPECT_EQ(p.W<QLineEdit>("edtDockSerialNum")->text(), "00042");
    EXPECT_TRUE(p.W<QLineEdit>("edtDockSerialNum")->isReadOnly());
    EXPECT_EQ(f.DockSerialText, "00042");
    // The firmware word is shown as hundreds and hundredths, as 612 shows 6.12 in the display
    // tables; the tooltip carries the protocol version.
    EXPECT_EQ(p.W<QLineEdit>("edtDockSoftVer")->text(), "6.10");
    EXPECT_EQ(p.W<QLineEdit>("edtDockSoftVer")->toolTip(), "Protocol Version: 1");
    EXPECT_EQ(f.DockFirmwareText, "6.10");
    EXPECT_EQ(p.W<QLineEdit>("edtPIN")->text(), "1234");
    EXPECT_TRUE(p.W<QCheckBox>("chkCheckPIN")->isChecked());
    EXPECT_FALSE(p.W<QCheckBox>("chkWritePIN")->isChecked());
    // Write to Instrument is unticked and disabled while Check PIN is on.
    EXPECT_FALSE(p.W<QCheckBox>("chkWritePIN")->isEnabled());
    EXPECT_EQ(p.W<QLabel>("lblPINStatus")->text(), "PIN Lock Enabled");

    const char* labels[] = {"lblDockGasCont1", "lblDockGasCont2", "lblDockGasCont3", "lblDockGasCont4"};
    const char* spins[] = {"pbsDockGasCont1", "pbsDockGasCont2", "pbsDockGasCont3", "pbsDockGasCont4"};
    EXPECT_EQ(p.W<QLabel>(labels[0])->text(), "CO Gas Value");
    EXPECT_EQ(p.W<QLabel>(labels[1])->text(), "H2S Gas Value");
    EXPECT_EQ(p.W<QLabel>(labels[2])->text(), "O2 Gas Value");
    // Three gases use slots 1 to 3, so the fourth label and spin are hidden.
    EXPECT_TRUE(p.W<QLabel>(labels[3])->isHidden());
    EXPECT_TRUE(p.W<QDoubleSpinBox>(spins[3])->isHidden());
    QDoubleSpinBox* co = p.W<QDoubleSpinBox>(spins[0]);
    EXPECT_DOUBLE_EQ(co->value(), 100.0);
    EXPECT_DOUBLE_EQ(co->minimum(), 50.0);
    EXPECT_DOUBLE_EQ(co->maximum(), 500.0);
    EXPECT_EQ(co->decimals(), 1);
    EXPECT_EQ(co->suffix(), " ppm");
    QDoubleSpinBox* h2s = p.W<QDoubleSpinBox>(spins[1]);
    EXPECT_DOUBLE_EQ(h2s->value(), 25.0);
    EXPECT_DOUBLE_EQ(h2s->maximum(), 6553.5);  // limits unknown: the whole field
    QDoubleSpinBox* o2 = p.W<QDoubleSpinBox>(spins[2]);
    EXPECT_DOUBLE_EQ(o2->value(), 20.9);
    // O2's ceiling is its own value, 209 tenths, so its limits read 0..209.
    EXPECT_DOUBLE_EQ(o2->maximum(), 20.9);
    EXPECT_EQ(o2->suffix(), " %");
    EXPECT_EQ(p.Page->GasLimits(1), (std::pair<int, int>{500, 5000}));
    EXPECT_EQ(p.Page->GasLimits(2), (std::pair<int, int>{0, 65535}));
    EXPECT_EQ(p.Page->GasLimits(3), (std::pair<int, int>{0, 209}));
    // The page asked the rig for limits once per gas, in slot order.
    EXPECT_EQ(p.RangeCalls, (QStringList{"9 CO", "9 H2S", "9 O2"}));
    EXPECT_EQ(f.DockO2CalGasValue, 209);
    // Bump duration sliders only in the shop modes.
    EXPECT_TRUE(p.W<QSlider>("tbrBumpDur1")->isHidden());
    EXPECT_EQ(p.W<QSlider>("tbrBumpDur1")->value(), 20);
    EXPECT_EQ(p.W<QSlider>("tbrBumpDur1")->toolTip(), "20 secs");

    // 700 x 300 / 768 is 273.4, cut to 273 and shown as 2.73.
    EXPECT_EQ(p.W<QLineEdit>("edtBattery")->text(), "2.73 volts");  // count 700
    EXPECT_EQ(p.W<QLineEdit>("edtDockPumpFlow")->text(), "75");
    EXPECT_EQ(p.W<QLineEdit>("edtProtoVer")->text(), "1");
    EXPECT_EQ(p.W<QLineEdit>("edtDockRecordCtr")->text(), "3");
    EXPECT_EQ(p.W<QLineEdit>("edtDockNextRec")->text(), "4");
    // Items show one less than the stored flow, as the display tables below check with 30 showing
    // 29.
    EXPECT_EQ(p.W<QComboBox>("cbo_PumpLowFlow")->currentText(), "29");
    EXPECT_EQ(p.W<QComboBox>("cboAudioSensitivity")->currentIndex(), 1);
    EXPECT_EQ(p.W<QComboBox>("cboAudioSensitivity")->toolTip(), "Audio Peak dBAs must be 5 dBAs > the Audio Min");
    EXPECT_EQ(p.W<QSlider>("tbrAudioMin")->minimum(), 80);
    EXPECT_EQ(p.W<QSlider>("tbrAudioMin")->maximum(), 100);
    EXPECT_EQ(p.W<QSlider>("tbrAudioMin")->toolTip(), "Audio Peak must be > 90 dBAs");
    EXPECT_EQ(p.W<QSlider>("tbrLCDContrast")->value(), 40);
    EXPECT_TRUE(p.W<QCheckBox>("chkUseDockCalInterval")->isChecked());
    EXPECT_EQ(p.W<QComboBox>("cboDockCalInterval")->currentText(), "30");
    EXPECT_TRUE(p.W<QComboBox>("cboDockCalInterval")->isEnabled());
    for (const char* box : {"chkDockO2Supported", "chkDockCOSupported", "chkDockH2SSupported"})
        EXPECT_TRUE(p.W<QCheckBox>(box)->isChecked()) << box;
    for (const char* box : {"chkDockSO2Supported", "chkDockCOPlusSupported", "chkDockClO2Supported"})
        EXPECT_FALSE(p.W<QCheckBox>(box)->isChecked()) << box;
    EXPECT_FALSE(p.W<QPushButton>("cmd_Ethernet")->isEnabled());
    EXPECT_EQ(p.Panel(1), "ETHERNET");

    // The editing state of a normal run mode.
    for (const char* g : {"gbDockMainInfo", "gbDockGasSetup", "gbLCDDisplay", "gbAccessPin", "gbDockCalInterval"})
        EXPECT_TRUE(p.W<QGroupBox>(g)->isEnabled()) << g;
    EXPECT_FALSE(p.W<QGroupBox>("gbDockAdvanced")->isEnabled());
    EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
    EXPECT_FALSE(p.W<QPushButton>("cbGetConfig")->isEnabled());
    // Filling the controls ran their handlers; the display cleared the mark.
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
    EXPECT_FALSE(p.Alert());
    EXPECT_FALSE(p.Page->ShowingConfig());
    // The third to fifth start-up commands are the record read and two ADC reads, and nothing is
    // written.
    EXPECT_EQ(p.Commands().mid(2, 3), (QStringList{"REE", "ADC", "ADC"}));
    EXPECT_EQ(p.Count("WEE"), 0);
    EXPECT_TRUE(p.Messages().isEmpty());
    // (The firmware check after the start-up writes its own status since.)
    p.Page->ShowDockConfiguration();
    EXPECT_EQ(p.Panel(0), "Last Action: Dock Configuration Received and Displayed...");
}

TEST(DockConfigPage, DisplayTables)
{
    PageRig p;
    ASSERT_TRUE(p.Start(ThreeGasDock));
    QComboBox* lowFlow = p.W<QComboBox>("cbo_PumpLowFlow");
    QComboBox* interval = p.W<QComboBox>("cboDockCalInterval");
    struct Case {
        const char* What;
        std::function<void(TDockConfigRecord&)> Edit;
        std::function<bool()> Shown;
    };
    // Low flow shows the stored value less one for 11..51 and no item outside that range.
    // Intervals off the list, such as 0 and 200, show 30. A value past a slider's end puts the
    // slider at that end, while an edit, where there is one, keeps the true number.
    const Case cases[] = {
        {"low flow 30 shows 29", [](auto& c) { c.PumpLowFlow = 30; }, [&] { return lowFlow->currentIndex() == 19; }},
        {"low flow 11 shows 10", [](auto& c) { c.PumpLowFlow = 11; },
         [&] { return lowFlow->currentText() == "10"; }},
        {"low flow 51 shows 50", [](auto& c) { c.PumpLowFlow = 51; },
         [&] { return lowFlow->currentText() == "50"; }},
        {"low flow 10: no item", [](auto& c) { c.PumpLowFlow = 10; }, [&] { return lowFlow->currentIndex() == -1; }},
        {"low flow 52: no item", [](auto& c) { c.PumpLowFlow = 52; }, [&] { return lowFlow->currentIndex() == -1; }},
        {"interval 0 shows 30", [](auto& c) { c.DockCalInterval = 0; }, [&] { return interval->currentText() == "30"; }},
        {"interval 200 shows 30", [](auto& c) { c.DockCalInterval = 200; },
         [&] { return interval->currentText() == "30"; }},
        {"interval 180", [](auto& c) { c.DockCalInterval = 180; }, [&] { return interval->currentText() == "180"; }},
        {"interval 1", [](auto& c) { c.DockCalInterval = 1; }, [&] { return interval->currentText() == "1"; }},
        {"interval unused: list disabled", [](auto& c) { c.SetOptionBit(dockconfig::UseCal_IntervalIndex, false); },
         [&] { return !interval->isEnabled(); }},
        {"firmware 612", [](auto& c) { c.FirmwareVersion = 612; },
         [&] { return p.W<QLineEdit>("edtDockSoftVer")->text() == "6.12"; }},
        {"firmware 605", [](auto& c) { c.FirmwareVersion = 605; },
         [&] { return p.W<QLineEdit>("edtDockSoftVer")->text() == "6.05"; }},
        {"contrast 150 at the end", [](auto& c) { c.LCDContrast = 150; },
         [&] { return p.W<QSlider>("tbrLCDContrast")->value() == 100; }},
        {"audio minimum 70 at the end", [](auto& c) { c.AudioMinimum = 70; },
         [&] { return p.W<QSlider>("tbrAudioMin")->value() == 80 && p.W<QLineEdit>("edtDockAudioMin")->text() == "70"; }},
        {"bump 157 at the end", [](auto& c) { c.BumpDuration[0] = 157; },
         [&] { return p.W<QSlider>("tbrBumpDur1")->value() == 30; }},
        {"audio span 700 stays", [](auto& c) { c.AudioSpan = 700; },
         [&] { return p.W<QLineEdit>("edtDockAudioSpan")->text() == "700" && p.Messages().isEmpty(); }},
        {"write PIN only", [](auto& c) {
             // With Check PIN off and Write PIN on, the status reads writing only and Write PIN is
             // enabled and ticked.
             c.SetOptionBit(dockconfig::CheckPINIndex, false);
             c.SetOptionBit(dockconfig::WritePINIndex, true);
         },
         [&] {
             return p.W<QLabel>("lblPINStatus")->text() == "PIN Lock Writing Enabled" &&
                    p.W<QCheckBox>("chkWritePIN")->isEnabled() && p.W<QCheckBox>("chkWritePIN")->isChecked();
         }},
        {"a setup name not in the list shows the first item", [](auto& c) { c.GasSetupName = {'X', 0}; },
         [&] {
             // An unknown setup name selects item 0, O2, and the slots follow it: one O2 slot
             // capped at 20.9, with slot 2 hidden.
             return p.W<QComboBox>("cboDockGasType")->currentText() == "O2" &&
                    p.Rig.Frame->State().CalGasNames == QStringList{"O2"} &&
                    p.W<QLabel>("lblDockGasCont1")->text() == "O2 Gas Value" &&
                    p.W<QDoubleSpinBox>("pbsDockGasCont1")->value() == 20.9 &&
                    p.W<QDoubleSpinBox>("pbsDockGasCont1")->maximum() == 20.9 &&
                    p.W<QLabel>("lblDockGasCont2")->isHidden();
         }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh three-gas record in memory, so one case's edit never
        // reaches the next.
        ThreeGasDock(*p.Record());
        c.Edit(*p.Record());
        testing_support::Recorder().Clear();
        // The edited record is shown from memory; the dock's record is not changed.
        p.Page->ShowDockConfiguration();
        EXPECT_TRUE(c.Shown()) << c.What;
    }
}

TEST(DockConfigPage, AudioValuesAboveSevenHundredAreReplacedAndStayMarked)
{
    PageRig p;
    // AudioSpan 701 is one past the 700 that the display tables show without a message.
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        ThreeGasDock(C);
        C.AudioSpan = 701;
        C.AudioMinimum = 800;
    }));
    const QStringList m = p.Messages();
    ASSERT_EQ(m.size(), 2);
    EXPECT_TRUE(m[0].startsWith("ERROR: The Audio Span testing parameter is out of range(701).")) << m[0].toStdString();
    EXPECT_TRUE(m[0].contains("set to 9")) << m[0].toStdString();
    EXPECT_EQ(m[1], dockpage::AudioMinRangeText(800));
    // The replacements 9 and 90 are made in the record itself, and span 9 puts the sensitivity
    // list at item 3.
    EXPECT_EQ(p.Record()->AudioSpan, 9);
    EXPECT_EQ(p.Record()->AudioMinimum, 90);
    EXPECT_EQ(p.W<QLineEdit>("edtDockAudioSpan")->text(), "9");
    EXPECT_EQ(p.W<QComboBox>("cboAudioSensitivity")->currentIndex(), 3);
    // Only in memory: the page stays marked changed and nothing was written.
    EXPECT_EQ(p.Count("WEE"), 0);
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_TRUE(p.Alert());
    p.Page->ShowDockConfiguration();
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_EQ(p.Panel(0), "Last Action: Configuration Edited [Not Saved]");
    // Set Config sends them; the mark goes.
    p.SetConfig();
    EXPECT_EQ(p.WireWord(30), 9);    // audio span
    EXPECT_EQ(p.WireWord(216), 90);  // audio minimum
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
}

TEST(DockConfigPage, BatteryBelowTwoVoltsTurnsTheEditRed)
{
    PageRig p;
    p.Rig.Dock().Adc[1] = 500;  // 500 x 300 / 768 = 195
    ASSERT_TRUE(p.Start(ThreeGasDock));
    QLineEdit* battery = p.W<QLineEdit>("edtBattery");
    EXPECT_EQ(battery->text(), "1.95 volts");
    // Below 2.00 volts the text turns red and the tooltip warns that records may be lost.
    EXPECT_EQ(battery->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(battery->toolTip(),
              "Memory backup battery is too low.\n\rPlease contact Kestrane Radizivurizoruv to get replaced or test "
              "records will be lost when dock is powered down.");
    // 2.00 V is not low; a replaced battery clears the warning.
    p.Rig.Dock().Adc[1] = 512;  // 200
    p.Page->ShowDockConfiguration();
    EXPECT_EQ(battery->text(), "2.00 volts");
    EXPECT_NE(battery->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_TRUE(battery->toolTip().isEmpty());
}

TEST(DockConfigPage, O2FillInOnlyForEmptyValuesFromFileEntries)
{
    // Slot 3 holds O2 in the three-gas record. Each case sets its bump and T63, says whether the
    // setup file has O2 entries and whether start-up writes, and gives the values afterwards.
    struct Case {
        const char* What;
        uint8_t Bump, T63;
        bool FileHasEntries;
        bool Written;
        uint8_t BumpAfter, T63After;
    };
    // Only a value of 255 is filled, from the file's O2=20 and O2=30, and a good 25 stays. Without
    // the file entries nothing is filled and nothing is written.
    const Case cases[] = {
        {"T63 empty", 20, 255, true, true, 20, 30},
        {"bump empty", 255, 30, true, true, 20, 30},
        {"both empty", 255, 255, true, true, 20, 30},
        {"a good value is not overwritten", 25, 255, true, true, 25, 30},
        {"nothing empty", 25, 40, true, false, 25, 40},
        {"no entries in the file: no 157, no write", 255, 255, false, false, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QByteArray ini = ShippedGasSetup();
        if (!c.FileHasEntries)
            ini.replace("[BumpDuration]\nO2=20\n", "[BumpDuration]\n").replace("[T63]\nO2=30\n", "[T63]\n");
        PageRig p(10, ini);
        ASSERT_TRUE(p.Start([&](TDockConfigRecord& C) {
            ThreeGasDock(C);
            C.BumpDuration[2] = c.Bump;
            C.T63[2] = c.T63;
        }));
        // A fill-in is written during start-up, once, without Set Config.
        EXPECT_EQ(p.Count("WEE"), c.Written ? 1 : 0);
        EXPECT_EQ(p.Record()->BumpDuration[2], c.BumpAfter);
        EXPECT_EQ(p.Record()->T63[2], c.T63After);
        if (c.Written) {
            EXPECT_EQ(p.WireByte(59), c.BumpAfter);  // bump duration of slot 3
            EXPECT_EQ(p.WireByte(53), c.T63After);   // T63 of slot 3
            EXPECT_EQ(p.WireByte(61), 20);           // slot 1 untouched
        }
        // A fill-in that was written leaves nothing marked.
        EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
        // A second display writes nothing more.
        p.Page->ShowDockConfiguration();
        EXPECT_EQ(p.Count("WEE"), c.Written ? 1 : 0);
    }
}

// Here start-up's own fill-in write fails, and Set Config is what finally sends it.
TEST(DockConfigPage, FailedO2FillInIsReported)
{
    PageRig p;
    p.Rig.Dock().ArmFault(sim::DockFault::Nak, 1, "WEE");
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        ThreeGasDock(C);
        C.T63[2] = 255;
    }));
    EXPECT_EQ(p.Count("WEE"), 1);
    EXPECT_TRUE(p.Panel(2).startsWith("Dock Configuration Failed at ")) << p.Panel(2).toStdString();
    // The fill-in stays in memory, marked and unsent, so Set Config must carry it.
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_TRUE(p.Page->RecordUnsent());
    EXPECT_EQ(p.Record()->T63[2], 30);
    // Set Config sends it.
    p.SetConfig();
    EXPECT_EQ(p.Count("WEE"), 2);
    EXPECT_EQ(p.WireByte(53), 30);
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
    EXPECT_FALSE(p.Page->RecordUnsent());
}

TEST(DockConfigPage, CoSlotsFollowTheDocksCoVariants)
{
    // In this file CO has two slots, taken by CO+ (code 11) and CO- (code 4), each with its own
    // default value.
    const QByteArray ini = "[SupportedGases]\nCO=2\nCO/H2S=2\n[COGas]\nCO+=11\nCO-=4\n[CO/H2SGas]\nCO=1\nH2S=2\n"
                           "[DefaultGasValue]\nCOGas=1000\nCO+Gas=2000\nCO-Gas=500\nH2SGas=250\n";
    PageRig p(10, ini);
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        ThreeGasDock(C);
        C.SupportedGases = 1u << 11;  // CO+ only
        C.GasSetupName = {'C', 'O', 0};
    }));
    // "CO/H2S" needs H2S too.
    EXPECT_EQ(Items(p.W<QComboBox>("cboDockGasType")), QStringList{"CO"});
    // A slot's edit is enabled when the supported bit numbered by its gas code is set: bit 11 is
    // set and bit 4 is not.
    EXPECT_TRUE(p.W<QDoubleSpinBox>("pbsDockGasCont1")->isEnabled());   // CO+
    EXPECT_FALSE(p.W<QDoubleSpinBox>("pbsDockGasCont2")->isEnabled());  // CO- not supported
    // With H2S the combined setup stays, and its CO slot is disabled.
    p.Record()->SupportedGases = (1u << 11) | (1u << 2);
    p.Record()->GasSetupName = {'C', 'O', '/', 'H', '2', 'S', 0};
    p.Page->ShowDockConfiguration();
    EXPECT_EQ(Items(p.W<QComboBox>("cboDockGasType")), (QStringList{"CO", "CO/H2S"}));
    EXPECT_FALSE(p.W<QDoubleSpinBox>("pbsDockGasCont1")->isEnabled());
    EXPECT_FALSE(p.W<QSlider>("tbrBumpDur1")->isEnabled());
    EXPECT_TRUE(p.W<QDoubleSpinBox>("pbsDockGasCont2")->isEnabled());
}

// Changing the setup from CO to CO/H2S rewrites all six slots from the file at once, in memory
// only.
TEST(DockConfigPage, GasTypeChangeRewritesTheSlots)
{
    PageRig p;
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        ThreeGasDock(C);
        C.GasSetupName = {'C', 'O', 0};
        // The 7s in unused slots show that a type change rewrites every slot, not only the ones in
        // use.
        C.GasCode = {1, 7, 7, 7, 7, 7};
    }));
    ASSERT_EQ(p.W<QComboBox>("cboDockGasType")->currentText(), "CO");
    p.Pick("cboDockGasType", "CO/H2S");
    const TDockConfigRecord& c = *p.Record();
    // CO/H2S fills three slots, the third with O2 (code 0), and empties the other three to 255 and
    // 0xFFFF.
    EXPECT_EQ(c.GasCode, (std::array<uint8_t, 6>{1, 2, 0, 255, 255, 255}));
    // O2 takes the setup's own value over the default.
    EXPECT_EQ(c.CalConcentration, (std::array<uint16_t, 6>{1000, 250, 180, 0xFFFF, 0xFFFF, 0xFFFF}));
    // Bump 20 and T63 30 go to every used slot.
    EXPECT_EQ(c.BumpDuration, (std::array<uint8_t, 6>{20, 20, 20, 255, 255, 255}));
    EXPECT_EQ(c.T63, (std::array<uint8_t, 6>{30, 30, 30, 255, 255, 255}));
    EXPECT_EQ(dockconfig::FieldText(c.GasSetupName), "CO/H2S");
    EXPECT_EQ(p.Rig.Frame->State().CalGasNames, (QStringList{"CO", "H2S", "O2"}));
    EXPECT_EQ(p.W<QLabel>("lblDockGasCont3")->text(), "O2 Gas Value");
    EXPECT_DOUBLE_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont3")->value(), 18.0);
    // The change stays in memory: panel 2 notes it, the page is marked and nothing is written.
    EXPECT_EQ(p.Panel(2), "Gas Type Changed...");
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_TRUE(p.W<QComboBox>("cboDockGasType")->isEnabled());
    EXPECT_EQ(p.Count("WEE"), 0);
    // Set Config writes the new slots.
    p.SetConfig();
    // Gas codes run downward from byte 49, and concentration words run downward from 42 at two
    // bytes per slot, so slot 3's word is at 38.
    EXPECT_EQ(p.WireByte(49), 1);      // gas code of slot 1
    EXPECT_EQ(p.WireByte(48), 2);      // slot 2
    EXPECT_EQ(p.WireByte(47), 0);      // slot 3
    EXPECT_EQ(p.WireWord(38), 180);    // concentration of slot 3
    EXPECT_EQ(p.Written().GasSetupName, c.GasSetupName);
    // The O2 slot's value is the frame's O2 calibration gas; the span hint
    // takes the words of Set Config; the spin edits turn black.
    EXPECT_EQ(p.Rig.Frame->State().DockO2CalGasValue, 180);
    EXPECT_EQ(p.W<QComboBox>("cboAudioSensitivity")->toolTip(), "Peak dBAs must be >5 dBAs than Min");
    EXPECT_EQ(p.W<QDoubleSpinBox>("pbsDockGasCont1")->palette().color(QPalette::Text), QColor(Qt::black));
    // The setup name occupies the 7 bytes from 14, six characters and a zero, which is why SEVENCH
    // is refused in the next test.
    EXPECT_EQ(QByteArray(p.Writes().last().mid(14, 7)), QByteArray("CO/H2S\0", 7));
}

TEST(DockConfigPage, GasTypeChangeEdgesOfTheFile)
{
    // The setups sit at the edges: SEVENCH is seven letters, ODD's CO code is not a number and
    // MANY lists seven gases. Only CO has a bump entry, and only CO and H2S have a default value.
    const QByteArray ini =
        "[SupportedGases]\nCO=1\nSEVENCH=1\nODD=4\nMANY=4\n"
        "[COGas]\nCO=1\n[SEVENCHGas]\nCO=1\n"
        "[ODDGas]\nCO=one\nH2S=2\n"
        "[MANYGas]\nCO=1\nH2S=2\nSO2=3\nNO2=8\nCL2=5\nNH3=7\nHCN=10\n"
        "[DefaultGasValue]\nCOGas=1000\nH2SGas=250\n"
        "[BumpDuration]\nCO=20\n";
    PageRig p(10, ini);
    ASSERT_TRUE(p.Start([](TDockConfigRecord& C) {
        ThreeGasDock(C);
        // Bits 0..12 are all set, so every setup in the file is offered.
        C.SupportedGases = 0x1FFF;
        C.GasSetupName = {'C', 'O', 0};
    }));
    const TDockConfigRecord before = *p.Record();

    // A setup name that does not fit the record is refused.
    p.Pick("cboDockGasType", "SEVENCH");
    ASSERT_EQ(p.Messages().size(), 1);
    EXPECT_TRUE(p.Messages()[0].contains("longer than 6 characters")) << p.Messages()[0].toStdString();
    EXPECT_EQ(*p.Record(), before);
    EXPECT_EQ(p.W<QComboBox>("cboDockGasType")->currentText(), "CO");
    // The refusal changes nothing: record, combo and mark are all as before.
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);

    // A gas code that is not a number leaves its slot empty.
    p.Pick("cboDockGasType", "ODD");
    // CO=one gives no code, so slot 1 stays empty, while H2S takes slot 2 with its default of 250.
    EXPECT_EQ(p.Record()->GasCode[0], 255);
    EXPECT_EQ(p.Record()->CalConcentration[0], 0xFFFF);
    EXPECT_EQ(p.Record()->GasCode[1], 2);
    EXPECT_EQ(p.Record()->CalConcentration[1], 250);
    // No bump duration entry: -99, stored as 157; the slider shows 30.
    EXPECT_EQ(p.Record()->BumpDuration[1], 157);
    // 157 lies past the slider's end of 30, so the slider sits at 30.
    EXPECT_EQ(p.W<QSlider>("tbrBumpDur2")->value(), 30);

    // Seven lines: six slots.
    p.Pick("cboDockGasType", "MANY");
    // HCN=10, the seventh line, is dropped, and the codes keep the file's order.
    EXPECT_EQ(p.Record()->GasCode, (std::array<uint8_t, 6>{1, 2, 3, 8, 5, 7}));
    EXPECT_EQ(p.Record()->CalConcentration[2], 0xFFFF);  // no default for SO2
    EXPECT_EQ(p.Record()->BumpDuration[0], 20);

    // Set Config keeps the values the sliders could not show.
    p.SetConfig();
    EXPECT_EQ(p.WireByte(60), 157);  // bump duration of slot 2
    EXPECT_EQ(p.WireByte(61), 20);   // slot 1
    EXPECT_EQ(p.WireByte(56), 157);  // slot 6, not on the page
}

TEST(DockConfigPage, SupportedGasBoxesWriteTheirBitAndStayMarked)
{
    // In QC mode each box writes its bit when clicked; Set Config asks for a login.
    PageRig p(999);
    ASSERT_TRUE(p.Start(ThreeGasDock));
    const int adcBefore = p.Count("ADC");
    // Toggle works even in a group the mode disables; SO2 is bit 3 of the supported gases.
    Toggle(p.W<QCheckBox>("chkDockSO2Supported"));
    EXPECT_TRUE(p.Record()->GasBit(3));
    // A new display: SO2 setups are offered now.
    EXPECT_EQ(p.Count("ADC"), adcBefore + 2);
    EXPECT_TRUE(Items(p.W<QComboBox>("cboDockGasType")).contains("SO2"));
    // The bit is in memory only: the page stays marked changed.
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
    EXPECT_TRUE(p.Alert());
    EXPECT_EQ(p.Count("WEE"), 0);
    p.SetConfig();
    // In QC mode Set Config asks for one login, and the write goes through.
    EXPECT_EQ(p.Logins, 1);
    EXPECT_EQ(p.WireByte(11), 0x0F);  // supported gases, low byte: O2, CO, H2S, SO2
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
}

TEST(DockConfigPage, DockTypePresetsSetTheBoxes)
{
    PageRig p(100);
    ASSERT_TRUE(p.Start(ThreeGasDock));
    // Enhanced sets bits 0..12 except 6. Standard then sets exactly bits 0, 1, 2, 4 and 11,
    // replacing the earlier value rather than adding to it.
    p.Pick("cboDockType", "Enhanced");
    EXPECT_EQ(p.Record()->SupportedGases, 0x1FFFu & ~(1u << 6));
    p.Pick("cboDockType", "Standard");
    EXPECT_EQ(p.Record()->SupportedGases, (1u << 0) | (1u << 1) | (1u << 4) | (1u << 11) | (1u << 2));
    // Presets change the record in memory and mark the page.
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 1);
}

TEST(DockConfigPage, ChangeMarkersFollowTheEdits)
{
    PageRig p;
    ASSERT_TRUE(p.Start(ThreeGasDock));
    struct Edit {
        const char* What;
        std::function<void()> Do;
        bool Marks;
    };
    // Gas values, the interval box and list, and the instrument-removed check mark the page. Check
    // PIN, the serial edit and a bump slider do not.
    const Edit edits[] = {
        {"a gas value", [&] { p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(120.0); }, true},
        {"the interval box", [&] { Toggle(p.W<QCheckBox>("chkUseDockCalInterval")); }, true},
        {"an interval", [&] { p.Pick("cboDockCalInterval", "60"); }, true},
        {"check instrument removed", [&] { Toggle(p.W<QCheckBox>("chkCheckInstrRemoved")); }, true},
        {"check PIN", [&] { Toggle(p.W<QCheckBox>("chkCheckPIN")); }, false},
        {"the serial edit", [&] { p.W<QLineEdit>("edtDockSerialNum")->setText("5"); }, false},
        {"a bump duration", [&] { p.W<QSlider>("tbrBumpDur1")->setValue(12); }, false},
    };
    for (const Edit& e : edits) {
        // Each edit starts from a fresh display, which clears any mark left by the one before.
        p.Page->ShowDockConfiguration();
        ASSERT_EQ(p.Rig.Frame->ConfigChanged(), 0) << e.What;
        e.Do();
        EXPECT_EQ(p.Rig.Frame->ConfigChanged(), e.Marks ? 1 : 0) << e.What;
        EXPECT_EQ(p.Alert(), e.Marks) << e.What;
    }
    // The bump slider's tooltip follows its value even though moving it did not mark the page.
    EXPECT_EQ(p.W<QSlider>("tbrBumpDur1")->toolTip(), "12 secs");
    // The interval list follows its box; Check PIN locks Write to Instrument.
    p.Page->ShowDockConfiguration();
    Toggle(p.W<QCheckBox>("chkUseDockCalInterval"));
    EXPECT_FALSE(p.W<QComboBox>("cboDockCalInterval")->isEnabled());
    // Turning Check PIN off enables Write to Instrument. Turning Check PIN back on unticks and
    // disables Write to Instrument, even after it was ticked.
    Toggle(p.W<QCheckBox>("chkCheckPIN"));
    EXPECT_TRUE(p.W<QCheckBox>("chkWritePIN")->isEnabled());
    Toggle(p.W<QCheckBox>("chkWritePIN"));
    Toggle(p.W<QCheckBox>("chkCheckPIN"));
    EXPECT_FALSE(p.W<QCheckBox>("chkWritePIN")->isChecked());
    EXPECT_FALSE(p.W<QCheckBox>("chkWritePIN")->isEnabled());
    // While the dock is not active no mark is made.
    p.Page->ShowDockConfiguration();
    // With the dock inactive, an edit leaves the mark at 0.
    p.Rig.Frame->SetDockActive(0);
    p.W<QDoubleSpinBox>("pbsDockGasCont1")->setValue(130.0);
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
    // Updated: normal look, bold.
    p.Rig.Frame->SetDockActive(1);
    // DockConfigChanged is followed by DockConfigUpdated. The updated call leaves the mark and
    // alert cleared and the status text bold.
    p.Page->DockConfigChanged();
    p.Page->DockConfigUpdated();
    EXPECT_EQ(p.Rig.Frame->ConfigChanged(), 0);
    EXPECT_FALSE(p.Alert());
    EXPECT_TRUE(p.W<TPanelStatusBar>("stbAction")->font().bold());
    EXPECT_EQ(p.Panel(0), "Last Action: Configuration Updated");
}

TEST(DockConfigPage, MissingGasSetupFileOffersNoSetup)
{
    PageRig p;
    // With a file name that does not exist there are no setups and no gas names, only a generic
    // label on slot 1.
    p.Page->GasSetupFileName = p.Dir.filePath("missing.ini");
    ASSERT_TRUE(p.Start(ThreeGasDock));
    EXPECT_EQ(p.W<QComboBox>("cboDockGasType")->count(), 0);
    EXPECT_TRUE(p.Rig.Frame->State().CalGasNames.isEmpty());
    EXPECT_EQ(p.W<QLabel>("lblDockGasCont1")->text(), "Gas[1] Value");
    EXPECT_TRUE(p.W<QLabel>("lblDockGasCont2")->isHidden());
    // Nothing to write for the slots: they stay as read.
    p.SetConfig();
    // Set Config writes the concentrations as read: word 42 keeps 1000 and byte 61 keeps the bump
    // of 20.
    EXPECT_EQ(p.Written().CalConcentration, p.Record()->CalConcentration);
    EXPECT_EQ(p.WireWord(42), 1000);
    EXPECT_EQ(p.WireByte(61), 20);
}
