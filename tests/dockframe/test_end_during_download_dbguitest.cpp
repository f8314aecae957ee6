// A test that the dock reports ended while its memory is downloaded, on a
// live frame and during a listening visit, against the simulated dock and
// the real PostgreSQL server: whether the report comes in the same piece as
// the count's reply, right after it, while the clear's slave mode command
// waits, or in or right after the reply to the configuration read that
// follows the clear (whose words the frame writes back), and whether the
// dock reads "CLT n" as "clear every record" or "clear the n oldest", the new
// record is never cleared before something stored it, and the dock's words
// are never set back below the records it holds. After the next session
// (live) or the next visit (listening), it is in the database once and the
// dock's memory is empty.

#include "ListenRig.h"
#include "shell/ShellDbFixture.h"
#include "sim/SimDockConfig.h"

#include <QTimer>

using namespace listen_testing;
using dockmemory_testing::StoredRecord;
using dockmemory_testing::StoredRecords;

namespace {

enum class Where { Live, Listening };
enum class Moment {
    InTheCountReplysPiece,
    RightAfterTheCountReply,
    DuringTheClearsSlaveMode,
    InTheClearsReadReplysPiece,
    RightAfterTheClearsRead,
};
using ClearMode = sim::SimNorvaleDock::TClearMode;

struct Case {
    Where Frame;
    Moment When;
    ClearMode Clear;
};

std::string Name(const Case& C)
{
    std::string name = C.Frame == Where::Live ? "Live" : "Listening";
    switch (C.When) {
    case Moment::InTheCountReplysPiece: name += "InTheCountReplysPiece"; break;
    case Moment::RightAfterTheCountReply: name += "RightAfterTheCountReply"; break;
    case Moment::DuringTheClearsSlaveMode: name += "DuringTheClearsSlaveMode"; break;
    case Moment::InTheClearsReadReplysPiece: name += "InTheClearsReadReplysPiece"; break;
    case Moment::RightAfterTheClearsRead: name += "RightAfterTheClearsRead"; break;
    }
    return name + (C.Clear == ClearMode::All ? "ClearingAll" : "ClearingTheOldest");
}

const QString EndedSerial = QStringLiteral("20009");

class TestEndDuringDownload : public ShellDbTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DatabaseVersion = 24;
        LongVersion = QStringLiteral("6.63.0.0");
    }
    void TearDown() override
    {
        Live.reset();
        Listen.reset();
        ShellDbTest::TearDown();
    }

    // Arms the dock to record a test of its own, and to report its end, at
    // the case's moment of the next download.
    void ArmTheTestsEnd(sim::SimNorvaleDock& Dock, sim::SimDockSession& Session)
    {
        const QByteArray record = StoredRecord(20009, sim::PackDockTime(2010, 3, 2, 9, 0, 0)).Wire();
        const QByteArray ended(1, '\0');
        sim::SimNorvaleDock* dock = &Dock;
        sim::SimDockSession* session = &Session;
        // The reply to the next "REE" states the words without the new
        // record; the report of its end goes out in the same write, the
        // record is kept right after it.
        const auto inTheReadReplysPiece = [dock, session, record, ended] {
            dock->MergeEvent = sim::SimNorvaleDock::EventFrame('3', ended);
            dock->ArmFault(sim::DockFault::MergeMessages, 1, "REE");
            session->WhenCommand("REE", [dock, record] {
                QTimer::singleShot(0, dock, [dock, record] { dock->AddStoredRecord(record); });
            });
        };
        // The test ends right after the reply to the next "REE".
        const auto rightAfterTheRead = [dock, session, record, ended] {
            session->WhenCommand("REE", [dock, record, ended] {
                QTimer::singleShot(0, dock, [dock, record, ended] {
                    dock->AddStoredRecord(record);
                    dock->SendEvent('3', ended);
                });
            });
        };
        switch (GetParam().When) {
        case Moment::InTheCountReplysPiece: inTheReadReplysPiece(); break;
        case Moment::RightAfterTheCountReply: rightAfterTheRead(); break;
        case Moment::InTheClearsReadReplysPiece: Session.WhenCommand("CLT", inTheReadReplysPiece); break;
        case Moment::RightAfterTheClearsRead: Session.WhenCommand("CLT", rightAfterTheRead); break;
        case Moment::DuringTheClearsSlaveMode:
            // After the records were downloaded: the clear's "SLV" waits for
            // its reply while the report comes in.
            Session.WhenCommand("STD", [dock, record, ended, session = &Session] {
                session->WhenCommand("SLV", [dock, record, ended] {
                    dock->AddStoredRecord(record);
                    dock->SendEvent('3', ended);
                });
            });
            break;
        }
    }

    // Whatever the download wrote to the dock, its words still count every
    // record it holds: none is left beyond the count for a later clear.
    static void ExpectTheWordsCountEveryRecord(sim::SimNorvaleDock& Dock)
    {
        EXPECT_EQ(sim::dockimage::RecordCount(Dock.ConfigImage), Dock.StoredRecords.size());
    }

    QStringList Column(const QString& Sql, const QVariantList& Values = {}) { return Db->Column(Sql, Values); }

    std::unique_ptr<dockmemory_testing::DockMemoryRig> Live;
    std::unique_ptr<ListenRig> Listen;
};

TEST_P(TestEndDuringDownload, TheNewRecordIsStoredOnceAndNeverClearedBefore)
{
    const Case& c = GetParam();
    sim::SimNorvaleDock* dock = nullptr;
    if (c.Frame == Where::Live) {
        Live = std::make_unique<dockmemory_testing::DockMemoryRig>();
        dock = &Live->Dock();
        dock->ClearMode = c.Clear;
        ASSERT_TRUE(Live->Start());
        // Two records the dock kept since the frame started.
        Live->Keep(StoredRecords(2));
        ArmTheTestsEnd(*dock, Live->Session());
        Live->Frame->Seams().DockMemory->DockDownload(1);
        ASSERT_TRUE(Live->WaitSettled());
        ExpectTheWordsCountEveryRecord(*dock);
        // The next session's test is stored; its clear comes after it.
        Live->Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Live->WaitReleased(30000));
        ASSERT_TRUE(Live->WaitMemo(QStringLiteral("Database Update Task Ended"), 30000));
        ASSERT_TRUE(Live->WaitQuiet(30000));
        EXPECT_EQ(Live->Holding(), TDockHolding::None);
    } else {
        Listen = std::make_unique<ListenRig>(1);
        dock = &Listen->Dock(0);
        dock->ClearMode = c.Clear;
        dock->SetStoredRecords(StoredRecords(2));
        ASSERT_TRUE(Listen->StartUp());
        ArmTheTestsEnd(*dock, Listen->Docks.front()->Session());
        ASSERT_TRUE(Listen->Pass());
        ExpectTheWordsCountEveryRecord(*dock);
        // The next visit.
        ASSERT_TRUE(Listen->Pass());
    }
    EXPECT_EQ(Column("SELECT result FROM results WHERE serial_number = ?", {EndedSerial}), QStringList{"PASS"});
    EXPECT_EQ(Column("SELECT count(*) FROM results WHERE serial_number IN ('20001', '20002')"), QStringList{"2"});
    EXPECT_TRUE(dock->StoredRecords.empty()) << dock->StoredRecords.size();
}

std::vector<Case> Cases()
{
    std::vector<Case> out;
    for (Where w : {Where::Live, Where::Listening})
        for (Moment m : {Moment::InTheCountReplysPiece, Moment::RightAfterTheCountReply, Moment::DuringTheClearsSlaveMode,
                         Moment::InTheClearsReadReplysPiece, Moment::RightAfterTheClearsRead})
            for (ClearMode clear : {ClearMode::All, ClearMode::Oldest})
                out.push_back({w, m, clear});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Moments, TestEndDuringDownload, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& Info) { return Name(Info.param); });

}  // namespace
