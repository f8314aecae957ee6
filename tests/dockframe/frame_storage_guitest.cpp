// Whose test a session stores: an instrument that follows one pulled during
// its log download gets nothing of that instrument's test, a new instrument
// whose unit page is never read gets no row on the serial before, and a
// passed test whose instrument left before the dock's "disconnected" state
// stays in the dock's memory for the next download of its records.

#include "DownloadRig.h"

#include "dockframe/DockMemory.h"

#include <QTimer>

using namespace frame_testing;

namespace {

class StoredResults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(D.Rig.Start()); }

    // A passed test whose log download the instrument's removal cuts off.
    void PassedAndPulledDuringTheDownload()
    {
        auto original = D.Rig.Instrument.Command("DSD");
        ASSERT_TRUE(D.PulledDuringTheRecords());
        ASSERT_TRUE(D.Rig.MemoHas("Test Result:  Pass")) << D.MemoText();
        ASSERT_EQ(D.State().DownloadInProgress, 1);
        ASSERT_EQ(D.State().TestCompleted, 1);
        // The dock never reached "disconnected": nothing was stored.
        ASSERT_TRUE(D.Rig.Writers->Log().isEmpty());
        D.Rig.Instrument.SetCommand("DSD", original, D.Rig.Instrument.CommandLength("DSD"));
    }
    TDockMemory& Memory() const { return static_cast<TDockMemory&>(*D.Rig.Frame->Seams().DockMemory); }

    DownloadRig D;
};

TEST_F(StoredResults, AnInstrumentRefusedForItsFirmwareAfterACutOffDownloadGetsNoPassOfTheOneBefore)
{
    PassedAndPulledDuringTheDownload();
    D.Rig.Instrument.UnitPage[22] = char(0x07);  // serial 4012295
    D.Rig.Instrument.SetKind(9, "4.2", 'A');
    ASSERT_TRUE(D.Dock()) << D.MemoText();
    ASSERT_TRUE(D.Rig.MemoHas("FAULT: Instrument Flash Below Min Requirement(4.2)!"));
    // No calibration rows and no PASS for the instrument that was not tested.
    EXPECT_EQ(D.Rig.Writers->Log(), QStringList{"UpdateResultsTable 004012295 0"});
    const auto seen = D.Rig.Writers->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().TestCompleted, 0);
    EXPECT_FALSE(seen.front().TestRecordRead);
    EXPECT_EQ(seen.front().InstrumentSerial, 4012295u);
}

TEST_F(StoredResults, TheInstrumentPulledDuringItsDownloadStillStoresItsPassWhenItComesBack)
{
    PassedAndPulledDuringTheDownload();
    ASSERT_TRUE(D.Dock()) << D.MemoText();
    EXPECT_TRUE(D.Rig.MemoHas("Memory Download Interrupted.  Restarting ..."));
    EXPECT_EQ(D.Rig.Writers->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"}));
    EXPECT_EQ(D.Rig.Writers->Seen().front().TestCompleted, 1);
}

TEST_F(StoredResults, APassedTestPulledBeforeDisconnectedStaysInTheDocksMemory)
{
    ASSERT_EQ(D.Rig.Holding(), TDockHolding::None);
    PassedAndPulledDuringTheDownload();
    EXPECT_EQ(D.Rig.Holding(), TDockHolding::Kept);

    // The next instrument's stored test does not clear the first one's away.
    D.Rig.Instrument.UnitPage[22] = char(0x07);  // serial 4012295
    D.FillLogs(1, {2});
    ASSERT_TRUE(D.Dock()) << D.MemoText();
    EXPECT_EQ(D.Rig.Writers->Log(), (QStringList{"UpdateDatabase QN 004012295", "UpdateResultsTable 004012295 0"}));
    platform::PumpFor(150);
    EXPECT_EQ(D.Rig.Holding(), TDockHolding::Kept);
    EXPECT_FALSE(D.Rig.Frame->tmr_ClearDockEeprom.isActive());
}

TEST_F(StoredResults, APassedTestWhoseLinkBreaksDuringTheDownloadStaysInTheDocksMemory)
{
    D.FillLogs(2, {3, 3});
    D.ReplaceAfter("DSD", 1, [this](const QByteArray&) {
        QTimer::singleShot(0, [this] { D.Rig.Session().BreakLink(); });
        return std::nullopt;
    });
    D.Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(D.Rig.WaitMemo("Testing Aborted - Infrared Connection Broken!!!")) << D.MemoText();
    ASSERT_TRUE(D.Rig.MemoHas("Test Result:  Pass"));
    EXPECT_TRUE(D.Rig.Writers->Log().isEmpty());
    EXPECT_EQ(D.Rig.Holding(), TDockHolding::Kept);
}

TEST_F(StoredResults, ARemovalAfterTheDatabaseTaskKeepsNothingBack)
{
    D.Template->Download = 0;
    ASSERT_TRUE(D.Dock()) << D.MemoText();
    D.Rig.Remove();
    EXPECT_EQ(D.Rig.Holding(), TDockHolding::None);
}

// The new instrument's unit page is never read: the serial before is not its own.
struct UnreadPage {
    const char* Name;
    sim::QuilantFault Fault;
    QString Line;
};

void PrintTo(const UnreadPage& P, std::ostream* Out) { *Out << P.Name; }

class UnreadUnitPage : public ::testing::TestWithParam<UnreadPage> {};

TEST_P(UnreadUnitPage, GetsNoRowOnTheSerialBefore)
{
    FrameRig Rig;
    Rig.Options().QuilantCommandTimeout = -150;
    ASSERT_TRUE(Rig.Start());
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitReleased());
    ASSERT_TRUE(Rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Writers->Log().size() == 2; }, 10000));
    Rig.Remove();

    Rig.Instrument.ArmFault(GetParam().Fault, 3, "RAE");
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo(GetParam().Line)) << Rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended")) << Rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig.WaitIdle());
    EXPECT_TRUE(Rig.MemoHas("ERROR: Database NOT Updated, Invalid Instrument serial number (out of range or "
                            "reserved)..."));
    EXPECT_EQ(Rig.Writers->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadUnitPage,
    ::testing::Values(UnreadPage{"Refused", sim::QuilantFault::Nak,
                                 "*** Error Reading Quilant Eeprom - Testing Stopped ***"},
                      UnreadPage{"Unanswered", sim::QuilantFault::Silence,
                                 "*** Error: Quilant Not Responding - Testing Stopped ***"}),
    [](const ::testing::TestParamInfo<UnreadPage>& I) { return std::string(I.param.Name); });

}  // namespace
