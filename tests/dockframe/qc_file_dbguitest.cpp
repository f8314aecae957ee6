// The QC file written by the frame's own database task: whole QC sessions
// in run mode 999 against the simulated dock and instrument and the real
// PostgreSQL server. Passed instruments append a line each; a failed check,
// a session whose QC never ran, and a folder that takes no file write none,
// and the rows of the session stay stored.

#include "QCRig.h"

#include "dockframe/QCFile.h"
#include "shell/ShellDbFixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace frame_testing;

namespace {

// A template that asks for the event log to be cleared but not the
// datalogger: the clearing answer goes straight to the release.
class ClearEventsOnly : public TTemplateSeam {
public:
    void ApplyTemplate(const TSessionSnapshot&, TTemplateResult& R, const TMemoSink&) override
    {
        R.TemplateClearEventlogger = 1;
        R.TemplateClearDatalogger = 0;
    }
};

class QCFileSessions : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Dir.isValid());
        DatabaseVersion = 24;
        Q.emplace();
        FrameRig& rig = Q->Rig;
        // The frame's own row writers with their QC hook, not the rig's recorder.
        rig.Frame->Seams().ResultWriters = std::move(MakeFrameSeams(*rig.Frame).ResultWriters);
        rig.Options().QCDir = Dir.path();
        ASSERT_TRUE(rig.Start());
    }
    void TearDown() override
    {
        Q.reset();
        ShellDbTest::TearDown();
    }
    // One session to the end of its database task.
    void Session(const sim::SimTestScript& Script = sim::BumpPassScript())
    {
        FrameRig& rig = Q->Rig;
        if (rig.Session().State() != sim::SimSessionState::Empty)
            rig.Remove();
        rig.Frame->findChild<QPlainTextEdit*>(QStringLiteral("memInProcess"))->clear();
        rig.Arrive(Script);
        ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 30000)) << rig.Memo().join('\n').toStdString();
        ASSERT_TRUE(rig.WaitIdle());
    }
    QByteArray File() const
    {
        QFile f(QCFilePath(Dir.path()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    qint64 Count(const QString& Table) { return Db->RowCount(Table); }

    QTemporaryDir Dir;
    std::optional<QCRig> Q;
};

TEST_F(QCFileSessions, EachPassedInstrumentAppendsALine)
{
    Q->Readings(0, 1000);
    Session();
    const QString path = QCFilePath(Dir.path());
    EXPECT_TRUE(Q->Rig.MemoHas("QC File Updated: " + path)) << Q->Rig.Memo().join('\n').toStdString();
    EXPECT_FALSE(Q->Rig.MemoHas("Database Update FAILED!!!"));
    const QByteArray first = File();
    ASSERT_TRUE(first.endsWith("\r\n")) << first.toStdString();
    ASSERT_EQ(first.count("\r\n"), 1);
    EXPECT_EQ(first.count(','), QCFieldCount - 1);
    EXPECT_TRUE(first.startsWith("004012345,9,"));

    // The next instrument passes too: a second line after the first.
    Q->Rig.Instrument.UnitPage[22] = char(0x3A);  // serial 4012346
    Q->Readings(0, 1000);
    Session();
    const QByteArray both = File();
    ASSERT_EQ(both.count("\r\n"), 2) << both.toStdString();
    EXPECT_TRUE(both.startsWith(first));
    EXPECT_TRUE(both.mid(first.size()).startsWith("004012346,9,"));
    EXPECT_EQ(Count("quilant"), 2);
}

TEST_F(QCFileSessions, AFailedCheckWritesNoLine)
{
    Q->Readings(0, 1000);
    Q->WhenPanel(QStringLiteral("Last Action: Getting Temperature Counts"),
                 [this] { Q->Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 1, "RAC"); });
    Session();
    EXPECT_TRUE(Q->Rig.MemoHas("Pumping Fresh Air"));
    EXPECT_FALSE(QFile::exists(QCFilePath(Dir.path())));
    EXPECT_FALSE(Q->Rig.MemoHas("QC File Updated: " + QCFilePath(Dir.path())));
    EXPECT_EQ(Count("quilant"), 1);
}

TEST_F(QCFileSessions, ASessionWhoseQCNeverRanWritesNoLine)
{
    Q->Rig.Frame->Seams().Templates = std::make_unique<ClearEventsOnly>();
    Session();
    const std::string memo = Q->Rig.Memo().join('\n').toStdString();
    EXPECT_TRUE(Q->Rig.MemoHas("Eventlogger Cleared...")) << memo;
    EXPECT_FALSE(Q->Rig.MemoHas("* Starting QC Mode")) << memo;
    EXPECT_TRUE(Q->Rig.MemoHas("Database Updated...")) << memo;
    EXPECT_FALSE(QFile::exists(QCFilePath(Dir.path())));
    EXPECT_EQ(Count("quilant"), 1);
}

TEST_F(QCFileSessions, AFolderThatTakesNoFileFailsTheUpdateButKeepsTheRows)
{
    Q->Rig.Options().QCDir = Dir.filePath(QStringLiteral("missing"));
    Q->Readings(0, 1000);
    Session();
    const std::string memo = Q->Rig.Memo().join('\n').toStdString();
    EXPECT_TRUE(Q->Rig.MemoHas("Database Update FAILED!!!")) << memo;
    EXPECT_FALSE(Q->Rig.MemoHas("QC File Updated: " + QCFilePath(Dir.filePath(QStringLiteral("missing"))))) << memo;
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_EQ(Count("sensordata"), 1);
}

}  // namespace
