// Cases the registry stand-in's fuzz harness found: a value that Write
// accepted could not be read back.

#include "platform/Registry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using platform::Registry;

TEST(RegistryRoundTrip, KeyPathsWithBlanksInsideTheirBackslashesAreFoundAgain)
{
    QTemporaryDir dir;
    Registry reg(dir.path() + "/registry.ini");
    const QString keys[] = {
        QStringLiteral("\\\v\v+\\\\"),
        QStringLiteral("\\ Software\\Halvorn "),
        QStringLiteral(" \\\tSoftware\\Halvorn\\Norvale\\ \\"),
    };
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(reg.Write(key, "Value", key));
        EXPECT_EQ(reg.Read(key, "Value"), key);
        EXPECT_TRUE(reg.KeyExists(key));
        EXPECT_EQ(reg.ValueNames(key), QStringList{"Value"});
    }
    // Blanks and backslashes around a path, in any mix, name the same key.
    EXPECT_EQ(reg.Read("Software\\Halvorn", "Value"), keys[1]);
    EXPECT_EQ(reg.Read("\\\\ software\\halvorn\\ ", "Value"), keys[1]);
}

TEST(RegistryRoundTrip, NamesThatWouldReadAsAKeyLineAreRefused)
{
    QTemporaryDir dir;
    Registry reg(dir.path() + "/registry.ini");
    ASSERT_TRUE(reg.Write("Software\\Halvorn", "Before", "1"));
    // "[a=b]" would come back as a key of its own and hide the values after it.
    EXPECT_FALSE(reg.Write("Software\\Halvorn", "[a", "b]"));
    EXPECT_FALSE(reg.Write("Software\\Halvorn", "[", "x"));
    EXPECT_TRUE(reg.Write("Software\\Halvorn", "After", "2"));
    EXPECT_EQ(reg.ValueNames("Software\\Halvorn"), (QStringList{"Before", "After"}));
    EXPECT_EQ(reg.Read("Software\\Halvorn", "After"), QString("2"));
    // "[" elsewhere in a name, and anywhere in a value, is data.
    ASSERT_TRUE(reg.Write("Software\\Halvorn", "a[b]", "[c]"));
    EXPECT_EQ(reg.Read("Software\\Halvorn", "a[b]"), QString("[c]"));
}

TEST(RegistryRoundTrip, WritingOneValueLeavesEveryOtherValueAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/registry.ini";
    {
        // A file with CRLF line ends whose value itself ends in a carriage return.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Software\\Halvorn]\r\nKept=x\r\r\nPlain=y\r\n");
    }
    Registry reg(path);
    ASSERT_EQ(reg.Read("Software\\Halvorn", "Kept"), QString("x\r"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(reg.Write("Software\\Halvorn", "Other", QString::number(round)));
        EXPECT_EQ(reg.Read("Software\\Halvorn", "Kept"), QString("x\r"));
        EXPECT_EQ(reg.Read("Software\\Halvorn", "Plain"), QString("y"));
    }
}
