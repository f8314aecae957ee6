// The single-instance guard with real processes (tools/instance_helper.cpp):
// a second start raises the first and ends with exit code 0; a minimised
// first copy is restored; a copy killed with SIGKILL does not block the next
// start; copies in two folders both run; of starts at the same moment
// exactly one runs. The guard's files stay in a folder private to the user:
// without a usable runtime folder it makes one under the cache (or the
// configuration) folder, so a lock that another process holds in the shared
// temporary folder stops nothing; a link planted as the lock file is not
// followed; without any private folder, or when it cannot listen on its
// socket, the guard fails with exit code 1; socket paths of 106, 107 and
// 108 bytes and a folder whose path is longer than a socket address holds
// still work; a program file named in two-byte characters is cut at whole
// characters; the lock goes into the folder that was checked.

#include "ChildProgram.h"

#include "shell/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = Folders.CopyOf(DH_INSTANCE_HELPER, "a");
        ASSERT_FALSE(Program.isEmpty());
    }
    void TearDown() override
    {
        for (auto& c : Children) {
            if (c->state() != QProcess::NotRunning) {
                c->closeWriteChannel();
                if (!WaitForEnd(*c, 5000))
                    c->kill();
                WaitForEnd(*c);
            }
        }
    }

    using TEnvEdit = std::function<void(QProcessEnvironment&)>;

    QProcess& Start(const QString& Path, const QStringList& Args = {}, const TEnvEdit& Env = {})
    {
        Children.push_back(Folders.Start(Path, Args, Env));
        return *Children.back();
    }

    // Starts a copy that must become the running one.
    QProcess& StartFirst(const QString& Path, const QStringList& Args = {}, const TEnvEdit& Env = {})
    {
        QProcess& p = Start(Path, Args, Env);
        EXPECT_EQ(NextLine(p), "FIRST");
        return p;
    }

    // Starts a copy that must find another running, and checks that it ends
    // with exit code 0 without a window.
    void StartSecond(const QString& Path, const TEnvEdit& Env = {})
    {
        QProcess& p = Start(Path, {}, Env);
        EXPECT_EQ(NextLine(p), "SECOND");
        ASSERT_TRUE(WaitForEnd(p));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    // Ends a running copy through its standard input.
    static void End(QProcess& Running)
    {
        Running.closeWriteChannel();
        ASSERT_TRUE(WaitForEnd(Running));
    }

    // A regular file: no folder can be made below it.
    QString AFile()
    {
        const QString path = Folders.Path() + "/a-file";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    TChildFolders Folders;
    QString Program;
    std::vector<std::unique_ptr<QProcess>> Children;
};

// The folder's mode bits, owner and kind (a real folder, not a link).
struct FolderState {
    bool Folder = false;
    mode_t Mode = 0;
    uid_t Owner = 0;
};

FolderState StateOf(const QString& Path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(Path).constData(), &st) != 0)
        return {};
    return {S_ISDIR(st.st_mode), mode_t(st.st_mode & 07777), st.st_uid};
}

}  // namespace

TEST_F(InstanceGuardTest, WithoutAUsableRuntimeFolderTheGuardKeepsItsFilesInAPrivateFolderOfItsOwn)
{
    const QString file = AFile();
    const QString open = Folders.Path() + "/open-to-all";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    // A folder of another user, where the test may hand one over.
    const QString foreign = Folders.Path() + "/foreign";
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
    const bool foreignMade = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;

    struct Case {
        const char* Name;
        TEnvEdit Env;
        QString Expected;  // the guard's folder
    };
    const QString cache = Folders.Cache() + "/" + InstanceFolderName;
    const QString config = Folders.Config() + "/" + InstanceFolderName;
    std::vector<Case> cases = {
        {"runtime folder not set", [](QProcessEnvironment& e) { e.remove("XDG_RUNTIME_DIR"); }, cache},
        {"runtime folder open to everyone", [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", open); },
         cache},
        {"runtime folder is a file", [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", file); }, cache},
        {"runtime folder relative", [](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", "runtime"); }, cache},
        {"no cache folder either",
         [&](QProcessEnvironment& e) {
             e.remove("XDG_RUNTIME_DIR");
             e.insert("XDG_CACHE_HOME", file + "/cache");
         },
         config},
    };
    if (foreignMade)
        cases.push_back({"runtime folder of another user",
                         [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", foreign); }, cache});
    else
        std::fprintf(stderr, "note: cannot hand a folder to another user here; that case is left out\n");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(c.Expected).removeRecursively();
        QProcess& first = StartFirst(Program, {}, c.Env);
        const FolderState state = StateOf(c.Expected);
        EXPECT_TRUE(state.Folder);
        EXPECT_EQ(state.Mode, mode_t(0700));
        EXPECT_EQ(state.Owner, geteuid());
        const QString name = TInstanceGuard::InstanceName(Program);
        EXPECT_TRUE(QFile::exists(c.Expected + "/" + name + ".lock"));
        EXPECT_TRUE(QFile::exists(c.Expected + "/" + name + ".sock"));
        StartSecond(Program, c.Env);
        EXPECT_EQ(NextLine(first), "RAISED normal");
        End(first);
    }
    EXPECT_EQ(QDir(open).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "nothing was left in the folder open to everyone";
}

TEST_F(InstanceGuardTest, ALockThatAnotherProcessHoldsInTheSharedTemporaryFolderStopsNothing)
{
    // Without a usable runtime folder (another user took the name of the
    // one the system would make in the shared temporary folder); the shared
    // temporary folder holds a lock of the guard's name, taken by another
    // process (this test).
    const QString shared = Folders.Path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const int fd = HoldLockInSharedFolder(shared, TInstanceGuard::InstanceName(Program) + ".lock");
    ASSERT_GE(fd, 0);
    const TEnvEdit env = [&](QProcessEnvironment& e) {
        e.insert("TMPDIR", shared);
        e.remove("XDG_RUNTIME_DIR");
    };

    QProcess& first = StartFirst(Program, {}, env);
    StartSecond(Program, env);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    End(first);
    ::close(fd);
}

TEST_F(InstanceGuardTest, FromAFolderLongerThanASocketAddressHoldsTheGuardWorks)
{
    // Private folders whose paths alone are longer than the 107 bytes a
    // local socket address holds.
    const QString deep = Folders.Path() + "/" + QString(60, 'd') + "/" + QString(60, 'e');
    ASSERT_TRUE(QDir().mkpath(deep + "/runtime"));
    ASSERT_EQ(::chmod(QFile::encodeName(deep + "/runtime").constData(), 0700), 0);
    struct Case {
        const char* Name;
        TEnvEdit Env;
        QString Expected;  // the guard's folder
    };
    const std::vector<Case> cases = {
        {"deep runtime folder", [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", deep + "/runtime"); },
         deep + "/runtime"},
        {"deep cache folder",
         [&](QProcessEnvironment& e) {
             e.remove("XDG_RUNTIME_DIR");
             e.insert("XDG_CACHE_HOME", deep + "/cache");
         },
         deep + "/cache/" + InstanceFolderName},
    };
    const QString name = TInstanceGuard::InstanceName(Program);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_GT(QFile::encodeName(c.Expected + "/" + name + ".sock").size(), 107);
        QProcess& first = StartFirst(Program, {}, c.Env);
        EXPECT_TRUE(QFile::exists(c.Expected + "/" + name + ".sock"));
        StartSecond(Program, c.Env);
        EXPECT_EQ(NextLine(first), "RAISED normal");

        // A socket file left by a killed copy is replaced there too.
        first.kill();
        ASSERT_TRUE(WaitForEnd(first));
        QProcess& next = StartFirst(Program, {}, c.Env);
        StartSecond(Program, c.Env);
        EXPECT_EQ(NextLine(next), "RAISED normal");
        End(next);
    }
}

// Around the longest socket path the toolkit takes (InstanceSocketPathMax,
// 106 bytes; the system would take 107): the path itself up to it, the
// folder's descriptor at and past it.
TEST_F(InstanceGuardTest, SocketPathsOf106To108BytesWork)
{
    const QString name = TInstanceGuard::InstanceName(Program);
    const qsizetype fileBytes = QFile::encodeName("/" + name + ".sock").size();
    // A short base, so that the folders can be made to measure.
    QTemporaryDir base(QDir::tempPath() + "/ig-XXXXXX");
    ASSERT_TRUE(base.isValid());
    for (const int length : {106, 107, 108}) {
        SCOPED_TRACE(length);
        const QString prefix = base.path() + "/" + QString::number(length) + "-";
        const qsizetype pad = length - fileBytes - QFile::encodeName(prefix).size();
        ASSERT_GT(pad, 0) << "the temporary folder's path is too long for this test";
        const QString runtime = prefix + QString(pad, 'r');
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        const QString socketFile = runtime + "/" + name + ".sock";
        ASSERT_EQ(QFile::encodeName(socketFile).size(), length);
        const TEnvEdit env = [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", runtime); };

        QProcess& first = StartFirst(Program, {}, env);
        EXPECT_TRUE(QFile::exists(socketFile));
        StartSecond(Program, env);
        EXPECT_EQ(NextLine(first), "RAISED normal");
        End(first);
    }
}

// The base of the guard's file names keeps at most InstanceBaseNameBytes
// bytes of the program file's name, in whole characters of one to four
// bytes, however the cut falls.
TEST(InstanceGuardName, TheNameIsCutAtWholeCharactersWithinItsBytes)
{
    const struct {
        const char* What;
        QString FileName;
        QString Base;
    } cases[] = {
        {"short", QStringLiteral("dockhost"), QStringLiteral("dockhost")},
        {"ASCII", QString(60, 'a'), QString(48, 'a')},
        {"two-byte", QString(40, QChar(0x00FC)), QString(24, QChar(0x00FC))},
        {"two-byte after one byte", "x" + QString(40, QChar(0x00E9)), "x" + QString(23, QChar(0x00E9))},
        {"three-byte", QString(20, QChar(0x20AC)), QString(16, QChar(0x20AC))},
        {"four-byte", QString::fromUtf8("\xF0\x9F\x98\x80").repeated(15), QString::fromUtf8("\xF0\x9F\x98\x80").repeated(12)},
        {"four-byte after three", "abc" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(15),
         "abc" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = TInstanceGuard::InstanceName("/opt/" + c.FileName);
        ASSERT_EQ(name.size() - name.lastIndexOf('-'), 17) << "the hash follows the base";
        const QString base = name.left(name.lastIndexOf('-'));
        EXPECT_EQ(base, c.Base);
        EXPECT_LE(QFile::encodeName(base).size(), InstanceBaseNameBytes);
        EXPECT_EQ(QString::fromUtf8(QFile::encodeName(base)), base) << "a character was split";
    }
}

// A program file named in two-byte characters, deep in folders, with a deep
// runtime folder: the guard's names are cut as above, and the socket is
// reached the short way.
TEST_F(InstanceGuardTest, AProgramNamedInTwoByteCharactersRunsFromADeepFolder)
{
    const QString deep = Folders.Path() + "/" + QString(50, QChar(0x00E4)) + "/" + QString(50, QChar(0x00F6));
    ASSERT_TRUE(QDir().mkpath(deep + "/runtime"));
    ASSERT_EQ(::chmod(QFile::encodeName(deep + "/runtime").constData(), 0700), 0);
    const QString program = deep + "/" + QString(45, QChar(0x00FC));
    ASSERT_TRUE(QFile::copy(DH_INSTANCE_HELPER, program));
    ASSERT_TRUE(QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString name = TInstanceGuard::InstanceName(program);
    EXPECT_TRUE(name.startsWith(QString(24, QChar(0x00FC)) + "-")) << name.toStdString();
    const TEnvEdit env = [&](QProcessEnvironment& e) { e.insert("XDG_RUNTIME_DIR", deep + "/runtime"); };
    ASSERT_GT(QFile::encodeName(deep + "/runtime/" + name + ".sock").size(), InstanceSocketPathMax);

    QProcess& first = StartFirst(program, {}, env);
    EXPECT_TRUE(QFile::exists(deep + "/runtime/" + name + ".lock"));
    EXPECT_TRUE(QFile::exists(deep + "/runtime/" + name + ".sock"));
    StartSecond(program, env);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    End(first);
}

// The folder is checked as it was opened, and the lock goes into that
// folder: here another folder, open to everyone, takes the checked one's
// path between the guard's making and its check (as a race could).
TEST(InstanceGuardFolder, TheLockGoesIntoTheFolderThatWasChecked)
{
    QTemporaryDir dir;
    const QString runtime = dir.filePath("runtime");
    const QString checked = dir.filePath("checked");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    {
        TInstanceGuard guard(dir.filePath("program"));
        ASSERT_EQ(guard.FolderPath(), runtime);
        ASSERT_TRUE(QDir().rename(runtime, checked));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0777), 0);

        EXPECT_FALSE(guard.CheckPreviousInstance()) << guard.ErrorString().toStdString();

        const QString lock = TInstanceGuard::InstanceName(dir.filePath("program")) + ".lock";
        EXPECT_TRUE(QFile::exists(checked + "/" + lock));
        EXPECT_FALSE(QFile::exists(runtime + "/" + lock)) << "the lock went into the folder open to everyone";
    }
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceGuardTest, AGuardThatCannotListenSaysSoAndTheProgramEnds)
{
    // A folder in the socket's place: nothing can be bound there.
    const QString name = TInstanceGuard::InstanceName(Program);
    ASSERT_TRUE(QDir().mkpath(Folders.Runtime() + "/" + name + ".sock"));

    QProcess& p = Start(Program);
    const QString line = NextLine(p);
    EXPECT_TRUE(line.startsWith("FAILED Cannot listen on the instance socket")) << line.toStdString();
    ASSERT_TRUE(WaitForEnd(p));
    EXPECT_EQ(p.exitCode(), 1);
    // The lock was given back: the next start, with the socket's place
    // free, runs.
    ASSERT_TRUE(QDir(Folders.Runtime() + "/" + name + ".sock").removeRecursively());
    StartFirst(Program);
}

TEST_F(InstanceGuardTest, ALinkPlantedAsTheLockFileIsNotFollowed)
{
    const QString target = Folders.Path() + "/target";
    const QString lock = Folders.Runtime() + "/" + TInstanceGuard::InstanceName(Program) + ".lock";
    ASSERT_TRUE(QFile::link(target, lock));

    QProcess& p = Start(Program);
    EXPECT_TRUE(NextLine(p).startsWith("FAILED ")) << "the guard cannot work";
    ASSERT_TRUE(WaitForEnd(p));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_FALSE(QFile::exists(target)) << "the lock was opened through the link";
}

TEST_F(InstanceGuardTest, WithoutAnyPrivateFolderTheGuardFails)
{
    const QString file = AFile();
    QProcess& p = Start(Program, {}, [&](QProcessEnvironment& e) {
        e.remove("XDG_RUNTIME_DIR");
        e.insert("XDG_CACHE_HOME", file + "/cache");
        e.insert("XDG_CONFIG_HOME", file + "/config");
    });
    const QString line = NextLine(p);
    EXPECT_TRUE(line.startsWith("FAILED No private folder for the instance lock")) << line.toStdString();
    ASSERT_TRUE(WaitForEnd(p));
    EXPECT_EQ(p.exitCode(), 1);
}

TEST_F(InstanceGuardTest, ASecondStartRaisesTheFirstAndEnds)
{
    QProcess& first = StartFirst(Program);
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED normal");
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(InstanceGuardTest, AMinimisedFirstCopyIsRestored)
{
    QProcess& first = StartFirst(Program, {"--minimized"});
    StartSecond(Program);
    EXPECT_EQ(NextLine(first), "RAISED restored");
}

TEST_F(InstanceGuardTest, AFirstCopyKilledWithSigkillDoesNotBlockTheNextStart)
{
    QProcess& first = StartFirst(Program);
    const QString socketFile = Folders.Runtime() + "/" + TInstanceGuard::InstanceName(Program) + ".sock";
    ASSERT_TRUE(QFile::exists(socketFile));

    first.kill();  // SIGKILL: no clean-up at all
    ASSERT_TRUE(WaitForEnd(first));
    EXPECT_TRUE(QFile::exists(socketFile)) << "the killed copy left its socket file behind";

    QProcess& next = StartFirst(Program);
    StartSecond(Program);
    EXPECT_EQ(NextLine(next), "RAISED normal");
}

TEST_F(InstanceGuardTest, AFirstCopyThatEndedNormallyLetsTheNextRun)
{
    QProcess& first = StartFirst(Program);
    first.closeWriteChannel();
    ASSERT_TRUE(WaitForEnd(first));
    EXPECT_EQ(first.exitCode(), 0);
    StartFirst(Program);
}

TEST_F(InstanceGuardTest, CopiesInTwoFoldersBothRunAndALinkReachesItsTarget)
{
    const QString other = Folders.CopyOf(DH_INSTANCE_HELPER, "b");
    ASSERT_FALSE(other.isEmpty());
    QProcess& a = StartFirst(Program);
    QProcess& b = StartFirst(other);

    const QString link = Folders.Path() + "/link-to-a";
    ASSERT_TRUE(QFile::link(Program, link));
    StartSecond(link);
    EXPECT_EQ(NextLine(a), "RAISED normal");
    EXPECT_EQ(b.bytesAvailable(), 0) << "the copy in the other folder was not asked";
}

TEST_F(InstanceGuardTest, OfStartsAtTheSameMomentExactlyOneRuns)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int count = round == 3 ? 4 : 2;
        std::vector<QProcess*> started;
        for (int i = 0; i < count; ++i)
            started.push_back(&Start(Program));

        QProcess* running = nullptr;
        int seconds = 0;
        for (QProcess* p : started) {
            const QString line = NextLine(*p);
            if (line == "FIRST") {
                EXPECT_EQ(running, nullptr) << "two copies run";
                running = p;
            } else {
                EXPECT_EQ(line, "SECOND");
                ++seconds;
                ASSERT_TRUE(WaitForEnd(*p));
                EXPECT_EQ(p->exitCode(), 0);
            }
        }
        ASSERT_NE(running, nullptr);
        EXPECT_EQ(seconds, count - 1);
        // Every later start reached the running copy, even those that came
        // before it listened.
        for (int i = 0; i < seconds; ++i)
            EXPECT_EQ(NextLine(*running), "RAISED normal");

        running->closeWriteChannel();
        ASSERT_TRUE(WaitForEnd(*running));
    }
}
