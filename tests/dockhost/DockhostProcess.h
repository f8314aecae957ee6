#pragma once
// The dockhost program started as real processes: a private copy of the
// program file (its folder is the program folder, and its path names it for
// the single-instance guard), a registry file of the test's own, and
// children with runtime, data, cache and configuration folders of their own
// on the offscreen platform. Also a virtual X server that a test can take
// away from a running copy.

#include "shell/ChildProgram.h"
#include "shell/InstanceGuard.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace dockhost_process {

using testing_support::ChildWaitMs;
using testing_support::WaitForEnd;

// Base: ::testing::Test, or a fixture that brings a database.
template <class Base = ::testing::Test>
class TDockhostProcessFixture : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (Base::IsSkipped() || Base::HasFatalFailure())
            return;
        Program = Folders.CopyOf(DH_DOCKHOST, "a");
        ASSERT_FALSE(Program.isEmpty());
        qputenv("DOCKHOST_REGISTRY", QFile::encodeName(Settings.filePath("registry.ini")));
    }
    void TearDown() override
    {
        for (auto& c : Children)
            if (c->state() != QProcess::NotRunning) {
                c->kill();
                WaitForEnd(*c);
            }
        qunsetenv("DOCKHOST_REGISTRY");
    }

    using TEnvEdit = std::function<void(QProcessEnvironment&)>;

    QProcess& Start(const QString& Path, const TEnvEdit& Env = {}, const QStringList& Arguments = {})
    {
        Children.push_back(Folders.Start(Path, Arguments, Env));
        return *Children.back();
    }
    QString SocketOf(const QString& Path, const QString& Folder = QString()) const
    {
        return (Folder.isEmpty() ? Folders.Runtime() : Folder) + "/" + TInstanceGuard::InstanceName(Path) + ".sock";
    }
    QString LockOf(const QString& Path) const
    {
        return Folders.Runtime() + "/" + TInstanceGuard::InstanceName(Path) + ".lock";
    }
    // Starts a copy that must become the running one (it listens once its
    // guard holds the lock, in Folder: the runtime folder unless named).
    QProcess& StartFirst(const QString& Path, const TEnvEdit& Env = {}, const QString& Folder = QString(),
                         const QStringList& Arguments = {})
    {
        QFile::remove(SocketOf(Path, Folder));
        QProcess& p = Start(Path, Env, Arguments);
        EXPECT_TRUE(testing_support::PollUntil([&] { return QFile::exists(SocketOf(Path, Folder)); }, ChildWaitMs))
            << "the first copy did not start its guard";
        EXPECT_EQ(p.state(), QProcess::Running);
        return p;
    }
    // Starts a copy that must end at once with exit code 0.
    void StartSecond(const QString& Path, const TEnvEdit& Env = {})
    {
        QProcess& p = Start(Path, Env);
        ASSERT_TRUE(WaitForEnd(p)) << "a second copy kept running";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }
    // The lock of Path's guard is free: no process holds it any more.
    bool LockIsFree(const QString& Path) const
    {
        const int fd = ::open(QFile::encodeName(LockOf(Path)).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    testing_support::TChildFolders Folders;
    QTemporaryDir Settings;
    QString Program;
    std::vector<std::unique_ptr<QProcess>> Children;
};

using DockhostProcessTest = TDockhostProcessFixture<>;

using testing_support::WaitForError;

// A virtual X server of the test's own (Xvfb picks a free display and
// names it), for as long as the object lives or until Stop.
class TVirtualDisplay {
public:
    TVirtualDisplay()
    {
        // -displayfd 1: the number of the display it took, on its standard
        // output, once it accepts connections.
        Server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        const QString number = testing_support::NextLine(Server);
        if (!number.isEmpty() && Server.state() == QProcess::Running)
            Name = QStringLiteral(":") + number;
    }
    ~TVirtualDisplay() { Stop(); }

    // ":N"; empty when the server did not start.
    QString Display() const { return Name; }
    // Takes the server away, as when it dies.
    void Stop()
    {
        if (Server.state() == QProcess::NotRunning)
            return;
        Server.kill();
        WaitForEnd(Server);
    }

private:
    QProcess Server;
    QString Name;
};

}  // namespace dockhost_process
