// The error log: its file name and seven lines, the folder it falls back to,
// a second error in the same minute, and the application's handler (log,
// error box, one close of the main window) for errors on the GUI thread and
// on other threads.

#include "platform/ThreadGuard.h"
#include "platform/Wait.h"
#include "shell/ErrorLog.h"
#include "shell/GenericThread.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::Recorder;

namespace {

QString ReadAll(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList LogFiles(const QString& Folder)
{
    return QDir(Folder).entryList({QStringLiteral("RadadaD_Error_Log*.log")}, QDir::Files, QDir::Name);
}

const QDateTime March3 = QDateTime(QDate(2010, 3, 3), QTime(14, 5, 59));

}  // namespace

TEST(ErrorLog, FileNameCarriesTheMinuteWithLeadingZeros)
{
    EXPECT_EQ(ErrorLogFileName(March3), "RadadaD_Error_Log2010-03-03_14-05.log");
    EXPECT_EQ(ErrorLogFileName(QDateTime(QDate(2024, 11, 28), QTime(0, 0))), "RadadaD_Error_Log2024-11-28_00-00.log");
}

TEST(ErrorLog, SevenLinesEachEndingWithCrLf)
{
    const QString text = ErrorLogText(false, "List index out of bounds (5)", "/opt/dockhost/x.log");
    EXPECT_EQ(text,
              "An error (non-fatal) has occurred in the program and must be closed!\r\n"
              "\r\n"
              "Here are some details about the error:\r\n"
              "\r\n"
              "List index out of bounds (5)\r\n"
              "\r\n"
              "Error log: /opt/dockhost/x.log\r\n");
    EXPECT_TRUE(ErrorLogText(true, "m", "p").startsWith(
        "An fatal error has occurred and the program must be closed!\r\n\r\n"));
}

TEST(ErrorLog, WritesIntoTheFirstFolderWithItsOwnPathOnTheLastLine)
{
    QTemporaryDir dir;
    const QString path = WriteErrorLog({dir.path()}, false, "boom", March3);
    EXPECT_EQ(path, QDir::toNativeSeparators(dir.path() + "/RadadaD_Error_Log2010-03-03_14-05.log"));
    EXPECT_EQ(ReadAll(path), ErrorLogText(false, "boom", path));
}

TEST(ErrorLog, ASecondErrorInTheSameMinuteKeepsTheFirst)
{
    QTemporaryDir dir;
    const QString first = WriteErrorLog({dir.path()}, false, "first error", March3);
    const QString second = WriteErrorLog({dir.path()}, false, "second error", March3.addSecs(-30));
    const QString third = WriteErrorLog({dir.path()}, true, "third error", March3);

    EXPECT_EQ(LogFiles(dir.path()),
              QStringList({"RadadaD_Error_Log2010-03-03_14-05.log", "RadadaD_Error_Log2010-03-03_14-05_2.log",
                           "RadadaD_Error_Log2010-03-03_14-05_3.log"}));
    EXPECT_EQ(ReadAll(first), ErrorLogText(false, "first error", first));
    EXPECT_EQ(ReadAll(second), ErrorLogText(false, "second error", second));
    EXPECT_EQ(ReadAll(third), ErrorLogText(true, "third error", third));
}

TEST(ErrorLog, AProgramFolderThatCannotBeWrittenSendsTheLogToTheDataFolder)
{
    QTemporaryDir dir;
    // A plain file where the program folder should be: no one can create a
    // file in it, not even the super-user.
    QFile blocker(dir.path() + "/program");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString data = dir.path() + "/data/dockhost";

    const QString path = WriteErrorLog({dir.path() + "/program", data}, false, "boom", March3);

    EXPECT_EQ(path, QDir::toNativeSeparators(data + "/RadadaD_Error_Log2010-03-03_14-05.log"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST(ErrorLog, NoWritableFolderWritesNothing)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(WriteErrorLog({dir.path() + "/file"}, false, "boom", March3), QString());
    EXPECT_EQ(WriteErrorLog({}, false, "boom", March3), QString());
}

TEST(ErrorLog, TheDefaultFoldersAreTheProgramFolderThenTheDataFolder)
{
    const QStringList folders = DefaultErrorLogFolders();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(QDir(folders[0]).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    EXPECT_TRUE(folders[1].endsWith(QDir::separator()));
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Previous = ErrorLogFolders();
        SetErrorLogFolders({Dir.path()});
        OnErrorCloseMainWindow = [this] { ++Closes; };
        platform::SetThreadFaultHandler(ThreadException);
    }
    void TearDown() override
    {
        platform::SetThreadFaultHandler({});
        OnErrorCloseMainWindow = nullptr;
        SetErrorLogFolders(Previous);
    }

    QTemporaryDir Dir;
    QStringList Previous;
    int Closes = 0;
};

TEST_F(ErrorHandlerTest, AnErrorIsLoggedShownAndClosesTheMainWindowFromTheEventLoop)
{
    AppException("Invalid floating point operation");

    const QStringList files = LogFiles(Dir.path());
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir::toNativeSeparators(Dir.path() + "/" + files[0]);
    const QString text = ErrorLogText(false, "Invalid floating point operation", path);
    EXPECT_EQ(ReadAll(path), text);
    ASSERT_EQ(Recorder().Entries().size(), 1u);
    EXPECT_EQ(Recorder().Entries()[0].Text, text);
    EXPECT_EQ(Recorder().Entries()[0].Kind, platform::MsgKind::Error);
    EXPECT_EQ(Closes, 0) << "the close waits for the event loop";

    platform::PumpUntil([&] { return Closes > 0; }, 5000);
    EXPECT_EQ(Closes, 1);
}

TEST_F(ErrorHandlerTest, ErrorsBeforeTheCloseRunsAreAllLoggedButCloseOnce)
{
    AppException("first");
    AppException("second");
    platform::PumpUntil([&] { return Closes > 0; }, 5000);
    platform::PumpFor(20);

    EXPECT_EQ(LogFiles(Dir.path()).size(), 2);
    EXPECT_EQ(Recorder().Messages().size(), 2);
    EXPECT_EQ(Closes, 1);

    // A close the user turned down: the next error asks again.
    AppException("third");
    platform::PumpUntil([&] { return Closes > 1; }, 5000);
    EXPECT_EQ(Closes, 2);
}

TEST_F(ErrorHandlerTest, AnErrorOutOfAThreadIsLoggedThereAndShownOnTheGuiThread)
{
    std::thread worker([] { platform::RunThreadBody([] { throw std::runtime_error("Disk full"); }); });
    worker.join();

    // The log is there as soon as the thread has ended; box and close wait
    // for the GUI thread.
    const QStringList files = LogFiles(Dir.path());
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir::toNativeSeparators(Dir.path() + "/" + files[0]);
    EXPECT_EQ(ReadAll(path), ErrorLogText(false, "Disk full", path));
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    platform::PumpUntil([&] { return Closes > 0; }, 5000);
    EXPECT_EQ(Recorder().Messages(), QStringList{ErrorLogText(false, "Disk full", path)});
    EXPECT_EQ(Closes, 1);
}

TEST_F(ErrorHandlerTest, AnythingThrownThatIsNoStandardExceptionIsLoggedToo)
{
    std::thread worker([] { platform::RunThreadBody([] { throw 42; }); });
    worker.join();
    const QStringList files = LogFiles(Dir.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(ReadAll(Dir.path() + "/" + files[0]).contains("\r\nException of unknown type\r\n"));
    platform::PumpUntil([&] { return Closes > 0; }, 5000);
}

TEST_F(ErrorHandlerTest, AnErrorOfAWorkerTaskReachesTheErrorLog)
{
    TGenericThread worker;
    std::atomic<bool> thrown{false};
    worker.SetOnThreadB([&](QObject*) {
        worker.SetEnabledB(false);
        thrown = true;
        throw std::runtime_error("Result row could not be built");
    });
    worker.SetEnabledB(true);
    worker.Start();

    ASSERT_TRUE(platform::PumpUntil([&] { return Closes > 0; }, 5000));
    const QStringList files = LogFiles(Dir.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(ReadAll(Dir.path() + "/" + files[0]).contains("\r\nResult row could not be built\r\n"));
    EXPECT_EQ(Recorder().Messages().size(), 1);
}
