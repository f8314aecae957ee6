// scripts/sim-site.py, which prepares an installed program and its dock
// table for the simulated docks: under umask 000 the folder and the file it
// makes are not writable by others and the rows it adds are the simulator's
// docks; a run it refuses (a table that holds the docks already, a first
// address that is not four decimal parts, a file that is no dock table) says
// why in one line and changes nothing.

#include "shell/ChildProgram.h"
#include "support/DockTableFile.h"
#include "support/ScriptEnvironment.h"
#include "support/SqlScript.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// Each test gets a fresh temporary Root. It holds a program folder with an empty dockhost file
// and, under the site location, a dock table made by CreateDockTableFile. Run then starts the
// script on that pair.
class SimSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        ASSERT_TRUE(QDir().mkpath(Program()));
        QFile program(Program() + QStringLiteral("/dockhost"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        QString problem;
        ASSERT_TRUE(CreateDockTableFile(Table(), 2, &problem)) << problem.toStdString();
    }

    QString Program() const { return Root.filePath(QStringLiteral("program")); }
    QString Location() const { return Root.filePath(QStringLiteral("site")); }
    QString Table() const { return Location() + QStringLiteral("/DockSetup/DockSetup.db"); }

    // bash sets umask 000 and execs python3, so the script path lands in $0 and the program
    // folder, the location and Arguments land in "$@". Every run thus sees umask 000, and the mode
    // checks show only what the script sets itself.
    TChildRun Run(const QStringList& Arguments)
    {
        QProcess p;
        p.setProcessEnvironment(ScriptEnvironment());
        p.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"), QStringLiteral("umask 000 && exec python3 \"$0\" \"$@\""),
                            SourcePath(QStringLiteral("scripts/sim-site.py")), Program(), Location()} +
                    Arguments);
        return FinishChild(p);
    }

    // Each row of the dock table as "serial address mode alias".
    QStringList Rows()
    {
        DockTableFile table(Table());
        QStringList rows;
        // ORDER BY 1 sorts on the serial number, so two snapshots compare equal whatever order the
        // rows are stored in.
        for (const QVariantList& row : table.Rows(QStringLiteral(
                 "SELECT DockSerialNum, \"IP Address\", \"Network Connection\", Alias FROM DockDef ORDER BY 1")))
            rows << QStringLiteral("%1 %2 %3 %4").arg(row[0].toString(), row[1].toString(), row[2].toString(),
                                                      row[3].toString());
        return rows;
    }

    // Every path below Root with its mode and size.
    QStringList Files() const
    {
        QStringList files;
        QDirIterator it(Root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Zeroed first, so a path that vanishes between listing and lstat shows mode 0 and
            // size 0. lstat reports a symlink itself, not its target.
            struct stat st {};
            ::lstat(QFile::encodeName(path).constData(), &st);
            files << QStringLiteral("%1 %2 %3")
                         .arg(QDir(Root.path()).relativeFilePath(path))
                         .arg(st.st_mode, 0, 8)
                         .arg(qint64(st.st_size));
        }
        // Sorted so that comparing two listings does not depend on the iterator's order.
        files.sort();
        return files;
    }

    QTemporaryDir Root;
};

TEST_F(SimSite, UnderUmaskZeroItsFolderAndFileAreNotWritableByOthers)
{
    const TChildRun r = Run({QStringLiteral("--docks"), QStringLiteral("2"), QStringLiteral("--offline"),
                        QStringLiteral("1"), QStringLiteral("--first-address"), QStringLiteral("127.0.50.2")});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const struct {
        QString Path;
        mode_t Mode;
    } expected[] = {
        {Program() + QStringLiteral("/DockFlash"), S_IFDIR | 0755},
        {Program() + QStringLiteral("/DockFlash/NORVALE_0610.bin"), S_IFREG | 0644},
    };
    for (const auto& e : expected) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(e.Path).constData(), &st), 0) << e.Path.toStdString();
        // Masking with S_IFMT | 07777 compares the file type and all permission bits, setuid,
        // setgid and sticky included.
        EXPECT_EQ(st.st_mode & (S_IFMT | 07777), e.Mode)
            << e.Path.toStdString() << " has mode " << std::oct << (st.st_mode & 07777);
    }
    // The flash image the run writes must have exactly this size in bytes.
    EXPECT_EQ(QFileInfo(Program() + QStringLiteral("/DockFlash/NORVALE_0610.bin")).size(), 131072);
    EXPECT_EQ(Rows(), QStringList({"10001 127.0.50.2 LIVE Demo bay 1", "10002 127.0.50.3 LIVE Demo bay 2",
                                   "10003 127.0.50.4 LIVE Unplugged bay 1"}));
}

TEST_F(SimSite, ARefusedRunSaysWhyInOneLineAndChangesNothing)
{
    const struct {
        const char* What;
        QStringList Arguments;
        bool RunFirst;    // the same run once before, which goes through
        bool NoDockDef;   // the dock table file is an empty database
        const char* Says;
    } cases[] = {
        {"run again", {}, true, false, "holds dock 10001 already"},
        {"run again with more docks", {"--docks", "3"}, true, false, "holds dock 10001 already"},
        {"short first address", {"--first-address", "127.1"}, false, false,
         "--first-address takes a dotted address of four decimal parts"},
        {"first address with a leading zero", {"--first-address", "127.0.0.010"}, false, false,
         "--first-address takes a dotted address of four decimal parts"},
        {"first address in hexadecimal", {"--first-address", "0x7f.0.0.2"}, false, false,
         "--first-address takes a dotted address of four decimal parts"},
        {"first address not on loopback", {"--first-address", "10.0.0.2"}, false, false,
         "--first-address takes a loopback address"},
        {"no dock table in the file", {}, false, true, "no such table: DockDef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from the state SetUp left: no DockFlash folder and a freshly made dock
        // table. The case without DockDef gets a zero-byte file in the table's place instead.
        ASSERT_TRUE(QDir(Program() + QStringLiteral("/DockFlash")).removeRecursively());
        ASSERT_TRUE(QFile::remove(Table()));
        if (c.NoDockDef) {
            QFile empty(Table());
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        } else {
            QString problem;
            ASSERT_TRUE(CreateDockTableFile(Table(), 2, &problem)) << problem.toStdString();
        }
        // This first run goes through and adds the docks, so the run under test meets a table that
        // holds dock 10001 already.
        if (c.RunFirst) {
            ASSERT_EQ(Run({}).Code, 0);
        }
        // Snapshots taken just before the refused run. Rows is skipped for the zero-byte file,
        // which has no DockDef to query.
        const QStringList files = Files();
        const QStringList rows = c.NoDockDef ? QStringList() : Rows();

        const TChildRun r = Run(c.Arguments);
        EXPECT_EQ(r.Code, 1);
        EXPECT_TRUE(r.Err.startsWith(QStringLiteral("sim-site: "))) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromLatin1(c.Says))) << r.Err.toStdString();
        // Exactly one newline on stderr: the reason fits one line and nothing else is printed
        // there.
        EXPECT_EQ(r.Err.count(QLatin1Char('\n')), 1) << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        // Comparing mode and size as well as paths catches a refused run that only changes
        // permissions or rewrites a file in place.
        EXPECT_EQ(Files(), files);
        if (!c.NoDockDef) {
            EXPECT_EQ(Rows(), rows);
        }
    }
}

}  // namespace
