#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"

#include <gtest/gtest.h>

namespace {

TEST(GlobalVars, CreatedWithItsListAsTheListeningDockList)
{
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
    QObject owner;
    TGlobalVars* vars = CreateGlobalVars(&owner);
    ASSERT_EQ(GlobalVars, vars);
    EXPECT_EQ(vars->parent(), &owner);
    EXPECT_EQ(ListeningDockList, &vars->ListeningDocks);
    ListeningDockList->append("127.0.0.2");
    EXPECT_EQ(vars->ListeningDocks, QStringList{"127.0.0.2"});
    EXPECT_EQ(vars->GlobalOptions.SoftwareType, 10);
    EXPECT_EQ(vars->GlobalOptions.TemplateName, "Generic(No Change)");

    DestroyGlobalVars();
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
    EXPECT_TRUE(owner.children().isEmpty());
    DestroyGlobalVars();  // nothing left to free
}

TEST(GlobalVars, ReleasedByItsOwner)
{
    {
        QObject owner;
        CreateGlobalVars(&owner);
        ASSERT_NE(GlobalVars, nullptr);
    }
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
}

TEST(ShellGlobals, StartValues)
{
    EXPECT_FALSE(SQLServerAvailable);
    EXPECT_EQ(LoginResult, LoginVerdict::NotChecked);
    EXPECT_EQ(BadSerialDockIndex, 0);
    EXPECT_EQ(DatabaseVersion, 0);
    EXPECT_FALSE(NewDocksFound);
}

}  // namespace
