// The throwaway PostgreSQL server of scripts/pg.sh started in folders whose
// names the shell would read as code or quoting ("$(...)", backquotes, "'",
// '"', "$", a backslash, blanks) and in relative ones: each server runs with
// its data in exactly the folder named (a relative one taken from where the
// script runs), no part of a name runs as a command, and the stop removes the
// folder. A name with a line break is refused before anything is made.

#include "shell/ChildProgram.h"
#include "support/PgTestDatabase.h"
#include "support/SqlScript.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// Bounds a broken run only: initdb and the server's start take seconds on a
// busy machine.
constexpr int PgScriptWaitMs = 180000;

TChildRun RunPgScript(const QString& WorkingFolder, const QStringList& Arguments)
{
    QProcess p;
    p.setWorkingDirectory(WorkingFolder);
    p.start(QStringLiteral("bash"), QStringList{SourcePath(QStringLiteral("scripts/pg.sh"))} + Arguments);
    return FinishChild(p, PgScriptWaitMs);
}

QStringList EntriesBelow(const QString& Folder)
{
    QStringList entries;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(Folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

TEST(PgScript, FolderNamesWithShellCharactersAndRelativeOnesHoldTheServer)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The server runs as the postgres user when the tests run as root: it
    // must reach the folders below this one.
    ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    // Each name holds every character that the shell reads as code or
    // quoting; a server start takes seconds, so two names do.
    const QString names[] = {
        QStringLiteral("relative/a $(touch ran-1) q'x d$HOME`touch ran-2`\"\\e"),
        work.filePath(QStringLiteral("absolute $(touch ran-3) q'x d$HOME`touch ran-4`\"\\e")),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = QDir(work.path()).absoluteFilePath(name);
        const TChildRun start = RunPgScript(work.path(), {QStringLiteral("start"), name});
        ASSERT_EQ(start.Code, 0) << start.Err.toStdString();
        const std::optional<PgServer> named = PgServerFromScriptOutput(start.Out);
        ASSERT_TRUE(named) << start.Out.toStdString();
        const PgServer& server = *named;
        EXPECT_EQ(server.Host, QStringLiteral("127.0.0.1"));
        ASSERT_NE(server.Port, 0) << start.Out.toStdString();
        QString dataFolder, problem;
        EXPECT_TRUE(RunOnServer(
            server, server.Database,
            [&](QSqlDatabase& Db) {
                QSqlQuery q(Db);
                if (!q.exec(QStringLiteral("SHOW data_directory")) || !q.next())
                    return false;
                dataFolder = q.value(0).toString();
                return true;
            },
            &problem))
            << problem.toStdString();
        EXPECT_EQ(dataFolder.toStdString(), (folder + QStringLiteral("/data")).toStdString());

        const TChildRun stop = RunPgScript(work.path(), {QStringLiteral("stop"), name});
        EXPECT_EQ(stop.Code, 0) << stop.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    for (const QString& entry : EntriesBelow(work.path()))
        EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(QStringLiteral("ran-"))) << "a name ran: " << entry.toStdString();
    EXPECT_EQ(EntriesBelow(work.path()), QStringList({QStringLiteral("relative")}));
}

TEST(PgScript, AFolderNameWithALineBreakIsRefusedBeforeAnythingIsMade)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const QString& name : {QStringLiteral("new\nline"), QStringLiteral("carriage\rreturn")}) {
        const TChildRun start = RunPgScript(work.path(), {QStringLiteral("start"), name});
        EXPECT_EQ(start.Code, 2);
        EXPECT_TRUE(start.Err.contains(QStringLiteral("the folder name holds a line break"))) << start.Err.toStdString();
        EXPECT_TRUE(start.Out.isEmpty());
    }
    EXPECT_TRUE(EntriesBelow(work.path()).isEmpty());
}

}  // namespace
