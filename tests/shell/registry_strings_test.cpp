/*
 * Checks ReadRegistryString and WriteRegistryString, each test holding a ScopedRegistryFile for
 * its whole body. A read gives the stored text verbatim, up to the first zero character, while it
 * takes at most 513 bytes, with two-byte characters counting twice. It gives empty for anything
 * longer, for a missing key or value and for a registry that cannot be written. Key and value
 * names match without regard to letter case, and a write creates a missing key and reports failure
 * as false.
 */
#include "platform/Registry.h"
#include "shell/RegistryStrings.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Key = QStringLiteral("Software\\Halvorn\\Norvale");

// One read case: Name becomes the test's suffix, Stored is written straight through
// platform::Registry, and Expected is what ReadRegistryString must return for it.
struct ReadCase {
    const char* Name;
    QString Stored;
    QString Expected;
};

class ReadRegistryStringCase : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegistryStringCase, ReadsAsTheFixedBufferAllows)
{
    testing_support::ScopedRegistryFile file;
    // Writing through platform::Registry, not WriteRegistryString, keeps the read cases apart from
    // the write function under test.
    ASSERT_TRUE(platform::Registry::Machine().Write(Key, "Value", GetParam().Stored));
    EXPECT_EQ(ReadRegistryString(Key, "Value"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Buffer, ReadRegistryStringCase,
    ::testing::Values(
        ReadCase{"Plain", "Lot#12", "Lot#12"},
        ReadCase{"Empty", "", ""},
        ReadCase{"VerbatimBlanksAndSeparators", " a,b;c\\d ", " a,b;c\\d "},
        ReadCase{"Exactly513Bytes", QString(513, 'x'), QString(513, 'x')},
        ReadCase{"514BytesFailsWhole", QString(514, 'x'), ""},
        ReadCase{"600Characters", QString(600, 'y'), ""},
        // Two bytes each: 257 characters are 514 bytes.
        ReadCase{"MultiByteCountsBytes", QString(257, QChar(0xE9)), ""},
        ReadCase{"MultiByteWithinBuffer", QString(256, QChar(0xE9)), QString(256, QChar(0xE9))},
        ReadCase{"StopsAtFirstZero", QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), "ab"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RegistryStrings, MissingKeyOrValueReadsEmpty)
{
    testing_support::ScopedRegistryFile file;
    EXPECT_EQ(ReadRegistryString(Key, "Nothing"), QString());
    ASSERT_TRUE(WriteRegistryString(Key, "There", "1"));
    EXPECT_EQ(ReadRegistryString(Key, "Nothing"), QString());
    EXPECT_EQ(ReadRegistryString("Software\\Halvorn\\Missing", "There"), QString());
    // The same key and value in other letter case still find the "1" written above.
    EXPECT_EQ(ReadRegistryString("software\\halvorn\\NORVALE", "THERE"), QString("1"));
}

TEST(RegistryStrings, WriteCreatesTheKeyAndStoresTextVerbatim)
{
    testing_support::ScopedRegistryFile file;
    EXPECT_FALSE(platform::Registry::Machine().KeyExists("Software\\Halvorn\\Norvale\\QC"));
    ASSERT_TRUE(WriteRegistryString("Software\\Halvorn\\Norvale\\QC", "QCDir", " G:\\Qc, Data;1 "));
    EXPECT_EQ(platform::Registry::Machine().Read("Software\\Halvorn\\Norvale\\QC", "QCDir"),
              QString(" G:\\Qc, Data;1 "));
}

TEST(RegistryStrings, WriteReportsFailure)
{
    testing_support::ScopedRegistryFile file;
    QTemporaryDir dir;
    // A plain file stands where a folder is needed, so the registry path below it cannot be made:
    // the write must fail and the read then gives empty.
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("DOCKHOST_REGISTRY", (dir.path() + "/blocker/registry.ini").toLocal8Bit());
    EXPECT_FALSE(WriteRegistryString(Key, "Value", "1"));
    EXPECT_EQ(ReadRegistryString(Key, "Value"), QString());
}

}  // namespace
