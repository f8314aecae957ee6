/*
 * Tests LaunchProgram, IsProgramLocation and ProgramFileExists with small shell scripts named like
 * Windows programs. When started, each script writes its working folder and arguments to a report
 * file, and WaitForReport pumps events until that file appears. The tests check four things: the
 * program starts in its given folder, each argument arrives unchanged even when it holds shell
 * syntax, a missing program is reported through Recorder() messages while LaunchProgram still
 * returns true, and a folder that is empty, blank or relative never starts a program from the
 * current folder or the search path.
 */
#include "platform/Wait.h"
#include "shell/LaunchProgram.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::Recorder;

// A program that writes its working folder and its arguments, one a line, to
// "<its folder>/out/report" (written aside and renamed, so the file appears whole).
void WriteReporter(const QString& Path, const QString& OutDir)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // OutDir is put inside single quotes, so it must not itself contain one. The report is written
    // to report.tmp and then moved, so a reader that sees "report" always finds it complete.
    f.write("#!/bin/sh\n"
            "out='" + OutDir.toUtf8() + "'\n"
            "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out/report.tmp\"\n"
            "mv \"$out/report.tmp\" \"$out/report\"\n");
    f.close();
    // Without the owner's execute bit the script could not be started at all, and every test would
    // fail for that reason instead of the behaviour it checks.
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

QStringList WaitForReport(const QString& OutDir)
{
    QFileSystemWatcher watcher({OutDir});
    const QString report = OutDir + "/report";
    // Waits up to 10 s. If the report never appears, the open below fails and an empty list comes
    // back, which the callers treat as a failure.
    platform::PumpUntil([&] { return QFile::exists(report); }, 10000);
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Each printed line ends in a newline, so split leaves one empty element at the end, and only
    // that one is dropped. With a trailing empty argument, "dir\nx\n\n" splits to
    // ["dir","x","",""] and becomes ["dir","x",""], so the empty argument survives.
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(LaunchProgram, StartsTheFileInItsFolderWithArgumentsAsData)
{
    QTemporaryDir dir;
    // The space in the folder name checks that the working folder is passed whole.
    const QString folder = dir.path() + "/Vendal Tallyvane";
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(out));
    WriteReporter(folder + "/Tallyvane.exe", out);

    const QString marker = dir.path() + "/injected";
    // Three of these arguments would create the marker file if any shell interpreted them. The
    // quotes and the trailing empty string must arrive as exact, separate lines.
    const QStringList arguments = {"/data/Quilant Data/QN-#1234_2010-03-03 14-05.qnp", "; touch " + marker,
                                   "$(touch " + marker + ")", "`touch " + marker + "`", "a\"b'c", ""};
    EXPECT_TRUE(LaunchProgram("Tallyvane.exe", folder, arguments));
    const QStringList report = WaitForReport(out);
    ASSERT_FALSE(report.isEmpty());
    // The script's first line comes from pwd, so this proves the program ran in its own folder.
    EXPECT_EQ(report.first(), folder);
    EXPECT_EQ(report.mid(1), arguments);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST(LaunchProgram, FolderWithTrailingSeparatorIsUsedAsItIs)
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    WriteReporter(dir.path() + "/Pellmark.exe", out);
    // pwd prints the folder without the trailing separator, so a match shows that the folder was
    // accepted as given.
    EXPECT_TRUE(LaunchProgram("Pellmark.exe", dir.path() + "/"));
    const QStringList report = WaitForReport(out);
    EXPECT_EQ(report, QStringList{dir.path()});
}

TEST(LaunchProgram, MissingFileIsReported)
{
    QTemporaryDir dir;
    // A missing program still returns true; it is reported only as a message, formed by joining
    // folder and file name with "/".
    EXPECT_TRUE(LaunchProgram("Vendal_Stewardry.exe", dir.path(), {"x"}));
    EXPECT_EQ(Recorder().Messages(),
              QStringList{dir.path() + "/Vendal_Stewardry.exe could not be found!  The software may have to be "
                                       "installed."});
}

TEST(LaunchProgram, EmptyFolderMeansTheCurrentFolderNotTheSearchPath)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The current folder is changed so that an empty folder argument would resolve here. It is put
    // back at the next step, before any check that could stop the test.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // "sh" exists on the search path but not in the current folder.
    EXPECT_TRUE(LaunchProgram("sh", "", {"-c", "touch " + dir.path() + "/ran"}));
    QDir::setCurrent(previous);
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"sh could not be found!  The software may have to be installed."});
    // Gives a process that might have been started a moment to write its file before the check.
    platform::PumpFor(50);
    EXPECT_FALSE(QFile::exists(dir.path() + "/ran"));
}

}  // namespace

namespace {

TEST(LaunchProgram, AnEmptyOrRelativeFolderStartsNothingFromTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString out = dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/sub"));
    WriteReporter(dir.path() + "/Tallyvane.exe", out);
    WriteReporter(dir.path() + "/sub/Tallyvane.exe", out);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Empty, blank, "." and "sub/" all name folders that hold a real script relative to the
    // current folder, so any launch would write the report.
    for (const QString& folder : {QString(), QStringLiteral("  "), QStringLiteral("."), QStringLiteral("sub/")}) {
        SCOPED_TRACE(folder.toStdString());
        Recorder().Clear();
        EXPECT_FALSE(IsProgramLocation(folder));
        EXPECT_FALSE(ProgramFileExists(folder, "Tallyvane.exe"));
        EXPECT_TRUE(LaunchProgram("Tallyvane.exe", folder, {"one"}));
        // The message prefix follows the folder: empty gives the bare name, a folder without "/"
        // gets one appended ("." becomes "./Tallyvane.exe", "  " becomes "  /Tallyvane.exe"), and
        // "sub/" is used as it is.
        const QString shown = folder.isEmpty() ? folder : (folder.endsWith('/') ? folder : folder + "/");
        EXPECT_EQ(Recorder().Messages(),
                  QStringList{shown + "Tallyvane.exe could not be found!  The software may have to be installed."});
    }
    QDir::setCurrent(previous);
    // Pumps for 100 ms so that a program started by any of the four launches has had time to
    // report before its absence is checked.
    platform::PumpFor(100);
    EXPECT_FALSE(QFile::exists(out + "/report")) << "a program of the current folder ran";
}

TEST(LaunchProgram, AnAbsoluteFolderNamesItsProgram)
{
    QTemporaryDir dir;
    // An empty, non-executable file is enough here: the two checks below look only at whether the
    // file exists under an absolute folder, written with or without a trailing separator.
    ASSERT_TRUE(QFile(dir.path() + "/Tallyvane.exe").open(QIODevice::WriteOnly));
    EXPECT_TRUE(IsProgramLocation(dir.path()));
    EXPECT_TRUE(ProgramFileExists(dir.path() + "/", "Tallyvane.exe"));
    EXPECT_FALSE(ProgramFileExists(dir.path() + "/", "Vendal_Stewardry.exe"));
}

}  // namespace
