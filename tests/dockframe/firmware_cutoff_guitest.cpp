// Instrument firmware uploads of a docking session that are cut off: the
// instrument is taken out of the dock while a page waits for its
// acknowledgement. The upload ends there (one failed-upload event, no box)
// instead of at its step time-out, and the next instrument, docked within
// that time-out, runs its own session to its release with its test record
// read: nothing of the cut-off upload reaches it.

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "sim/SimInstrumentFirmware.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace frame_testing;
using flash_testing::WriteFile;
using platform::ScopedDelay;
using testing_support::Recorder;

namespace {

using flash_testing::OlderInstrumentFile;

struct CutOffRow {
    const char* Name;
    DockKind Kind;
    // The dock reports the lost link ("EVT2") before the removal ("EVT5").
    bool LinkLossFirst;
};

class InstrumentUploadCutOff : public ::testing::TestWithParam<CutOffRow> {};

// Sessions in run mode 201 with an older-instrument file for variant A; Ends
// receives every end of an upload the frame hears of.
void PrepareUpgrade(FrameRig& Rig, std::vector<int>& Ends)
{
    Rig.Options().SoftwareType = RunMode::FlashAndCalOnly;
    const QString file = QDir(Rig.FlashDir.path()).filePath("older.bin");
    ASSERT_TRUE(WriteFile(file, OlderInstrumentFile("6.40")));
    TQuilant* q = Rig.Frame->Quilant1();
    q->SetFlashFileNameA(file);
    const TSentEE frameHandler = q->OnProgFlashSent;
    ASSERT_TRUE(frameHandler);
    q->OnProgFlashSent = [&Ends, frameHandler](QObject* Sender, int Error) {
        Ends.push_back(Error);
        frameHandler(Sender, Error);
    };
}

// The next instrument needs the upgrade and its page 20 is never
// acknowledged: the instrument is taken out while that page waits (OnPull
// runs first), with "EVT2" before "EVT5" or "EVT5" alone.
void PullAtPage20(FrameRig& Rig, bool LinkLossFirst, std::function<void()> OnPull = {})
{
    Rig.Instrument.SetKind(9, "6.3", 'A');
    Rig.Instrument.Firmware().ArmFault(sim::SimInstrumentFirmware::Fault::NoPageAck, 20);
    QObject::connect(&Rig.Instrument.Endpoint(), &sim::SimInstrumentEndpoint::RequestReceived, &Rig.Instrument,
                     [&Rig, LinkLossFirst, OnPull, done = false](const QByteArray& Msg) mutable {
                         if (done || !Msg.startsWith("WEP") || Msg.size() < 5 ||
                             (uint8_t(Msg[3]) << 8 | uint8_t(Msg[4])) != 20)
                             return;
                         done = true;
                         QTimer::singleShot(0, &Rig.Instrument, [&Rig, LinkLossFirst, OnPull] {
                             if (OnPull)
                                 OnPull();
                             Rig.Session().RemoveInstrument(LinkLossFirst);
                         });
                     });
}

TEST_P(InstrumentUploadCutOff, TheNextInstrumentRunsItsOwnSession)
{
    const CutOffRow& row = GetParam();
    constexpr int StepTimeOut = 4000;
    ScopedDelay step{quilant::FlashStepTimeOut, StepTimeOut};
    FrameRig rig(row.Kind);
    TQuilant* q = rig.Frame->Quilant1();
    HeldTemplate* held = rig.HoldTemplate();
    ReleaseAtEnd<HeldTemplate> release{held};
    std::vector<int> ends;
    ASSERT_NO_FATAL_FAILURE(PrepareUpgrade(rig, ends));
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());

    // The first instrument needs the upgrade and is taken out during it.
    QElapsedTimer sincePull;
    PullAtPage20(rig, row.LinkLossFirst, [&] { sincePull.start(); });
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemoStarting(QStringLiteral("Device Removed at"), 20000))
        << rig.Memo().join("\n").toStdString();
    ASSERT_EQ(rig.Instrument.Firmware().FaultsApplied(sim::SimInstrumentFirmware::Fault::NoPageAck), 1);
    // The lost link, or the removal reported alone, ended the upload before
    // the removal's step ran: the removed instrument's failure is shown.
    EXPECT_FALSE(q->FlashUploading());
    EXPECT_EQ(ends, std::vector<int>{quilant::FlashStopped});
    EXPECT_EQ(rig.Memo().count("Quilant UPGRADE failed..."), 1) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->StepQueue().Empty(); }, 10000));

    // The next instrument, already current, docked within the step time-out
    // of the cut-off upload. Its session is held at the template until that
    // time-out has passed.
    rig.Dock().ClearRecord();
    rig.Instrument.SetKind(9, "6.40", 'A');
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return held->StartedCount() == 1; }, 20000))
        << rig.Memo().join("\n").toStdString();
    EXPECT_FALSE(q->FlashUploading());
    platform::PumpUntil([&] { return sincePull.elapsed() > StepTimeOut + 300; }, StepTimeOut + 1000);
    held->Release();
    ASSERT_TRUE(rig.WaitReleased(20000)) << rig.Memo().join("\n").toStdString() << "\n"
                                         << rig.Session().SessionCommandText().toStdString();
    ASSERT_TRUE(rig.WaitIdle(20000));

    // The memo lines of the second session.
    const QStringList all = rig.Memo();
    const QStringList memo = all.mid(all.lastIndexOf(QStringLiteral("Infrared Device in Range")));
    const std::string text = all.join("\n").toStdString();
    const QStringList commands = rig.Session().SessionCommands();
    // Its own session: tested, its record read, released once.
    EXPECT_EQ(commands.count("TST0"), 1) << rig.Session().SessionCommandText().toStdString();
    EXPECT_EQ(commands.count("GTR"), 1) << rig.Session().SessionCommandText().toStdString();
    EXPECT_EQ(commands.count("TST1"), 1) << rig.Session().SessionCommandText().toStdString();
    EXPECT_EQ(rig.Frame->State().InstrFlashState, 2);
    EXPECT_TRUE(rig.Writers->Log().join("|").contains("UpdateDatabase")) << rig.Writers->Log().join("|").toStdString();
    // Nothing of the cut-off upload: no box, no failure or time-out line, one
    // end of the upload in all.
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
    EXPECT_FALSE(memo.contains("Quilant UPGRADE failed...")) << text;
    EXPECT_FALSE(memo.contains("Quilant Command Timeout - Retrying")) << text;
    EXPECT_EQ(ends, std::vector<int>{quilant::FlashStopped});
    EXPECT_FALSE(q->FlashUploading());
    EXPECT_FALSE(rig.Instrument.Firmware().Programmed());
}

INSTANTIATE_TEST_SUITE_P(Rows, InstrumentUploadCutOff,
                         ::testing::Values(CutOffRow{"PulledOnANetworkDock", DockKind::Network, true},
                                           CutOffRow{"PulledOnAUsbDock", DockKind::Usb, true},
                                           // Only the removal is reported: the upload ends at the removal.
                                           CutOffRow{"RemovalReportedAlone", DockKind::Network, false}),
                         [](const ::testing::TestParamInfo<CutOffRow>& Info) { return std::string(Info.param.Name); });

// The dock reports the removal alone (no lost link first) while a page waits
// for its acknowledgement: the upload ends at the removal, as at a lost link,
// without waiting for its step time-out (here longer than any wait of the
// test) and without a box; the failure lines come before the removal's.
class InstrumentUploadRemoval : public ::testing::TestWithParam<DockKind> {};

TEST_P(InstrumentUploadRemoval, EndsTheUploadAtTheRemoval)
{
    ScopedDelay step{quilant::FlashStepTimeOut, 600000};
    FrameRig rig(GetParam());
    TQuilant* q = rig.Frame->Quilant1();
    std::vector<int> ends;
    ASSERT_NO_FATAL_FAILURE(PrepareUpgrade(rig, ends));
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitIdle());

    PullAtPage20(rig, false);
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemoStarting(QStringLiteral("Device Removed at"), 20000))
        << rig.Memo().join("\n").toStdString();
    ASSERT_EQ(rig.Instrument.Firmware().FaultsApplied(sim::SimInstrumentFirmware::Fault::NoPageAck), 1);
    EXPECT_EQ(ends, std::vector<int>{quilant::FlashStopped});
    EXPECT_FALSE(q->FlashUploading());
    const QStringList memo = rig.Memo();
    const std::string text = memo.join("\n").toStdString();
    const qsizetype failed = memo.indexOf(QStringLiteral("Quilant UPGRADE failed..."));
    qsizetype removed = -1;
    for (qsizetype i = 0; i < memo.size() && removed < 0; ++i)
        if (memo[i].startsWith(QStringLiteral("Device Removed at")))
            removed = i;
    ASSERT_GE(failed, 0) << text;
    EXPECT_LT(failed, removed) << text;
    EXPECT_EQ(memo.count("Quilant UPGRADE failed..."), 1) << text;

    // Nothing follows: no box, no further end, no release for the removed
    // instrument, and the dock is idle again.
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return rig.Frame->StepQueue().Empty() && rig.Frame->DockIdle() == 1; }, 20000))
        << text;
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
    EXPECT_EQ(ends, std::vector<int>{quilant::FlashStopped});
    EXPECT_FALSE(rig.Session().SessionCommands().contains("TST1")) << rig.Session().SessionCommandText().toStdString();
    EXPECT_FALSE(rig.Instrument.Firmware().Programmed());
}

INSTANTIATE_TEST_SUITE_P(Docks, InstrumentUploadRemoval, ::testing::Values(DockKind::Network, DockKind::Usb),
                         [](const ::testing::TestParamInfo<DockKind>& Info) {
                             return std::string(Info.param == DockKind::Usb ? "Usb" : "Network");
                         });

}  // namespace
