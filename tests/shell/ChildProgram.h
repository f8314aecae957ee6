#pragma once
// A test helper program (tests/shell/tools/) run as a real process from a
// private copy in a folder of its own: the copy is its program folder, and
// its path names it for the single-instance guard, so tests that run at the
// same time never meet. Children get their own runtime, data, cache and
// configuration folders (never the user's own).

#include "platform/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

// How long a test waits for a child's line or end; children answer at once,
// this only bounds a broken run.
inline constexpr int ChildWaitMs = 15000;

class TChildFolders {
public:
    TChildFolders()
    {
        QDir().mkpath(Root.path() + "/runtime");
        ::chmod(QFile::encodeName(Root.path() + "/runtime").constData(), 0700);
    }
    QString Runtime() const { return Root.path() + "/runtime"; }
    QString Data() const { return Root.path() + "/data"; }
    QString Cache() const { return Root.path() + "/cache"; }
    QString Config() const { return Root.path() + "/config"; }
    QString Path() const { return Root.path(); }

    // A copy of Tool in Root/<Folder>/: a hard link where the file system
    // allows one, else a copy. Empty when neither works.
    QString CopyOf(const QString& Tool, const QString& Folder)
    {
        const QString dir = Root.path() + "/" + Folder;
        QDir().mkpath(dir);
        const QString target = dir + "/" + QFileInfo(Tool).fileName();
        if (::link(QFile::encodeName(Tool).constData(), QFile::encodeName(target).constData()) == 0)
            return target;
        if (QFile::copy(Tool, target))
            return target;
        return QString();
    }

    // Edit changes the child's environment after the folders above are set.
    std::unique_ptr<QProcess> Start(const QString& Program, const QStringList& Arguments = {},
                                    const std::function<void(QProcessEnvironment&)>& Edit = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", Runtime());
        env.insert("XDG_DATA_HOME", Data());
        env.insert("XDG_CACHE_HOME", Cache());
        env.insert("XDG_CONFIG_HOME", Config());
        if (Edit)
            Edit(env);
        p->setProcessEnvironment(env);
        p->setProgram(Program);
        p->setArguments(Arguments);
        p->start();
        return p;
    }

private:
    // Inside the build tree, beside the tools, so that hard links work.
    QTemporaryDir Root{QCoreApplication::applicationDirPath() + "/child-XXXXXX"};
};

// Takes the name of the runtime folder that the system makes for this user
// in the shared temporary folder Shared when none is set ("runtime-<user>"),
// as another user could: a plain file there, so that no runtime folder can be
// made.
inline bool TakeRuntimeFolderName(const QString& Shared)
{
    const passwd* user = getpwuid(geteuid());
    if (!user)
        return false;
    QFile taken(Shared + "/runtime-" + QFile::decodeName(user->pw_name));
    return taken.open(QIODevice::WriteOnly);
}

// Makes the shared temporary folder Shared unusable for a runtime folder
// (see above) and holds, as another process would, a lock named LockName
// there, the file the guard once fell back to. Returns the lock's
// descriptor (the test closes it), or -1 when a step failed.
inline int HoldLockInSharedFolder(const QString& Shared, const QString& LockName)
{
    if (!QDir().mkpath(Shared) || !TakeRuntimeFolderName(Shared))
        return -1;
    const QString planted = Shared + "/" + LockName;
    const int fd = ::open(QFile::encodeName(planted).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for the next complete line of the child's standard output and
// returns it without its line end; empty when none came.
inline QString NextLine(QProcess& Child, int TimeoutMs = ChildWaitMs)
{
    platform::PumpUntil([&] { return Child.canReadLine() || Child.state() == QProcess::NotRunning; }, TimeoutMs);
    if (!Child.canReadLine())
        return QString();
    return QString::fromLocal8Bit(Child.readLine()).trimmed();
}

inline bool WaitForEnd(QProcess& Child, int TimeoutMs = ChildWaitMs)
{
    return platform::PumpUntil([&] { return Child.state() == QProcess::NotRunning; }, TimeoutMs);
}

// Waits until the child's standard error holds Text (what it printed so far
// is kept in Seen).
inline bool WaitForError(QProcess& Child, const QString& Text, QString& Seen, int TimeoutMs = ChildWaitMs)
{
    return platform::PumpUntil(
        [&] {
            Seen += QString::fromLocal8Bit(Child.readAllStandardError());
            return Seen.contains(Text) || Child.state() == QProcess::NotRunning;
        },
        TimeoutMs) &&
           Seen.contains(Text);
}

// Waits for something that raises no event of its own (a file another
// process writes), looking again every 20 ms.
inline bool PollUntil(const std::function<bool()>& Done, int Ms)
{
    QTimer tick;
    tick.start(20);
    return platform::PumpUntil(Done, Ms);
}

// What a child that ends by itself left: its exit code (-1 when it crashed,
// or did not end within TimeoutMs and was killed, which fails the test) and
// what it wrote on either output.
struct TChildRun {
    int Code = -1;
    QString Out;
    QString Err;
};
inline TChildRun FinishChild(QProcess& Child, int TimeoutMs = ChildWaitMs)
{
    TChildRun r;
    if (!WaitForEnd(Child, TimeoutMs)) {
        Child.kill();
        WaitForEnd(Child);
        ADD_FAILURE() << Child.program().toStdString() << " did not end";
        return r;
    }
    r.Code = Child.exitStatus() == QProcess::NormalExit ? Child.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(Child.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(Child.readAllStandardError());
    return r;
}

// A process of Program with the environment of this test without any
// display: DISPLAY, WAYLAND_DISPLAY, WAYLAND_SOCKET and QT_QPA_PLATFORM
// removed, then Extra set.
inline std::unique_ptr<QProcess> StartWithoutDisplay(const QString& Program, const QStringList& Arguments,
                                                     const QList<std::pair<QString, QString>>& Extra = {})
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : Extra)
        env.insert(name, value);
    p->setProcessEnvironment(env);
    p->start(Program, Arguments);
    return p;
}

// Starts Program without a display, once with no display named, once with
// the X11 platform asked for and no display, once with a display that cannot
// be opened, and expects each time the plain refusal instead of the
// toolkit's abort: exit code 1, "<Name>: " and the reason on the error
// output with the hint to run it under xvfb-run, nothing on the standard one.
inline void ExpectPlainEndWithoutDisplay(const QString& Program, const QString& Name)
{
    const struct {
        QList<std::pair<QString, QString>> Env;
        QString Says;
    } cases[] = {
        {{}, Name + QStringLiteral(": no display to show its windows on")},
        {{{"QT_QPA_PLATFORM", "xcb"}}, Name + QStringLiteral(": no display to show its windows on")},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":64999"}},
         Name + QStringLiteral(": cannot open the display \":64999\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says.toStdString());
        auto p = StartWithoutDisplay(Program, {}, c.Env);
        ASSERT_TRUE(WaitForEnd(*p)) << "it kept running";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "not an abort";
        EXPECT_EQ(p->exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_TRUE(errors.contains(c.Says)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("xvfb-run -a ") + Name)) << errors.toStdString();
        EXPECT_TRUE(p->readAllStandardOutput().isEmpty());
    }
}

}  // namespace testing_support
