// The version block and the version globals: fields of a dotted version,
// the compiled-in block of the running program, and the short and long
// version texts with the locale's decimal separator.

#include "shell/ExeVersionInfo.h"
#include "shell/ShellGlobals.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

TExeVersionInfo InfoWithFileVersion(const QString& FileVersion, const QString& Copyright = QString())
{
    TExeVersionInfo info;
    TVersionBlock block;
    block.FileVersion = FileVersion;
    block.LegalCopyright = Copyright;
    info.ApplyVersionBlock(block);
    return info;
}

}  // namespace

// Fields are numbered from 1. A number past the end gives the last field ("6.63", 3 → "63"), an
// empty part between dots gives "", and 0 gives "".
TEST(ExeVersionInfo, GetVersionFieldRepeatsTheLastFieldPastTheEnd)
{
    struct Case {
        const char* Version;
        int N;
        const char* Field;
    } cases[] = {
        {"6.63", 1, "6"},      {"6.63", 2, "63"},     {"6.63", 3, "63"},    {"6.63", 4, "63"},
        {"6.63.0.2", 3, "0"},  {"6.63.0.2", 4, "2"},  {"6.63.0.2", 5, "2"}, {"7", 1, "7"},
        {"7", 4, "7"},         {"", 2, ""},           {"6..1", 2, ""},      {"6..1", 3, "1"},
        {"1.2.3.4", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Version) + " field " + std::to_string(c.N));
        EXPECT_EQ(TExeVersionInfo::GetVersionField(c.Version, c.N), c.Field);
    }
}

// A new object has language "0409" and every version and name field empty.
TEST(ExeVersionInfo, CreatedEmptyWithLanguage0409)
{
    TExeVersionInfo info;
    EXPECT_EQ(info.LangId(), "0409");
    EXPECT_EQ(info.FileVersion(), "");
    EXPECT_EQ(info.MajorVersion(), "");
    EXPECT_EQ(info.CompanyName(), "");
}

TEST(ExeVersionInfo, TheFileVersionIsSplitIntoFourFields)
{
    const TExeVersionInfo info = InfoWithFileVersion("6.63.0.2", "(C)");
    EXPECT_EQ(info.MajorVersion(), "6");
    EXPECT_EQ(info.MinorVersion(), "63");
    EXPECT_EQ(info.Release(), "0");
    EXPECT_EQ(info.Build(), "2");
    EXPECT_EQ(info.LegalCopyright(), "(C)");
}

// ShortVersion joins major and minor, and LongVersion all four fields, with the locale's decimal
// separator; German turns them into "6,63" and "6,63,0,2".
TEST(ExeVersionInfo, ShortVersionUsesTheLocalesDecimalSeparator)
{
    const TExeVersionInfo info = InfoWithFileVersion("6.63.0.2");

    SetVersionGlobals(info, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ShortVersion, "6.63");
    EXPECT_EQ(LongVersion, "6.63.0.2");

    SetVersionGlobals(info, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ShortVersion, "6,63");
    EXPECT_EQ(LongVersion, "6,63,0,2");
}

// Reads the block compiled into this test binary and compares it with the DOCKHOST_VERSION macro,
// which must have at least major and minor parts.
TEST(ExeVersionInfo, TheRunningProgramCarriesTheCompiledInVersion)
{
    TExeVersionInfo info;
    info.SetExeName(QCoreApplication::applicationFilePath());
    info.ReadVersionInfo();
    const QStringList parts = QStringLiteral(DOCKHOST_VERSION).split('.');
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(info.MajorVersion(), parts[0]);
    EXPECT_EQ(info.MinorVersion(), parts[1]);
    EXPECT_EQ(info.FileVersion().split('.').size(), 4);
    EXPECT_EQ(info.ProductName(), "Quilant Norvale");
    EXPECT_FALSE(info.LegalCopyright().isEmpty());
}

// An empty temporary file has no version block, so reading it keeps the values applied before.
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
    // A new object on the same file keeps its empty fields, so the C locale's "." joins two empty
    // strings.
    EXPECT_EQ(ShortVersionText(none, QLocale::c()), ".") << "separators only, as for a file without a block";
}
