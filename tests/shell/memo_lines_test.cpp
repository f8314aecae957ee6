/*
 * Tests the line limit of AddMemoLine against FakeMemo, a TMemoLines that keeps its lines in a
 * QStringList and counts how many times it is cleared. Each case starts with a given number of
 * lines and checks whether adding one line cleared the memo first. The new line is always last,
 * and a null memo of either type makes AddMemoLine return false.
 */
#include "shell/AddMemoLine.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class FakeMemo : public TMemoLines {
public:
    int LineCount() const override { return static_cast<int>(Lines.size()); }
    void Clear() override
    {
        Lines.clear();
        ++Clears;
    }
    void Add(const QString& Line) override { Lines << Line; }

    QStringList Lines;
    int Clears = 0;
};

FakeMemo MemoOf(int Count)
{
    FakeMemo memo;
    for (int i = 0; i < Count; ++i)
        memo.Lines << QString::number(i);
    return memo;
}

TEST(AddMemoLine, ClearsOnlyWhenOverTheLimit)
{
    // The memo is cleared only when it already holds more lines than MaxLines. With a limit of
    // 100, 100 lines grow to 101, while 101 lines are cleared down to the single new line. A limit
    // of 0 clears 5 lines but not an empty memo.
    const struct {
        int Before;
        int MaxLines;
        int After;
        bool Cleared;
    } cases[] = {{0, 100, 1, false}, {99, 100, 100, false}, {100, 100, 101, false},
                 {101, 100, 1, true}, {5, 0, 1, true}, {0, 0, 1, false}};
    for (const auto& c : cases) {
        FakeMemo memo = MemoOf(c.Before);
        EXPECT_TRUE(AddMemoLine(&memo, "new line", c.MaxLines));
        EXPECT_EQ(memo.LineCount(), c.After) << c.Before << "/" << c.MaxLines;
        EXPECT_EQ(memo.Clears, c.Cleared ? 1 : 0) << c.Before << "/" << c.MaxLines;
        EXPECT_EQ(memo.Lines.last(), "new line");
    }
}

TEST(AddMemoLine, NoMemo)
{
    EXPECT_FALSE(AddMemoLine(static_cast<TMemoLines*>(nullptr), "x", 10));
    EXPECT_FALSE(AddMemoLine(static_cast<QPlainTextEdit*>(nullptr), "x", 10));
}

}  // namespace
