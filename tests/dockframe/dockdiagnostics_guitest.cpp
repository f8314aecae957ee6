// The dock page's diagnostics against the simulated dock: the pump buttons
// and the speed slider, the A/D counts (by hand and automatic), the
// microphone's reference level, the dock clock, the LCD lines, the audio and
// contrast marks, the 9600 option, the O2 bump warning and the dock's audio
// test event.

#include "FrameRig.h"

#include "links/DeviceTime.h"
#include "shell/DateText.h"
#include "support/MouseClick.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <cmath>

using namespace frame_testing;
using platform::MsgKind;

namespace {

// The expected pump command: "PSS" followed by one speed byte and one valve byte (0 for air, 1 for
// gas in the rows below).
QByteArray Pss(int Speed, int Valve) { return QByteArray("PSS") + char(Speed) + char(Valve); }

// The page signals fresh readings by the edit's palette Text colour, so the tests read that
// colour.
QColor TextColour(const QLineEdit* Edit) { return Edit->palette().color(QPalette::Text); }

// Starts the frame with a recording configuration seam and opens the configuration groups. It also
// wraps the simulated dock's BeforeCommand so that each command logs its first three bytes with
// the frame's DockIdle, then runs OnCommand, then the previous hook.
class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rig = std::make_unique<FrameRig>();
        auto config = std::make_unique<RecordingDockConfig>();
        // Ownership moves to the frame's seams; Config stays a plain pointer that is valid while
        // Rig lives.
        Config = config.get();
        Rig->Frame->Seams().DockConfig = std::move(config);
        // A fatal assertion here ends the test before any widget is used.
        ASSERT_TRUE(Rig->Start());
        // The groups as the configuration display leaves them (the page's
        // seam is a recorder here).
        for (const char* g : {"gbDockMainInfo", "gbDockGasSetup", "gbDockAdvanced", "gbLCDDisplay"})
            Rig->Widget(g)->setEnabled(true);
        // The frame's DockIdle as each command reaches the dock.
        Previous = Rig->Dock().BeforeCommand;
        Rig->Dock().BeforeCommand = [this](const QByteArray& Command) {
            // left(3) drops channel digits, so "RLC0" is logged as "RLC"; the idle value shows
            // whether the frame marked itself busy.
            IdleAtCommand << QStringLiteral("%1 %2").arg(QString::fromLatin1(Command.left(3))).arg(Rig->Frame->DockIdle());
            if (OnCommand)
                OnCommand(Command);
            // The wrapper passes on the previous hook's result, or false when there was none.
            return Previous ? Previous(Command) : false;
        };
        Fresh();
    }
    void TearDown() override
    {
        // Restoring the previous hook stops the dock from calling a lambda that captures this
        // fixture once the fixture is gone.
        if (Rig)
            Rig->Dock().BeforeCommand = Previous;
    }
    // Forgets what the dock, the seam and the dialogs saw so far.
    void Fresh()
    {
        Rig->Dock().ClearRecord();
        Config->Calls.clear();
        IdleAtCommand.clear();
        testing_support::Recorder().Clear();
    }
    template <class T = QWidget>
    T* W(const char* Name) const
    {
        // A missing widget records a failure that names it, rather than failing silently.
        T* w = Rig->Widget<T>(Name);
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // Panel 0 carries pump and last-action texts; panel 2 carries A/D counts.
    QString Panel(int Index) const { return W<TPanelStatusBar>("stbAction")->PanelText(Index); }
    QList<QByteArray> Commands() const { return Rig->Dock().Commands(); }
    QStringList Messages() const { return testing_support::Recorder().Messages(); }
    // Each "Changed" call on the recording seam is one mark of the configuration as modified.
    int Changes() const { return int(Config->Calls.count(QStringLiteral("Changed"))); }
    // Makes Peak the last audio peak count the dock gave (one automatic read).
    void ReadPeak(uint16_t Peak)
    {
        // The simulated dock's peak counts, with Peak first.
        Rig->Dock().AudioPeak = {Peak, 0, 0, 0};
        W<QCheckBox>("chkADCAuto")->setChecked(true);
        W<QPushButton>("cbReadADCounts")->click();
        W<QCheckBox>("chkADCAuto")->setChecked(false);
        // The timer is stopped directly, because unchecking the box lets it stop later (see the
        // PumpUntil wait in the auto-measure test).
        Rig->Frame->tmr_ADC.stop();
        // The frame stores the dock's first peak value in its fourth slot.
        ASSERT_EQ(Rig->Frame->NorvaleDock1()->AudioPeakCounts()[3], Peak);
    }

    std::unique_ptr<FrameRig> Rig;
    RecordingDockConfig* Config = nullptr;
    // The hook the rig had installed before the fixture wrapped it.
    std::function<bool(const QByteArray&)> Previous;
    QStringList IdleAtCommand;
    // Runs as each command reaches the dock, while the frame waits for its reply.
    std::function<void(const QByteArray&)> OnCommand;
};

// --- pump ------------------------------------------------------------------------------

TEST_F(Diagnostics, PumpButtonsAndSliderSendTheirSpeedAndValve)
{
    // The slider starts at 75. Choosing air or gas sends SLV and then PSS with the slider's speed;
    // moving the slider while the pump runs sends PSS alone and marks the configuration once; Off
    // sends PSS(0, 0) and clears panel 0.
    auto* slider = W<QSlider>("tbrPumpSpeed");
    ASSERT_EQ(slider->value(), 75);
    struct Row {
        const char* What;
        std::function<void()> Act;
        QList<QByteArray> Sent;
        const char* Panel0;
        int Marks;
    };
    const Row rows[] = {
        {"air", [&] { W<QRadioButton>("rbPumpAir")->click(); }, {"SLV", Pss(75, 0)},
         "Pump On(Fresh Air)| Speed = 75 %", 0},
        {"slider 50", [&] { slider->setValue(50); }, {Pss(50, 0)}, "Pump On(Fresh Air)| Speed = 50 %", 1},
        {"gas", [&] { W<QRadioButton>("rbPumpGas")->click(); }, {"SLV", Pss(50, 1)}, "Pump On(Gas)| Speed = 50 %", 0},
        {"slider 100", [&] { slider->setValue(100); }, {Pss(100, 1)}, "Pump On(Gas)| Speed = 100 %", 1},
        {"off", [&] { W<QRadioButton>("rbPumpOff")->click(); }, {Pss(0, 0)}, "", 0},
        // With the pump off the slider only marks the configuration.
        {"slider 60 off", [&] { slider->setValue(60); }, {}, "", 1},
    };
    for (const Row& r : rows) {
        // Labels each failure with the row that produced it.
        SCOPED_TRACE(r.What);
        Fresh();
        r.Act();
        EXPECT_EQ(Commands(), r.Sent);
        EXPECT_EQ(Panel(0), QString::fromLatin1(r.Panel0));
        EXPECT_EQ(Changes(), r.Marks);
        // Busy while the dock works, idle again afterwards.
        for (const QString& seen : IdleAtCommand)
            EXPECT_TRUE(seen.endsWith(" 0")) << seen.toStdString();
        EXPECT_EQ(Rig->Frame->DockIdle(), 1);
    }
    // The tooltip follows the last move even with the pump off.
    EXPECT_EQ(slider->toolTip(), "60%");
    // The 60 set with the pump off never reached the dock.
    EXPECT_EQ(Rig->Dock().PumpSpeed, 0);
    EXPECT_EQ(Rig->Dock().PumpValve, 0);
}

// Each row arms one fault for the next PSS. The panel shows an error naming the pump action, and
// DockIdle returns to 1 even after a failure. The slider row still names Fresh Air, the last pump
// choice.
TEST_F(Diagnostics, FailedPumpCommandShowsTheFailure)
{
    auto* slider = W<QSlider>("tbrPumpSpeed");
    struct Row {
        const char* What;
        std::function<void()> Act;
        sim::DockFault Fault;
        const char* Panel0;
    };
    const Row rows[] = {
        {"air", [&] { W<QRadioButton>("rbPumpAir")->click(); }, sim::DockFault::Nak,
         "ERROR: Pump On(Fresh Air) Failed"},
        {"slider", [&] { slider->setValue(40); }, sim::DockFault::Nak, "ERROR: Pump On(Fresh Air) Failed"},
        {"gas", [&] { W<QRadioButton>("rbPumpGas")->click(); }, sim::DockFault::NoReply,
         "ERROR: Pump On(Gas) Failed"},
        {"off", [&] { W<QRadioButton>("rbPumpOff")->click(); }, sim::DockFault::Nak, "ERROR: Pump Off Failed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        Fresh();
        // Presetting the panel shows that the failure text replaces it.
        W<TPanelStatusBar>("stbAction")->SetPanelText(0, QStringLiteral("before"));
        Rig->Dock().ArmFault(r.Fault, 1, "PSS");
        r.Act();
        EXPECT_EQ(Panel(0), QString::fromLatin1(r.Panel0));
        // The fault must actually have been used, not left armed.
        EXPECT_EQ(Rig->Dock().FaultsApplied(r.Fault) > 0, true);
        EXPECT_EQ(Rig->Frame->DockIdle(), 1);
    }
    // The next command that works shows the pump running again.
    Fresh();
    W<QRadioButton>("rbPumpGas")->click();
    // The speed is the 40 the failed slider row left on the slider.
    EXPECT_EQ(Panel(0), "Pump On(Gas)| Speed = 40 %");
}

TEST_F(Diagnostics, SpeedMovedWhileAPumpCommandWaitsIsSentAfterIt)
{
    auto* slider = W<QSlider>("tbrPumpSpeed");
    int moves = 0;
    OnCommand = [&](const QByteArray& Command) {
        // The post-increment makes only the first PSS move the slider, so the follow-up PSS does
        // not trigger more moves.
        if (Command.startsWith("PSS") && moves++ == 0) {
            slider->setValue(80);
            slider->setValue(90);
        }
    };
    W<QRadioButton>("rbPumpAir")->click();
    OnCommand = nullptr;
    // The moves during the first command end in one more command with the
    // last position; the dock runs at the speed the slider shows.
    EXPECT_EQ(Commands(), (QList<QByteArray>{"SLV", Pss(75, 0), Pss(90, 0)}));
    EXPECT_EQ(Rig->Dock().PumpSpeed, 90);
    EXPECT_EQ(Panel(0), "Pump On(Fresh Air)| Speed = 90 %");
    EXPECT_EQ(Rig->Frame->DockIdle(), 1);
}

TEST_F(Diagnostics, PumpOnEnablesADisabledDockFirst)
{
    // The dock is disabled, then enabled again by the pump command itself; the commands sent are
    // the same as for an enabled dock.
    TNorvaleDock* dock = Rig->Frame->NorvaleDock1();
    dock->SetEnabled(false);
    ASSERT_FALSE(dock->Enabled());
    Fresh();
    W<QRadioButton>("rbPumpAir")->click();
    EXPECT_TRUE(dock->Enabled());
    EXPECT_EQ(Commands(), (QList<QByteArray>{"SLV", Pss(75, 0)}));
    EXPECT_EQ(Panel(0), "Pump On(Fresh Air)| Speed = 75 %");
}

// --- A/D counts ---------------------------------------------------------------------------

TEST_F(Diagnostics, ReadADCShowsTheFourChannelsByName)
{
    auto* autoBox = W<QCheckBox>("chkADCAuto");
    EXPECT_TRUE(autoBox->isHidden());
    EXPECT_FALSE(autoBox->isChecked());
    // Wire order: audio, battery, photo, pump.
    Rig->Dock().Adc = {512, 700, 620, 300};
    W<QPushButton>("cbReadADCounts")->click();
    // The four channels are separated by four blanks, and the same text goes to panel 2 and to one
    // message.
    const QString text = "CH0 (audio) = 512    CH1 (bat) = 700    CH2 (photo) = 620    CH3 (pump) = 300";
    EXPECT_EQ(Panel(2), text);
    EXPECT_EQ(Messages(), QStringList{text});
    EXPECT_EQ(Commands(), QList<QByteArray>{"ADC"});
    EXPECT_EQ(IdleAtCommand, QStringList{"ADC 0"});
    EXPECT_EQ(Rig->Frame->DockIdle(), 1);
    // A manual read with the auto box unchecked starts no timer.
    EXPECT_FALSE(Rig->Frame->tmr_ADC.isActive());

    // A failed read shows nothing.
    Fresh();
    W<TPanelStatusBar>("stbAction")->SetPanelText(2, QStringLiteral("before"));
    Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "ADC");
    W<QPushButton>("cbReadADCounts")->click();
    // After a failed read, panel 2 keeps its earlier text.
    EXPECT_EQ(Panel(2), "before");
    EXPECT_TRUE(Messages().isEmpty());
}

// Checking the auto box sends RAP, zeroes the peak edit, hides the calibration button and starts
// no timer. A read then sends ADC and PEK, fills both edits in green and starts the timer; the
// next timed read switches to black; unchecking shows the button again and stops the timer.
TEST_F(Diagnostics, AutoMeasureRereadsAfterEachReadUntilUnchecked)
{
    auto* autoBox = W<QCheckBox>("chkADCAuto");
    auto* adc = W<QLineEdit>("ledADC");
    auto* peak = W<QLineEdit>("ledADCMax");
    auto* cal = W<QPushButton>("cbAudioCal");
    peak->setText(QStringLiteral("77"));
    // A 20 ms interval lets the timed read arrive well within the waits below.
    Rig->Frame->tmr_ADC.setInterval(20);

    autoBox->setChecked(true);
    EXPECT_EQ(Commands(), QList<QByteArray>{"RAP"});
    EXPECT_EQ(peak->text(), "0");
    EXPECT_TRUE(cal->isHidden());
    // Checking the box does not start the reads.
    EXPECT_FALSE(Rig->Frame->tmr_ADC.isActive());

    Fresh();
    Rig->Dock().Adc = {515, 700, 620, 300};
    Rig->Dock().AudioPeak = {420, 80, 0, 0};
    W<QPushButton>("cbReadADCounts")->click();
    EXPECT_EQ(Commands(), (QList<QByteArray>{"ADC", "PEK"}));
    EXPECT_EQ(adc->text(), "515");
    EXPECT_EQ(peak->text(), "420");
    EXPECT_EQ(TextColour(adc), QColor(0, 128, 0));
    EXPECT_EQ(TextColour(peak), QColor(0, 128, 0));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Rig->Frame->tmr_ADC.isActive());

    // The timer reads again; the colours toggle back.
    Rig->Dock().Adc = {530, 700, 620, 300};
    // PumpUntil runs the event loop until the condition holds or 5000 ms pass.
    ASSERT_TRUE(platform::PumpUntil([&] { return Commands().count("ADC") >= 2; }, 5000));
    ASSERT_TRUE(platform::PumpUntil([&] { return adc->text() == "530"; }, 5000));
    EXPECT_EQ(TextColour(adc), QColor(Qt::black));

    autoBox->setChecked(false);
    EXPECT_FALSE(cal->isHidden());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Rig->Frame->tmr_ADC.isActive(); }, 5000));
    // After the timer stops, a further 100 ms without a new ADC read shows that no read is still
    // queued.
    const qsizetype reads = Commands().count("ADC");
    platform::PumpFor(100);
    EXPECT_EQ(Commands().count("ADC"), reads);
}

TEST_F(Diagnostics, PeakCountsThatCannotBeResetWarn)
{
    Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "RAP");
    W<QCheckBox>("chkADCAuto")->setChecked(true);
    const auto entries = testing_support::Recorder().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Text, "ADC Peak Counts could not be reset.");
    EXPECT_EQ(entries[0].Kind, MsgKind::Warning);
    EXPECT_EQ(W<QLineEdit>("ledADCMax")->text(), "0");
}

// --- microphone reference level -------------------------------------------------------

// Exp(level / 10 - ln(10 x peak)), halves to even.
int Gain(double Level, int Peak) { return int(std::nearbyint(std::exp(Level / 10 - std::log(10.0 * Peak)))); }

// The peak is read first (420). Cancel, blanks, letters and a comma decimal give no message and
// leave the gain alone. The range is open, so 90, 130 and -5 get the range message. For 90.5:
// exp(9.05 − ln 4200) = exp(9.05 − 8.343) ≈ 2.03, so the gain is 2.
TEST_F(Diagnostics, ReferenceLevelBetweenNinetyAndOneThirtyCalibratesTheMicrophone)
{
    PromptDialogs dialogs;
    platform::ScopedDialogs use(&dialogs);
    ReadPeak(420);
    auto* gain = W<QLineEdit>("edtMicGain");
    ASSERT_EQ(Gain(90.5, 420), 2);

    struct Row {
        std::optional<QString> Answer;
        const char* Message;  // empty: none
        int Gain;             // -1: edit unchanged
    };
    const Row rows[] = {
        {std::nullopt, "", -1},
        {QStringLiteral(""), "", -1},
        {QStringLiteral("   "), "", -1},
        {QStringLiteral("abc"), "", -1},
        {QStringLiteral("90,5"), "", -1},
        {QStringLiteral("90"), "Please enter a Reference Audio Level between 90 and 130", -1},
        {QStringLiteral("130"), "Please enter a Reference Audio Level between 90 and 130", -1},
        {QStringLiteral("-5"), "Please enter a Reference Audio Level between 90 and 130", -1},
        {QStringLiteral("90.5"), "Calibration Completed!", Gain(90.5, 420)},
        {QStringLiteral("129.9"), "Calibration Completed!", Gain(129.9, 420)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Answer.value_or(QStringLiteral("<cancel>")).toStdString());
        dialogs.Clear();
        dialogs.Prompts.clear();
        Rig->Dock().ClearRecord();
        // A marker text, so that an untouched edit can be told from a written one.
        gain->setText(QStringLiteral("unchanged"));
        dialogs.QueueText(r.Answer);
        W<QPushButton>("cbAudioCal")->click();
        // Exactly one prompt appears per click, including when the answer is then rejected.
        ASSERT_EQ(dialogs.Prompts.size(), 1u);
        EXPECT_EQ(dialogs.Prompts[0].Caption, "Reference Audio Level");
        EXPECT_EQ(dialogs.Prompts[0].Text, "Enter Reference Audio Level");
        EXPECT_EQ(dialogs.Prompts[0].Initial, "");
        const QString message = QString::fromLatin1(r.Message);
        EXPECT_EQ(dialogs.Messages(), message.isEmpty() ? QStringList() : QStringList{message});
        EXPECT_EQ(gain->text(), r.Gain < 0 ? QStringLiteral("unchanged") : QString::number(r.Gain));
        if (r.Gain >= 0) {
            // The gain also lands in the in-memory configuration record.
            EXPECT_EQ(Rig->Frame->NorvaleDock1()->Config()->MicrophoneGain, r.Gain);
        }
        // The gain reaches the dock only with the next Set Config.
        EXPECT_TRUE(Rig->Dock().Commands().isEmpty());
    }
}

TEST_F(Diagnostics, CalibrationWithAPeakOutOfRangeFails)
{
    PromptDialogs dialogs;
    platform::ScopedDialogs use(&dialogs);
    // With a stored peak of 90 and level 100, the calibration fails with an error box and leaves
    // the gain edit at 25.
    ReadPeak(90);
    dialogs.Clear();
    W<QLineEdit>("edtMicGain")->setText(QStringLiteral("25"));
    dialogs.QueueText(QStringLiteral("100"));
    W<QPushButton>("cbAudioCal")->click();
    const auto entries = dialogs.Entries();
    ASSERT_EQ(entries.size(), 2u);  // the prompt and the box
    EXPECT_EQ(entries[1].Text, "Calibration FAILED!!!");
    EXPECT_EQ(entries[1].Kind, MsgKind::Error);
    EXPECT_EQ(W<QLineEdit>("edtMicGain")->text(), "25");
}

// --- dock clock ------------------------------------------------------------------------------

TEST_F(Diagnostics, GetTimeShowsTheDockClock)
{
    // The dock clock runs 5 days and 1 hour behind the PC's, so the date read back must come from
    // the dock; 5 s of slack covers the time the test takes.
    Rig->Dock().ClockOffsetSecs = -5 * 86400 - 3600;
    W<TPanelStatusBar>("stbAction")->SetPanelText(0, QStringLiteral("before"));
    W<QPushButton>("cbGetDockTime")->click();
    EXPECT_EQ(Commands(), QList<QByteArray>{"RTC"});
    EXPECT_EQ(IdleAtCommand, QStringList{"RTC 0"});
    const QDateTime read = Rig->Frame->NorvaleDock1()->DateTime();
    EXPECT_LE(std::abs(read.secsTo(Rig->Dock().Clock())), 5);
    // The message is the dock date formatted with the C locale.
    EXPECT_EQ(Messages(), QStringList{FormatDateTimeText(read, QLocale::c())});
    EXPECT_EQ(Panel(0), "Last Action: Reading Dock Date/Time");
    EXPECT_EQ(Rig->Frame->DockIdle(), 1);

    Fresh();
    Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "RTC");
    W<QPushButton>("cbGetDockTime")->click();
    EXPECT_EQ(Messages(), QStringList{"ERROR Reading Dock Date/Time"});
    EXPECT_EQ(Panel(0), "Last Action: ERROR Reading Dock Date/Time");
}

TEST_F(Diagnostics, SetTimeSetsTheDockClockToThePCs)
{
    // The dock clock runs a week ahead; after STC it must be within 5 s of the PC's wall clock.
    Rig->Dock().ClockOffsetSecs = 7 * 86400;
    W<QPushButton>("cbSetDockTime")->click();
    ASSERT_EQ(Commands().size(), 1);
    EXPECT_TRUE(Commands()[0].startsWith("STC"));
    EXPECT_EQ(IdleAtCommand, QStringList{"STC 0"});
    EXPECT_LE(std::abs(Rig->Dock().Clock().secsTo(DeviceWallClockNow())), 5);
    EXPECT_TRUE(Panel(0).startsWith("Last Action: Dock Time Updated at ")) << Panel(0).toStdString();
    EXPECT_EQ(Messages(), QStringList{"Dock time is updated."});
    EXPECT_EQ(Rig->Frame->DockIdle(), 1);

    Fresh();
    Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "STC");
    W<QPushButton>("cbSetDockTime")->click();
    EXPECT_EQ(Panel(0), "Last Action: ERROR Setting Date/Time");
    EXPECT_EQ(Messages(), QStringList{"ERROR: Setting Dock Time/Date"});
}

// --- LCD lines ----------------------------------------------------------------------------------

TEST_F(Diagnostics, CurrentLcdDisplayShowsFourLines)
{
    // The dock's first two LCD lines are read with RLC0 and RLC1. The memo gets those two lines,
    // an empty line and a stamp line starting " * as of ".
    Rig->Dock().Lcd[0] = "  Norvale Dock  ";
    Rig->Dock().Lcd[1] = "   Ready  12:00 ";
    auto* memo = W<QPlainTextEdit>("memLCDDisplay");
    // The old memo text must be replaced, not appended to.
    memo->setPlainText(QStringLiteral("old text"));
    W<QPushButton>("cmd_GetLCDDisplay")->click();
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << memo->toPlainText().toStdString();
    EXPECT_EQ(lines[0], "  Norvale Dock  ");
    EXPECT_EQ(lines[1], "   Ready  12:00 ");
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines[3].startsWith(" * as of ")) << lines[3].toStdString();
    EXPECT_EQ(Commands(), (QList<QByteArray>{"RLC0", "RLC1"}));
    // Reading the display leaves the idle flag alone.
    EXPECT_EQ(IdleAtCommand, (QStringList{"RLC 1", "RLC 1"}));
}

// --- marks, hints and options -----------------------------------------------------------

TEST_F(Diagnostics, AudioSensitivityHintByItem)
{
    // Activating an item sets a hint with that item's span (3, 5, 7, 9) and marks the
    // configuration once; index -1 gives span 3, like AudioSpanOfIndex(-1). setCurrentIndex does
    // not emit activated, so no handler runs.
    auto* list = W<QComboBox>("cboAudioSensitivity");
    const int spans[] = {3, 5, 7, 9};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Fresh();
        emit list->activated(i);
        EXPECT_EQ(list->toolTip(), QStringLiteral("Audio Peak dBAs must be %1 dBAs > Audio Min").arg(spans[i]));
        EXPECT_EQ(Changes(), 1);
    }
    emit list->activated(-1);  // no item
    EXPECT_EQ(list->toolTip(), "Audio Peak dBAs must be 3 dBAs > Audio Min");
    // An item set from code runs no handler.
    Fresh();
    list->setToolTip(QStringLiteral("display hint"));
    list->setCurrentIndex(2);
    EXPECT_EQ(Changes(), 0);
    EXPECT_EQ(list->toolTip(), "display hint");
    EXPECT_TRUE(Commands().isEmpty());
}

TEST_F(Diagnostics, AudioMinContrastAndGroupClickMarkTheConfiguration)
{
    // The Audio Min slider's hint quotes the new value. Moving it, moving the contrast slider and
    // clicking inside the audio group each mark the configuration once, and none of them sends a
    // command.
    auto* audioMin = W<QSlider>("tbrAudioMin");
    audioMin->setValue(95);
    EXPECT_EQ(audioMin->toolTip(), "Peak must be > 95 dBA");
    EXPECT_EQ(Changes(), 1);

    Fresh();
    W<QSlider>("tbrLCDContrast")->setValue(W<QSlider>("tbrLCDContrast")->value() + 10);
    EXPECT_EQ(Changes(), 1);

    Fresh();
    // The click lands near the group's top-left corner, inside the group but off its child
    // controls.
    testing_support::ClickAt(W<QGroupBox>("gbAudioTesting"), QPointF(2, 2));
    EXPECT_EQ(Changes(), 1);
    EXPECT_TRUE(Commands().isEmpty());
}

TEST_F(Diagnostics, Slow9600ChangesTheRecordAndMarksIt)
{
    // Each toggle of the box flips the dock's Slow9600 in memory and adds one mark.
    TNorvaleDock* dock = Rig->Frame->NorvaleDock1();
    auto* box = W<QCheckBox>("chkSlow9600");
    ASSERT_EQ(box->isChecked(), dock->Slow9600());
    const bool start = box->isChecked();
    box->setChecked(!start);
    EXPECT_EQ(dock->Slow9600(), !start);
    EXPECT_EQ(Changes(), 1);
    box->setChecked(start);
    EXPECT_EQ(dock->Slow9600(), start);
    EXPECT_EQ(Changes(), 2);
    // Only in memory: the dock gets it with the next Set Config.
    EXPECT_TRUE(Commands().isEmpty());
}

TEST_F(Diagnostics, UncheckingO2BumpWarnsAndBothWaysMark)
{
    auto* box = W<QCheckBox>("chkEnableO2BumpCal");
    box->setChecked(false);
    // The box is unchecked and the record cleared first, so that only the check and the later
    // uncheck are counted. Checking gives no message; unchecking gives one warning.
    Fresh();
    box->setChecked(true);
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Changes(), 1);
    box->setChecked(false);
    const auto entries = testing_support::Recorder().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Kind, MsgKind::Warning);
    EXPECT_EQ(entries[0].Text,
              "O2 Bump and Calibration Testing\r\n\r\nBy disabling this testing, the Norvale Dock can not "
              "automatically verify that the sensor will respond according to specifications. The oxygen bump test "
              "challenges the oxygen sensor with a diminished level of oxygen to verify that the instrument is "
              "working properly. \r\n\r\nPlease see your operators manual on how to perform a manual sensor test.  "
              "Click OK to continue.");
    EXPECT_EQ(Changes(), 2);
    // The record's option changes with Set Config only.
    EXPECT_TRUE(Commands().isEmpty());
}

TEST_F(Diagnostics, AudioTestEventKeepsTheLevels)
{
    // The dock sends an unsolicited 'E' event with a two-byte payload; the frame's recorded audio
    // levels must come from it once the event loop delivers it.
    Rig->Dock().SendEvent('E', QByteArray("\x28\x5f", 2));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Frame->State().AudioPeakDB == 95; }, 5000));
    EXPECT_EQ(Rig->Frame->State().AudioLowDB, 40);
}

}  // namespace
