#include "platform/Registry.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
