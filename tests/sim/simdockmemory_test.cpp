// The simulated dock's record memory: the record words of "REE" follow the
// records it keeps, "STD" sends them (or fewer, as a fault), an accepted
// "CLT" empties the memory (or takes its oldest records, as a dock may read
// the value) and a refused one leaves it alone.

#include "platform/Wait.h"
#include "sim/SimDock.h"
#include "sim/SimDockConfig.h"

#include <gtest/gtest.h>

namespace {

QByteArray Record(int N) { return QByteArray(34, char('a' + N % 26)); }

// The count, first and next words of an "REE" reply.
struct Words {
    int Count, First, Next;
    bool operator==(const Words&) const = default;
};
void PrintTo(const Words& W, std::ostream* Os) { *Os << W.Count << "/" << W.First << "/" << W.Next; }

class SimDockMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dock.ConfigImage = sim::dockimage::SessionConfigImage();
        Dock.SendControl = [this](const QByteArray& B) { Control << B; };
        Dock.SendUserData = [this](const QByteArray& B) { UserData += B; };
    }

    Words Read()
    {
        Control.clear();
        Dock.HostControl("REE");
        EXPECT_EQ(Control.size(), 1);
        const QByteArray img = Control.value(0).mid(3);
        return {sim::dockimage::RecordCount(img), sim::dockimage::FirstRecord(img), sim::dockimage::NextRecord(img)};
    }

    // "STD" and its acknowledgement; the records it sent.
    QByteArray Download()
    {
        Control.clear();
        UserData.clear();
        Dock.HostControl("STD");
        EXPECT_TRUE(platform::PumpUntil([&] { return !Control.isEmpty(); }, 3000));
        return UserData;
    }

    QByteArray Clt(int Value) { return QByteArray("CLT") + char(Value >> 8) + char(Value & 0xFF); }

    sim::SimNorvaleDock Dock;
    QList<QByteArray> Control;
    QByteArray UserData;
};

TEST_F(SimDockMemory, RecordWordsCountTheRecordsKept)
{
    EXPECT_EQ(Read(), (Words{0, 0, 0}));
    Dock.AddStoredRecord(Record(0));
    Dock.AddStoredRecord(Record(1));
    EXPECT_EQ(Read(), (Words{2, 0, 2}));
    EXPECT_EQ(Download(), Record(0) + Record(1));

    Dock.SetStoredRecords({Record(5), Record(6), Record(7)});
    EXPECT_EQ(Read(), (Words{3, 0, 3}));
    EXPECT_EQ(Download(), Record(5) + Record(6) + Record(7));
}

TEST_F(SimDockMemory, AFullMemoryDropsItsOldestRecord)
{
    std::vector<QByteArray> full;
    for (int k = 0; k < sim::SimNorvaleDock::RecordCapacity; ++k)
        full.push_back(Record(k));
    Dock.SetStoredRecords(full);
    EXPECT_EQ(Read(), (Words{1863, 0, 0}));
    Dock.AddStoredRecord(Record(1863));
    EXPECT_EQ(Read(), (Words{1863, 1, 1}));
    ASSERT_EQ(Dock.StoredRecords.size(), 1863u);
    EXPECT_EQ(Dock.StoredRecords.front(), Record(1));
    EXPECT_EQ(Dock.StoredRecords.back(), Record(1863));
}

TEST_F(SimDockMemory, AcceptedClearEmptiesTheMemoryRefusedClearKeepsIt)
{
    Dock.SetStoredRecords({Record(0), Record(1), Record(2)});
    Dock.ArmFault(sim::DockFault::Nak, 1, "CLT");
    Control.clear();
    Dock.HostControl(Clt(3));
    EXPECT_EQ(Control, QList<QByteArray>{"NAK"});
    EXPECT_EQ(Dock.StoredRecords.size(), 3u);
    EXPECT_EQ(Read(), (Words{3, 0, 3}));

    Control.clear();
    Dock.HostControl(Clt(3));
    EXPECT_EQ(Control, QList<QByteArray>{"ACK"});
    EXPECT_TRUE(Dock.StoredRecords.empty());
    // The next record goes where the next one would have gone.
    EXPECT_EQ(Read(), (Words{0, 3, 3}));
    EXPECT_EQ(Dock.ClearedValues, (std::vector<uint16_t>{3, 3}));
    EXPECT_TRUE(Download().isEmpty());
}

TEST_F(SimDockMemory, ADockThatClearsTheOldestTakesOnlyAsManyAsAsked)
{
    Dock.ClearMode = sim::SimNorvaleDock::TClearMode::Oldest;
    Dock.SetStoredRecords({Record(0), Record(1), Record(2)});
    Control.clear();
    Dock.HostControl(Clt(2));
    EXPECT_EQ(Control, QList<QByteArray>{"ACK"});
    EXPECT_EQ(Read(), (Words{1, 2, 3}));
    EXPECT_EQ(Download(), Record(2));
    // More than it holds: the memory is empty, the next slot stays.
    Dock.HostControl(Clt(5));
    EXPECT_EQ(Read(), (Words{0, 3, 3}));
    EXPECT_TRUE(Download().isEmpty());
}

TEST_F(SimDockMemory, ShortDownloadSendsFewerRecordsThanCounted)
{
    Dock.SetStoredRecords({Record(0), Record(1), Record(2)});
    Dock.ArmFault(sim::DockFault::ShortDownload, 1, "STD");
    // Other commands leave the fault armed.
    EXPECT_EQ(Read(), (Words{3, 0, 3}));
    EXPECT_EQ(Download(), Record(0) + Record(1));
    EXPECT_EQ(Control, QList<QByteArray>{"ACK"});
    EXPECT_EQ(Dock.FaultsApplied(sim::DockFault::ShortDownload), 1);
    EXPECT_EQ(Read(), (Words{3, 0, 3}));
    // Used up: the next download is whole.
    EXPECT_EQ(Download(), Record(0) + Record(1) + Record(2));

    Dock.RecordsWithheld = 3;
    Dock.ArmFault(sim::DockFault::ShortDownload);
    EXPECT_TRUE(Download().isEmpty());
    EXPECT_EQ(Dock.FaultsApplied(sim::DockFault::ShortDownload), 2);
}

}  // namespace
