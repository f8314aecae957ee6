// The configuration record ("REE", "WEE"), the test record ("GTR") and the
// stored records ("STD") between TNorvaleDock and the simulated network dock.

#include "SimDockFixture.h"

#include "links/DeviceTime.h"
#include "links/NorvaleDock.h"
#include "sim/SimDock.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using dock_testing::SimDockTest;
using testing_support::Recorder;

namespace {

void SetBig(QByteArray& Buf, int Offset, uint32_t V, int Width)
{
    for (int k = Width - 1; k >= 0; --k, V >>= 8)
        Buf[Offset + k] = char(V & 0xFF);
}

// A stored record as the dock sends it: instrument serial in wire bytes 0-3,
// pass/fail in wire byte 22.
QByteArray StoredRecord(uint32_t Serial, uint8_t PassFail = 0x80)
{
    QByteArray rec(34, char(0x11));
    SetBig(rec, 0, Serial, 4);
    rec[22] = char(PassFail);
    return rec;
}

class DockRecords : public SimDockTest {
protected:
    platform::ScopedDelay Quiet{TNorvaleDock::DownloadQuietTime, 40};
    platform::ScopedDelay AckDelay{sim::StdAckDelay, 5};
    platform::ScopedDelay Extra{TNorvaleDock::DownloadExtraTime, 2000};

    void SetFirmware(uint16_t Version) { SetBig(Sim().ConfigImage, 12, Version, 2); }

    void StoreRecords(int Count, uint32_t FirstSerial = 1000)
    {
        Sim().StoredRecords.clear();
        for (int n = 0; n < Count; ++n)
            Sim().StoredRecords.push_back(StoredRecord(FirstSerial + uint32_t(n)));
    }

    QByteArray LastCommand() const
    {
        const auto commands = Net->Dock().Commands();
        return commands.isEmpty() ? QByteArray() : commands.last();
    }
};

}  // namespace

TEST_F(DockRecords, UnchangedConfigurationGoesBackByteForByte)
{
    const QByteArray original = Sim().ConfigImage;  // a pattern in every byte, 224-247 included
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Dock->Config()->DockSerial, 123456u);
    EXPECT_EQ(Dock->Config()->FirmwareVersion, 610);

    ASSERT_TRUE(Dock->WriteConfig());
    EXPECT_EQ(LastCommand(), "WEE" + original);
    EXPECT_EQ(Sim().ConfigImage, original);
}

TEST_F(DockRecords, ChangedFieldsReachTheDock)
{
    ASSERT_TRUE(Dock->ReadConfig());
    Dock->SetUseDHCP(!Dock->UseDHCP());
    const bool dhcp = Dock->UseDHCP();
    Dock->SetCO_Supported(true);
    const char name[] = "BAY 7";
    Dock->Config()->DockName.fill(0);
    std::copy(name, name + 5, Dock->Config()->DockName.begin());
    Dock->Config()->CalConcentration[0] = 250;  // slot 1: the last slot on the wire
    ASSERT_TRUE(Dock->WriteConfig());

    const QByteArray& img = Sim().ConfigImage;
    EXPECT_EQ((uint8_t(img[4]) & 0x10) != 0, dhcp);
    EXPECT_EQ(uint8_t(img[11]) & 0x02, 0x02);
    EXPECT_EQ(img.mid(87, 6), QByteArray("BAY 7\0", 6));
    EXPECT_EQ(img.mid(42, 2), QByteArray("\x00\xFA", 2));

    // Read back from the dock: the same record.
    const TDockConfigRecord written = *Dock->Config();
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(*Dock->Config(), written);
}

TEST_F(DockRecords, WriteLengthByFirmwareVersion)
{
    struct Case {
        uint16_t Firmware;
        int Sent;
    } cases[] = {{599, 127}, {600, 251}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Firmware);
        SetFirmware(c.Firmware);
        ASSERT_TRUE(Dock->ReadConfig());
        EXPECT_EQ(Dock->Config()->FirmwareVersion, c.Firmware);
        ASSERT_TRUE(Dock->WriteConfig());
        EXPECT_EQ(LastCommand().size(), c.Sent);
        EXPECT_EQ(LastCommand().left(3), "WEE");
    }
}

TEST_F(DockRecords, ShortAnswerOverTcp)
{
    ASSERT_TRUE(Dock->ReadConfig());
    Dock->Config()->EmailExtraText[0] = 'Q';  // PC offset 12: beyond a short answer

    // A dock below firmware 6.00 has the short record.
    SetBig(Sim().ConfigImage, 0, 777, 4);
    SetFirmware(599);
    Sim().ConfigReplyLength = 124;
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Dock->Config()->DockSerial, 777u);
    EXPECT_EQ(Dock->Config()->EmailExtraText[0], 'Q');
}

TEST_F(DockRecords, ShortAnswerFromADockWithTheLongRecordIsNeverTaken)
{
    ASSERT_TRUE(Dock->ReadConfig());
    const TDockConfigRecord before = *Dock->Config();
    const auto imageBefore = Dock->ConfigImage();

    SetBig(Sim().ConfigImage, 0, 777, 4);  // firmware 6.10: the record is 248 bytes long
    Sim().ConfigReplyLength = 124;
    EXPECT_FALSE(Dock->ReadConfig());
    EXPECT_EQ(*Dock->Config(), before);
    EXPECT_EQ(Dock->ConfigImage(), imageBefore);
}

TEST_F(DockRecords, AnswersOfOtherLengthsAreRefusedOverTcp)
{
    ASSERT_TRUE(Dock->ReadConfig());
    const TDockConfigRecord before = *Dock->Config();
    const auto imageBefore = Dock->ConfigImage();

    SetBig(Sim().ConfigImage, 0, 999, 4);  // a record that must not be taken
    Sim().ConfigImage.append(QByteArray(8, char(0x77)));
    for (int length : {237, 239}) {
        SCOPED_TRACE(length);
        Sim().ConfigReplyLength = length;
        EXPECT_FALSE(Dock->ReadConfig());
        EXPECT_EQ(*Dock->Config(), before);
        EXPECT_EQ(Dock->ConfigImage(), imageBefore);
    }
    // The next full answer is taken again.
    Sim().ConfigReplyLength = 248;
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Dock->Config()->DockSerial, 999u);
}

TEST_F(DockRecords, TestResultRecord)
{
    ASSERT_TRUE(Dock->ReadTestResult());
    const TDockTestRecord* r = Dock->TestRecord();
    EXPECT_EQ(r->SerialNumber, 123456u);
    EXPECT_EQ(r->FirmwareVersion, 612);
    EXPECT_EQ(r->InstrumentType, 9);
    EXPECT_EQ(r->SensorCode, 1);
    EXPECT_EQ(r->PassFail, 0x89);
    EXPECT_TRUE(Dock->PassFailSpannedAndPassed());
    EXPECT_FALSE(Dock->PassFailSpannedAndFailed());
    EXPECT_TRUE(Dock->PassFailBump());
    EXPECT_TRUE(Dock->PassFailGlobal());
    EXPECT_EQ(Dock->TestRecordDateTime(), DeviceWallClock(QDate(2009, 5, 17), QTime(12, 34, 56)));

    // A refused "GTR" leaves the record in place.
    Sim().TestRecord = StoredRecord(5);
    Sim().ArmFault(sim::DockFault::Nak, 1, "GTR");
    EXPECT_FALSE(Dock->ReadTestResult());
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 123456u);
}

TEST_F(DockRecords, DownloadOf340BytesHoldsTenRecords)
{
    StoreRecords(10);
    ASSERT_TRUE(Dock->DownloadTestRecords());
    EXPECT_FALSE(Dock->Downloading());
    EXPECT_EQ(Dock->DataloggerSize(), 340u);
    ASSERT_TRUE(Dock->SelectStoredTestRecord(9));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 1009u);
    EXPECT_TRUE(Dock->PassFailGlobal());
    ASSERT_TRUE(Dock->SelectStoredTestRecord(0));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 1000u);
    EXPECT_FALSE(Dock->SelectStoredTestRecord(10));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 1000u);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockRecords, RecordsWrittenJustBeforeTheAckAreKept)
{
    // The dock writes its records, then its "ACK" at once; the records reach
    // the PC after the "ACK" (the data connection lags).
    platform::ScopedDelay immediate{sim::StdAckDelay, 0};
    platform::ScopedDelay lag{sim::StdRecordsLag, 10};
    platform::ScopedDelay quiet{TNorvaleDock::DownloadQuietTime, 200};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        StoreRecords(10, uint32_t(round * 100));
        ASSERT_TRUE(Dock->DownloadTestRecords());
        ASSERT_EQ(Dock->DataloggerSize(), 340u);
        ASSERT_TRUE(Dock->SelectStoredTestRecord(9));
        EXPECT_EQ(Dock->TestRecord()->SerialNumber, uint32_t(round * 100 + 9));
    }
}

TEST_F(DockRecords, ShortOrEmptyDownloadGivesNoEarlierRecords)
{
    StoreRecords(10);
    ASSERT_TRUE(Dock->DownloadTestRecords());
    ASSERT_EQ(Dock->DataloggerSize(), 340u);

    // One record and the first half of another.
    Sim().StoredRecords = {StoredRecord(2000), StoredRecord(2001).left(17)};
    ASSERT_TRUE(Dock->DownloadTestRecords());
    EXPECT_EQ(Dock->DataloggerSize(), 51u);
    ASSERT_TRUE(Dock->SelectStoredTestRecord(0));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 2000u);
    EXPECT_FALSE(Dock->SelectStoredTestRecord(1));  // cut off: not a record
    EXPECT_FALSE(Dock->SelectStoredTestRecord(5));  // the earlier download's
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 2000u);

    Sim().StoredRecords.clear();
    ASSERT_TRUE(Dock->DownloadTestRecords());
    EXPECT_EQ(Dock->DataloggerSize(), 0u);
    EXPECT_FALSE(Dock->SelectStoredTestRecord(0));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 2000u);
}

TEST_F(DockRecords, DownloadLargerThanTheBufferKeepsWhatFits)
{
    StoreRecords(2059);  // 70006 bytes
    ASSERT_TRUE(Dock->DownloadTestRecords());
    EXPECT_EQ(Dock->DataloggerSize(), 65535u);
    EXPECT_GE(Recorder().Count("Buffer overflow!"), 1);
    EXPECT_EQ(Recorder().Messages().size(), Recorder().Count("Buffer overflow!"));
    const int whole = 65535 / 34;
    ASSERT_TRUE(Dock->SelectStoredTestRecord(whole - 1));
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 1000u + uint32_t(whole - 1));
    EXPECT_FALSE(Dock->SelectStoredTestRecord(whole));

    // The next command is unaffected, and user data go to their event again.
    QByteArray relayed;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray& Data) { relayed += Data; };
    EXPECT_TRUE(Dock->Enquire());
    Net->Dock().SendUserData("hello");
    EXPECT_TRUE(platform::PumpUntil([&] { return relayed == "hello"; }, 2000));
    EXPECT_EQ(Dock->DataloggerSize(), 65535u);
}

TEST_F(DockRecords, DownloadRaisesTheTimeOutAndRestoresIt)
{
    platform::ScopedDelay slowAck{sim::StdAckDelay, TimeOutMs + 300};
    StoreRecords(3);
    ASSERT_TRUE(Dock->DownloadTestRecords());  // longer than the command time-out
    EXPECT_EQ(Dock->DataloggerSize(), 102u);
    EXPECT_EQ(Dock->CommandTimeOut(), TimeOutMs);

    // The next command times out after the normal time-out again.
    int timeOuts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeOuts; };
    Sim().ArmFault(sim::DockFault::NoReply, 1, "ENQ");
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_EQ(timeOuts, 1);
    EXPECT_LT(elapsed.elapsed(), 1500);  // well below the 2000 ms a raised time-out would add

    // Without the extra time the same download times out.
    platform::ScopedDelay noExtra{TNorvaleDock::DownloadExtraTime, 0};
    EXPECT_FALSE(Dock->DownloadTestRecords());
    EXPECT_EQ(timeOuts, 2);
}

TEST_F(DockRecords, CalibrateMicrophoneFromThePeakCount)
{
    ASSERT_TRUE(Dock->ReadConfig());
    const uint8_t before = Dock->Config()->MicrophoneGain;
    Sim().AudioPeak = {300, 80, 0, 0};  // first value first on the wire
    ASSERT_TRUE(Dock->ReadAudioPeak());
    ASSERT_TRUE(Dock->CalibrateMicrophone(100.0));
    EXPECT_EQ(Dock->Config()->MicrophoneGain, 7);

    Sim().AudioPeak = {800, 80, 0, 0};
    ASSERT_TRUE(Dock->ReadAudioPeak());
    Dock->Config()->MicrophoneGain = before;
    EXPECT_FALSE(Dock->CalibrateMicrophone(100.0));
    EXPECT_EQ(Dock->Config()->MicrophoneGain, before);
}
