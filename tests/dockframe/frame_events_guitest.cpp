// The frame's dock event handlers as routing tables: test results, dock
// states, span causes and gas readings, each raised through the dock
// component's own event on a started frame; and the listening frame, which
// ignores the instrument events.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/SessionEvents.h"
#include "shell/ShellGlobals.h"

#include <QLabel>
#include <QLineEdit>

using namespace frame_testing;

namespace {

// Fixture for the started-frame tests. Each test builds its own rig, so memo lines, lamps and
// queued steps never carry over between tests. The ASSERT on Start ends SetUp at once if the frame
// fails to start, and the sync hook is left untouched in that case.
class StartedFrame : public ::testing::Test {
protected:
    // The fault-sound options are set before Start. Every failing row below expects exactly
    // SoundFolder + "fault.wav" to be played, so both PlaySoundOnFault and FaultSoundFile must
    // hold these values.
    void SetUp() override
    {
        Rig = std::make_unique<FrameRig>();
        Rig->Options().PlaySoundOnFault = TextFlagTrue;
        Rig->Options().FaultSoundFile = QStringLiteral("fault.wav");
        ASSERT_TRUE(Rig->Start());
        // No dispatcher runs while the handlers are looked at.
        Rig->Frame->WorkerThread()->SetOnSyncA(nullptr);
    }
    // Shorthand for the frame's dock component. The tests call its event members directly through
    // Raise, with the dock passed as the sender.
    TNorvaleDock* Dock() { return Rig->Frame->NorvaleDock1(); }
    std::unique_ptr<FrameRig> Rig;
};

// Expected text for one dock result code. An empty Message marks a code that must add no memo
// line, leave the fault lamp's hint alone and play no sound.
struct ResultRow {
    int Result;
    const char* Message;  // empty: none
};

// The rows share one frame and are not reset between them. Each row therefore measures only what
// its own event added: memo lines after the count taken before raising, the sound list cleared per
// row, and the last queued step.
TEST_F(StartedFrame, TestResultsRouteToTheirStepMessageLampAndSound)
{
    const ResultRow rows[] = {
        {0, ""},
        {1, "** GAS TYPE NOT SUPPORTED!!! **"},
        {2, "** INSTRUMENT TYPE NOT SUPPORTED!!! **"},
        {3, "** NO CAL GAS DETECTED!!! **"},
        {4, "** ZERO CAL FAILURE!!! **"},
        {5, "** PUMP LOW FLOW FAILURE!!! **"},
        {6, "** SENSOR TYPE NOT SUPPORTED!!! **"},
        {7, "** INFRARED COMMUNICATION ERROR!!! **"},
        {8, "** Wrong Flash Version in Instrument!!! **"},
        {9, "** Process Aborted by PC!!! **"},
        {10, "** Instrument Serial Number is NOT set!!! **"},
        {11, ""},  // WRONG_PIN: the PIN fault was shown already
        {12, "** LOW GAS FLOW DURING SPAN CAL!!! **"},
        {13, "** INSTRUMENT DEAD BATTERY FLAG RAISED!!! **"},
        {14, ""},
    };
    // Fetched once and reused by every row. LEDFault relights it with hint "before" at the top of
    // each row, so a hint that is still "before" proves the event left the lamp alone.
    TLed* fault = Rig->Lamp("ledQNFaulted");
    for (const ResultRow& row : rows) {
        SCOPED_TRACE(row.Result);
        const QString message = QString::fromLatin1(row.Message);
        EXPECT_EQ(TSessionEvents::TestResultMessage(uint8_t(row.Result)), message);
        // A lit fault lamp from the row before shows whether this one touched it.
        LEDFault(fault, QStringLiteral("before"));
        // The memo keeps growing across rows and is never cleared. The current length is taken as
        // the split point, and mid(lines) below gives only this row's lines.
        Rig->Sound->Played.clear();
        const int lines = Rig->Memo().size();
        // TTestResult(row.Result) casts the int code to the enum. Codes 11 and 14 both have empty
        // messages, so they must still queue dsCompleteWithErrors while writing nothing.
        Raise(Dock()->OnTestCompleted, Dock(), TNorvaleDock::TTestResult(row.Result));

        const QStringList added = Rig->Memo().mid(lines);
        // Waiting() is taken into a local deque by value, so its back() is the step queued most
        // recently, which is the one this event added.
        const std::deque<uint8_t> waiting = Rig->Frame->StepQueue().Waiting();
        // ASSERT rather than EXPECT because back() on an empty deque is undefined behaviour, so
        // the row stops here instead.
        ASSERT_FALSE(waiting.empty());
        if (row.Result == 0) {
            EXPECT_EQ(waiting.back(), dsCompleteTest);
            EXPECT_EQ(added, QStringList{"Testing Completed"});
            // The lamp was lit with hint "before" just above, so result 0 must actively switch the
            // fault lamp off, not merely leave it unlit.
            EXPECT_FALSE(fault->LedisOn());
        } else {
            EXPECT_EQ(waiting.back(), dsCompleteWithErrors);
            if (message.isEmpty()) {
                EXPECT_TRUE(added.isEmpty());
                // The hint is still the one set at the top of this row, so the handler did not
                // touch the lamp for a code with no message.
                EXPECT_EQ(fault->Hint(), "before");
                EXPECT_TRUE(Rig->Sound->Played.isEmpty());
            } else {
                EXPECT_EQ(added, QStringList{message});
                EXPECT_EQ(fault->Hint(), message);
                // The status bar's twin lamp must carry the same hint as the frame's own fault
                // lamp.
                EXPECT_EQ(Rig->Status.ledQNFaulted()->Hint(), message);
                EXPECT_TRUE(fault->Blinking());
                // A failure with a message turns the cal-complete lamp off while the fault lamp
                // blinks.
                EXPECT_FALSE(Rig->Lamp("ledQNCalComplete")->LedisOn());
                // The played path is the sound folder joined to the option's file name, e.g.
                // "fault.wav" gives SoundFolder + "fault.wav". It appears once per row because the
                // list was cleared first.
                EXPECT_EQ(Rig->Sound->Played, QStringList{SoundFolder + "fault.wav"});
            }
        }
        // Checked for every row, including silent ones. For those, the newest memo line comes from
        // an earlier row or from the start, and the status panel must still mirror it behind "Last
        // Action: ".
        EXPECT_EQ(Rig->Widget<TPanelStatusBar>("stbAction")->PanelText(0), "Last Action: " + Rig->Memo().last());
    }
}

// Walks every state number from 0 to 25 except Cmd_Disc. Each state must be stored as
// LastDockState, map through StateMemoLine to lines[state], add that line unless it is empty, and,
// for the states in labels, set the gas label.
TEST_F(StartedFrame, DockStatesRouteToTheirMemoLinesAndGasLabel)
{
    // Indexed by state number. lines[state][0] is read for every state the loop reaches, so a
    // nullptr entry may only sit at an index the loop skips.
    const char* const lines[] = {
        "Sending ENQ", "Checking Instrument Type", "Reading Instrument Version", "Reading Battery Voltage",
        "Preparing Alarm Test", "Performing Alarm Test", "Standby", "Testing Vibrating Alarm", "Checking Zero Reading",
        "Preparing Zero Calibration", "Performing Zero Calibration", "Updating Instrument Clock", "Pumping Gas",
        "Starting Bump Test", "Analyzing Bump Test", "Monitoring Gas Reading", "Retrieving UNIT Eeprom",
        "Retrieving SENSOR Eeprom", "Retrieving MAX SPAN", "Starting Span Calibration", "Performing Span Calibration",
        "Updating Full Cal Date", "Fresh Air Purge", nullptr, "", "Writing SENSOR Eeprom"};
    QLabel* g = Rig->Widget<QLabel>("lblGasReadingStatus");
    // Only the states listed here change the gas label. An empty Hint means that state's tooltip
    // is not compared.
    const struct {
        int State;
        const char* Caption;
        const char* Hint;
    } labels[] = {{14, "Analyzing Bump", ""},
                  {19, "Span Needed", "Bump Test Failed - Calibration Needed"},
                  {20, "Spanning", "Bump Test Failed - Calibration Needed"},
                  {21, "Bump Completed", "Bump Test Completed"},
                  {22, "Purging", "Fresh Air Purge"}};
    // The bound 26 equals the number of entries in lines, so lines[state] never reads past the
    // array.
    for (int state = 0; state < 26; ++state) {
        SCOPED_TRACE(state);
        // Cmd_Disc starts the disconnect path, which writes a timestamped line and may start the
        // database task. The next test covers it on its own.
        if (state == TNorvaleDock::Cmd_Disc)
            continue;
        const int before = Rig->Memo().size();
        Raise(Dock()->OnStateChange, Dock(), TNorvaleDock::TDockState(state));
        // LastDockState takes the raw state even for states that add no memo line.
        EXPECT_EQ(Rig->Frame->State().LastDockState, state);
        EXPECT_EQ(TSessionEvents::StateMemoLine(uint8_t(state)), QString::fromLatin1(lines[state]));
        // Only the first character is tested, so "" at index 24 counts as no line, and exactly
        // zero lines must then be added.
        if (lines[state][0] != 0) {
            EXPECT_EQ(Rig->Memo().mid(before), QStringList{QString::fromLatin1(lines[state])});
        } else {
            EXPECT_EQ(Rig->Memo().size(), before);
        }
        for (const auto& l : labels) {
            if (l.State != state)
                continue;
            EXPECT_EQ(g->text(), l.Caption);
            if (l.Hint[0]) {
                EXPECT_EQ(g->toolTip(), l.Hint);
            }
        }
        // The processing lamp blinks only for states 0, 1, 2 and 16. It is switched off after each
        // state, so the next state is judged from an unlit lamp.
        const bool processing = state <= 2 || state == 16;
        EXPECT_EQ(Rig->Lamp("ledQNProcessing")->Blinking(), processing);
        Rig->Frame->LampOn(TInstrLamp::Processing, false);
    }
    // 200 lies far outside the table, and StateMemoLine must return an empty string rather than
    // index past it.
    EXPECT_TRUE(TSessionEvents::StateMemoLine(200).isEmpty());
}

TEST_F(StartedFrame, DisconnectedStateStartsTheDatabaseTaskOutsideTheFlashModes)
{
    // SetUp cleared the sync hook. A callable that ignores its argument replaces it before any
    // disconnect is raised here.
    Rig->Frame->WorkerThread()->SetOnSyncA([](QObject*) {});
    // Of the four modes, only FlashOnly and DownloadAndFlashOnly skip the database task and
    // instead set DockIdle to 1. The other two must log the task's start and then wait for its end
    // line.
    for (uint16_t mode : {RunMode::Normal, RunMode::FlashAndCalOnly, RunMode::FlashOnly, RunMode::DownloadAndFlashOnly}) {
        SCOPED_TRACE(mode);
        Rig->Options().SoftwareType = mode;
        // DockIdle is reset to 0 each round, so a later reading of 1 in the flash modes proves the
        // disconnect handler set it.
        Rig->Frame->SetDockIdle(0);
        const int before = Rig->Memo().size();
        Raise(Dock()->OnStateChange, Dock(), TNorvaleDock::Cmd_Disc);
        const QStringList added = Rig->Memo().mid(before);
        ASSERT_FALSE(added.isEmpty());
        // The first added line carries a timestamp between a fixed prefix and suffix, so only its
        // two ends are compared.
        EXPECT_TRUE(added[0].startsWith("Disconnected at "));
        EXPECT_TRUE(added[0].endsWith("..."));
        const bool flash = mode == RunMode::FlashOnly || mode == RunMode::DownloadAndFlashOnly;
        EXPECT_EQ(added.contains("Database Update Task Started..."), !flash);
        if (flash)
            EXPECT_EQ(Rig->Frame->DockIdle(), 1);
        else
            ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended"));
        EXPECT_EQ(Rig->Widget<QLabel>("lblGasReadingStatus")->text(), "Purge Complete");
        EXPECT_FALSE(Rig->Lamp("ledQNConnected")->LedisOn());
        // Clearing the memo means the next mode's checks, and its wait for the end line, cannot
        // match lines left from this mode.
        Rig->Frame->ClearMemo();
    }
}

TEST_F(StartedFrame, StatesAreIgnoredWhileTheDockIsNotActive)
{
    // With the dock inactive, both Cmd_Disc and Cmd_Enq are dropped. No memo line is added, and
    // LastDockState keeps the 0 it had after start.
    Rig->Frame->SetDockActive(0);
    const int before = Rig->Memo().size();
    Raise(Dock()->OnStateChange, Dock(), TNorvaleDock::Cmd_Disc);
    Raise(Dock()->OnStateChange, Dock(), TNorvaleDock::Cmd_Enq);
    EXPECT_EQ(Rig->Memo().size(), before);
    EXPECT_EQ(Rig->Frame->State().LastDockState, 0);
}

// Each cause writes a block of three lines framed by 69 stars. Causes 2 and 7 have no line of
// their own and both fall back to "* Unknown".
TEST_F(StartedFrame, SpanCausesRouteToTheirLine)
{
    const QString stars(69, QLatin1Char('*'));
    const struct {
        int Cause;
        const char* Line;
    } rows[] = {{0, "*  SPAN CAL Cause:   Instrument Span Cal Flag Raised"},
                {1, "*  SPAN CAL Cause:   Instrument Failed Bump Test"},
                {2, "* Unknown"},
                {3, "*  SPAN CAL Cause:   Dock's Cal Due Interval Exceeded"},
                {7, "* Unknown"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Cause);
        const int before = Rig->Memo().size();
        // TSpanCalDueTo(row.Cause) casts any int, so values with no named cause reach the handler
        // too.
        Raise(Dock()->OnSpanCalibration, Dock(), TSpanCalDueTo(row.Cause));
        EXPECT_EQ(Rig->Memo().mid(before), (QStringList{stars, QString::fromLatin1(row.Line), stars}));
    }
}

// The same reading is displayed differently depending on the state raised last, so each state()
// call comes before the readings it governs.
TEST_F(StartedFrame, GasReadingsFollowTheLastDockState)
{
    QLabel* g = Rig->Widget<QLabel>("lblGasReadingStatus");
    QLabel* s = Rig->Widget<QLabel>("lblSensorReadings");
    auto state = [&](int State) { Raise(Dock()->OnStateChange, Dock(), TNorvaleDock::TDockState(State)); };
    auto reading = [&](int16_t Value) { Raise(Dock()->OnGotGasReading, Dock(), Value); };
    // No sensor page was read: sensor code 0, O2.
    state(TNorvaleDock::Cmd_CheckZero);
    reading(3);
    EXPECT_FALSE(Rig->Widget("gbGasReadings")->isHidden());
    EXPECT_EQ(s->text(), "O2: ");  // the reading itself is not shown at the zero check
    EXPECT_EQ(s->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    state(TNorvaleDock::Cmd_WaitForGas);
    // Readings arrive in tenths. 100 shows as "10.0 %", 980 as "98.0 %" and 2 as "0.2 %".
    reading(100);
    EXPECT_EQ(g->text(), "Bumping...");
    EXPECT_EQ(s->text(), "O2: 10.0 %");
    EXPECT_EQ(s->palette().color(QPalette::WindowText), QColor(128, 0, 0));  // navy became maroon
    reading(101);
    EXPECT_EQ(s->palette().color(QPalette::WindowText), QColor(0, 0, 128));  // and back

    state(TNorvaleDock::Cmd_Bumping);
    // In the bump state, a reading of 980 sets both the caption and the tooltip of the gas label
    // to "Bump Passed".
    reading(980);
    EXPECT_EQ(g->text(), "Bump Passed");
    EXPECT_EQ(g->toolTip(), "Bump Passed");
    EXPECT_EQ(s->palette().color(QPalette::WindowText), QColor(0, 0, 0));  // black stays black
    // The bump reading is kept in its display form, "98.0 %", for use by later states.
    const QString bump = Rig->Frame->State().LastBumpReading;
    EXPECT_EQ(bump, "98.0 %");

    state(TNorvaleDock::Cmd_Purge);
    // After Cmd_Purge, the sensor label puts the stored bump reading in parentheses before the
    // current one. "98.0 %" and a reading of 2 give "O2(98.0 %): 0.2 %".
    reading(2);
    EXPECT_EQ(s->toolTip(), "(x.x) = Last Gas Reading during Cal or Bump");
    EXPECT_EQ(s->text(), "O2(98.0 %): 0.2 %");

    // With DisplayGasReadings off, the gas label still follows the state, but the sensor label
    // keeps whatever text it had before the reading.
    Rig->Options().DisplayGasReadings = TextFlagFalse;
    state(TNorvaleDock::Cmd_WaitForGas);
    const QString shown = s->text();
    reading(555);
    EXPECT_EQ(g->text(), "Bumping...");
    EXPECT_EQ(s->text(), shown);  // no reading shown
}

TEST(ListeningFrame, InstrumentEventsAndStatesChangeNothing)
{
    // The rig is never started here, so every dock event below reaches a frame that is only
    // listening.
    FrameRig rig;  // not started: LiveMode 0
    TNorvaleDock* dock = rig.Frame->NorvaleDock1();
    Raise(dock->OnDeviceInRange, dock);
    Raise(dock->OnInstrumentConnected, dock);
    Raise(dock->OnDeviceRemoved, dock);
    Raise(dock->OnFailedToConnect, dock);
    Raise(dock->OnStateChange, dock, TNorvaleDock::Cmd_Disc);
    // Neither the step queue nor its count of external stores may change. No memo line and no
    // fault lamp may appear.
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_EQ(rig.Frame->StepQueue().ExternalStores(), 0u);
    EXPECT_TRUE(rig.Memo().isEmpty());
    EXPECT_FALSE(rig.Lamp("ledQNFaulted")->LedisOn());
}

TEST_F(StartedFrame, FailedToConnectLightsTheFaultLamp)
{
    // A failed connection puts one text in four places: the memo, both fault lamp hints and the
    // status panel. No step is queued.
    Raise(Dock()->OnFailedToConnect, Dock());
    EXPECT_EQ(Rig->Memo().last(), "Instrument Failed to Connect");
    EXPECT_EQ(Rig->Lamp("ledQNFaulted")->Hint(), "Instrument Failed to Connect");
    EXPECT_EQ(Rig->Status.ledQNFaulted()->Hint(), "Instrument Failed to Connect");
    EXPECT_EQ(Rig->Widget<TPanelStatusBar>("stbAction")->PanelText(0), "Last Action: Instrument Failed to Connect");
    EXPECT_TRUE(Rig->Frame->StepQueue().Empty());
}

}  // namespace

namespace {

// The result display over record fixtures: the report lines go to the memo,
// the lamp changes to the six test lamps and the two result lamps with their
// twins, the certificate and the fault sound as the report decides.
TEST_F(StartedFrame, DisplayTestResultsShowsTheRecordOfTheDock)
{
    // Expected outcome for one record. Each entry of Lines must appear somewhere in the memo and
    // no entry of NotShown may, in any order. Printed is empty in every row even though
    // PrintCalCertificate is switched on below.
    struct Row {
        const char* Name;
        sim::SimTestRecord Record;
        QStringList Lines;       // lines that must be shown
        QStringList NotShown;
        bool BumpLamp, SpanLamp; // lit afterwards
        bool Passed;
        std::vector<int> Printed;
    };
    // Fields not set here keep their SimTestRecord defaults. The disposable and failed records
    // copy coPass and change one field or two.
    sim::SimTestRecord coPass;
    coPass.PassFail = 0xF9;  // global, audio, vibrator, visual, bump, span passed
    coPass.SensorCode = 1;
    sim::SimTestRecord o2;
    o2.SensorCode = 0;
    o2.PassFail = 0xF4;      // no bump or span bits
    o2.AlarmLevel1 = 0;      // a disabled alarm
    sim::SimTestRecord disposable = coPass;
    disposable.InstrumentType = 10;
    disposable.BatteryOrLifetime = 0x0B05;  // 5 months, 11 days
    sim::SimTestRecord failed = coPass;
    failed.PassFail = 0x70;  // global bit clear
    const Row rows[] = {
        // No certificate: the frame's own sensor code (no sensor page read here) is O2.
        {"CO passed", coPass, {"Bump Test:  Passed", "Span Cal:  Passed", "Test Result:  Pass"}, {}, true, true,
         true, {}},
        {"O2 without O2 bump", o2, {"Bump Test:  DISABLED", "Warning Alarm: Disabled", "Test Result:  Pass"},
         {"Span Cal:  Passed", "Span Cal:  Not Performed"}, false, false, true, {}},
        {"disposable", disposable, {"Instrument Type: Ferrind", "Months: 5", "Days: 11"}, {"Battery: 3.9v"},
         true, true, true, {}},
        {"failed", failed, {"Test Result:  FAILURE"}, {"Test Result:  Pass"}, false, false, false, {}},
    };
    // Set once for every row. No row expects a certificate print.
    Rig->Options().PrintCalCertificate = TextFlagTrue;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // The memo, certificate and sound records are cleared for each row, so each row sees only
        // its own report.
        Rig->Frame->ClearMemo();
        Rig->Certificate->Printed.clear();
        Rig->Sound->Played.clear();
        // As at an arrival: the six test lamps off.
        for (const char* lamp : {"ledQNAudioTest", "ledQNVibratorTest", "ledQNVisualTest", "ledQNBumpTest",
                                 "ledQNZeroCalTest", "ledQNSpanCalTest"})
            LEDReset(Rig->Lamp(lamp), lampcolor::Green, QString());
        // The fake dock is loaded with the row's record in its wire form before the frame reads
        // it.
        Rig->Dock().TestRecord = row.Record.Wire();
        // Returns true when the record was read. The serial passed in appears in the report as
        // "Serial #: 00042".
        ASSERT_TRUE(Rig->Frame->DisplayTestResults(QStringLiteral("00042")));
        const QStringList memo = Rig->Memo();
        EXPECT_EQ(memo.first(), "*** Testing Details ***");
        // The report is framed by its heading line and a closing line of 46 stars.
        EXPECT_EQ(memo.last(), QString(46, QLatin1Char('*')));
        EXPECT_TRUE(memo.contains("Serial #: 00042"));
        for (const QString& l : row.Lines)
            EXPECT_TRUE(memo.contains(l)) << l.toStdString();
        for (const QString& l : row.NotShown)
            EXPECT_FALSE(memo.contains(l)) << l.toStdString();
        EXPECT_EQ(Rig->Lamp("ledQNBumpTest")->LedisOn(), row.BumpLamp);
        EXPECT_EQ(Rig->Lamp("ledQNSpanCalTest")->LedisOn(), row.SpanLamp);
        // Passed drives both result lamps and their status-bar twins in opposite senses:
        // cal-complete is lit on a pass, the fault lamp on a failure.
        EXPECT_EQ(Rig->Lamp("ledQNCalComplete")->LedisOn(), row.Passed);
        EXPECT_EQ(Rig->Status.ledQNCalComplete()->LedisOn(), row.Passed);
        EXPECT_EQ(Rig->Lamp("ledQNFaulted")->LedisOn(), !row.Passed);
        EXPECT_EQ(Rig->Status.ledQNFaulted()->LedisOn(), !row.Passed);
        if (!row.Passed) {
            EXPECT_EQ(Rig->Lamp("ledQNFaulted")->Hint(), "Test Result:  FAILURE");
            EXPECT_EQ(Rig->Sound->Played, QStringList{SoundFolder + "fault.wav"});
        }
        EXPECT_EQ(Rig->Certificate->Printed, row.Printed);
        // The sensor code from the record is stored on the frame, e.g. 1 for coPass and 0 for o2.
        EXPECT_EQ(Rig->Frame->State().TestSensorCode, row.Record.SensorCode);
        EXPECT_FALSE(Rig->Widget("gbTestDetails")->isHidden());
        // Both result lamps are switched off, so the next row's lamp checks start from unlit
        // lamps.
        Rig->Frame->LampOn(TInstrLamp::CalComplete, false);
        Rig->Frame->LampOn(TInstrLamp::Faulted, false);
    }
    // A disabled alarm level went through the scratch edit in green.
    Rig->Dock().TestRecord = o2.Wire();
    ASSERT_TRUE(Rig->Frame->DisplayTestResults(QStringLiteral("00042")));
    auto* scratch = Rig->Widget<QLineEdit>("edtDum");
    EXPECT_EQ(scratch->palette().color(QPalette::Text), QColor(0, 128, 0));

    // A record that cannot be read shows nothing.
    Rig->Frame->ClearMemo();
    // A count of 1 refuses the next test-record read. DisplayTestResults then returns false and
    // writes nothing, not even the heading.
    Rig->Session().ArmFault(sim::SessionFault::RefuseTestRecord, 1);
    EXPECT_FALSE(Rig->Frame->DisplayTestResults(QStringLiteral("00042")));
    EXPECT_TRUE(Rig->Memo().isEmpty());
}

}  // namespace
