// The dock kernel and firmware upload of TNorvaleDock against the simulated
// network dock over TCP: the kernel handshake, a whole upload, the refused
// files, and each named fault of an upload.

#include "FlashImages.h"
#include "SimDockFixture.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using dock_testing::SimDockTest;
using flash_testing::DockFlashImage;
using flash_testing::WriteFile;
using platform::ScopedDelay;
using sim::DockFault;
using sim::FlashFault;
using testing_support::Recorder;

namespace {

class DockFlashTest : public SimDockTest {
protected:
    void SetUp() override
    {
        SimDockTest::SetUp();
        ASSERT_TRUE(Dir.isValid());
        Kernel = flash_testing::WriteImage(Dir.path(), deviceimages::TDeviceImage::TcpKernel, 11);
        // The USB kernel differs, so that a test sees which one went out.
        flash_testing::WriteImage(Dir.path(), deviceimages::TDeviceImage::Kernel, 12);
        Image = DockFlashImage(620, "May 05 2011");
        FlashPath = Dir.filePath("Dock620.bin");
        ASSERT_TRUE(WriteFile(FlashPath, Image));
        Dock->SetFlashFileName(FlashPath);
        Dock->OnFlashProgress = [this](QObject*, int Total, int Remain) { Progress.push_back({Total, Remain}); };
        // The acknowledgement bytes the component has not yet counted stay
        // under 100, so that a busy machine never takes them as one piece of
        // 100 bytes or more (which the component drops).
        Sim().AckPace = [this](int Sent) { return Sent - Dock->FlashAckCount() < 100; };
    }

    // The kernel stage, then the firmware stage.
    bool Upload()
    {
        if (!Dock->LoadKernel())
            return false;
        Progress.clear();
        return Dock->ProgramFlash();
    }

    QTemporaryDir Dir;
    deviceimages::ScopedFolder Folder{Dir.path()};
    QByteArray Kernel;
    QByteArray Image;
    QString FlashPath;
    std::vector<std::pair<int, int>> Progress;

    ScopedDelay d1{TNorvaleDock::KernelPollPause, 1};
    ScopedDelay d2{TNorvaleDock::KernelSettlePause, 5};
    ScopedDelay d3{TNorvaleDock::KernelProgramPause, 5};
    ScopedDelay d4{TNorvaleDock::KernelRetryPause, 5};
    ScopedDelay d5{TNorvaleDock::KernelTailPollPause, 5};
    ScopedDelay d6{TNorvaleDock::KernelTailPause, 5};
    ScopedDelay d7{TNorvaleDock::FlashErasePause, 5};
    // The acknowledgements are waited for 200 of these: long enough for a
    // busy machine, reached in full only where acknowledgements are missing.
    ScopedDelay d8{TNorvaleDock::FlashPollPause, 50};
    ScopedDelay d9{TNorvaleDock::ResetExtraTime, 600};
};

// --- kernel ------------------------------------------------------------------------

TEST_F(DockFlashTest, KernelGoesOutInTwoPartsAroundTheHandshake)
{
    ASSERT_TRUE(Dock->LoadKernel());
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"LDK", "PGR", "LKR"}));
    EXPECT_EQ(Sim().KernelReceived(), Kernel);  // the TCP kernel, whole, in order
    EXPECT_EQ(Sim().Stage(), sim::FlashStage::KernelSecond);
    // The 2304 bytes go out as 1024 + 1024 + 256, the 1792 as 1024 + 768; the
    // last report comes after the tail pause.
    const std::vector<std::pair<int, int>> expected{{2304, 1279}, {2304, 255}, {2304, -769},
                                                    {1792, 767},  {1792, -257}, {4096, 0}};
    EXPECT_EQ(Progress, expected);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockFlashTest, LKRAcknowledgedAtTheSixthSend)
{
    Sim().ArmFault(DockFault::Nak, 5, "LKR");
    ASSERT_TRUE(Dock->LoadKernel());
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"LDK", "PGR", "LKR", "LKR", "LKR", "LKR", "LKR", "LKR"}));
    EXPECT_EQ(Sim().KernelReceived(), Kernel);
}

TEST_F(DockFlashTest, LKRRefusedSixTimesEndsTheKernelStage)
{
    Sim().ArmFault(DockFault::Nak, 6, "LKR");
    EXPECT_FALSE(Dock->LoadKernel());
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"LDK", "PGR", "LKR", "LKR", "LKR", "LKR", "LKR", "LKR"}));
    // The second part never went out; no message for a refused handshake.
    EXPECT_EQ(Sim().KernelReceived(), Kernel.left(2304));
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_FALSE(Dock->FlashDroppedOff());  // refused: the dock is still there
}

TEST_F(DockFlashTest, ConnectionDroppedAtLKRIsADockThatDroppedOff)
{
    Sim().ArmFault(DockFault::DropConnection, 1, "LKR");
    EXPECT_FALSE(Dock->LoadKernel());
    EXPECT_EQ(Sim().FaultsApplied(DockFault::DropConnection), 1);
    EXPECT_FALSE(Dock->Enabled());
    EXPECT_TRUE(Dock->FlashDroppedOff());
    EXPECT_EQ(Sim().KernelReceived(), Kernel.left(2304));
}

TEST_F(DockFlashTest, RefusedLDKOrPGR)
{
    Sim().ArmFault(DockFault::Nak, 1, "LDK");
    EXPECT_FALSE(Dock->LoadKernel());
    EXPECT_EQ(Sim().CommandNames(), QStringList{"LDK"});
    EXPECT_TRUE(Sim().UserDataReceived().isEmpty());
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    Sim().ClearRecord();
    Sim().ArmFault(DockFault::Nak, 1, "PGR");
    EXPECT_FALSE(Dock->LoadKernel());
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"LDK", "PGR"}));
    EXPECT_EQ(Recorder().Messages(), QStringList{"Failed PGR!"});
}

TEST_F(DockFlashTest, MissingOrWrongSizeKernelSendsNothing)
{
    ASSERT_TRUE(QFile::remove(Dir.filePath("TCPKERNEL.img")));
    EXPECT_FALSE(Dock->LoadKernel());
    ASSERT_EQ(Recorder().Messages().size(), 2);
    EXPECT_TRUE(Recorder().Messages()[0].contains("TCPKERNEL.img"));
    EXPECT_EQ(Recorder().Messages()[1], "No Kernel data loaded!");

    Recorder().Clear();
    ASSERT_TRUE(WriteFile(Dir.filePath("TCPKERNEL.img"), Kernel.left(4095)));
    EXPECT_FALSE(Dock->LoadKernel());
    EXPECT_EQ(Recorder().Messages().size(), 2);

    platform::PumpFor(20);
    EXPECT_TRUE(Sim().Commands().isEmpty());
    EXPECT_TRUE(Sim().UserDataReceived().isEmpty());
}

// --- firmware ------------------------------------------------------------------------

TEST_F(DockFlashTest, WholeUploadRestartsTheDockOnItsNewFirmware)
{
    ASSERT_TRUE(Upload());
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"LDK", "PGR", "LKR", "ERS", "RST"}));
    EXPECT_EQ(Sim().FirmwareReceived(), Image);
    EXPECT_EQ(Dock->FlashAckCount(), 1024);
    EXPECT_EQ(Sim().FlashAcksSent(), 1024);
    EXPECT_EQ(Sim().Restarts(), 1);
    EXPECT_FALSE(Dock->Flashing());
    EXPECT_FALSE(Dock->Enabled());  // the dock restarts
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    // The pieces of 1024 bytes report their progress; the last report is the closing one.
    ASSERT_EQ(Progress.size(), 129u);
    EXPECT_EQ(Progress.front(), std::make_pair(131072, 130047));
    EXPECT_EQ(Progress[127], std::make_pair(131072, -1));
    EXPECT_EQ(Progress.back(), std::make_pair(131072, 0));

    // The dock now runs the image: version and date as in the file.
    Dock->SetEnabled(true);
    ASSERT_TRUE(Dock->Enabled());
    QString date;
    ASSERT_TRUE(Dock->ReadFlashDate(date));
    EXPECT_EQ(date, Dock->FlashFileDate());
    EXPECT_EQ(Sim().FirmwareVersion(), Dock->FlashFileVersion());
}

// An image the caller read and checked is sent as it is, whatever the file
// named by FlashFileName holds; it is checked like a file's image.
TEST_F(DockFlashTest, AGivenImageIsSentWhateverTheFileHolds)
{
    const QByteArray given = DockFlashImage(621, "Jun 06 2011");
    ASSERT_NE(given, Image);
    for (const QByteArray& refused : {DockFlashImage(621, "d", 131071), QByteArray(),
                                      DockFlashImage(621, "d").replace(2002, 2, "\xA8\x7A")}) {
        Recorder().Clear();
        EXPECT_FALSE(Dock->ProgramFlash(refused));
        EXPECT_EQ(Recorder().Messages().size(), 1);
    }
    EXPECT_TRUE(Sim().Commands().isEmpty());

    ASSERT_TRUE(Dock->LoadKernel());
    Recorder().Clear();
    ASSERT_TRUE(Dock->ProgramFlash(given));
    EXPECT_EQ(Sim().FirmwareReceived(), given);
    EXPECT_EQ(Sim().FirmwareVersion(), 621);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockFlashTest, RefusedFilesSendNothing)
{
    struct Case {
        const char* Name;
        QByteArray Bytes;
        QString Message;
    } cases[] = {
        {"131071 bytes", DockFlashImage(620, "d", 131071), "Invalid file size!"},
        {"131073 bytes", DockFlashImage(620, "d", 131073), "Invalid file size!"},
        {"empty", QByteArray(), "Invalid file size!"},
        {"marker swapped", DockFlashImage().replace(2002, 2, "\xA8\x7A"), "Invalid file type (not for Norvale)!"},
    };
    for (const Case& c : cases) {
        Recorder().Clear();
        ASSERT_TRUE(WriteFile(FlashPath, c.Bytes));
        EXPECT_FALSE(Dock->ProgramFlash()) << c.Name;
        EXPECT_EQ(Recorder().Messages(), QStringList{c.Message}) << c.Name;
        EXPECT_FALSE(Dock->Flashing()) << c.Name;
    }
    Dock->SetFlashFileName(Dir.filePath("missing.bin"));
    EXPECT_FALSE(Dock->ProgramFlash());
    platform::PumpFor(20);
    EXPECT_TRUE(Sim().Commands().isEmpty());
    EXPECT_TRUE(Sim().UserDataReceived().isEmpty());
}

TEST_F(DockFlashTest, EraseRefused)
{
    // Without the kernel the dock refuses to erase.
    EXPECT_FALSE(Dock->ProgramFlash());
    EXPECT_FALSE(Dock->FlashDroppedOff());  // refused, not gone
    EXPECT_EQ(Sim().CommandNames(), QStringList{"ERS"});
    EXPECT_EQ(Recorder().Messages(), QStringList{"Failed to erase flash!"});
    EXPECT_FALSE(Dock->Flashing());
    EXPECT_TRUE(Sim().UserDataReceived().isEmpty());
}

struct FaultCase {
    const char* Name;
    FlashFault Fault;
    int Block;
    QStringList Messages;
    bool Reset;  // "RST" sent
};

class DockFlashFaults : public DockFlashTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DockFlashFaults, UploadFails)
{
    const FaultCase& c = GetParam();
    Sim().ArmFlashFault(c.Fault, c.Block);
    // Missing acknowledgements are waited for in full: 5 s, time enough for
    // the ones before the fault to come in on a busy machine.
    ScopedDelay wait(TNorvaleDock::FlashPollPause, c.Fault == FlashFault::FewAcks ? 25 : 50);
    EXPECT_FALSE(Upload());
    EXPECT_EQ(Sim().FlashFaultsApplied(c.Fault), 1);
    EXPECT_EQ(Recorder().Messages(), c.Messages);
    EXPECT_EQ(Sim().CommandNames().contains("RST"), c.Reset);
    // A dock that took "RST" was disabled to restart; one that closed its
    // connection part way dropped off.
    EXPECT_EQ(Dock->FlashDroppedOff(), !c.Reset);
    EXPECT_FALSE(Dock->Flashing());
    if (c.Fault == FlashFault::FewAcks) {
        EXPECT_EQ(Dock->FlashAckCount(), c.Block);
    }
    // The dock did not take the image.
    EXPECT_EQ(Sim().FirmwareVersion(), 610);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DockFlashFaults,
    ::testing::Values(
        FaultCase{"EraseError", FlashFault::EraseError, 40, {"Error erasing Flash!", "Programming Error"}, true},
        FaultCase{"WriteError", FlashFault::WriteError, 1023, {"Error writing Flash!", "Programming Error"}, true},
        FaultCase{"TooFewAcks", FlashFault::FewAcks, 1000, {"Programming Error"}, true},
        FaultCase{"NoAcks", FlashFault::FewAcks, 0, {"Programming Error"}, true},
        FaultCase{"DroppedMidUpload", FlashFault::DropMidUpload, 300, {}, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DockFlashTest, AcknowledgementsOneByteAtATimeAreCounted)
{
    // A dock that acknowledges block by block: every acknowledgement is a
    // string of one byte on the data socket, and each one counts.
    ScopedDelay gap(sim::FlashAckGap, 0);
    Sim().ArmFlashFault(FlashFault::AcksOneByteAtATime, 0);
    ASSERT_TRUE(Upload());
    EXPECT_EQ(Sim().FlashFaultsApplied(FlashFault::AcksOneByteAtATime), 1);
    EXPECT_EQ(Sim().FlashAckWrites(), 1024);
    EXPECT_EQ(Dock->FlashAckCount(), 1024);
    EXPECT_EQ(Sim().Restarts(), 1);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Sim().FirmwareVersion(), 620);
}

TEST_F(DockFlashTest, DroppedConnectionLeavesTheDockDisabled)
{
    Sim().ArmFlashFault(FlashFault::DropMidUpload, 10);
    EXPECT_FALSE(Upload());
    EXPECT_FALSE(Dock->Enabled());
    EXPECT_TRUE(Dock->FlashDroppedOff());
    EXPECT_LT(Sim().FirmwareReceived().size(), Image.size());
    EXPECT_EQ(Net->Drops(), 1);
}

TEST_F(DockFlashTest, RaisedTimeOutIsRestoredAfterTheUpload)
{
    // "RST" unanswered: the upload waits out the raised time-out and fails.
    Sim().ArmFault(DockFault::NoReply, 1, "RST");
    QElapsedTimer t;
    ASSERT_TRUE(Dock->LoadKernel());
    t.start();
    EXPECT_FALSE(Dock->ProgramFlash());
    EXPECT_GE(t.elapsed(), TimeOutMs + 600);
    EXPECT_TRUE(Dock->Enabled());
    EXPECT_EQ(Dock->CommandTimeOut(), TimeOutMs);

    // The next command that goes unanswered has the ordinary time-out again.
    Sim().ArmFault(DockFault::NoReply, 1, "ENQ");
    t.restart();
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_LT(t.elapsed(), TimeOutMs + 500);
}

}  // namespace
