#include "platform/Registry.h"
#include "support/FileModesHold.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using platform::Registry;

TEST(Registry, KeyPathsAndNamesIgnoreCaseValuesStayVerbatim)
{
    testing_support::ScopedRegistryFile file;
    Registry reg = Registry::Machine();
    EXPECT_EQ(reg.FilePath(), file.Path());

    const QString tricky = QStringLiteral(" a,b;c\\d=e [x] ");
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "DockLocation", tricky));
    EXPECT_EQ(reg.Read("SOFTWARE\\halvorn\\NORVALE", "docklocation"), tricky);
    EXPECT_EQ(reg.Read("\\Software\\Halvorn\\Norvale\\", "DockLocation"), tricky);
    EXPECT_FALSE(reg.Read("Software\\Halvorn\\Norvale", "Missing").has_value());
    EXPECT_FALSE(reg.Read("Software\\Halvorn", "DockLocation").has_value());

    // Rewriting under another spelling keeps one value.
    ASSERT_TRUE(reg.Write("software\\HALVORN\\norvale", "DOCKLOCATION", "x"));
    EXPECT_EQ(reg.ValueNames("Software\\Halvorn\\Norvale"), QStringList{"DockLocation"});
    EXPECT_EQ(reg.Read("Software\\Halvorn\\Norvale", "DockLocation"), QString("x"));

    // Empty values are values.
    ASSERT_TRUE(reg.Write("Software\\Halvorn\\Norvale", "Empty", ""));
    EXPECT_EQ(reg.Read("Software\\Halvorn\\Norvale", "Empty"), QString(""));
}

TEST(Registry, RefusesWhatItCannotStoreAndReportsWriteFailures)
{
    QTemporaryDir dir;
    // The parent of the file is a regular file: nothing can be written there.
    const QString blocker = dir.path() + "/blocker";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Registry blocked(blocker + "/registry.ini");
    EXPECT_FALSE(blocked.Write("Software\\Halvorn", "A", "1"));

    Registry reg(dir.path() + "/registry.ini");
    EXPECT_FALSE(reg.Write("Software\\Halvorn", "A", "two\nlines"));
    EXPECT_FALSE(reg.Write("Software\\Halvorn", "A=B", "1"));
    EXPECT_FALSE(reg.Write("", "A", "1"));
    EXPECT_FALSE(reg.Read("Software\\Halvorn", "A").has_value());
    EXPECT_TRUE(reg.Write("Software\\Halvorn", "A", "1"));
    EXPECT_TRUE(reg.DeleteValue("Software\\Halvorn", "a"));
    EXPECT_FALSE(reg.Read("Software\\Halvorn", "A").has_value());
    EXPECT_TRUE(reg.KeyExists("software\\halvorn"));
}

// A file that is there but cannot be read is told apart from a missing one,
// with the system's reason; its values read as missing.
TEST(Registry, AFileThatIsThereButCannotBeReadSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto file = [&](const QString& Name, QFileDevice::Permissions Mode) {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Software\\Halvorn]\nA=1\n");
        f.close();
        EXPECT_TRUE(f.setPermissions(Mode));
        return f.fileName();
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString readable = file("readable.ini", owner);
    const QString closed = file("closed.ini", QFileDevice::Permissions());
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder.ini"));
    // A folder that may not be searched, with a readable file in it.
    ASSERT_TRUE(QDir(dir.path()).mkpath("shut"));
    file("shut/inside.ini", owner);
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("shut"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const struct {
        QString Path;
        int Error;  // 0: no problem
    } cases[] = {
        {readable, 0},
        {dir.filePath("missing.ini"), 0},
        {readable + "/below.ini", 0},  // a file where a folder should be: nothing there
        {dir.filePath("folder.ini"), EISDIR},
        {closed, EACCES},
        {dir.filePath("shut/inside.ini"), EACCES},
    };
    testing_support::ScopedFileModesHold modes;
    ASSERT_TRUE(modes.Ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const Registry reg(c.Path);
        EXPECT_EQ(reg.ReadProblem(), c.Error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(c.Error)));
        EXPECT_EQ(reg.Read("Software\\Halvorn", "A").has_value(), c.Path == readable);
    }
    // So that the folder can be removed.
    EXPECT_TRUE(QFile::setPermissions(dir.filePath("shut"), owner | QFileDevice::ExeOwner));
}
