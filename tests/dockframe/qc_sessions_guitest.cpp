// QC mode (run mode 999) as a table of whole sessions against the simulated
// instrument behind a simulated dock: each row sets up the instrument, its
// readings and faults, runs one arrival to the release and pins the memo, the
// instrument's requests, the LCD lines the idle step shows and whether the
// session's snapshot (taken when the dock reported the instrument
// disconnected) asks for a QC line; and no gas request going out while the
// link still sends the one before.

#include "QCRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/QCFile.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace frame_testing;

namespace {

QString Lcd16(const char* Text) { return QString::fromLatin1(Text).leftJustified(16, QLatin1Char(' '), true); }

struct QCRow {
    const char* Name;
    std::function<void(QCRig&)> Setup;
    std::function<sim::SimTestScript()> Script;
    QStringList MemoInOrder;
    QStringList MemoNever;
    bool LineDue;
    QStringList IdleLcd;  // the last two LCD lines after the session; empty: not the fail lines
    std::function<void(QCRig&, const TSessionSnapshot&)> Check = nullptr;
};

void PrintTo(const QCRow& Row, std::ostream* Out) { *Out << Row.Name; }

bool InOrder(const QStringList& Lines, const QStringList& Expected, QString& Missing)
{
    int at = 0;
    for (const QString& e : Expected) {
        int found = -1;
        for (int k = at; k < Lines.size() && found < 0; ++k)
            if (Lines[k] == e || (e.endsWith(QLatin1Char('*')) && Lines[k].startsWith(e.chopped(1))))
                found = k;
        if (found < 0) {
            Missing = e;
            return false;
        }
        at = found + 1;
    }
    return true;
}

sim::SimTestScript WithGasValue(uint16_t GasValue)
{
    sim::SimTestScript s = sim::BumpPassScript();
    s.Record.GasValue = GasValue;
    return s;
}

const QStringList QCStart{"* Starting QC Mode"};
const QStringList Counts{"Getting Sensor Counts", "Sensor Counts = 812", "Getting Battery Counts",
                         "Battery Counts = 3020", "Getting Temperature Counts", "Temperature Counts = 2450"};
const QStringList PurgeFailLcd{Lcd16("   QC Purge     "), Lcd16("   Failed!!!!   ")};
const QStringList BumpFailLcd{Lcd16("  QC Bump Test   "), Lcd16("   Failed!!!!    ")};
const QStringList CountsFailLcd{Lcd16("  Get Counts "), Lcd16("   Failed!!!!   ")};

QStringList Then(QStringList A, const QStringList& B) { return A + B; }

// The LCD lines the dock was sent, as "line 0|line 1" with the blanks the
// dock pads them with at the end taken off and a countdown's seconds as "#".
QStringList LcdPairs(FrameRig& Rig)
{
    QStringList pairs;
    QString line0;
    auto text = [](const QByteArray& Command) {
        QString t = QString::fromLatin1(Command.mid(4)).replace(QRegularExpression("\\d+ sec\\(s\\)"), "# sec(s)");
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return t;
    };
    for (const QByteArray& c : Rig.Dock().Commands())
        if (c.startsWith("LCD0"))
            line0 = text(c);
        else if (c.startsWith("LCD1"))
            pairs << line0 + QLatin1Char('|') + text(c);
    return pairs;
}

std::vector<QCRow> Rows()
{
    std::vector<QCRow> rows;

    // --- the fresh-air check --------------------------------------------------------
    rows.push_back({"O2FreshAirAt206FailsAtTheDeadline",
                    [](QCRig& Q) {
                        Q.SetSensor(0);
                        Q.Rig.Instrument.GasReading = 206;
                    },
                    sim::BumpPassScript,
                    Then(QCStart, {"ERROR:  Gas Reading (20.6 %) Never met acceptable limit (20.7 %)"}),
                    {"Getting Sensor Counts", "Pumping Gas", "Pumping Fresh Air"},
                    false, PurgeFailLcd, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_FALSE(Q.Rig.Instrument.CommandNames().contains("RAC"));
                        EXPECT_GT(Q.Count("Gas Reading: 20.6 % (Goal: 20.7 %) "), 1);
                        // Fresh air only: the pump never went over to gas, nor to the purge.
                        QList<QByteArray> pump;
                        for (const QByteArray& c : Q.Rig.Dock().Commands())
                            if (c.startsWith("PSS"))
                                pump << c;
                        EXPECT_EQ(pump, QList<QByteArray>{QByteArray("PSS") + char(100) + char(0)});
                    }});
    rows.push_back({"O2FreshAirAt207PassesAtOnce",
                    [](QCRig& Q) {
                        Q.SetSensor(0);
                        // The dock's O2 cal gas: 18.0 %, the bump range 17.0 .. 19.0 %.
                        Q.Rig.EditDockConfig([](TDockConfigRecord& C) {
                            C.GasCode = {0, 255, 255, 255, 255, 255};
                            C.CalConcentration = {180, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
                        });
                        Q.Readings(207, 180);
                    },
                    sim::BumpPassScript,
                    Then(Then(QCStart, {"QC Gas Reading: 20.7 % (Goal: 20.7 %)", "QC Purge Time: *"}),
                         Then(Counts, {"Pumping Gas", "QC Bump Range - Max: 19.0 % Min:17.0 %",
                                       "QC Bump Test Reading: 18.0 % (PASSED)", "QC T90: *", "QC Time to 19.5%: *",
                                       "Pumping Fresh Air"})),
                    {"ERROR:  Gas Reading*"},
                    true, {}, [](QCRig& Q, const TSessionSnapshot& S) {
                        EXPECT_EQ(Q.Count("Gas Reading: "), 1);
                        QList<QByteArray> pump;
                        for (const QByteArray& c : Q.Rig.Dock().Commands())
                            if (c.startsWith("PSS"))
                                pump << c;
                        const QByteArray air = QByteArray("PSS") + char(100) + char(0);
                        EXPECT_EQ(pump, (QList<QByteArray>{air, QByteArray("PSS") + char(100) + char(1), air}));
                        EXPECT_EQ(S.QCGasReading, 180);
                        // Counted against the O2 limit: the check passed within it.
                        EXPECT_GE(S.QCPurgeSeconds, 0);
                        EXPECT_LT(S.QCPurgeSeconds, Q.Rig.Options().QCO2PurgeTime);
                        EXPECT_TRUE(Q.Rig.MemoHas(QStringLiteral("QC Purge Time: %1 sec(s)").arg(S.QCPurgeSeconds)));
                        EXPECT_EQ(QCLineFields(S).value(37), QString::number(S.QCPurgeSeconds));
                    }});
    rows.push_back({"GasValue250NeedsTwelveOrLess",
                    [](QCRig& Q) { Q.Rig.Instrument.GasReading = 13; },
                    [] { return WithGasValue(250); },
                    Then(QCStart, {"ERROR:  Gas Reading (1.3 ppm) Never met acceptable limit (1.2 ppm)"}),
                    {"Getting Sensor Counts"},
                    false, PurgeFailLcd});
    rows.push_back({"GasValue250PassesAtTwelve",
                    [](QCRig& Q) { Q.Readings(12, 250); },
                    [] { return WithGasValue(250); },
                    Then(Then(QCStart, {"QC Gas Reading: 1.2 ppm (Goal: 1.2 ppm)", "QC Purge Time: *"}),
                         Then(Counts, {"Pumping Gas", "QC Bump Range - Max: 27.5 ppm Min:22.5 ppm",
                                       "QC Bump Test Reading: 25.0 ppm (PASSED)", "QC T90: *", "Pumping Fresh Air"})),
                    {"QC Time to 19.5%: *"},
                    true, {}, [](QCRig& Q, const TSessionSnapshot& S) {
                        EXPECT_EQ(S.QCSensorCounts, 812);
                        EXPECT_EQ(S.QCBatteryCounts, 3020);
                        EXPECT_EQ(S.QCTempCounts, 2450);
                        EXPECT_EQ(S.QCAlarmTime, 0u);
                        EXPECT_EQ(S.QCGasReading, 250);
                        // The goal was met at the first reading, within the limit of
                        // this sensor (the O2 limit is twenty seconds longer).
                        EXPECT_GE(S.QCPurgeSeconds, 0);
                        EXPECT_LT(S.QCPurgeSeconds, Q.Rig.Options().QCPurgeTime);
                        EXPECT_TRUE(Q.Rig.MemoHas(QStringLiteral("QC Purge Time: %1 sec(s)").arg(S.QCPurgeSeconds)));
                        EXPECT_EQ(S.TestSensorCode, 1);
                        EXPECT_TRUE(Q.BoldWhileReading);
                        EXPECT_FALSE(Q.Bar->font().bold());
                        EXPECT_FALSE(Q.Bar->PanelRaised(0));
                        // The line the database task writes, from the snapshot.
                        const QStringList fields = QCLineFields(S);
                        ASSERT_EQ(fields.size(), QCFieldCount);
                        EXPECT_EQ(fields[0], "004012345");
                        EXPECT_EQ(fields[8], "25.0");
                        EXPECT_EQ(fields[22], "3020");
                        EXPECT_EQ(fields[23], "2450");
                        EXPECT_EQ(fields[28], "812");
                        // The purge time really passed: a loaded machine may need a second.
                        EXPECT_EQ(fields[37], QString::number(S.QCPurgeSeconds));
                        EXPECT_EQ(fields[51], "0");
                    }});

    // The deadline is tested before the goal: a first reading that meets the
    // goal but comes after the deadline fails.
    rows.push_back({"GoalMetAfterTheDeadlineFails",
                    [](QCRig& Q) {
                        Q.Rig.Options().QCPurgeTime = 1;
                        Q.Rig.Instrument.GasReading = 0;
                        // The first reading's reply leaves five QC seconds after its request.
                        Q.WhenMemo(QStringLiteral("* Starting QC Mode"),
                                   [&Q] { Q.Rig.Instrument.Endpoint().SetReplyDelay(5 * 20); });
                    },
                    sim::BumpPassScript,
                    Then(QCStart, {"ERROR:  Gas Reading (0.0 ppm) Never met acceptable limit (5.0 ppm)"}),
                    {"QC Gas Reading: *", "QC Purge Time: *", "Getting Sensor Counts"},
                    false, PurgeFailLcd, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Count("Gas Reading: "), 1);
                    }});

    rows.push_back({"FreshAirPassesOnceTheReadingFalls",
                    [](QCRig& Q) {
                        Q.Readings(0, 1000);
                        Q.Rig.Instrument.GasReadingScript = {300, 200, 100, 40};
                    },
                    sim::BumpPassScript,
                    Then(QCStart, {"QC Gas Reading: 4.0 ppm (Goal: 5.0 ppm)", "Getting Sensor Counts"}),
                    {"ERROR:  Gas Reading*"},
                    true, {}, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Panel.mid(Q.Panel.indexOf(QRegularExpression("^Gas Reading: 30.0 ppm.*")), 4)
                                      .join('|')
                                      .replace(QRegularExpression(" \\d+ sec\\(s\\)"), QString())
                                      .toStdString(),
                                  "Gas Reading: 30.0 ppm (Goal: 5.0 ppm)|Gas Reading: 20.0 ppm (Goal: 5.0 ppm)|"
                                  "Gas Reading: 10.0 ppm (Goal: 5.0 ppm)|Gas Reading: 4.0 ppm (Goal: 5.0 ppm)");
                        EXPECT_EQ(Q.Count("Gas Reading: "), 4);
                    }});

    // --- the bump range -------------------------------------------------------------
    auto bump = [](const char* Name, uint8_t Sensor, uint16_t Reading, bool Passes, const char* Range,
                   const char* Shown) {
        QCRow row{Name,
                  [Sensor, Reading](QCRig& Q) {
                      Q.SetSensor(Sensor);
                      Q.Readings(0, Reading);
                  },
                  [] { return WithGasValue(100); },
                  {},
                  {},
                  Passes,
                  Passes ? QStringList() : BumpFailLcd};
        const QString range = QString::fromLatin1(Range);
        const QString shown = QString::fromLatin1(Shown);
        if (Passes) {
            row.MemoInOrder = Then(Counts, {"Pumping Gas", range, "QC Bump Test Reading: " + shown + " (PASSED)",
                                            "Pumping Fresh Air"});
            row.MemoNever = {"QC Bump Test Reading: *(FAILED)!!!"};
        } else {
            row.MemoInOrder = Then(Counts, {"Pumping Gas", "QC Bump Test Reading: " + shown + " (FAILED)!!!", range,
                                            "Pumping Fresh Air"});
            row.MemoNever = {"QC Bump Test Reading: *(PASSED)"};
        }
        row.Check = [Passes](QCRig& Q, const TSessionSnapshot&) {
            // Out of range at the deadline: exactly ten more readings.
            EXPECT_EQ(Q.Count("Getting Gas Reading (Retry: "), Passes ? 0 : 10);
            EXPECT_EQ(Q.Count("Getting Gas Reading (Retry: 10)"), Passes ? 0 : 1);
        };
        return row;
    };
    rows.push_back(bump("Cl2At90Passes", 5, 90, true, "QC Bump Range - Max: 12.0 ppm Min:9.0 ppm", "9.0 ppm"));
    rows.push_back(bump("Cl2At120Passes", 5, 120, true, "QC Bump Range - Max: 12.0 ppm Min:9.0 ppm", "12.0 ppm"));
    rows.push_back(bump("Cl2At121FailsAfterTenMoreReadings", 5, 121, false,
                        "QC Bump Range - Max: 12.0 ppm Min:9.0 ppm", "12.1 ppm"));
    rows.push_back(bump("COAt110Passes", 1, 110, true, "QC Bump Range - Max: 11.0 ppm Min:9.0 ppm", "11.0 ppm"));
    rows.push_back(bump("COAt111FailsAfterTenMoreReadings", 1, 111, false,
                        "QC Bump Range - Max: 11.0 ppm Min:9.0 ppm", "11.1 ppm"));
    rows.push_back(bump("COAt89FailsAfterTenMoreReadings", 1, 89, false, "QC Bump Range - Max: 11.0 ppm Min:9.0 ppm",
                        "8.9 ppm"));

    rows.push_back({"InRangeDuringTheRetriesPasses",
                    [](QCRig& Q) {
                        Q.Readings(0, 150);
                        Q.WhenPanel(QStringLiteral("Getting Gas Reading (Retry: 3)"),
                                    [&Q] { Q.Rig.Instrument.GasReading = 100; });
                    },
                    [] { return WithGasValue(100); },
                    Then(Counts, {"Pumping Gas", "QC Bump Range - Max: 11.0 ppm Min:9.0 ppm",
                                  "QC Bump Test Reading: 10.0 ppm (PASSED)", "Pumping Fresh Air"}),
                    {"QC Bump Test Reading: *(FAILED)!!!"},
                    true, {}, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Count("Getting Gas Reading (Retry: "), 3);
                    }});
    // T90 taken after the gas deadline counts the time that passed.
    rows.push_back({"T90AfterTheDeadlineCountsOn",
                    [](QCRig& Q) {
                        Q.Readings(0, 0);
                        Q.WhenPanel(QStringLiteral("Getting Gas Reading (Retry: 1)"), [&Q] {
                            Q.Rig.Instrument.GasReading = 100;
                            Q.Rig.Instrument.Endpoint().SetReplyDelay(5 * 20);
                        });
                    },
                    [] { return WithGasValue(100); },
                    Then(Counts, {"Pumping Gas", "QC Bump Test Reading: 10.0 ppm (PASSED)", "QC T90: *"}),
                    {},
                    true, {}, [](QCRig&, const TSessionSnapshot& S) {
                        // Three seconds of gas time and five more past the deadline.
                        EXPECT_GE(S.QCT90Seconds, 3 + 4);
                        EXPECT_LE(S.QCT90Seconds, 3 + 5 + 25);  // a loaded machine adds some
                    }});

    // The first tick of the gas phase acts once, also while its LCD commands
    // wait long enough for several more ticks (the timer, started again,
    // ticks on meanwhile: a timer's own tick never comes while its handler
    // runs).
    rows.push_back({"GasTimerActsOnceWhileItsCommandsWait",
                    [](QCRig& Q) {
                        Q.Readings(0, 1000);
                        Q.WhenPanel(QStringLiteral("Pumping Gas:"), [&Q] {
                            Q.Rig.Dock().ReplyDelayMs = 10 * 20;
                            Q.Rig.Dock().ArmFault(sim::DockFault::DelayReply, 2, "LCD");
                            Q.Rig.Frame->tmr_PumpingGas.start();
                        });
                    },
                    sim::BumpPassScript,
                    Then(Counts, {"Pumping Gas", "QC Bump Test Reading: 100.0 ppm (PASSED)", "Pumping Fresh Air"}),
                    {},
                    true, {}, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Rig.Dock().FaultsApplied(sim::DockFault::DelayReply), 2);
                        EXPECT_EQ(Q.Count("Pumping Gas:"), 1);
                    }});
    // So does the purge's first tick, whose LCD lines wait past the end of
    // the purge while the timer, started again, ticks on: that tick ends the
    // purge, and no other tick acts meanwhile.
    rows.push_back({"FreshAirTimerActsOnceWhileItsCommandsWait",
                    [](QCRig& Q) {
                        Q.Readings(0, 1000);
                        Q.WhenPanel(QStringLiteral("Pumping Fresh Air:"), [&Q] {
                            Q.Rig.Dock().ReplyDelayMs = 10 * 20;
                            Q.Rig.Dock().ArmFault(sim::DockFault::DelayReply, 2, "LCD");
                            Q.Rig.Frame->tmr_PumpFreshAir.start();
                        });
                    },
                    sim::BumpPassScript,
                    Then(Counts, {"Pumping Gas", "QC Bump Test Reading: 100.0 ppm (PASSED)", "Pumping Fresh Air"}),
                    {},
                    true, {}, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Rig.Dock().FaultsApplied(sim::DockFault::DelayReply), 2);
                        EXPECT_EQ(Q.Count("Pumping Fresh Air:"), 1);
                    }});

    // --- reading errors -----------------------------------------------------------------
    rows.push_back({"FreshAirReadingErrorsUntilTheDeadline",
                    [](QCRig& Q) { Q.Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 1000000, "GGR"); },
                    sim::BumpPassScript,
                    Then(QCStart, {"ERROR: Timeout Reached before Gas Reading Returned!!!!!!!!!"}),
                    {"Getting Sensor Counts", "Pumping Fresh Air"},
                    false, PurgeFailLcd, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_GT(Q.Count("ERROR: Getting Gas Reading - Retrying..."), 1);
                    }});
    rows.push_back({"BumpReadingErrorsTwentyRetries",
                    [](QCRig& Q) {
                        Q.Readings(0, 100);
                        Q.WhenPanel(QStringLiteral("Pumping Gas:"), [&Q] {
                            Q.Rig.Instrument.GasReading = 100;
                            Q.Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 21, "GGR");
                        });
                    },
                    [] { return WithGasValue(100); },
                    Then(Counts, {"Pumping Gas", "ERROR: QC Bump Test Reading Timeout Reached - Test FAILED!!!",
                                  "Pumping Fresh Air"}),
                    {"QC Bump Test Reading: *"},
                    false, BumpFailLcd, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Count("ERROR: Getting Gas Reading - Retrying..."), 21);
                        EXPECT_EQ(Q.Rig.Instrument.FaultsApplied(sim::QuilantFault::Nak), 21);
                    }});

    // --- counts and the alarm time ---------------------------------------------------------
    rows.push_back({"FailedCountStillPurgesAndWritesNoLine",
                    [](QCRig& Q) {
                        Q.Readings(0, 1000);
                        Q.WhenPanel(QStringLiteral("Last Action: Getting Battery Counts"),
                                    [&Q] { Q.Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 1, "RAC"); });
                    },
                    sim::BumpPassScript,
                    {"Sensor Counts = 812", "Getting Battery Counts",
                     "ERROR: Timeout Reached before QC Battery Counts Returned!!!!!!!!!", "Pumping Fresh Air"},
                    {"Getting Temperature Counts", "Pumping Gas"},
                    false, CountsFailLcd, [](QCRig& Q, const TSessionSnapshot&) {
                        EXPECT_EQ(Q.Count("ERROR: Getting QC Counts"), 1);
                    }});
    rows.push_back({"UnansweredCountFailsLikeAnError",
                    [](QCRig& Q) {
                        Q.Rig.Options().QuilantCommandTimeout = -150;  // the time-out under test
                        Q.Rig.Instrument.GasReading = 0;
                        Q.Rig.Instrument.ArmFault(sim::QuilantFault::Silence, 1, "RAC");
                    },
                    sim::BumpPassScript,
                    {"Getting Sensor Counts", "Quilant Command Timeout - Retrying",
                     "ERROR: Timeout Reached before QC Sensor Counts Returned!!!!!!!!!", "Pumping Fresh Air"},
                    {"Getting Battery Counts"},
                    false, CountsFailLcd});
    rows.push_back({"AlarmTimeOfAGXDisposable",
                    [](QCRig& Q) {
                        Q.Rig.Instrument.SetKind(10, "9.5", 'A');
                        Q.Rig.Instrument.AlarmTime = 3600;
                        Q.Readings(0, 1000);
                    },
                    sim::BumpPassScript,
                    Then(Counts, {"Getting Fer Time in Alarm", "Time in Alarm (secs) = 3600", "Pumping Gas",
                                  "QC Bump Test Reading: 100.0 ppm (PASSED)", "Pumping Fresh Air"}),
                    {},
                    true, {}, [](QCRig& Q, const TSessionSnapshot& S) {
                        EXPECT_EQ(S.QCAlarmTime, 3600u);
                        EXPECT_EQ(QCLineFields(S).value(51), "3600");
                        EXPECT_TRUE(Q.Rig.Instrument.Requests().contains(QByteArray("RAE") + char(7)));
                        EXPECT_TRUE(LcdPairs(Q.Rig).contains("    Getting|  Alarm Time"))
                            << LcdPairs(Q.Rig).join('\n').toStdString();
                    }});
    rows.push_back({"OlderDisposableHasNoAlarmTime",
                    [](QCRig& Q) {
                        Q.Rig.Instrument.SetKind(10, "7.0", 'A');
                        Q.Rig.Instrument.AlarmTime = 3600;
                        Q.Readings(0, 1000);
                    },
                    sim::BumpPassScript,
                    Then(Counts, {"Pumping Gas", "QC Bump Test Reading: 100.0 ppm (PASSED)"}),
                    {"Getting Fer Time in Alarm"},
                    true, {}, [](QCRig& Q, const TSessionSnapshot& S) {
                        EXPECT_EQ(S.QCAlarmTime, 0u);
                        EXPECT_FALSE(Q.Rig.Instrument.Requests().contains(QByteArray("RAE") + char(7)));
                    }});
    rows.push_back({"AlarmTimeErrorStillPurges",
                    [](QCRig& Q) {
                        Q.Rig.Instrument.SetKind(10, "9.5", 'A');
                        Q.Readings(0, 1000);
                        Q.WhenMemo(QStringLiteral("Getting Fer Time in Alarm"),
                                   [&Q] { Q.Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 1, "RAE"); });
                    },
                    sim::BumpPassScript,
                    {"Getting Fer Time in Alarm", "ERROR: Getting Fer Time in Alarm!!!!!!!!!", "Pumping Fresh Air"},
                    {"Pumping Gas"},
                    false, {}, [](QCRig& Q, const TSessionSnapshot& S) {
                        EXPECT_EQ(Q.Rig.Instrument.FaultsApplied(sim::QuilantFault::Nak), 1);
                        EXPECT_EQ(S.QCAlarmTime, 0u);
                    }});
    return rows;
}

class QCSession : public ::testing::TestWithParam<QCRow> {};

TEST_P(QCSession, RunsToTheRelease)
{
    const QCRow& row = GetParam();
    QCRig q;
    FrameRig& rig = q.Rig;
    if (row.Setup)
        row.Setup(q);
    ASSERT_TRUE(rig.Start());
    rig.Dock().ClearRecord();
    rig.Arrive(row.Script());
    ASSERT_TRUE(rig.WaitReleased(30000)) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitIdle(30000)) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitMemo(QStringLiteral("Database Update Task Ended")));

    const QStringList memo = rig.Memo();
    const std::string text = memo.join("\n").toStdString();
    QString missing;
    EXPECT_TRUE(InOrder(memo, row.MemoInOrder, missing)) << "missing or out of order: " << missing.toStdString()
                                                         << "\n" << text;
    // Lines that never come once QC has started (the dock's own states use
    // some of the same texts before).
    const QStringList qc = memo.mid(memo.indexOf(QStringLiteral("* Starting QC Mode")));
    ASSERT_EQ(qc.value(0), "* Starting QC Mode") << text;
    for (const QString& never : row.MemoNever) {
        QString found;
        EXPECT_FALSE(InOrder(qc, {never}, found)) << never.toStdString() << "\n" << text;
    }
    const auto seen = rig.Writers->Seen();
    ASSERT_FALSE(seen.empty()) << text;
    const TSessionSnapshot& s = seen.front();
    EXPECT_EQ(QCLineDue(s), row.LineDue) << text;
    EXPECT_EQ(s.QCFailed, row.LineDue ? 0 : 1) << text;

    QStringList lcd;
    for (const QByteArray& c : rig.Dock().Commands())
        if (c.startsWith("LCD0") || c.startsWith("LCD1"))
            lcd << QString::fromLatin1(c.mid(4));
    if (!row.IdleLcd.isEmpty()) {
        EXPECT_EQ(lcd.mid(lcd.size() - 2).join('|').toStdString(), row.IdleLcd.join('|').toStdString());
    }
    EXPECT_EQ(rig.Lamp("ledQNFaulted")->LedisOn(), !row.LineDue) << text;
    if (!row.LineDue) {
        EXPECT_EQ(rig.Lamp("ledQNFaulted")->Hint(), "QC Test Failed");
    }
    // The two timers have stopped.
    EXPECT_FALSE(rig.Frame->tmr_PumpingGas.isActive());
    EXPECT_FALSE(rig.Frame->tmr_PumpFreshAir.isActive());
    if (row.Check)
        row.Check(q, s);
}

INSTANTIATE_TEST_SUITE_P(Rows, QCSession, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<QCRow>& Info) { return std::string(Info.param.Name); });

}  // namespace

namespace {

// Row writers that hold the database task until released and then write
// the QC file from the snapshot they were given, as the frame's writers do.
class HeldQCWriters : public TResultWritersSeam {
public:
    TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& S, const QString&, const QString&,
                                    const TMemoSink& Memo) override
    {
        std::unique_lock g(Lock);
        Holding = true;
        Changed.wait(g, [this] { return !Hold; });
        g.unlock();
        return UpdateQCFile(S, Memo);
    }
    bool UpdateResultsTable(const TSessionSnapshot&, const QString&, int, const TMemoSink&) override { return true; }
    bool IsHolding()
    {
        std::lock_guard g(Lock);
        return Holding;
    }
    void Release()
    {
        std::lock_guard g(Lock);
        Hold = false;
        Changed.notify_all();
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Hold = true;
    bool Holding = false;
};

TEST(QCLine, ComesFromTheSnapshotWhileTheNextInstrumentArrives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCRig q;
    FrameRig& rig = q.Rig;
    rig.Options().QCDir = dir.path();
    auto writers = std::make_unique<HeldQCWriters>();
    HeldQCWriters* held = writers.get();
    rig.Frame->Seams().ResultWriters = std::move(writers);
    ReleaseAtEnd<HeldQCWriters> release{held};
    ASSERT_TRUE(rig.Start());

    q.Readings(0, 1000);
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return held->IsHolding(); }, 30000)) << rig.Memo().join('\n').toStdString();
    // While the task waits the instrument is taken out and the next one
    // (another serial, whose QC will fail) comes in.
    rig.Session().RemoveInstrument();
    // The removal is stored while the task runs.
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            const auto w = rig.Frame->StepQueue().Waiting();
            return std::find(w.begin(), w.end(), dsDeviceRemoved) != w.end();
        },
        10000));
    rig.Instrument.UnitPage[22] = char(0x3A);  // serial 4012346
    rig.Instrument.GasReading = 900;           // never meets the fresh-air goal
    rig.Arrive(sim::BumpPassScript());
    // The task is let go once the new arrival is stored too.
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            const auto w = rig.Frame->StepQueue().Waiting();
            return std::find(w.begin(), w.end(), dsInstrumentConnected) != w.end();
        },
        10000));
    held->Release();
    // The first session's line, then the second session runs to its end
    // and adds none.
    ASSERT_TRUE(platform::PumpUntil([&] { return QFile::exists(QCFilePath(dir.path())); }, 10000));
    ASSERT_TRUE(rig.WaitMemo(QStringLiteral("Database Update Task Ended"), 30000)) << rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(rig.WaitIdle(30000));
    EXPECT_TRUE(rig.MemoHas(QStringLiteral("ERROR:  Gas Reading (90.0 ppm) Never met acceptable limit (5.0 ppm)")))
        << rig.Memo().join('\n').toStdString();
    EXPECT_EQ(rig.Frame->State().InstrumentSerial, 4012346u);
    QFile f(QCFilePath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray line = f.readAll();
    EXPECT_TRUE(line.startsWith("004012345,9,")) << line.toStdString();
    EXPECT_EQ(line.count("\r\n"), 1);
    // The counts of the first instrument's QC are in it.
    const QList<QByteArray> fields = line.trimmed().split(',');
    ASSERT_EQ(fields.size(), QCFieldCount);
    EXPECT_EQ(fields[22], "3020");
    EXPECT_EQ(fields[28], "812");
}

// The link runs events while it sends a request through the dock, and a
// reading's answer can come among them: the next request waits until that
// send has returned, so the instrument never gets a gas request while the
// link still sends the one before (a request from inside the send would go
// one level deeper with every reading). A fresh-air check that never meets
// its goal reads the gas until its time is up.
TEST(QCGasRequests, NoneGoesOutWhileTheLinkStillSendsTheOneBefore)
{
    QCRig q;
    FrameRig& rig = q.Rig;
    ASSERT_TRUE(rig.Start());
    int requested = 0;
    int sendsReturned = 0;
    int mostInSend = 0;
    auto original = rig.Instrument.Command("GGR");
    rig.Instrument.SetCommand(
        "GGR",
        [&, original](const QByteArray& Request) -> std::optional<QByteArray> {
            ++requested;
            mostInSend = std::max(mostInSend, requested - sendsReturned);
            return original(Request);
        },
        rig.Instrument.CommandLength("GGR"));
    TPelkoLink* link = rig.Frame->PelkoLink1();
    const TReceiveMsg frameDebug = link->OnDebugSend;
    link->OnDebugSend = [&, frameDebug](QObject* Sender, const QByteArray& Data) {
        if (Data.contains("GGR"))
            ++sendsReturned;
        if (frameDebug)
            frameDebug(Sender, Data);
    };

    rig.Instrument.GasReading = 900;  // never meets the fresh-air goal
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased(30000)) << rig.Memo().join("\n").toStdString();
    const std::string memo = rig.Memo().join("\n").toStdString();
    EXPECT_TRUE(rig.MemoHas(QStringLiteral("ERROR:  Gas Reading (90.0 ppm) Never met acceptable limit (5.0 ppm)")))
        << memo;
    EXPECT_GE(requested, 3) << memo;
    EXPECT_EQ(sendsReturned, requested);
    // At most the request being sent (none once a send returns before the
    // dock's pause after it is over).
    EXPECT_LE(mostInSend, 1) << requested << " requests";
}

}  // namespace

namespace {

// A passing session of an O2 and of another sensor: the texts each step
// shows on the dock's LCD and the status bar, the colours of the blink, and
// the length of the purge (15 QC seconds, 25 for O2).
struct PassingRow {
    const char* Name;
    uint8_t Sensor;
    int PurgeSeconds;
    const char* FreshAir;  // the status of the fresh-air reading, up to its seconds
    const char* Bump;      // the status of a bump reading, up to its seconds
    int BumpValue;         // the instrument's reading in gas
    int FirstBumpValue;    // its first reading in gas, out of the bump's range
};

void PrintTo(const PassingRow& Row, std::ostream* Out) { *Out << Row.Name; }

class QCPassingSession : public ::testing::TestWithParam<PassingRow> {};

// Patterns that match Lines in this order (others may come between).
::testing::AssertionResult MatchInOrder(const QStringList& Lines, const QStringList& Patterns)
{
    int at = 0;
    for (const QString& p : Patterns) {
        const QRegularExpression re(p);
        while (at < Lines.size() && !re.match(Lines[at]).hasMatch())
            ++at;
        if (at == Lines.size())
            return ::testing::AssertionFailure() << "no " << p.toStdString() << " in order in\n"
                                                 << Lines.join('\n').toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

QString Exactly(const char* Text) { return '^' + QRegularExpression::escape(QString::fromLatin1(Text)) + '$'; }

TEST_P(QCPassingSession, ShowsEachStepBlinksAndPurges)
{
    const PassingRow& row = GetParam();
    QCRig q;
    // A longer QC second than the other sessions: the purge is timed in it.
    platform::ScopedDelay second{qcdelays::Second, 50};
    const int secondMs = 50;
    FrameRig& rig = q.Rig;
    rig.Options().QCGasTime = rig.Options().QCO2GasTime = 4;
    q.SetSensor(row.Sensor);
    if (row.Sensor == 0) {
        rig.EditDockConfig([](TDockConfigRecord& C) {
            C.GasCode = {0, 255, 255, 255, 255, 255};
            C.CalConcentration = {180, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        });
        q.Readings(207, row.FirstBumpValue);
    } else {
        q.Readings(0, row.FirstBumpValue);
    }
    struct Look {
        QString Text;
        bool Raised;
        QColor Colour;
        bool Bold;
        QDateTime At;
    };
    std::vector<Look> looks;
    // The first reading in gas is out of range, the next ones in it: at
    // least two readings, each one a blink, come however few the bump's
    // seconds allow (an out-of-range reading at the end is read again).
    const QString goal = QString::fromLatin1(row.Bump).mid(QString::fromLatin1(row.Bump).indexOf(" (Goal: "));
    QObject::connect(q.Bar, &TPanelStatusBar::PanelTextChanged, q.Bar, [&](int Index, const QString& Text) {
        if (Index != 0)
            return;
        looks.push_back({Text, q.Bar->PanelRaised(0), q.Bar->palette().color(QPalette::Window), q.Bar->font().bold(),
                         QDateTime::currentDateTime()});
        if (Text.contains(goal))
            rig.Instrument.GasReading = row.BumpValue;
    });
    QDateTime purgeStarted;  // just before the purge's deadline is set
    q.WhenMemo(QStringLiteral("Pumping Fresh Air"), [&] { purgeStarted = QDateTime::currentDateTime(); });
    QDateTime deadline;  // read at the purge's first tick
    q.WhenPanel(QStringLiteral("Pumping Fresh Air:"), [&] { deadline = rig.Frame->State().QCPumpDeadline; });
    ASSERT_TRUE(rig.Start());
    rig.Dock().ClearRecord();
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased(30000)) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitIdle(30000)) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.MemoHas(QStringLiteral("Pumping Fresh Air"))) << rig.Memo().join("\n").toStdString();

    // The LCD lines of the steps.
    EXPECT_TRUE(MatchInOrder(LcdPairs(rig), {Exactly(" QC Fresh Air|     Purge"), Exactly("    Getting| Sensor Counts"),
                                             Exactly("    Getting| Battery Counts"), Exactly("    Getting|  Temp Counts"),
                                             Exactly("  Pumping Gas|      # sec(s)"),
                                             Exactly("  Fresh Air|       # sec(s)")}));
    // The status texts.
    QStringList texts;
    for (const Look& l : looks)
        texts << l.Text;
    const QString bumpStatus = '^' + QRegularExpression::escape(QString::fromLatin1(row.Bump)) + " \\d+ sec\\(s\\)$";
    EXPECT_TRUE(MatchInOrder(
        texts, {"^Gas Reading: " + QRegularExpression::escape(QString::fromLatin1(row.FreshAir)) + " \\d+ sec\\(s\\)$",
                Exactly("Last Action: Getting Sensor Counts"), Exactly("Last Action: Getting Battery Counts"),
                Exactly("Last Action: Getting Temperature Counts"), "^Pumping Gas:  \\d+ sec\\(s\\) remaining\\.\\.\\.$",
                bumpStatus, Exactly("Last Action: Pumping Fresh Air"),
                "^Pumping Fresh Air:  \\d+ sec\\(s\\) remaining\\.\\.\\.$"}));

    // The blink: raised and green (fresh air) or red (gas), else lowered in
    // the button face; bold while it blinks, regular at the end.
    const QColor green(0, 128, 0), red(255, 0, 0), face = QApplication::palette().color(QPalette::Button);
    auto blinks = [&](const QRegularExpression& Status, const QColor& Colour, bool BothWays) {
        int raised = 0, lowered = 0;
        for (const Look& l : looks) {
            if (!Status.match(l.Text).hasMatch())
                continue;
            EXPECT_TRUE(l.Bold) << l.Text.toStdString();
            EXPECT_EQ(l.Colour.name(), (l.Raised ? Colour : face).name())
                << l.Text.toStdString() << (l.Raised ? " raised" : " lowered");
            (l.Raised ? raised : lowered) += 1;
        }
        EXPECT_GE(raised, 1) << Status.pattern().toStdString();
        if (BothWays) {
            EXPECT_GE(lowered, 1) << Status.pattern().toStdString();
        }
    };
    blinks(QRegularExpression("^Gas Reading: "), green, false);
    blinks(QRegularExpression("^Pumping Gas: "), green, false);
    blinks(QRegularExpression("^\\S+ \\S+" + QRegularExpression::escape(goal) + " \\d+ sec\\(s\\)$"), red, true);
    EXPECT_FALSE(q.Bar->font().bold());
    EXPECT_FALSE(q.Bar->PanelRaised(0));
    EXPECT_EQ(q.Bar->palette().color(QPalette::Window).name(), face.name());

    // The purge: its deadline is set after its memo line, PurgeSeconds on ...
    ASSERT_TRUE(purgeStarted.isValid());
    ASSERT_TRUE(deadline.isValid());
    EXPECT_GE(purgeStarted.msecsTo(deadline), row.PurgeSeconds * secondMs);
    // ... before its first tick, which comes a QC second later ...
    std::vector<QDateTime> ticks;
    for (const Look& l : looks)
        if (l.Text.startsWith(QStringLiteral("Pumping Fresh Air:")))
            ticks.push_back(l.At);
    ASSERT_FALSE(ticks.empty());
    EXPECT_LT(ticks.front().msecsTo(deadline), (2 * row.PurgeSeconds - 1) * secondMs / 2);
    // ... and the last tick, the one that ended it, came at the deadline.
    EXPECT_LT(ticks.back().msecsTo(deadline), 2 * secondMs);
}

INSTANTIATE_TEST_SUITE_P(Rows, QCPassingSession,
                         ::testing::Values(PassingRow{"CO", 1, 15, "0.0 ppm (Goal: 5.0 ppm)",
                                                      "100.0 ppm (Goal: 110.0 ppm / 90.0 ppm)", 1000, 500},
                                           PassingRow{"O2", 0, 25, "20.7 % (Goal: 20.7 %)",
                                                      "18.0 % (Goal: 19.0 % / 17.0 %)", 180, 207}),
                         [](const ::testing::TestParamInfo<PassingRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
