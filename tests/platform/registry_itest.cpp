// The registry file shared by several processes: every write of every process
// survives, and the file is always replaced whole; a process under umask 000
// makes no folder or file of it that others may write.

#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using platform::Registry;

namespace {

const QString Key = QStringLiteral("Software\\Halvorn\\Norvale");
// Each of the three writers (A, B and this process as C) writes this many values, so together with
// SoftwareType the file should end with 3 * 100 + 1 = 301 names.
constexpr int ValuesPerWriter = 100;

// Returns before the child has started, so the caller must call waitForStarted; the child then
// blocks on its standard input until it receives "go\n".
std::unique_ptr<QProcess> StartWriter(const QString& File, const QString& Prefix)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QStringLiteral(DH_REGISTRY_WRITER));
    p->setArguments({File, Key, Prefix, QString::number(ValuesPerWriter)});
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start();
    return p;
}

}  // namespace

TEST(RegistryProcesses, TwoProcessesWritingDifferentValuesKeepBoth)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("registry.ini");
    // Written before any writer starts, so the final check shows that the concurrent rewrites kept
    // older contents.
    Registry reg(file);
    ASSERT_TRUE(reg.Write(Key, "SoftwareType", "10"));

    std::vector<std::unique_ptr<QProcess>> writers;
    writers.push_back(StartWriter(file, "A"));
    writers.push_back(StartWriter(file, "B"));
    for (auto& w : writers)
        ASSERT_TRUE(w->waitForStarted(10000)) << w->errorString().toStdString();
    // Both wait for this line, so that their writes overlap; this process
    // writes at the same time.
    for (auto& w : writers)
        w->write("go\n");
    // Failures are counted rather than asserted inside the loop, so the writers are still waited
    // for and reaped.
    int ownFailures = 0;
    for (int i = 0; i < ValuesPerWriter; ++i)
        if (!reg.Write(Key, QStringLiteral("C%1").arg(i), QStringLiteral("C-value-%1").arg(i)))
            ++ownFailures;
    for (auto& w : writers) {
        ASSERT_TRUE(w->waitForFinished(60000));
        EXPECT_EQ(w->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w->exitCode(), 0);
    }
    EXPECT_EQ(ownFailures, 0);

    // Stops after six losses to keep the output short; that return also skips the checks that
    // follow.
    int missing = 0;
    for (const char* prefix : {"A", "B", "C"})
        for (int i = 0; i < ValuesPerWriter; ++i) {
            const QString name = QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
            const auto value = reg.Read(Key, name);
            if (value != QStringLiteral("%1-value-%2").arg(QLatin1String(prefix)).arg(i)) {
                ++missing;
                ADD_FAILURE() << name.toStdString() << " lost";
                if (missing > 5)
                    return;
            }
        }
    EXPECT_EQ(reg.Read(Key, "SoftwareType"), QString("10"));
    EXPECT_EQ(reg.ValueNames(Key).size(), 3 * ValuesPerWriter + 1);
    // Every write replaced the file whole: no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"registry.ini", "registry.ini.lock"}));
}

TEST(RegistryProcesses, UnderUmaskZeroWhatAWriteMakesIsTheUsersAlone)
{
    QTemporaryDir dir;
    // Neither folder exists yet, so this one write must create two folders as well as the file and
    // its lock.
    const QString file = dir.filePath("site/config/registry.ini");
    QProcess writer;
    writer.setProgram(QStringLiteral("/bin/sh"));
    // The shell sets umask 000 and then execs the writer; "$0" takes the writer's path and "$@"
    // passes on the remaining arguments.
    writer.setArguments({QStringLiteral("-c"), QStringLiteral("umask 000; exec \"$0\" \"$@\""),
                         QStringLiteral(DH_REGISTRY_WRITER), file, Key, QStringLiteral("A"), QStringLiteral("1")});
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start();
    ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
    writer.write("go\n");
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0);
    for (const QString& path : {dir.filePath("site"), dir.filePath("site/config"), file, file + ".lock"}) {
        SCOPED_TRACE(path.toStdString());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask 077 keeps only the group and other bits, so any of them being set fails; a mode
        // of 0644, for example, prints 644 and yields 044.
        EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
    }
    // The writer was given a count of 1, so A0 is the only value it wrote.
    EXPECT_EQ(Registry(file).Read(Key, "A0"), QString("A-value-0"));
}
