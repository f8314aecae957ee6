// The database tasks of a dock frame's sessions (template, rows, results)
// share the one connection that the frame's worker keeps, session after
// session, against the real PostgreSQL server.

#include "FrameRig.h"

#include "dockframe/ResultWriters.h"
#include "dockframe/TemplateApplier.h"
#include "shell/DBConnection.h"
#include "shell/ShellDbFixture.h"

using namespace frame_testing;

namespace {

class FrameConnection : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DatabaseVersion = 24;
        Rig.emplace();
        Rig->Frame->Seams().ResultWriters = std::make_unique<TResultWriters>();
        Rig->Frame->Seams().Templates = std::make_unique<TTemplateApplier>(Rig->Frame.get());
        ASSERT_TRUE(Db->Exec("INSERT INTO templates (templateid, templatename, coceilingalarm, downloaddata) "
                             "VALUES (3, 'Shop', 1500, false)"));
        ASSERT_TRUE(Db->Exec("INSERT INTO instrdetails (instrument_type, instrnumber, defaulttemplate) "
                             "VALUES ('QN', 9, 3)"));
        ASSERT_TRUE(Rig->Start());
    }
    void TearDown() override
    {
        Rig.reset();
        ShellDbTest::TearDown();
    }
    // One whole session, up to the idle dock and the instrument taken out.
    void Session()
    {
        Rig->Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 20000)) << Rig->Memo().join('\n').toStdString();
        ASSERT_TRUE(Rig->WaitIdle());
        EXPECT_TRUE(Rig->MemoHas("Template [Shop] Applied..."));
        EXPECT_TRUE(Rig->MemoHas("Database Updated..."));
        Rig->Remove();
    }

    std::optional<FrameRig> Rig;
};

TEST_F(FrameConnection, SessionsShareTheWorkersConnection)
{
    const long long before = TDBConnection::OpenedCount();
    Session();
    if (HasFatalFailure())
        return;
    // The template task, the rows and the results row: one connection.
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 1);
    Session();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 1);
}

}  // namespace
