// Every write of the dock's configuration against the simulated dock, after
// the dock recorded a test that the frame's copy of the configuration does
// not count: the dock's record words are never set back. Only the counters
// an operator types in the advanced run modes go to the dock as typed, and
// only while every record in the dock's memory is stored.

#include "DockMemoryRig.h"
#include "PageRig.h"

#include "sim/SimDockConfig.h"

#include <QTimer>

using namespace page_testing;

namespace {

QByteArray ARecord() { return dockmemory_testing::StoredRecord(20001, sim::PackDockTime(2010, 3, 2, 8, 0, 0)).Wire(); }

// The dock's record count as "REE" would state it now.
int DockCount(PageRig& P) { return sim::dockimage::RecordCount(P.Rig.Dock().ConfigImage); }

// The dock records a test right after the start-up's first read of its
// configuration, before the start-up writes anything.
void RecordAfterTheStartUpsRead(PageRig& P)
{
    sim::SimNorvaleDock* dock = &P.Rig.Dock();
    P.Rig.Session().WhenCommand("REE", [dock] {
        QTimer::singleShot(0, dock, [dock] { dock->AddStoredRecord(ARecord()); });
    });
}

struct Row {
    const char* What;
    uint16_t RunMode;
    // Before the start (the dock's state, the options, the dock table).
    std::function<void(PageRig&, TDockConfigRecord&)> Before;
    // After the start: what the operator does (nothing for a start-up write).
    std::function<void(PageRig&)> After;
};

TEST(DockConfigRecordWords, NoWriteSetsTheDocksRecordWordsBack)
{
    const auto noAction = [](PageRig&) {};
    const auto recordNow = [](PageRig& P) { P.Rig.Dock().AddStoredRecord(ARecord()); };
    const Row rows[] = {
        {"the start-up's e-mail settings", 10,
         [](PageRig& P, TDockConfigRecord&) {
             P.Rig.Options().EmailEnabled = true;
             P.Rig.Options().SMTPAddress = {10, 1, 2, 3};
             RecordAfterTheStartUpsRead(P);
         },
         noAction},
        {"the start-up's dock name", 10,
         [](PageRig& P, TDockConfigRecord&) {
             P.Table->Alias = QStringLiteral("Stores");
             P.Table->UpdateDockName = true;
             RecordAfterTheStartUpsRead(P);
         },
         noAction},
        {"the O2 values the display fills in", 10,
         [](PageRig& P, TDockConfigRecord& C) {
             ThreeGasDock(C);
             C.T63[2] = 255;
             RecordAfterTheStartUpsRead(P);
         },
         noAction},
        {"Set Config", 10, [](PageRig&, TDockConfigRecord&) {},
         [&](PageRig& P) {
             recordNow(P);
             P.W<QLineEdit>("edtDockPumpFlow")->setText("60");
             P.SetConfig();
         }},
        {"Set Config with the counters untouched in shop mode", 100, [](PageRig&, TDockConfigRecord&) {},
         [&](PageRig& P) {
             recordNow(P);
             P.W<QLineEdit>("edtDockVisualSpan")->setText("81");
             P.SetConfig();
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        testing_support::Recorder().Clear();
        PageRig p(r.RunMode);
        ASSERT_TRUE(p.Start([&](TDockConfigRecord& C) {
            r.Before(p, C);
            // A dock that cleared its five oldest records: its first and
            // next slot are 5; the test it records moves the next to 6.
            C.RecordCount = 0;
            C.FirstRecord = 5;
            C.NextRecord = 5;
        }));
        r.After(p);
        EXPECT_GE(p.Count("WEE"), 1) << p.Commands().join(' ').toStdString();
        const TDockConfigRecord written = p.Written();
        EXPECT_EQ(written.RecordCount, 1);
        EXPECT_EQ(written.FirstRecord, 5);
        EXPECT_EQ(written.NextRecord, 6);
        EXPECT_EQ(DockCount(p), 1);
        EXPECT_EQ(sim::dockimage::NextRecord(p.Rig.Dock().ConfigImage), 6);
        EXPECT_EQ(p.Rig.Dock().StoredRecords.size(), 1u);
    }
}

// Counters typed in shop mode go to the dock as typed only while the dock's
// memory holds nothing stored nowhere else; otherwise nothing is sent and
// the operator is told why. Each of the three counters typed alone counts as
// typed.
TEST(DockConfigRecordWords, TypedCountersAreWrittenOnlyWhileEveryRecordIsStored)
{
    struct Counter {
        const char* Box;
        uint16_t TDockConfigRecord::*Word;
    };
    const Counter counters[] = {{"edtDockRecordCtr", &TDockConfigRecord::RecordCount},
                                {"edtDockFirstRec", &TDockConfigRecord::FirstRecord},
                                {"edtDockNextRec", &TDockConfigRecord::NextRecord}};
    for (const Counter& typed : counters)
    for (bool everyRecordStored : {false, true}) {
        SCOPED_TRACE(typed.Box);
        SCOPED_TRACE(everyRecordStored);
        testing_support::Recorder().Clear();
        PageRig p(100);
        ASSERT_TRUE(p.Start());
        p.Rig.Dock().AddStoredRecord(ARecord());
        TDockHoldings& holdings = TFrameTestAccess::Holdings(*p.Rig.Frame);
        if (everyRecordStored)
            holdings.EveryRecordStored(holdings.CountAsked());
        ASSERT_EQ(holdings.MayClear(), everyRecordStored);
        QLineEdit* counter = p.W<QLineEdit>(typed.Box);
        counter->setText("17");
        counter->setModified(true);  // as the operator's typing leaves it
        p.SetConfig();
        if (everyRecordStored) {
            ASSERT_EQ(p.Count("WEE"), 1);
            EXPECT_EQ(p.Written().*typed.Word, 17);
            EXPECT_EQ(p.Messages(), QStringList{"Dock Configuration Updated!"});
            EXPECT_FALSE(counter->isModified());
        } else {
            EXPECT_EQ(p.Count("WEE"), 0);
            EXPECT_EQ(DockCount(p), 1);
            ASSERT_EQ(p.Messages().size(), 1);
            EXPECT_TRUE(p.Messages()[0].startsWith("The dock keeps test records that are not stored in the database "
                                                   "yet"))
                << p.Messages()[0].toStdString();
            EXPECT_TRUE(p.W<QPushButton>("cbSetConfig")->isEnabled());
        }
    }
}

// A test the dock reports ended while the record words are read may be
// missing from them: they are read again before the write. Words that move
// during each of three reads are not written at all, and the operator is
// told so.
TEST(DockConfigRecordWords, WordsAreReadAgainWhileTestsEndAndNeverWrittenStale)
{
    struct Case {
        int TestsEndingInReads;
        int Reads;
        bool Written;
    };
    for (const Case c : {Case{1, 2, true}, Case{2, 3, true}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.TestsEndingInReads);
        testing_support::Recorder().Clear();
        PageRig p(10);
        ASSERT_TRUE(p.Start());
        sim::SimNorvaleDock* dock = &p.Rig.Dock();
        dock->ClearRecord();
        // Each of the next reads states the words without a new record; the
        // report of its end comes in the same write, the record right after.
        dock->MergeEvent = sim::SimNorvaleDock::EventFrame('3', QByteArray(1, '\0'));
        dock->ArmFault(sim::DockFault::MergeMessages, c.TestsEndingInReads, "REE");
        p.Rig.Session().WhenCommand(
            "REE", [dock] { QTimer::singleShot(0, dock, [dock] { dock->AddStoredRecord(ARecord()); }); },
            c.TestsEndingInReads);
        p.W<QLineEdit>("edtDockPumpFlow")->setText("60");
        p.SetConfig();
        EXPECT_EQ(p.Count("REE"), c.Reads) << p.Commands().join(' ').toStdString();
        EXPECT_EQ(DockCount(p), c.TestsEndingInReads);
        if (c.Written) {
            ASSERT_EQ(p.Count("WEE"), 1);
            EXPECT_EQ(p.Written().RecordCount, c.TestsEndingInReads);
            EXPECT_EQ(p.Messages(), QStringList{"Dock Configuration Updated!"});
        } else {
            EXPECT_EQ(p.Count("WEE"), 0);
            EXPECT_EQ(p.Messages(), QStringList{"ERROR:  Configuration was NOT uploaded.  The dock recorded test "
                                                "results while its record counters were being read.  Try again "
                                                "when the dock is not testing."});
        }
    }
}

// A read of the record words that fails sends nothing: the write would carry
// words the dock may have moved since.
TEST(DockConfigRecordWords, AWriteWhoseReadFailsSendsNothing)
{
    testing_support::Recorder().Clear();
    PageRig p(10);
    ASSERT_TRUE(p.Start());
    p.Rig.Dock().AddStoredRecord(ARecord());
    p.Rig.Dock().ArmFault(sim::DockFault::Nak, 1, "REE");
    p.SetConfig();
    EXPECT_EQ(p.Count("WEE"), 0);
    EXPECT_EQ(DockCount(p), 1);
    EXPECT_EQ(p.Messages(), QStringList{"ERROR:  Configuration was NOT uploaded successfully.  Check cable "
                                        "connections and try again."});
}

}  // namespace
