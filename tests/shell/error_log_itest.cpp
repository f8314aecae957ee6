// The error handlers in a real process (tools/error_helper.cpp): a memory
// fault, also a stack overflow in a thread of the program's own, writes the
// fatal log from the signal handler and ends the process;
// two faults in one minute keep both logs; an exception out of an event
// handler or a thread's body writes the non-fatal log, shows it and closes
// the program.

#include "ChildProgram.h"

#include "shell/ErrorLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

class ErrorLogProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = Folders.CopyOf(DH_ERROR_HELPER, "program");
        ASSERT_FALSE(Program.isEmpty());
        ProgramFolder = QFileInfo(Program).absolutePath();
    }

    // Runs the helper to its end; returns its standard error (and its
    // standard output in Output).
    QString Run(const QString& Mode, QProcess::ExitStatus Status, int Code = 0, QString* Output = nullptr,
                const QStringList& More = {})
    {
        auto p = Folders.Start(Program, QStringList{Mode} + More);
        EXPECT_TRUE(WaitForEnd(*p));
        EXPECT_EQ(p->exitStatus(), Status);
        if (Status == QProcess::NormalExit) {
            EXPECT_EQ(p->exitCode(), Code);
        }
        if (Output)
            *Output = QString::fromLocal8Bit(p->readAllStandardOutput()).trimmed();
        return QString::fromLocal8Bit(p->readAllStandardError());
    }

    void RemoveLogs() const
    {
        for (const QString& old : Logs())
            QFile::remove(ProgramFolder + "/" + old);
    }

    QStringList Logs() const
    {
        return QDir(ProgramFolder).entryList({"RadadaD_Error_Log*.log"}, QDir::Files, QDir::Name);
    }

    QString Read(const QString& Name) const
    {
        QFile f(ProgramFolder + "/" + Name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    // The log's name is one of the minutes between Before and now.
    static bool NamedForAMinuteSince(const QString& Name, const QDateTime& Before)
    {
        for (QDateTime t = Before; t <= QDateTime::currentDateTime().addSecs(60); t = t.addSecs(60)) {
            QString stem = ErrorLogFileName(t);
            stem.chop(4);
            if (Name.startsWith(stem))
                return true;
        }
        return false;
    }

    TChildFolders Folders;
    QString Program;
    QString ProgramFolder;
};

struct CrashCase {
    const char* Mode;
    const char* Message;
};

}  // namespace

TEST_F(ErrorLogProcessTest, AMemoryFaultWritesTheFatalLogAndEndsTheProcess)
{
    const CrashCase cases[] = {
        {"segv", "Access violation at address %1 (SIGSEGV)"},
        {"bus", "Bus error at address 0x"},
        // The handler runs on the thread's own alternate stack.
        {"overflow", "Access violation at address 0x"},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        RemoveLogs();
        const QDateTime before = QDateTime::currentDateTime();

        QString faultAddress;
        const QString stderrText = Run(c.Mode, QProcess::CrashExit, 0, &faultAddress);
        QString message = QString::fromLatin1(c.Message);
        if (message.contains("%1")) {
            // The helper printed the address as %p; the log writes 16 digits.
            bool ok = false;
            const qulonglong address = faultAddress.toULongLong(&ok, 16);
            ASSERT_TRUE(ok) << faultAddress.toStdString();
            message = message.arg("0x" + QString::number(address, 16).rightJustified(16, '0'));
        }

        const QStringList logs = Logs();
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(NamedForAMinuteSince(logs[0], before)) << logs[0].toStdString();
        const QString path = QDir::toNativeSeparators(ProgramFolder + "/" + logs[0]);
        const QString text = Read(logs[0]);
        const QStringList lines = text.split("\r\n");
        ASSERT_EQ(lines.size(), 8) << text.toStdString();  // seven lines and the end
        EXPECT_EQ(lines[0], "An fatal error has occurred and the program must be closed!");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "Here are some details about the error:");
        EXPECT_EQ(lines[3], "");
        EXPECT_TRUE(lines[4].startsWith(message)) << lines[4].toStdString();
        EXPECT_EQ(lines[5], "");
        EXPECT_EQ(lines[6], "Error log: " + path);
        EXPECT_EQ(lines[7], "");
        EXPECT_FALSE(text.contains(QRegularExpression("[^\r]\n")));
        EXPECT_TRUE(stderrText.contains(text)) << "the text also goes to the standard error";
    }
}

TEST_F(ErrorLogProcessTest, TwoFaultsInOneMinuteKeepBothLogs)
{
    Run("segv", QProcess::CrashExit);
    const QStringList first = Logs();
    ASSERT_EQ(first.size(), 1);
    const QString firstText = Read(first[0]);

    Run("segv", QProcess::CrashExit);

    const QStringList logs = Logs();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(Read(first[0]), firstText) << "the first log is kept as it was";
    QString stem = first[0];
    stem.chop(4);
    if (logs[0].startsWith(stem) && logs[1].startsWith(stem)) {
        EXPECT_EQ(logs[1], stem + "_2.log");
    }
    const QString secondPath = QDir::toNativeSeparators(ProgramFolder + "/" + logs[1]);
    EXPECT_TRUE(Read(logs[1]).endsWith("Error log: " + secondPath + "\r\n"));
}

TEST_F(ErrorLogProcessTest, AnExceptionOutOfAHandlerIsLoggedShownAndClosesTheProgram)
{
    const CrashCase cases[] = {
        {"event", "Event handler failed on purpose"},
        {"thread", "Thread body failed on purpose"},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        RemoveLogs();

        // Exit code 0: the handler asked for the close once, and it ran.
        const QString stderrText = Run(c.Mode, QProcess::NormalExit, 0);

        const QStringList logs = Logs();
        ASSERT_EQ(logs.size(), 1);
        const QString path = QDir::toNativeSeparators(ProgramFolder + "/" + logs[0]);
        const QString expected = ErrorLogText(false, c.Message, path);
        EXPECT_EQ(Read(logs[0]), expected);
        // The error box (the fallback dialog service writes it to stderr).
        EXPECT_TRUE(stderrText.contains("Here are some details about the error:")) << stderrText.toStdString();
        EXPECT_TRUE(stderrText.contains(c.Message));
    }
}

TEST_F(ErrorLogProcessTest, WithAProgramFolderThatCannotBeWrittenACrashLogGoesWhereTheOtherLogsGo)
{
    // A plain file where the program folder should be: no one can create a
    // file in it, not even the super-user. The program names itself after
    // its application object exists, and so does its user data folder.
    const QString blocked = Folders.Path() + "/blocked";
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Run("segv", QProcess::CrashExit, 0, nullptr, {"renamed", blocked});
    Run("event", QProcess::NormalExit, 0, nullptr, {"renamed", blocked});

    const QDir named(Folders.Data() + "/Quilant Norvale");
    const QStringList logs = named.entryList({"RadadaD_Error_Log*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(logs.size(), 2) << "in " << named.path().toStdString() << ": " << logs.join(' ').toStdString();
    QStringList firstLines;
    for (const QString& log : logs) {
        QFile f(named.filePath(log));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        firstLines << QString::fromUtf8(f.readLine()).trimmed();
    }
    firstLines.sort();
    EXPECT_EQ(firstLines, QStringList({"An error (non-fatal) has occurred in the program and must be closed!",
                                       "An fatal error has occurred and the program must be closed!"}));
    const QDir unnamed(Folders.Data() + "/" + QFileInfo(Program).fileName());
    EXPECT_TRUE(unnamed.entryList({"RadadaD_Error_Log*.log"}, QDir::Files).isEmpty())
        << "a log under the program file's own name";
}
