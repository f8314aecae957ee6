#include "platform/Dialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(Dialogs, TestMainRecordsTextsAndAnswersFromTheScript)
{
    auto& rec = testing_support::Recorder();
    platform::Dialogs().ShowMessage("Device has no pipes!");
    rec.QueueYesNo(true);
    EXPECT_TRUE(platform::Dialogs().AskYesNo("Exit anyway?"));
    EXPECT_FALSE(platform::Dialogs().AskYesNo("Again?"));  // script empty: default No
    rec.QueueText(QString("abc"));
    EXPECT_EQ(platform::Dialogs().AskText("c", "p"), QString("abc"));
    EXPECT_FALSE(platform::Dialogs().AskText("c", "p").has_value());

    EXPECT_EQ(rec.Messages(), QStringList{"Device has no pipes!"});
    EXPECT_EQ(rec.Questions(), (QStringList{"Exit anyway?", "Again?"}));
    EXPECT_EQ(rec.Count("Device has no pipes!"), 1);
}
