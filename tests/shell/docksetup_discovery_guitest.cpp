// The dock setup window's discovery over real UDP sockets on loopback: the
// "ENQ" goes to this test program's own discovery address, and the simulated
// docks answer it from their own loopback addresses. A reply of a new dock adds a DISABLED row, a reply of a known
// dock stores its new address, and replies without a usable serial number
// change nothing. Also: a dock frame writes its row while the window is open.

#include "DockSetupFixture.h"

#include "platform/Registry.h"
#include "platform/Wait.h"
#include "shell/GlobalOptions.h"
#include "sim/SimDiscoveryResponder.h"
#include "support/DiscoveryPorts.h"

#include <gtest/gtest.h>

using testing_support::Recorder;

namespace {

// Written into the registry by every test, and the enumerator is expected to take it as its
// broadcast address.
const QString DiscoveryAddress = testing_support::TestDiscoveryAddress().toString();

class DockSetupDiscovery : public DockSetupTest {
protected:
    void SetUp() override
    {
        DockSetupTest::SetUp();
        // Free ports are taken on each run. Both must be nonzero and different, since the
        // enumerator and the docks use them as two separate ports.
        ListenPort = testing_support::FreeUdpPort();
        BroadcastPort = testing_support::FreeUdpPort();
        ASSERT_NE(ListenPort, 0);
        ASSERT_NE(BroadcastPort, 0);
        ASSERT_NE(ListenPort, BroadcastPort);
        // Written before the window is created, because the check below expects the enumerator to
        // have taken this address on construction.
        ASSERT_TRUE(platform::Registry(Registry.Path())
                        .Write(NorvaleRegKey, QStringLiteral("DiscoveryBroadcastAddress"), DiscoveryAddress));
        Window = std::make_unique<TfrmDockSetup>();
        TDockEnumerator& e = *Window->DockEnumerator1;
        ASSERT_EQ(e.BroadcastAddress(), DiscoveryAddress);
        ASSERT_EQ(e.DockType(), TPDockType::tpNorvale);
        // The ports are set after construction and override whatever the enumerator started with.
        e.SetListenPort(ListenPort);
        e.SetBroadcastPort(BroadcastPort);
    }
    void TearDown() override
    {
        // After each test, no simulated dock may have sent to or received from an address off
        // loopback.
        for (const auto& d : Docks.Sent())
            EXPECT_TRUE(d.To.isLoopback()) << "answer sent to " << d.To.toString().toStdString();
        for (const auto& d : Docks.Received())
            EXPECT_TRUE(d.From.isLoopback());
        DockSetupTest::TearDown();
    }

    // A simulated dock at 127.0.0.(2 + AddressIndex) answering "Norvale #" +
    // Serial, or Reply when given.
    void AddResponder(const QString& Serial, int AddressIndex, const QByteArray& Reply = QByteArray())
    {
        sim::SimDiscoveryDock d;
        d.KindText = QStringLiteral("Norvale");
        d.Serial = Serial;
        d.Address = sim::SimDockAddress(AddressIndex);
        // The dock is given the same two ports the enumerator was set to.
        d.Ports = {BroadcastPort, ListenPort};
        const int index = Docks.AddDock(d);
        // An empty Reply keeps the default answer, "Norvale #" + Serial; only a non-empty one
        // replaces the bytes sent.
        if (!Reply.isEmpty())
            Docks.SetReplyBytes(index, Reply);
    }
    // Starts the docks, runs a discovery and waits until every dock's reply
    // has been handled.
    void Detect()
    {
        QString why;
        ASSERT_TRUE(Docks.Start(&why)) << why.toStdString();
        Window->AutoDetectDocks();
        // Waits up to 5000 ms until the reply list holds one entry per dock; on failure the
        // streamed size shows how many replies arrived.
        const qsizetype expected = Docks.DockCount();
        ASSERT_TRUE(platform::PumpUntil(
            [&] { return Window->DockEnumerator1->ReplyList().size() == expected; }, 5000))
            << Window->DockEnumerator1->ReplyList().size();
    }
    std::vector<QVariantList> AllRows()
    {
        // Ordered by serial, so two snapshots compare row by row whatever order the rows are
        // stored in.
        return File->Rows(QStringLiteral("SELECT * FROM DockDef ORDER BY DockSerialNum"));
    }

    quint16 ListenPort = 0;
    quint16 BroadcastPort = 0;
    sim::SimDiscoveryResponder Docks{testing_support::TestDiscoveryAddress()};
};

TEST_F(DockSetupDiscovery, ANewDockIsAddedDisabledAndAMovedDockGetsItsAddress)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.9", "LIVE", "Bay 1", 1);
    AddResponder("00042", 0);  // moved to 127.0.0.2
    // The reply's "123" is expected to be stored padded to five digits, as "00123".
    AddResponder("123", 1);    // new, at 127.0.0.3
    ShowWindow();
    // Read before discovery, so the later count of 2 shows the grid was read again.
    ASSERT_EQ(Grid().RecordCount(), 1);

    ASSERT_NO_FATAL_FAILURE(Detect());

    ExpectRow("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    ExpectRow("00123", "127.0.0.3", "DISABLED", "", 0);
    EXPECT_EQ(RowCount(), 2);
    EXPECT_TRUE(NewDocksFound);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    // The grid shows the table as it is now.
    ASSERT_EQ(Grid().RecordCount(), 2);
    EXPECT_EQ(Grid().Record(0).IPAddress, "127.0.0.2");
    EXPECT_EQ(Grid().Record(1).DockSerialNum, "00123");
    EXPECT_EQ(Window->StatusText(), "Docks: 2 (LIVE: 1 / LISTENING: 0 / DISABLED: 1)");
}

TEST_F(DockSetupDiscovery, RepliesWithoutASerialNumberChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.9", "LIVE", "Bay 1", 1);
    AddDock("00007", "127.0.0.8", "DISABLED", "Bay 7", 0);
    // Each reply lacks a usable serial: a quote and extra text, no "#", non-digits, nothing after
    // "#", zero, six digits, or extra text after the number. Every one must leave the table and
    // NewDocksFound unchanged.
    const QByteArray hostile[] = {"Norvale #00042' OR '1'='1", "Norvale 00042", "Norvale #abcde",
                                  "Norvale #",                  "Norvale #0",     "Norvale #123456",
                                  "Norvale #7; DROP TABLE DockDef"};
    int address = 0;
    for (const QByteArray& reply : hostile)
        AddResponder(QString(), address++, reply);
    const std::vector<QVariantList> before = AllRows();
    ShowWindow();

    ASSERT_NO_FATAL_FAILURE(Detect());

    EXPECT_EQ(AllRows(), before);
    EXPECT_FALSE(NewDocksFound);
    EXPECT_EQ(Grid().RecordCount(), 2);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(DockSetupDiscovery, ARowInEditIsNotReadAgainAndKeepsTheNewAddressWhenPosted)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.9", "LIVE", "Bay 1", 1);
    AddResponder("00042", 0);
    AddResponder("00123", 1);
    ShowWindow();
    // The first row is put in edit before discovery, to show the table is written while the edited
    // grid row is left as it is.
    ASSERT_TRUE(Window->Edit());
    SetField(TDockDefDataSet::colAlias, "typing");

    ASSERT_NO_FATAL_FAILURE(Detect());

    EXPECT_EQ(Column("00042", "IP Address").toString(), "127.0.0.2");
    EXPECT_EQ(RowCount(), 2);
    // The grid was left alone: still one row, still in edit.
    EXPECT_EQ(Grid().State(), TDataSetState::dsEdit);
    EXPECT_EQ(Grid().RecordCount(), 1);
    EXPECT_EQ(Grid().Fields().Alias, "typing");

    // Posting afterwards keeps both the typed alias and the address that discovery stored, and the
    // grid then shows both rows.
    EXPECT_TRUE(Window->Post());
    EXPECT_EQ(Column("00042", "Alias").toString(), "typing");
    EXPECT_EQ(Column("00042", "IP Address").toString(), "127.0.0.2");
    EXPECT_EQ(Grid().RecordCount(), 2);
}

TEST_F(DockSetupDiscovery, WithoutTheFileRepliesAreNotStored)
{
    AddResponder("00042", 0);
    // With the file flagged unavailable, the replies are still collected but not stored; the check
    // below shows that not even the file's folder was created.
    DockSetupDBAvailable = false;
    ASSERT_NO_FATAL_FAILURE(Detect());
    EXPECT_FALSE(NewDocksFound);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Path).absolutePath()));
}

TEST_F(DockSetupDiscovery, AFrameWritesItsRowWhileTheWindowIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(CreateTable());
    AddDock("00042", "127.0.0.2", "LIVE", "Bay 1", 1);
    AddDock("00043", "127.0.0.3", "LIVE", "Bay 2", 1);
    ShowWindow();
    ASSERT_TRUE(Window->Edit());
    SetField(TDockDefDataSet::colAlias, "Bay One");

    QStringList status;
    bool changed = false;
    // Called while the first row is in edit. changed must come back true, and the callback must
    // receive no status text.
    EXPECT_FALSE(UpdateDockInfo("00043", "127.0.0.7", true, "Line 2", changed, true,
                                [&](const QString& Text) { status << Text; }));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(status.isEmpty());
    QString address;
    // GetDockInfo takes the serial as a number, 43 for "00043", and returns the address just
    // written.
    EXPECT_TRUE(Window->GetDockInfo(43, address));
    EXPECT_EQ(address, "127.0.0.7");

    // Posting the edited first row must not undo the second row's new alias, and UpdateDockName
    // for 00043 is expected to be 0 after this update.
    EXPECT_TRUE(Window->Post());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(Column("00042", "Alias").toString(), "Bay One");
    EXPECT_EQ(Column("00043", "Alias").toString(), "Line 2");
    EXPECT_EQ(Column("00043", "UpdateDockName").toInt(), 0);
    EXPECT_EQ(Grid().Record(1).IPAddress, "127.0.0.7");
}

}  // namespace
