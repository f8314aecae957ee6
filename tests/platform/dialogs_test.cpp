/*
 * Checks the dialog layer as tests see it: the test recorder logs each message and question and
 * answers each prompt from answers queued for that kind of prompt. When a kind's queue is empty,
 * the prompt answers No, Cancel or no value. With a null dialog implementation set, prompts fall
 * back to Cancel.
 */
#include "platform/Dialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(Dialogs, TestMainRecordsTextsAndAnswersFromTheScript)
{
    // Answers are queued on the recorder before the prompt that takes them, with a separate queue
    // for each kind of prompt.
    auto& rec = testing_support::Recorder();
    platform::Dialogs().ShowMessage("Device has no pipes!");
    rec.QueueYesNo(true);
    EXPECT_TRUE(platform::Dialogs().AskYesNo("Exit anyway?"));
    EXPECT_FALSE(platform::Dialogs().AskYesNo("Again?"));  // script empty: default No
    rec.QueueText(QString("abc"));
    EXPECT_EQ(platform::Dialogs().AskText("c", "p"), QString("abc"));
    // The only queued text was used above, so this prompt gets no value.
    EXPECT_FALSE(platform::Dialogs().AskText("c", "p").has_value());

    EXPECT_EQ(rec.Messages(), QStringList{"Device has no pipes!"});
    EXPECT_EQ(rec.Questions(), (QStringList{"Exit anyway?", "Again?"}));
    EXPECT_EQ(rec.Count("Device has no pipes!"), 1);
}

TEST(Dialogs, FolderPromptsAnswerFromTheScript)
{
    auto& rec = testing_support::Recorder();
    rec.QueueFolder(QString("/data/sessions"));
    rec.QueueFolder(std::nullopt);
    EXPECT_EQ(platform::Dialogs().AskFolder("Session Download Folder", "/data"), QString("/data/sessions"));
    EXPECT_FALSE(platform::Dialogs().AskFolder("Session Download Folder").has_value());  // cancelled
    EXPECT_FALSE(platform::Dialogs().AskFolder("Session Download Folder").has_value());  // script empty
    // Every prompt counts, whether it was answered, cancelled or unscripted.
    EXPECT_EQ(rec.FolderPrompts(), 3);
    EXPECT_TRUE(rec.Messages().isEmpty());

    rec.QueueFolder(QString("/left/over"));
    // Clear also drops queued answers, so the leftover folder is never handed out.
    rec.Clear();
    EXPECT_FALSE(platform::Dialogs().AskFolder("again").has_value());
}

TEST(Dialogs, OkCancelAndFilePromptAnswerFromTheScript)
{
    auto& rec = testing_support::Recorder();
    rec.QueueOkCancel(true);
    EXPECT_TRUE(platform::Dialogs().AskOkCancel("Erase?"));
    EXPECT_FALSE(platform::Dialogs().AskOkCancel("Erase again?"));  // script empty: Cancel
    rec.QueueFile(QString("/tmp/a.bin"));
    rec.QueueFile(std::nullopt);
    EXPECT_EQ(platform::Dialogs().AskOpenFile("Open", "Binary File (*.bin)"), QString("/tmp/a.bin"));
    EXPECT_FALSE(platform::Dialogs().AskOpenFile("Open", "Binary File (*.bin)").has_value());
    EXPECT_FALSE(platform::Dialogs().AskOpenFile("Open", "Binary File (*.bin)").has_value());  // empty: Cancel

    EXPECT_EQ(rec.OkCancelQuestions(), (QStringList{"Erase?", "Erase again?"}));
    EXPECT_TRUE(rec.Questions().isEmpty());  // Yes/No questions are kept apart
    EXPECT_EQ(rec.FilePrompts(), 3);
    // Every queued answer was taken.
    EXPECT_EQ(rec.PendingAnswers(), 0);
    EXPECT_TRUE(rec.Contains("Erase?"));
}

TEST(Dialogs, FallbackAnswersCancelWithoutBlocking)
{
    // A null implementation leaves prompts on the fallback answers for this scope.
    platform::ScopedDialogs none(nullptr);
    EXPECT_FALSE(platform::Dialogs().AskOkCancel("Erase?"));
    EXPECT_FALSE(platform::Dialogs().AskOpenFile("Open", "Binary File (*.bin)").has_value());
}
