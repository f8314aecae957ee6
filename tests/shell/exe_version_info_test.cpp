// The version information of the program file: the compiled-in version and
// its fields.

#include "shell/ExeVersionInfo.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(info.LangId(), "0409");
    EXPECT_TRUE(info.FileVersion().isEmpty());
    info.ReadVersionInfo();
    EXPECT_EQ(info.FileVersion(), QStringLiteral(DOCKHOST_VERSION));
    EXPECT_EQ(info.MajorVersion(), QString::number(DOCKHOST_VERSION_MAJOR));
    EXPECT_EQ(info.MinorVersion(), QString::number(DOCKHOST_VERSION_MINOR));

    info.ReadVersionText("6.63.0.2");
    EXPECT_EQ(info.MajorVersion(), "6");
    EXPECT_EQ(info.MinorVersion(), "63");
    EXPECT_EQ(info.Release(), "0");
    EXPECT_EQ(info.Build(), "2");
}
