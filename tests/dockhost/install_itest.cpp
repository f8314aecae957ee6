// The install of the build (its cmake_install.cmake, as cmake --install runs
// it) into a fresh prefix whose path holds blanks and the characters an
// Exec line must quote, under umask 000: every folder it makes is
// rwxr-xr-x and no file is writable by others; each .desktop entry's Exec
// line, read as a desktop reads it, names the installed program. Installs
// of the one build that run at the same time (as these tests do) each get
// the entries of their own prefix.

#include "shell/ChildProgram.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace testing_support;

namespace {

// A bound on a broken run only.
constexpr int InstallWaitMs = 120000;

// The argument of an Exec value as a desktop reads it: first the escapes of
// every string value (\s \n \t \r \\), then the quoting of an argument
// (within double quotes a backslash takes the next character as it is);
// "%%" is a percent sign. Only one argument is expected; empty when the
// line is not one quoted argument.
QString ExecArgument(const QString& Value)
{
    QString unescaped;
    for (qsizetype i = 0; i < Value.size(); ++i) {
        if (Value[i] != QLatin1Char('\\')) {
            unescaped += Value[i];
            continue;
        }
        const QChar c = i + 1 < Value.size() ? Value[++i] : QChar();
        if (c == QLatin1Char('s'))
            unescaped += QLatin1Char(' ');
        else if (c == QLatin1Char('n'))
            unescaped += QLatin1Char('\n');
        else if (c == QLatin1Char('t'))
            unescaped += QLatin1Char('\t');
        else if (c == QLatin1Char('r'))
            unescaped += QLatin1Char('\r');
        else if (c == QLatin1Char('\\'))
            unescaped += c;
        else
            return QString();  // not an escape of a string value
    }
    if (unescaped.size() < 2 || !unescaped.startsWith(QLatin1Char('"')) || !unescaped.endsWith(QLatin1Char('"')))
        return QString();
    QString argument;
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        QChar c = unescaped[i];
        if (c == QLatin1Char('"'))
            return QString();  // an unescaped quote ends the argument early
        if (c == QLatin1Char('\\')) {
            if (i + 2 >= unescaped.size())
                return QString();
            c = unescaped[++i];
        } else if (c == QLatin1Char('%')) {
            if (i + 2 >= unescaped.size() || unescaped[i + 1] != QLatin1Char('%'))
                return QString();  // a field code: none is expected
            ++i;
        }
        argument += c;
    }
    return argument;
}

TEST(ExecLine, TheReaderOfTheTestFollowsTheDesktopRules)
{
    EXPECT_EQ(ExecArgument(QStringLiteral("\"/a b/c\"")), QStringLiteral("/a b/c"));
    EXPECT_EQ(ExecArgument(QStringLiteral("\"/a\\\\\\\\b\\\\$c\"")), QStringLiteral("/a\\b$c"));
    EXPECT_EQ(ExecArgument(QStringLiteral("\"/100%%\"")), QStringLiteral("/100%"));
    EXPECT_EQ(ExecArgument(QStringLiteral("/a b/c")), QString());
    EXPECT_EQ(ExecArgument(QStringLiteral("\"/a\"b\"")), QString());
    EXPECT_EQ(ExecArgument(QStringLiteral("\"/a %f\"")), QString());
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        // (CMake itself reads a backslash in a path as a folder separator.)
        Prefix = Root.filePath(QStringLiteral("pre fix $HOME `x` \"q\" 100%"));
        // The manifest lands in the working folder: the build's own one
        // (install_manifest.txt of a real install) stays as it is.
        QProcess p;
        p.setWorkingDirectory(Root.path());
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("umask 000 && exec \"$0\" -DCMAKE_INSTALL_PREFIX=\"$1\" -P \"$2\""),
                 QStringLiteral(DH_CMAKE), Prefix, QStringLiteral(DH_BUILD_DIR "/cmake_install.cmake")});
        ASSERT_TRUE(WaitForEnd(p, InstallWaitMs)) << "the install did not end";
        Output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(p.exitCode(), 0) << Output.toStdString();
    }

    static mode_t ModeOf(const QString& Path)
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(Path).constData(), &st) != 0)
            return 0;
        return st.st_mode;
    }

    QTemporaryDir Root;
    QString Prefix;
    QString Output;
};

TEST_F(Install, UnderUmaskZeroNoFolderOrFileIsWritableByOthers)
{
    const QString folders[] = {QString(), "/lib", "/lib/dockhost", "/lib/dockhost/DockFlash", "/lib/dockhost/Sounds",
                               "/bin", "/share", "/share/applications", "/share/dockhost", "/share/dockhost/db",
                               "/lib/udev/rules.d"};
    for (const QString& f : folders) {
        const mode_t mode = ModeOf(Prefix + f);
        EXPECT_TRUE(S_ISDIR(mode)) << f.toStdString();
        EXPECT_EQ(mode & 07777, 0755u) << f.toStdString();
    }
    for (const char* program : {"/lib/dockhost/dockhost", "/lib/dockhost/flashtool"})
        EXPECT_EQ(ModeOf(Prefix + program) & 07777, 0755u) << program;

    int checked = 0;
    QDirIterator it(Prefix, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const mode_t mode = ModeOf(path);
        if (S_ISLNK(mode))
            continue;
        ++checked;
        EXPECT_EQ(mode & 022, 0u) << path.toStdString() << " has mode " << std::oct << (mode & 07777);
        if (S_ISDIR(mode)) {
            EXPECT_EQ(mode & 07777, 0755u) << path.toStdString();
        }
    }
    EXPECT_GE(checked, 15) << Output.toStdString();
}

TEST_F(Install, EachDesktopEntryNamesTheInstalledProgram)
{
    for (const QString& program : {QStringLiteral("dockhost"), QStringLiteral("flashtool")}) {
        QFile entry(Prefix + "/share/applications/" + program + ".desktop");
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << program.toStdString();
        QString exec;
        for (const QByteArray& line : entry.readAll().split('\n'))
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5));
        const QString named = ExecArgument(exec);
        EXPECT_EQ(named.toStdString(), (Prefix + "/bin/" + program).toStdString()) << exec.toStdString();
        const QFileInfo target(named);
        EXPECT_TRUE(target.isExecutable()) << named.toStdString();
        EXPECT_EQ(target.canonicalFilePath().toStdString(),
                  QFileInfo(Prefix + "/lib/dockhost/" + program).canonicalFilePath().toStdString());
        EXPECT_EQ(ModeOf(entry.fileName()) & 07777, 0644u);
    }
}

// The entries are written in the build tree before they are copied: eight
// installs of them at once, three times over, into prefixes of their own.
// Each ends well and its entries name its own programs.
TEST(InstallsAtOnce, EachGetsTheDesktopEntriesOfItsOwnPrefix)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    constexpr int Installs = 8;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QProcess>> installs;
        std::vector<QString> prefixes;
        for (int i = 0; i < Installs; ++i) {
            prefixes.push_back(root.filePath(QStringLiteral("round %1 prefix %2").arg(round).arg(i)));
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(root.path());
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QStringLiteral(DH_CMAKE),
                     {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefixes.back(), QStringLiteral("-P"),
                      QStringLiteral(DH_BUILD_DIR "/install/DesktopEntries.cmake")});
            installs.push_back(std::move(p));
        }
        for (int i = 0; i < Installs; ++i) {
            SCOPED_TRACE(prefixes[i].toStdString());
            QProcess& p = *installs[i];
            ASSERT_TRUE(WaitForEnd(p, InstallWaitMs)) << "the install did not end";
            ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
            for (const QString& program : {QStringLiteral("dockhost"), QStringLiteral("flashtool")}) {
                QFile entry(prefixes[i] + "/share/applications/" + program + ".desktop");
                ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << program.toStdString();
                QString exec;
                for (const QByteArray& line : entry.readAll().split('\n'))
                    if (line.startsWith("Exec="))
                        exec = QString::fromUtf8(line.mid(5));
                EXPECT_EQ(ExecArgument(exec).toStdString(), (prefixes[i] + "/bin/" + program).toStdString());
            }
        }
    }
}

}  // namespace
