// Whole docking sessions of a dock frame against the simulated dock and
// instrument, as a table: each row sets up the dock, the instrument and the
// settings, runs one arrival to the release, and pins the dock commands of
// the session, the instrument's requests, memo and LCD lines, lamps, the row
// writers' calls and the final flags.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "shell/ShellGlobals.h"

#include <QLineEdit>

#include <functional>

using namespace frame_testing;

namespace {

struct SessionRow {
    // Used twice as the test name, by PrintTo and by the name generator of the instantiation, so
    // each row needs its own name, made only of letters, digits and underscores as gtest requires.
    const char* Name;
    // Runs before Start, so it can change options, the dock configuration and the simulated
    // instrument, or queue prompt answers, before the frame begins. Null when the row needs none
    // of these, and the test checks for that before calling it.
    std::function<void(FrameRig&)> Setup;
    // A factory: the test calls it once, when the instrument arrives, so each run gets its own
    // script.
    std::function<sim::SimTestScript()> Script;
    QString DockCommands;         // the session's commands after start-up
    QStringList InstrumentStarts; // the instrument's requests, in order (a prefix)
    QStringList MemoInOrder;      // memo lines that appear in this order
    QStringList MemoNever;        // memo lines that never appear
    QStringList LcdLines;         // texts of "LCD0"/"LCD1" commands, in order
    // Compared with the writers' whole log, in order, joined with '|'. An empty list means the
    // session called no row writer at all.
    QStringList WriterCalls;
    bool CalComplete;             // the cal-complete lamp is lit at the end
    bool Faulted;                 // the fault lamp is lit at the end
    // Checked against both fault lamps' hints, but only when Faulted is true.
    QString FaultHint;
    // Compared with the frame state's TestCompleted after the release. Rows whose test was
    // bypassed or stopped before it ran expect 0.
    uint8_t TestCompleted;
    DockKind Kind = DockKind::Network;
    // Stays null for most rows; when set, it runs after every shared check of the run, on the rig
    // as the session left it and before the removal.
    std::function<void(FrameRig&)> Check = nullptr;  // checks of this row alone
};

// Tests are named by the row.
void PrintTo(const SessionRow& Row, std::ostream* Out) { *Out << Row.Name; }

// The four requests most sessions start with. Rows that change the instrument kind spell out their
// own start instead: the 6.x and 4.2 rows have no "FLV", and the disposable row has "RSC".
const QStringList Handshake{"ENQ", "WHO", "VFL", "FLV"};

QStringList InstrumentRequests(FrameRig& Rig)
{
    return Rig.Instrument.CommandNames();
}

// Collects the texts the session sent to the dock display. Each recorded dock command starting
// with "LCD0" or "LCD1" loses those four characters, so "LCD0   Applying     " gives "   Applying
// ". Only commands recorded after ClearRecord count, in the order the dock received them.
QStringList LcdTexts(FrameRig& Rig)
{
    QStringList texts;
    for (const QByteArray& c : Rig.Dock().Commands())
        if (c.startsWith("LCD0") || c.startsWith("LCD1"))
            texts << QString::fromLatin1(c.mid(4));
    return texts;
}

// True when Lines holds Expected in this order (other lines may lie between).
bool InOrder(const QStringList& Lines, const QStringList& Expected, QString& Missing)
{
    // The next search starts at at, after the line last matched. So an expected line that appears
    // twice must be found on two separate memo lines, as the two flash-file errors of
    // RunMode201WithoutFlashFile are.
    int at = 0;
    for (const QString& e : Expected) {
        const int found = int(Lines.indexOf(e, at));
        // Missing gets the first expected line not found after the lines matched so far. An empty
        // Expected matches any memo.
        if (found < 0) {
            Missing = e;
            return false;
        }
        at = found + 1;
    }
    return true;
}

// Pads Text with spaces to 16 characters and cuts anything longer. " * TEST FAILED * " has 17
// characters, so its trailing space is dropped and it compares as " * TEST FAILED *".
QString Lcd16(const char* Text) { return QString::fromLatin1(Text).leftJustified(16, QLatin1Char(' '), true); }

// The testing-details block of a passed bump test, in memo order, framed by the star lines.
// BumpPass expects it after "Completing Test" and before the database task lines.
const QStringList BumpPassReport{
    "*** Testing Details ***", "Instrument Type: Quilant", "Serial #: 004012345", "Sensor Type: CO",
    "Bump Test:  Passed", "Test Result:  Pass", "**********************************************"};

// Built once, when the suite is instantiated. Fields are set by position, so entries may leave out
// only the trailing Kind and Check.
std::vector<SessionRow> Rows()
{
    std::vector<SessionRow> rows;
    // The full passing path on a network dock. Handshake, then two page reads, two page writes for
    // the template, and two reads again. The dock gets display lines, TST0, GTR and TST1. Both
    // writers are called for the instrument's serial.
    rows.push_back({"BumpPass", nullptr, sim::BumpPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1",
                    Handshake + QStringList{"RAE", "RAE", "WAE", "WAE", "RAE", "RAE"},
                    QStringList{"Infrared Device in Range", "Infrared Connection Established",
                                "Apply Template Task Started...", "Apply Template Task Ended", "UNIT Eeprom Updated",
                                "SENSOR Eeprom Updated", "Testing Completed", "Completing Test"} +
                        BumpPassReport + QStringList{"Database Update Task Started...", "Database Update Task Ended"},
                    {"Completing Test (ERRORS)"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"},
                    true, false, QString(), 1, DockKind::Network, [](FrameRig& R) {
                        // Each of these five test lamps ends lit in lime, while the span-cal lamp
                        // stays off because no calibration ran.
                        for (const char* lamp : {"ledQNAudioTest", "ledQNVibratorTest", "ledQNVisualTest",
                                                 "ledQNBumpTest", "ledQNZeroCalTest"}) {
                            EXPECT_TRUE(R.Lamp(lamp)->LedisOn()) << lamp;
                            EXPECT_EQ(R.Lamp(lamp)->LedOnColor(), lampcolor::Lime) << lamp;
                        }
                        EXPECT_FALSE(R.Lamp("ledQNSpanCalTest")->LedisOn());
                        EXPECT_FALSE(R.Widget("gbTestDetails")->isHidden());
                        EXPECT_EQ(R.Frame->State().TestSensorCode, 1);
                        // Setup is null here, so no certificate printing was enabled and none is
                        // expected.
                        EXPECT_TRUE(R.Certificate->Printed.empty());
                        // The writers saw the session as it was at the release.
                        const auto seen = R.Writers->Seen();
                        ASSERT_FALSE(seen.empty());
                        EXPECT_TRUE(seen.front().TestRecordRead);
                        EXPECT_EQ(seen.front().TestCompleted, 1);
                        EXPECT_EQ(seen.front().InstrumentSerial, 4012345u);
                        EXPECT_EQ(seen.front().DockSerialNumber, 12345);
                        EXPECT_TRUE(seen.front().MemoText.contains("Test Result:  Pass"));
                        EXPECT_EQ(seen.front().TestRecord.PassFail, 0xFC);
                    }});
    // The same row on a USB dock, its Check included. Only the name and kind change, so the whole
    // session must look the same over either link.
    SessionRow usb = rows.back();
    usb.Name = "BumpPassOnUsb";
    usb.Kind = DockKind::Usb;
    rows.push_back(usb);

    // Setup turns certificate printing on, and Check expects exactly one calibration certificate
    // carrying the instrument's serial.
    rows.push_back({"Calibration",
                    [](FrameRig& R) { R.Options().PrintCalCertificate = TextFlagTrue; },
                    sim::CalibrationPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1", Handshake,
                    {"Starting Span Calibration", "Performing Span Calibration", "Testing Completed",
                     "Span Cal:  Passed", "Test Result:  Pass"},
                    {"Test Result:  FAILURE"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"},
                    true, false, QString(), 1, DockKind::Network, [](FrameRig& R) {
                        EXPECT_EQ(R.Certificate->Printed, std::vector<int>{CalibrationCertificate});
                        EXPECT_EQ(R.Certificate->Fields.SerialNumber, "004012345");
                        EXPECT_TRUE(R.MemoHas("*  SPAN CAL Cause:   Instrument Span Cal Flag Raised"));
                    }});

    // Only the results-table writer is called, without UpdateDatabase. With the fault sound
    // enabled, Check expects the file to have been played once, from SoundFolder.
    rows.push_back({"FailedBump",
                    [](FrameRig& R) {
                        R.Options().PlaySoundOnFault = TextFlagTrue;
                        R.Options().FaultSoundFile = QStringLiteral("fault.wav");
                    },
                    sim::FailedBumpScript, "STC REE LCD0 LCD1 TST0 GTR TST1", Handshake,
                    {"Testing Completed", "Bump Test:  FAILED", "Test Result:  FAILURE"},
                    {"Test Result:  Pass"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateResultsTable 004012345 0"},
                    false, true, "Test Result:  FAILURE", 1, DockKind::Network, [](FrameRig& R) {
                        EXPECT_EQ(R.Sound->Played, QStringList{SoundFolder + "fault.wav"});
                    }});

    // Skipping calibration sends TST2 instead of TST0, GTR and TST1. No test is marked completed,
    // and no lamp ends lit.
    rows.push_back({"SkipCal", [](FrameRig& R) { R.Options().SkipCal = TextFlagTrue; }, sim::BumpPassScript,
                    "STC REE LCD0 LCD1 TST2", Handshake,
                    {"UNIT Eeprom Updated", "SENSOR Eeprom Updated",
                     "NOTE: Testing Bypassed - \"Skip Calibration\" Enabled", "Database Update Task Started..."},
                    {"Testing Completed", "Testing Aborted - Infrared Connection Broken!!!"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateResultsTable 004012345 0"},
                    false, false, QString(), 0});

    // The PIN differs, so the session stops after one page read: no template task runs, the dock
    // display shows the failure, and TST1 follows without TST0.
    rows.push_back({"PinMismatch",
                    [](FrameRig& R) {
                        R.EditDockConfig([](TDockConfigRecord& C) {
                            C.SetOptionBit(dockconfig::CheckPINIndex, true);
                            C.AccessPIN = 4321;  // the instrument's is 1234
                        });
                    },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST1", Handshake + QStringList{"RAE"},
                    {"Infrared Connection Established",
                     "FAULT: The instrument Access PIN does not match the dock Access PIN!",
                     "SOLUTION: Instrument Access PIN must be set to match the dock.", "Database Update Task Started..."},
                    {"Access PIN Checked and PASSED", "Apply Template Task Started...", "Testing Aborted - Infrared Connection Broken!!!"},
                    {Lcd16(" * TEST FAILED * "), Lcd16(" * INVALID PIN * ")},
                    {"UpdateResultsTable 004012345 0"},
                    false, true, "FAULT: The instrument Access PIN does not match the dock Access PIN!", 0});

    // The check holds from firmware 6.3 on, that version included.
    rows.push_back({"PinCheckOn63",
                    [](FrameRig& R) {
                        // At version 6.3 the PIN check runs and passes, and the session goes on to
                        // its template and test.
                        R.Instrument.SetKind(9, "6.3", 'A');
                        R.EditDockConfig([](TDockConfigRecord& C) {
                            C.SetOptionBit(dockconfig::CheckPINIndex, true);
                            C.AccessPIN = 1234;  // the instrument's
                        });
                    },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1", QStringList{"ENQ", "WHO", "VFL", "RAE", "RAE"},
                    {"Access PIN Checked and PASSED", "Apply Template Task Started...", "Test Result:  Pass"},
                    {"FAULT: The instrument does not support the Access PIN feature!",
                     "SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater."},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"},
                    true, false, QString(), 1});

    // At version 6.2 writing the PIN fails: no page is written and no template task starts, and
    // the fault hint is the solution line.
    rows.push_back({"PinWriteOn62",
                    [](FrameRig& R) {
                        R.Instrument.SetKind(9, "6.2", 'A');
                        R.EditDockConfig([](TDockConfigRecord& C) {
                            C.SetOptionBit(dockconfig::WritePINIndex, true);
                            C.AccessPIN = 4321;
                        });
                    },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST1", QStringList{"ENQ", "WHO", "VFL", "RAE"},
                    {"FAULT: Access PIN could NOT be set on the Quilant/Fer!",
                     "SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater."},
                    {"Access PIN on Quilant/Fer set to match Dock", "Apply Template Task Started..."},
                    {Lcd16("  * PIN WRITE *  "), Lcd16("  *  FAILED   *  ")},
                    {"UpdateResultsTable 004012345 0"},
                    false, true, "SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater.", 0});

    // At version 6.3 the PIN write succeeds. The PIN goes in with the unit page, read back in
    // Check as two bytes, low byte first.
    rows.push_back({"PinWriteOn63",
                    [](FrameRig& R) {
                        R.Instrument.SetKind(9, "6.3", 'A');
                        R.EditDockConfig([](TDockConfigRecord& C) {
                            C.SetOptionBit(dockconfig::WritePINIndex, true);
                            C.AccessPIN = 4321;
                        });
                    },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1",
                    QStringList{"ENQ", "WHO", "VFL", "RAE", "RAE", "WAE", "WAE"},
                    {"Access PIN on Quilant/Fer set to match Dock", "UNIT Eeprom Updated", "Test Result:  Pass"},
                    {"FAULT: Access PIN could NOT be set on the Quilant/Fer!"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"},
                    true, false, QString(), 1, DockKind::Network, [](FrameRig& R) {
                        // The dock's PIN went into the instrument with the unit page.
                        EXPECT_EQ(uint8_t(R.Instrument.UnitPage[58]) | uint8_t(R.Instrument.UnitPage[59]) << 8, 4321);
                    }});

    // Firmware below the minimum stops the session right after the first page read. No display
    // lines are sent, and only the results row is written.
    rows.push_back({"Firmware42", [](FrameRig& R) { R.Instrument.SetKind(9, "4.2", 'A'); }, sim::BumpPassScript,
                    "STC REE TST1", QStringList{"ENQ", "WHO", "VFL", "RAE"},
                    {"FAULT: Instrument Flash Below Min Requirement(4.2)!",
                     "SOLUTION: Instrument Flash Must Be Upgraded to V4.3 or Greater."},
                    {"Apply Template Task Started..."},
                    {},
                    {"UpdateResultsTable 004012345 0"},
                    false, true, "FAULT: Instrument Flash Below Min Requirement(4.2)!", 0});

    // The out-of-range serial makes the page read retry twice and then fault. The queued text
    // answers the serial prompt, and both writers then use the typed serial.
    rows.push_back({"Serial999999ThenTypedValid",
                    [](FrameRig& R) {
                        sim::SimQuilant& q = R.Instrument;
                        q.UnitPage.replace(22, 4, QByteArray::fromHex("3f420f00"));  // 999999
                        testing_support::Recorder().QueueText(QStringLiteral("4012399"));
                    },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1",
                    Handshake + QStringList{"RAE", "RAE", "RAE", "RAE", "WAE", "WAE"},
                    {"** ERROR: Reading UNIT eeprom...Retry 1! **", "** ERROR: Reading UNIT eeprom...Retry 2! **",
                     "FAULT: Instrument Serial is OUT OF RANGE(000999999)in Dock 12345!",
                     "CORRECTED: User Entered Valid Instrument Serial Number (004012399) in Dock 12345.",
                     "Test Result:  Pass"},
                    {"FAULT: User Entered Serial Number is Invalid.  Failed Testing!"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateDatabase QN 004012399", "UpdateResultsTable 004012399 0"},
                    true, false, QString(), 1, DockKind::Network, [](FrameRig& R) {
                        // The typed serial went into the instrument with the unit page.
                        EXPECT_EQ(R.Instrument.UnitPage.mid(22, 4), QByteArray::fromHex("6f393d00"));
                        // Marks that the serial came from the prompt and not from the instrument.
                        EXPECT_EQ(R.Frame->State().SerialEnteredByUser, 1);
                    }});

    // The typed value is itself rejected, so no writer is called and the memo says the database
    // was not updated.
    rows.push_back({"Serial999999ThenTypedInvalid",
                    [](FrameRig& R) {
                        R.Instrument.UnitPage.replace(22, 4, QByteArray::fromHex("3f420f00"));
                        testing_support::Recorder().QueueText(QStringLiteral("999999"));
                    },
                    sim::BumpPassScript, "STC REE TST1", Handshake + QStringList{"RAE", "RAE", "RAE"},
                    {"FAULT: Instrument Serial is OUT OF RANGE(000999999)in Dock 12345!",
                     "FAULT: User Entered Serial Number is Invalid.  Failed Testing!",
                     "ERROR: Database NOT Updated, Invalid Instrument serial number (out of range or reserved)..."},
                    {"CORRECTED: User Entered Valid Instrument Serial Number (000999999) in Dock 12345."},
                    {},
                    {},
                    false, true, "FAULT: User Entered Serial Number is Invalid.  Failed Testing!", 0});

    // Flash-only mode on an instrument of kind 10 reports that it cannot be upgraded. It sends
    // "RSC" among its first requests and runs neither the template nor the database task.
    rows.push_back({"RunMode200Disposable",
                    [](FrameRig& R) {
                        R.Options().SoftwareType = RunMode::FlashOnly;
                        R.Instrument.SetKind(10, "10.2", 'A');
                    },
                    sim::BumpPassScript, "STC REE TST1", QStringList{"ENQ", "WHO", "RSC", "VFL", "RAE"},
                    {"************************************", "** Ferrinds cannot be flash upgraded!!!!",
                     "************************************"},
                    {"Database Update Task Started...", "Apply Template Task Started..."},
                    {},
                    {},
                    false, false, QString(), 0});

    // Flash-only mode without a flash file reports the load error and ends with TST1. No template
    // or database task runs.
    rows.push_back({"RunMode200WithoutFlashFile",
                    [](FrameRig& R) { R.Options().SoftwareType = RunMode::FlashOnly; }, sim::BumpPassScript,
                    "STC REE TST1", Handshake + QStringList{"RAE", "RAE"},
                    {"Checking Instrument FLASH Version", "*** Error Loading Quilant Flash File ***",
                     "FAULT: No Quilant Flash File Loaded.  Instrument NOT Upgraded!"},
                    {"Database Update Task Started...", "Apply Template Task Started..."},
                    {},
                    {},
                    // Run mode 200 resets the instrument display at the release.
                    false, false, QString(), 0});

    // In this mode a missing flash file still lets the bump test pass. No database task starts, so
    // WriterCalls stays empty.
    rows.push_back({"RunMode201WithoutFlashFile",
                    [](FrameRig& R) { R.Options().SoftwareType = RunMode::DownloadAndFlashOnly; },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST0 GTR TST1", Handshake,
                    {"*** Error Loading Quilant Flash File ***", "*** Error Loading Quilant Flash File ***",
                     "Test Result:  Pass"},
                    {"Database Update Task Started..."},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {},
                    true, false, QString(), 1});

    // The instrument refuses the first two page writes. After one retry the write gives up, the
    // test is not marked completed, and TST1 follows without TST0.
    rows.push_back({"PageWriteRefusedTwice",
                    [](FrameRig& R) { R.Instrument.ArmFault(sim::QuilantFault::Nak, 2, "WAE"); },
                    sim::BumpPassScript, "STC REE LCD0 LCD1 TST1", Handshake + QStringList{"RAE", "RAE", "WAE", "WAE"},
                    {"Apply Template Task Ended", "UNIT Eeprom Update FAILED", "Retry Attempt 1",
                     "UNIT Eeprom Update FAILED", "*** Error: Retry Attempt Exceeded****2", "Completing Test (ERRORS)"},
                    {"UNIT Eeprom Updated", "Testing Completed"},
                    {Lcd16("   Applying     "), Lcd16(" Vendal Template")},
                    {"UpdateResultsTable 004012345 0"},
                    false, false, QString(), 0});
    return rows;
}

class FrameSession : public ::testing::TestWithParam<SessionRow> {};

// Runs one row from arrival to release, checks everything the row pins, then removes the
// instrument.
TEST_P(FrameSession, RunsToTheRelease)
{
    const SessionRow& row = GetParam();
    FrameRig rig(row.Kind);
    int badSerialCalls = 0;
    // Counts calls of the bad-serial hook, whose sender must be the frame. It is installed before
    // Setup and Start so that no call is missed.
    rig.Frame->OnBadInstrSerial = [&](QObject* Sender) {
        EXPECT_EQ(Sender, rig.Frame.get());
        ++badSerialCalls;
    };
    if (row.Setup)
        row.Setup(rig);
    ASSERT_TRUE(rig.Start());
    // Drops the dock commands of start-up, so the command text and LCD texts cover this session
    // only.
    rig.Dock().ClearRecord();
    rig.Arrive(row.Script());
    ASSERT_TRUE(rig.WaitReleased()) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitIdle()) << rig.Memo().join("\n").toStdString();
    // The database task, when one runs, has ended.
    ASSERT_TRUE(platform::PumpUntil([&] { return !rig.MemoHas("Database Update Task Started...") ||
                                                 rig.MemoHas("Database Update Task Ended"); }, 10000));

    const QStringList memo = rig.Memo();
    const std::string text = memo.join("\n").toStdString();
    EXPECT_EQ(rig.SessionCommandText(), row.DockCommands) << text;
    // Compares only the first InstrumentStarts.size() requests. If the instrument received fewer,
    // the shorter text differs and the check fails.
    EXPECT_EQ(InstrumentRequests(rig).mid(0, row.InstrumentStarts.size()).join(' ').toStdString(),
              row.InstrumentStarts.join(' ').toStdString());
    QString missing;
    EXPECT_TRUE(InOrder(memo, row.MemoInOrder, missing)) << "missing or out of order: " << missing.toStdString()
                                                         << "\n" << text;
    for (const QString& never : row.MemoNever)
        EXPECT_FALSE(memo.contains(never)) << never.toStdString();
    // Joining with '|' makes an extra, missing or reordered line show up in the failure text.
    EXPECT_EQ(LcdTexts(rig).join('|').toStdString(), row.LcdLines.join('|').toStdString());
    EXPECT_EQ(rig.Writers->Log().join('|').toStdString(), row.WriterCalls.join('|').toStdString());
    EXPECT_EQ(rig.Lamp("ledQNCalComplete")->LedisOn(), row.CalComplete);
    // The frame's lamp and the status view's lamp must agree.
    EXPECT_EQ(rig.Status.ledQNCalComplete()->LedisOn(), row.CalComplete);
    EXPECT_EQ(rig.Lamp("ledQNFaulted")->LedisOn(), row.Faulted) << text;
    EXPECT_EQ(rig.Status.ledQNFaulted()->LedisOn(), row.Faulted);
    if (row.Faulted) {
        EXPECT_EQ(rig.Lamp("ledQNFaulted")->Hint(), row.FaultHint);
        EXPECT_EQ(rig.Status.ledQNFaulted()->Hint(), row.FaultHint);
    }
    // Every row, faulted or not, must end with the dock idle and active, the instrument offline
    // and the step idle.
    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.TestCompleted, row.TestCompleted);
    EXPECT_EQ(f.DockIdle, 1);
    EXPECT_EQ(f.InstrumentOnline, 0);
    EXPECT_EQ(f.DockActive, 1);
    EXPECT_EQ(f.DockStep, dsIdle);
    // The hook must have been called exactly once when the memo holds the out-of-range serial
    // fault, and never otherwise.
    EXPECT_EQ(badSerialCalls, rig.MemoHas("FAULT: Instrument Serial is OUT OF RANGE(000999999)in Dock 12345!") ? 1 : 0);
    if (row.Check)
        row.Check(rig);

    // The removal ends the session and resets the instrument display.
    rig.Remove();
    EXPECT_FALSE(rig.Lamp("ledQNDetected")->LedisOn());
    EXPECT_FALSE(rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_FALSE(rig.Status.ledQNFaulted()->LedisOn());
    EXPECT_TRUE(rig.Widget("gbTestDetails")->isHidden());
    EXPECT_EQ(rig.Frame->DockStep(), dsDeviceRemoved);
}

// Runs one test per row of Rows(), named after the row's Name.
INSTANTIATE_TEST_SUITE_P(Rows, FrameSession, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<SessionRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
