// The version information of the program file: the compiled-in version and
// its fields, the version block of another file, and the short and long
// version texts with the locale's decimal separator.

#include "shell/ExeVersionInfo.h"
#include "shell/ShellGlobals.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <gtest/gtest.h>

// GetVersionField splits on dots and returns field N, counting from 1. A field past the end
// repeats the last one, while N of 0 or empty text gives an empty string. For example, field 3 of
// "6.63" is "63".
TEST(ExeVersionInfo, FieldsOfAVersionText)
{
    struct Case {
        const char* Text;
        int N;
        const char* Field;
    };
    const Case cases[] = {
        {"6.63.0.2", 1, "6"}, {"6.63.0.2", 2, "63"}, {"6.63.0.2", 3, "0"}, {"6.63.0.2", 4, "2"},
        // Fields past the end repeat the last one.
        {"6.63", 1, "6"},     {"6.63", 2, "63"},     {"6.63", 3, "63"},    {"6.63", 4, "63"},
        {"7", 3, "7"},        {"", 1, ""},           {"6.63.0", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExeVersionInfo::GetVersionField(c.Text, c.N), QString(c.Field)) << c.Text << " " << c.N;
}

TEST(ExeVersionInfo, ReadsTheCompiledInVersion)
{
    TExeVersionInfo info;
    // Before any read, the language id is already "0409" and the file version is empty.
    EXPECT_EQ(info.LangId(), "0409");
    EXPECT_TRUE(info.FileVersion().isEmpty());
    // With no exe name set, ReadVersionInfo takes the compiled-in version.
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), QStringLiteral(DOCKHOST_VERSION));
    EXPECT_EQ(info.MajorVersion(), QString::number(DOCKHOST_VERSION_MAJOR));
    EXPECT_EQ(info.MinorVersion(), QString::number(DOCKHOST_VERSION_MINOR));

    // ReadVersionText splits a given text the same way, replacing the fields read above.
    info.ReadVersionText("6.63.0.2");
    EXPECT_EQ(info.MajorVersion(), "6");
    EXPECT_EQ(info.MinorVersion(), "63");
    EXPECT_EQ(info.Release(), "0");
    EXPECT_EQ(info.Build(), "2");
}

TEST(ExeVersionInfo, EmptyFieldsAndFieldsFarPastTheEnd)
{
    EXPECT_EQ(TExeVersionInfo::GetVersionField("6.63.0.2", 5), "2");
    EXPECT_EQ(TExeVersionInfo::GetVersionField("7", 4), "7");
    // An empty field between two dots stays empty rather than being skipped, so later fields keep
    // their positions: field 3 of "6..1" is "1".
    EXPECT_EQ(TExeVersionInfo::GetVersionField("6..1", 2), "");
    EXPECT_EQ(TExeVersionInfo::GetVersionField("6..1", 3), "1");
}

// SetVersionGlobals joins the fields with the locale's decimal separator: major and minor make
// ShortVersion, and all four make LongVersion, so German gives "6,63".
TEST(ExeVersionInfo, ShortVersionUsesTheLocalesDecimalSeparator)
{
    TExeVersionInfo info;
    info.ReadVersionText("6.63.0.2");

    SetVersionGlobals(info, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ShortVersion, "6.63");
    EXPECT_EQ(LongVersion, "6.63.0.2");

    SetVersionGlobals(info, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ShortVersion, "6,63");
    EXPECT_EQ(LongVersion, "6,63,0,2");

    // A version of two fields repeats the last one: 6.63 reads 6.63.63.63.
    info.ReadVersionText("6.63");
    EXPECT_EQ(LongVersionText(info, QLocale::c()), "6.63.63.63");
}

TEST(ExeVersionInfo, TheRunningProgramCarriesTheProductsStrings)
{
    TExeVersionInfo info;
    info.SetExeName(QCoreApplication::applicationFilePath());
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), QStringLiteral(DOCKHOST_VERSION));
    EXPECT_EQ(info.MajorVersion(), QString::number(DOCKHOST_VERSION_MAJOR));
    EXPECT_FALSE(info.Build().isEmpty());
    EXPECT_EQ(info.ProductName(), "Quilant Norvale");
    EXPECT_EQ(info.CompanyName(), "Halvorn");
    EXPECT_FALSE(info.LegalCopyright().isEmpty());
}

// Reading a file without a version block keeps whatever an earlier ApplyVersionBlock set. With
// nothing set, the short text is only the separator between two empty fields.
TEST(ExeVersionInfo, AFileWithoutAVersionBlockLeavesEveryPropertyUnchanged)
{
    QTemporaryFile other;
    ASSERT_TRUE(other.open());
    TExeVersionInfo info;
    TVersionBlock block;
    block.FileVersion = "1.2.3.4";
    block.ProductName = "earlier";
    info.ApplyVersionBlock(block);

    info.SetExeName(other.fileName());
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), "1.2.3.4");
    EXPECT_EQ(info.ProductName(), "earlier");
    EXPECT_EQ(info.Build(), "4");

    TExeVersionInfo none;
    none.SetExeName(other.fileName());
    none.ReadVersionInfo();
    EXPECT_EQ(ShortVersionText(none, QLocale::c()), ".") << "separators only, as for a file without a block";
}
