// The instrument firmware upload of TQuilant against the simulated
// instrument at the far end of a pseudo-terminal (the IrCOMM path): whole
// uploads of both layouts, the files it refuses, and each named fault.

#include "FlashImages.h"
#include "links/DeviceImages.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimInstrumentEndpoint.h"
#include "sim/SimInstrumentFirmware.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using flash_testing::Pattern;
using flash_testing::WriteFile;
using sim::SimInstrumentEndpoint;
using sim::SimInstrumentFirmware;
using testing_support::Recorder;

namespace {

QByteArray OlderFile()
{
    QByteArray f = Pattern(32258, 21);
    f.replace(32196, 19, "2010-04-21 10:11:12");
    f.replace(32216, 4, "6.15");
    f[32222] = char(0xFF);
    return f;
}

QByteArray GXFile()
{
    QByteArray f = Pattern(49154, 22);
    f.replace(49092, 19, "2012-01-02 03:04:05");
    f[49112] = char(0xB6);
    f[49113] = char(0x03);
    f[49116] = 'S';
    return f;
}

class QuilantFlash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Loader = flash_testing::WriteImage(Dir.path(), deviceimages::TDeviceImage::QnLoader, 9);
        ASSERT_TRUE(WriteFile(Dir.filePath("older.bin"), OlderFile()));
        ASSERT_TRUE(WriteFile(Dir.filePath("gx.bin"), GXFile()));
        ASSERT_TRUE(pty->Ok());
        ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", pty->SlavePath()));

        Instrument.SetFraming(SimInstrumentEndpoint::Framing::Framed);
        Channel = std::make_unique<sim::SimFdChannel>(pty->MasterFd());
        Channel->Attach(&Instrument);
        Firmware.DropConnection = [this] {
            // Leave the link from the event loop, outside the channel's read.
            QTimer::singleShot(0, [this] {
                Channel.reset();
                pty.reset();
            });
        };

        Quilant.SetPelkoLink(&Link);
        Quilant.SetTimeOut(-100);  // the link's response timer: 100 ms
        Quilant.OnIsOnline = [this](QObject*, bool Status) { Online.push_back(Status); };
        Quilant.OnFlashProgress = [this](QObject*, int Position, int Total) { Progress.push_back({Position, Total}); };
        Quilant.OnProgFlashSent = [this](QObject*, int Error) { Results.push_back(Error); };
        ASSERT_TRUE(platform::PumpUntil([&] { return Link.StartUpDone(); }, 5000));
    }

    // Handshake with an instrument of firmware Version (and flash variant
    // Variant when it asks for one).
    void GoOnline(const QByteArray& Version, char Variant = 'A')
    {
        Instrument.AddReply("ENQ", "ACK");
        Instrument.AddReply("WHO", "ACK9");
        Instrument.AddReply("VFL", "ACK" + Version);
        Instrument.AddReply("FLV", QByteArray("ACK") + Variant);
        Firmware.SetGXMode(Version.toDouble() >= 9.0);
        Quilant.SetOnline(true);
        ASSERT_TRUE(platform::PumpUntil([&] { return !Online.empty(); }, 10000));
        ASSERT_TRUE(Online.back());
    }

    bool WaitResult() { return platform::PumpUntil([&] { return !Results.empty(); }, 60000); }

    QList<QByteArray> RequestsStarting(const QByteArray& Prefix) const { return Instrument.RequestsStarting(Prefix); }

    testing_support::ScopedRegistryFile Registry;
    platform::ScopedDelay StartUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay StepTimeOut{quilant::FlashStepTimeOut, 600};
    QTemporaryDir Dir;
    deviceimages::ScopedFolder Folder{Dir.path()};
    QByteArray Loader;
    std::unique_ptr<testing_support::PtyPair> pty = std::make_unique<testing_support::PtyPair>();
    SimInstrumentEndpoint Instrument;
    SimInstrumentFirmware Firmware{Instrument};
    std::unique_ptr<sim::SimFdChannel> Channel;
    TPelkoLink Link;
    TQuilant Quilant;
    std::vector<bool> Online;
    std::vector<std::pair<int, int>> Progress;
    std::vector<int> Results;
};

TEST_F(QuilantFlash, OlderUploadSendsEveryPageThenPFM)
{
    GoOnline("6.15");
    ASSERT_FALSE(Quilant.GXMode());
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    EXPECT_EQ(Quilant.FlashFileVersionText(), "6.15");
    EXPECT_DOUBLE_EQ(Quilant.FlashFileVersion(), 6.15);
    EXPECT_EQ(Quilant.FlashFileType(), ' ');
    EXPECT_EQ(Quilant.FlashFileDateText(), "2010-04-21 10:11:12");

    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{0});
    EXPECT_EQ(Firmware.PagesTaken(), 521);
    EXPECT_EQ(Firmware.BadSums(), 0);
    EXPECT_EQ(Firmware.OutOfOrderPages(), 0);
    EXPECT_TRUE(Firmware.Programmed());
    EXPECT_EQ(Firmware.Image().left(32258), OlderFile());
    EXPECT_EQ(Firmware.Image().mid(32258), QByteArray(44, '\0'));
    EXPECT_TRUE(RequestsStarting("WAE").isEmpty());
    EXPECT_EQ(Instrument.Requests().last(), "PFM");
    EXPECT_EQ(RequestsStarting("WEP")[300].left(5), QByteArray("WEP") + char(1) + char(44));
    ASSERT_EQ(Progress.size(), 520u);
    EXPECT_EQ(Progress.front(), std::make_pair(62, 32258));
    EXPECT_EQ(Progress.back(), std::make_pair(32240, 32258));
    EXPECT_FALSE(Link.Connected());  // the instrument left the link to program itself
    EXPECT_FALSE(Quilant.FlashUploading());
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

TEST_F(QuilantFlash, GXUploadSendsPagesThenTheLoaderThenPFM)
{
    GoOnline("9.50", 'S');
    ASSERT_TRUE(Quilant.GXMode());
    Quilant.SetFlashFileNameGXS(Dir.filePath("gx.bin"));
    ASSERT_TRUE(Quilant.LoadFlashFileForInstrument());
    EXPECT_EQ(Quilant.FlashFileVersionText(), "9.5");
    EXPECT_EQ(Quilant.FlashFileType(), 'S');

    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{0});
    EXPECT_EQ(Firmware.PagesTaken(), 391);
    EXPECT_EQ(Firmware.Image().left(49154), GXFile());
    EXPECT_EQ(Firmware.Image().mid(49154), QByteArray(112, '\0'));
    const QList<QByteArray> chunks = RequestsStarting("WAE");
    ASSERT_EQ(chunks.size(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(uint8_t(chunks[k][3]), k + 3);
    EXPECT_EQ(Firmware.Loader(), Loader + QByteArray(32, '\0'));
    EXPECT_EQ(Instrument.Requests().last(), "PFM");
    ASSERT_EQ(Progress.size(), 390u);
    EXPECT_EQ(Progress.front(), std::make_pair(126, 49154));
    EXPECT_EQ(Progress.back(), std::make_pair(49140, 49154));
}

TEST_F(QuilantFlash, LastPageNeverCarriesBytesOfAnEarlierFile)
{
    // A longer file loaded first, then the older one.
    Quilant.SetGXMode(true);
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("gx.bin")));
    GoOnline("6.15");
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{0});
    EXPECT_EQ(Firmware.Image().mid(32258), QByteArray(44, '\0'));
}

TEST_F(QuilantFlash, RefusedOrMismatchedFileNeverStarts)
{
    GoOnline("6.15");
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    // A refused file leaves the fields as they were and nothing to send.
    ASSERT_TRUE(WriteFile(Dir.filePath("long.bin"), Pattern(32259, 1)));
    EXPECT_FALSE(Quilant.LoadFlashFile(Dir.filePath("long.bin")));
    EXPECT_EQ(Quilant.FlashFileVersionText(), "6.15");
    EXPECT_FALSE(Quilant.StartFlash());
    EXPECT_EQ(Recorder().Messages(), QStringList{"No flash file loaded!"});

    // A file loaded for the other layout.
    Recorder().Clear();
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    Quilant.SetGXMode(true);
    EXPECT_FALSE(Quilant.StartFlash());
    EXPECT_FALSE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));  // 32258 bytes in GX mode
    EXPECT_FALSE(Quilant.StartFlash());
    EXPECT_EQ(Recorder().Messages().size(), 2);
    platform::PumpFor(50);
    EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
    EXPECT_TRUE(Results.empty());
}

TEST_F(QuilantFlash, GXUploadWithoutTheLoaderFileNeverStarts)
{
    GoOnline("9.50", 'S');
    ASSERT_TRUE(QFile::remove(Dir.filePath("QN_LOADER.img")));
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("gx.bin")));
    EXPECT_FALSE(Quilant.StartFlash());
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages()[0].contains("QN_LOADER.img"));
    platform::PumpFor(50);
    EXPECT_TRUE(RequestsStarting("WEP").isEmpty());
}

struct FaultCase {
    const char* Name;
    QByteArray Version;
    SimInstrumentFirmware::Fault Fault;
    int At;
    int Error;          // OnProgFlashSent
    QString Message;    // empty: none
    int Pages;          // pages the instrument took
    int Programs;       // "PFM" requests sent
};

class QuilantFlashFaults : public QuilantFlash, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(QuilantFlashFaults, UploadEndsWithAFailure)
{
    const FaultCase& c = GetParam();
    GoOnline(c.Version, 'S');
    Quilant.SetFlashFileNameGXS(Dir.filePath("gx.bin"));
    Quilant.SetFlashFileNameB(Dir.filePath("older.bin"));  // blank variant, sensor 0
    ASSERT_TRUE(Quilant.LoadFlashFileForInstrument());
    Firmware.ArmFault(c.Fault, c.At);
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{c.Error});
    EXPECT_EQ(Firmware.FaultsApplied(c.Fault), 1);
    EXPECT_EQ(Firmware.PagesTaken(), c.Pages);
    EXPECT_EQ(Recorder().Messages(), c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
    EXPECT_FALSE(Quilant.FlashUploading());
    EXPECT_EQ(RequestsStarting("PFM").size(), c.Programs);
    // Nothing more happens after the end.
    platform::PumpFor(300);
    EXPECT_EQ(Results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuilantFlashFaults,
    ::testing::Values(
        FaultCase{"PageNeverAcknowledged", "6.15", SimInstrumentFirmware::Fault::NoPageAck, 100, 2,
                  "Error sending Flash", 101, 0},
        FaultCase{"PageAcknowledgedWithAnotherNumber", "6.15", SimInstrumentFirmware::Fault::WrongPageAck, 7, 2,
                  "Error sending Flash", 8, 0},
        // The instrument leaves the link: the upload ends there, without a box.
        FaultCase{"DroppedMidUpload", "6.15", SimInstrumentFirmware::Fault::DropAtPage, 50, 2, "", 50, 0},
        FaultCase{"LoaderChunkRefused", "9.50", SimInstrumentFirmware::Fault::RefuseChunk, 2, 2,
                  "Error sending Flash loader", 391, 0},
        FaultCase{"ProgramRefused", "6.15", SimInstrumentFirmware::Fault::RefuseProgram, 0, 1, "", 521, 1},
        // Unanswered, "PFM" was not taken: the upload stopped before it.
        FaultCase{"ProgramNeverAnswered", "6.15", SimInstrumentFirmware::Fault::NoProgramAck, 0, 2, "", 521, 1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The link goes down as the last page is acknowledged: "PFM" cannot be sent,
// so the upload stopped before the instrument took it.
TEST_F(QuilantFlash, LinkDownAtProgramStopsBeforeIt)
{
    GoOnline("6.15");
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    const QByteArray lastAck = QByteArray("ACK") + char(520 >> 8) + char(520 & 0xFF);
    Link.OnDebugReceive = [&](QObject*, const QByteArray& Raw) {
        if (Raw.contains(lastAck))
            Link.Disconnect();  // the serial port closes at once
    };
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{quilant::FlashStopped});
    EXPECT_EQ(Firmware.PagesTaken(), 521);
    EXPECT_TRUE(RequestsStarting("PFM").isEmpty());
    EXPECT_FALSE(Quilant.FlashUploading());
    platform::PumpFor(300);
    EXPECT_EQ(Results.size(), 1u);
}

// An upload cut off while a page waits for its acknowledgement ends at once:
// one OnProgFlashSent (2), no message, and the last page's response timer
// reaches nothing when it runs out. The step time-out is far away: only the
// cut can end the upload within the wait.
enum class Cut { LinkDown, Offline, NewHandshake };

struct CutOffCase {
    const char* Name;
    Cut How;
    std::vector<bool> Online;  // OnIsOnline after the cut
};

class QuilantFlashCutOff : public QuilantFlash, public ::testing::WithParamInterface<CutOffCase> {};

TEST_P(QuilantFlashCutOff, EndsAtOnceWithoutAMessage)
{
    const CutOffCase& c = GetParam();
    platform::ScopedDelay step{quilant::FlashStepTimeOut, 120000};
    GoOnline("6.15");
    int timeOuts = 0;
    Quilant.OnTimeOut = [&](QObject*) { ++timeOuts; };
    Instrument.AddReply("STB", "ACKBYE");
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    Firmware.ArmFault(SimInstrumentFirmware::Fault::NoPageAck, 20);
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(platform::PumpUntil([&] { return Firmware.PagesTaken() == 21; }, 10000));
    Online.clear();
    switch (c.How) {
    case Cut::LinkDown: Link.Disconnect(); break;   // the serial port closes
    case Cut::Offline: Quilant.SetOnline(false); break;  // "STB"
    case Cut::NewHandshake: Quilant.SetOnline(true); break;
    }
    ASSERT_TRUE(platform::PumpUntil([&] { return !Results.empty(); }, 10000));
    EXPECT_EQ(Results, std::vector<int>{quilant::FlashStopped});
    EXPECT_FALSE(Quilant.FlashUploading());
    ASSERT_TRUE(platform::PumpUntil([&] { return Online.size() == c.Online.size(); }, 10000));
    // Past several response time-outs of the last page (100 ms each).
    platform::PumpFor(500);
    EXPECT_EQ(Results.size(), 1u);
    EXPECT_EQ(Online, c.Online);
    EXPECT_EQ(timeOuts, 0);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
    EXPECT_EQ(Firmware.PagesTaken(), 21);
    EXPECT_TRUE(RequestsStarting("PFM").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, QuilantFlashCutOff,
                         ::testing::Values(CutOffCase{"LinkDown", Cut::LinkDown, {false}},
                                           CutOffCase{"TakenOffline", Cut::Offline, {false}},
                                           CutOffCase{"NewHandshake", Cut::NewHandshake, {true}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A page answered first with something that is not its acknowledgement, or
// acknowledged only after the link's response time-out: the upload neither
// sends the page again nor stops, and completes.
struct RideOutCase {
    const char* Name;
    QByteArray Version;
    SimInstrumentFirmware::Fault Fault;
    int At;
    int TimeOut;  // the component's request time-out
};

class QuilantFlashRidesOut : public QuilantFlash, public ::testing::WithParamInterface<RideOutCase> {};

TEST_P(QuilantFlashRidesOut, PageIsNeitherSentAgainNorTheUploadStopped)
{
    const RideOutCase& c = GetParam();
    GoOnline(c.Version, 'S');
    int timeOuts = 0;
    Quilant.OnTimeOut = [&](QObject*) { ++timeOuts; };
    Quilant.SetTimeOut(c.TimeOut);
    Quilant.SetFlashFileNameGXS(Dir.filePath("gx.bin"));
    Quilant.SetFlashFileNameB(Dir.filePath("older.bin"));
    ASSERT_TRUE(Quilant.LoadFlashFileForInstrument());
    const int pages = Quilant.GXMode() ? 391 : 521;
    Firmware.ArmFault(c.Fault, c.At);
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{quilant::FlashAccepted});
    EXPECT_EQ(Firmware.FaultsApplied(c.Fault), 1);
    EXPECT_EQ(Firmware.PagesTaken(), pages);
    EXPECT_EQ(Firmware.OutOfOrderPages(), 0);
    EXPECT_TRUE(Firmware.Programmed());
    const QList<QByteArray> wep = RequestsStarting("WEP");
    EXPECT_EQ(wep.size(), pages);
    const QByteArray faulted = QByteArray("WEP") + char(c.At >> 8) + char(c.At & 0xFF);
    EXPECT_EQ(std::count_if(wep.begin(), wep.end(), [&](const QByteArray& r) { return r.startsWith(faulted); }), 1);
    EXPECT_EQ(timeOuts, 0);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuilantFlashRidesOut,
    ::testing::Values(
        RideOutCase{"NotAnAcknowledgementFirst", "6.15", SimInstrumentFirmware::Fault::BadPageAck, 7, -100},
        RideOutCase{"AcknowledgedAfterTheTimeOut", "6.15", SimInstrumentFirmware::Fault::LatePageAck, 7, -100},
        RideOutCase{"GXAcknowledgedAfterTheTimeOut", "9.50", SimInstrumentFirmware::Fault::LatePageAck, 300, -100},
        RideOutCase{"AcknowledgedLateWithoutATimeOut", "6.15", SimInstrumentFirmware::Fault::LatePageAck, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(QuilantFlash, BlankVariantPicksTheFileBySensor)
{
    // Without a handshake: older layout, blank variant.
    Quilant.SetFlashFileNameA(Dir.filePath("older.bin"));
    EXPECT_FALSE(Quilant.LoadFlashFileForInstrument());  // sensor 0 (O2) picks B, which is empty
    QByteArray page(64, '\0');
    page[34] = 1;  // CO
    ASSERT_TRUE(Quilant.UnitPage.Assign(page));
    EXPECT_TRUE(Quilant.LoadFlashFileForInstrument());
}

}  // namespace

TEST_F(QuilantFlash, AnUploadLeftWaitingLeavesALaterHandshakeItsLink)
{
    // The upload waits for a page that is never acknowledged; meanwhile the
    // owner starts a new handshake whose first "ENQ" goes unanswered. The
    // upload's own time-out ends it during that handshake; the handshake
    // keeps its events and still completes.
    platform::ScopedDelay enq{quilant::EnqTimeOut, 1200};
    GoOnline("6.15");
    Firmware.ArmFault(SimInstrumentFirmware::Fault::NoPageAck, 5);
    ASSERT_TRUE(Quilant.LoadFlashFile(Dir.filePath("older.bin")));
    ASSERT_TRUE(Quilant.StartFlash());
    ASSERT_TRUE(platform::PumpUntil([&] { return Firmware.PagesTaken() == 6; }, 10000));
    Instrument.DropReplies(1);
    Online.clear();
    Quilant.SetOnline(true);
    ASSERT_TRUE(WaitResult());
    EXPECT_EQ(Results, std::vector<int>{quilant::FlashStopped});
    ASSERT_TRUE(platform::PumpUntil([&] { return !Online.empty(); }, 10000));
    EXPECT_EQ(Online, std::vector<bool>{true});
    EXPECT_EQ(Quilant.HandshakeAttempts(), 2);
    EXPECT_EQ(Instrument.DroppedReplies(), 1);
}
