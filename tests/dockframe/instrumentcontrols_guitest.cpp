// The instrument tab's configuration controls: which controls show for each
// instrument kind, sensor and generation, the interval formats in their
// edits, the option boxes and the STEL time that write the unit page, and
// the buttons of the hidden function group against the simulated dock.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "links/DeviceTime.h"
#include "shell/DateText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>

using namespace frame_testing;

namespace {

// A frame on no dock: the controls of a fresh layout.
class BareFrame : public ::testing::Test {
protected:
    template <class T = QWidget>
    T* W(const char* Name) const
    {
        T* w = Frame.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
    // Shown as far as the control itself goes (its group may be hidden).
    bool Shown(const char* Name) const { return !W(Name)->isHidden(); }
    TInstrumentControlsSeam& Controls() { return *Frame.Seams().InstrumentControls; }
    TUnitEEImage& Unit() { return Frame.Quilant1()->UnitPage; }
    TfraDockInfo Frame;
};

struct ShowRow {
    int Kind;
    int Sensor;
    bool GX;
    // Expected: groups, the STEL and TWA alarms, the options of toxic
    // sensors, the GX controls and "Max Sensor Resolution".
    bool MainInfo, Alarms, CalDetails, Options, CalGas, StelTwa, ToxicOptions, GXControls, MaxSesRes;
    bool GroupsDisabled;
};

// Kind 9 single-gas, 10 disposable, 7 another kind (the groups keep the
// layout's state). Sensor 0 O2, 2 H2S, 1 CO.
const ShowRow ShowRows[] = {
    // kind sensor GX  main alarms cal  opts  calgas stel  toxic GX    max   disabled
    {9, 0, false, true, true, true, true, false, false, false, false, false, true},
    {9, 0, true, true, true, true, true, false, false, false, true, true, true},
    {9, 2, false, true, true, true, true, true, true, true, false, false, true},
    {9, 2, true, true, true, true, true, true, true, true, true, true, true},
    {9, 1, false, true, true, true, true, true, true, true, false, false, true},
    {9, 1, true, true, true, true, true, true, true, true, true, false, true},
    {10, 0, false, true, true, true, false, false, false, false, false, false, true},
    {10, 0, true, true, true, true, false, false, false, false, true, true, true},
    {10, 2, false, true, true, true, false, true, false, true, false, false, true},
    {10, 2, true, true, true, true, false, true, false, true, true, true, true},
    {10, 1, false, true, true, true, false, true, false, true, false, false, true},
    {10, 1, true, true, true, true, false, true, false, true, true, false, true},
    {7, 0, false, false, false, false, false, false, false, false, false, false, false},
    {7, 0, true, false, false, false, false, false, false, false, true, true, false},
    {7, 2, false, false, false, false, false, false, true, true, false, false, false},
    {7, 2, true, false, false, false, false, false, true, true, true, true, false},
    {7, 1, false, false, false, false, false, false, true, true, false, false, false},
    {7, 1, true, false, false, false, false, false, true, true, true, false, false},
};

class ShowControls : public ::testing::TestWithParam<ShowRow> {};

TEST_P(ShowControls, ByKindSensorAndGeneration)
{
    const ShowRow& r = GetParam();
    TfraDockInfo frame;
    auto shown = [&](const char* Name) {
        QWidget* w = frame.findChild<QWidget*>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w && !w->isHidden();
    };
    // The groups start disabled in the layout; enable them to see who
    // disables them again.
    auto* alarms = frame.findChild<QGroupBox*>(QStringLiteral("gbQNAlarms"));
    auto* options = frame.findChild<QGroupBox*>(QStringLiteral("gbQNOptions"));
    alarms->setEnabled(true);
    options->setEnabled(true);

    frame.Seams().InstrumentControls->ShowQNConfigControls(uint8_t(r.Kind), uint8_t(r.Sensor), r.GX);

    EXPECT_EQ(shown("gbQNMainInfo"), r.MainInfo);
    EXPECT_EQ(shown("gbQNAlarms"), r.Alarms);
    EXPECT_EQ(shown("gbQNCalDetails"), r.CalDetails);
    EXPECT_EQ(shown("gbQNOptions"), r.Options);
    EXPECT_EQ(shown("gbTOX1CalGas"), r.CalGas);
    auto expectShown = [&](std::initializer_list<const char*> Names, bool Expected) {
        for (const char* n : Names)
            EXPECT_EQ(shown(n), Expected) << n;
    };
    expectShown({"lblQNSTELAlm", "edtQNSTELAlm", "lblQNTWAAlm", "edtQNTWAAlm"}, r.StelTwa);
    expectShown({"cboStelTime", "lblStelTime", "chkQNTWAAlm", "chkQNSTELAlm", "chkQNLatchAlm"}, r.ToxicOptions);
    expectShown({"lblAlmTone", "edtAlmTone", "chkAlarmAckEnabled"}, r.GXControls);
    EXPECT_EQ(shown("chkMaxSesRes"), r.MaxSesRes);
    EXPECT_EQ(alarms->isEnabled(), !r.GroupsDisabled);
    EXPECT_EQ(options->isEnabled(), !r.GroupsDisabled);
    // Danger and warning alarms always stay.
    EXPECT_TRUE(shown("edtQNDangerAlm"));
    EXPECT_TRUE(shown("edtQNWarningAlm"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ShowControls, ::testing::ValuesIn(ShowRows),
                         [](const ::testing::TestParamInfo<ShowRow>& Info) {
                             const ShowRow& r = Info.param;
                             return QStringLiteral("Kind%1Sensor%2%3")
                                 .arg(r.Kind)
                                 .arg(r.Sensor)
                                 .arg(r.GX ? "GX" : "")
                                 .toStdString();
                         });

TEST_F(BareFrame, SensorOfTheNextInstrumentShowsOrHidesTheToxicControlsAgain)
{
    Controls().ShowQNConfigControls(9, 1, false);
    Controls().ShowQNConfigControls(9, 0, false);
    EXPECT_FALSE(Shown("edtQNTWAAlm"));
    EXPECT_FALSE(Shown("gbTOX1CalGas"));
    Controls().ShowQNConfigControls(9, 2, true);
    EXPECT_TRUE(Shown("edtQNTWAAlm"));
    EXPECT_TRUE(Shown("cboStelTime"));
    EXPECT_TRUE(Shown("gbTOX1CalGas"));
    EXPECT_TRUE(Shown("chkMaxSesRes"));
    // A disposable after the single-gas instrument loses the options group
    // and the STEL and TWA alarms.
    Controls().ShowQNConfigControls(10, 2, false);
    EXPECT_FALSE(Shown("gbQNOptions"));
    EXPECT_FALSE(Shown("edtQNSTELAlm"));
    EXPECT_FALSE(Shown("chkMaxSesRes"));
}

QColor TextColour(const QLineEdit* Edit) { return Edit->palette().color(QPalette::Text); }

TEST_F(BareFrame, DatalogIntervalResetsTheFontThenColoursItsText)
{
    auto* edit = W<QLineEdit>("edtDLInterval");
    struct Row {
        int Seconds;
        bool Datalogger;
        const char* Text;
        QColor Colour;
        bool Bold;
    };
    const Row rows[] = {
        {0, true, "Disabled", QColor(0, 128, 0), false},
        {90, true, " 1:30", QColor(Qt::black), false},
        {0, false, "BlackBox", QColor(0, 0, 255), true},
        {59, true, " 0:59", QColor(Qt::black), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Text);
        EXPECT_EQ(Controls().FormatDLInterval(edit, r.Seconds, r.Datalogger), QString::fromLatin1(r.Text));
        EXPECT_EQ(edit->text(), QString::fromLatin1(r.Text));
        EXPECT_EQ(TextColour(edit), r.Colour);
        EXPECT_EQ(edit->font().bold(), r.Bold);
        // Disabled with its group, it looks like its neighbours.
        EXPECT_EQ(edit->palette().color(QPalette::Disabled, QPalette::Text),
                  QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }
}

TEST_F(BareFrame, BeepAndReminderFormatsKeepTheColourTheyFind)
{
    auto* beep = W<QLineEdit>("edtSecurBeep");
    auto* remind = W<QLineEdit>("edtCalDueRemind");
    EXPECT_EQ(Controls().FormatSecurityBeepInterval(beep, 0), "Disabled");
    EXPECT_EQ(TextColour(beep), QColor(0, 128, 0));
    EXPECT_EQ(Controls().FormatSecurityBeepInterval(beep, 59), " 0:59");
    EXPECT_EQ(TextColour(beep), QColor(0, 128, 0));  // not reset first

    EXPECT_EQ(Controls().FormatCalDueInterval(remind, 7), " 7 day(s)");
    EXPECT_EQ(TextColour(remind), QColor(Qt::black));
    EXPECT_EQ(Controls().FormatCalDueInterval(remind, 0), "Disabled");
    EXPECT_EQ(TextColour(remind), QColor(0, 128, 0));

    // The scratch edit or none at all: the text comes back.
    EXPECT_EQ(Controls().FormatCalDueInterval(W<QLineEdit>("edtDum"), 30), "30 day(s)");
    EXPECT_EQ(W<QLineEdit>("edtDum")->text(), "30 day(s)");
    EXPECT_EQ(Controls().FormatDLInterval(nullptr, 0, false), "BlackBox");
}

TEST_F(BareFrame, OptionBoxesWriteTheirBitOfTheUnitPage)
{
    struct Row {
        const char* Box;
        std::function<bool(TQuilant&)> Bit;
    };
    const Row rows[] = {
        {"chkQNMaxReadings", [](TQuilant& q) { return q.PeakAlarmEnabled(); }},
        {"chkQNLatchAlm", [](TQuilant& q) { return q.AlarmLatchEnabled(); }},
        {"chkQNTWAAlm", [](TQuilant& q) { return q.TwaAlarmEnabled(); }},
        {"chkQNSTELAlm", [](TQuilant& q) { return q.StelAlarmEnabled(); }},
    };
    TQuilant& q = *Frame.Quilant1();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Box);
        const QByteArray before = q.UnitPage.ToByteArray();
        W<QCheckBox>(r.Box)->setChecked(true);
        EXPECT_TRUE(r.Bit(q));
        // Only its own bit moved.
        const QByteArray after = q.UnitPage.ToByteArray();
        int changed = 0;
        for (int i = 0; i < before.size(); ++i)
            changed += before[i] != after[i];
        EXPECT_EQ(changed, 1);
        W<QCheckBox>(r.Box)->setChecked(false);
        EXPECT_FALSE(r.Bit(q));
        EXPECT_EQ(q.UnitPage.ToByteArray(), before);
    }
}

TEST_F(BareFrame, StelItemWritesItsMinutesAndCodeWritesNothing)
{
    auto* stel = W<QComboBox>("cboStelTime");
    ASSERT_EQ(stel->count(), 26);
    EXPECT_EQ(stel->itemText(0), "5");
    EXPECT_EQ(stel->itemText(25), "30");
    emit stel->activated(25);
    EXPECT_EQ(Unit().StelTime(), 30);
    emit stel->activated(0);
    EXPECT_EQ(Unit().StelTime(), 5);
    stel->setCurrentIndex(10);
    EXPECT_EQ(Unit().StelTime(), 5);
}

// --- the hidden function group against the simulated dock ---------------------------------

TEST(InstrumentFunctions, CompleteTestLeavesTheConfigurationAndReleasesWithCodeOne)
{
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    rig.Widget<QGroupBox>("gbQuilantFunctions")->show();
    rig.Widget<QGroupBox>("gbTOX1CalGas")->show();
    rig.Widget<QPushButton>("cbQNCompleteTest")->click();
    EXPECT_EQ(rig.Dock().TestCodes, std::vector<uint8_t>{1});
    EXPECT_EQ(rig.Frame->State().TestCommandCode, 1);
    EXPECT_TRUE(rig.MemoHas(QStringLiteral("Configuration Unchanged By User!")));
    for (const char* g : {"gbQNMainInfo", "gbQNAlarms", "gbQNCalDetails", "gbQNOptions"})
        EXPECT_FALSE(rig.Widget(g)->isEnabled()) << g;
    EXPECT_TRUE(rig.Widget("gbTOX1CalGas")->isHidden());
    EXPECT_TRUE(rig.Widget("gbQuilantFunctions")->isHidden());
}

TEST(InstrumentFunctions, SetConfigHidesTheGroupAndRunsTheStoredStep)
{
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_EQ(rig.Frame->DockStep(), dsIdle);
    rig.Widget<QGroupBox>("gbQuilantFunctions")->show();
    rig.Frame->SetDockIdle(0);
    rig.Widget<QPushButton>("cbQNSetConfig")->click();
    EXPECT_TRUE(rig.Widget("gbQuilantFunctions")->isHidden());
    // The stored step (idle) runs and marks the dock idle again.
    EXPECT_TRUE(platform::PumpUntil([&] { return rig.Frame->DockIdle() == 1; }, 5000));
}

// The instrument clock buttons while the instrument is on line (the session
// waits for its template). "Read Time" puts the instrument on line, whose
// hand-shake goes on while the dock's pause after each piece of user data
// lets the replies in, and then asks for the clock: the pause keeps the
// program's length, so that on a busy machine no hand-shake reply is still
// under way when the clock request takes the replies over.
TEST(InstrumentFunctions, ClockButtonsAskTheInstrument)
{
    FrameRig rig;
    platform::ScopedDelay piecePause{dockdelays::UserDataPiecePause, dockdelays::UserDataPiecePause.DefaultMs};
    auto held = std::make_unique<HeldTemplate>();
    HeldTemplate* hold = held.get();
    rig.Frame->Seams().Templates = std::move(held);
    rig.Instrument.ClockOffsetSecs = -3 * 86400;
    ASSERT_TRUE(rig.Start());
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return hold->StartedCount() == 1; }, 10000));
    const int before = rig.Instrument.CommandNames().size();
    rig.Widget<QPushButton>("cbInstrReadTime")->click();
    // The frame's clock handler shows the instrument's time.
    ASSERT_TRUE(platform::PumpUntil([&] { return !testing_support::Recorder().Messages().isEmpty(); }, 5000));
    EXPECT_TRUE(rig.Instrument.CommandNames().mid(before).contains("RTC"));
    const QDateTime clock = rig.Frame->Quilant1()->DateTime();
    EXPECT_LE(std::abs(clock.secsTo(DeviceWallClock(rig.Instrument.Clock()))), 5);
    EXPECT_EQ(testing_support::Recorder().Messages(), QStringList{FormatDateTimeText(clock, QLocale::c())});

    rig.Widget<QPushButton>("cbInstrSetTime")->click();
    EXPECT_TRUE(platform::PumpUntil([&] { return rig.Instrument.LastClockSet().size() == 7; }, 5000));
    EXPECT_EQ(rig.Instrument.CommandNames().mid(before).count("STC"), 1);
    hold->Release();
    rig.WaitIdle();
}

}  // namespace
