#include "shell/AddMemoLine.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

TEST(AddMemoLineOnEdit, CountsLinesAndClearsPastTheLimit)
{
    QPlainTextEdit memo;
    TPlainTextMemoLines lines(&memo);
    EXPECT_EQ(lines.LineCount(), 0);
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(AddMemoLine(&memo, QStringLiteral("line %1").arg(i), 1000));
    EXPECT_EQ(lines.LineCount(), 101);
    EXPECT_EQ(memo.toPlainText().section('\n', 0, 0), "line 0");

    ASSERT_TRUE(AddMemoLine(&memo, "after the limit", 100));
    EXPECT_EQ(lines.LineCount(), 1);
    EXPECT_EQ(memo.toPlainText(), "after the limit");

    ASSERT_TRUE(AddMemoLine(&memo, "second", 100));
    EXPECT_EQ(memo.toPlainText(), "after the limit\nsecond");
}

}  // namespace
