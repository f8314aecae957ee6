#include "shell/AddMemoLine.h"

#include "platform/Wait.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTextBlock>
#include <QTextCursor>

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

// True when the memo's last line, from its start to its end, lies inside the
// viewport.
bool LastLineShown(const QPlainTextEdit& Memo)
{
    QTextCursor c(Memo.document()->lastBlock());
    const QRect start = Memo.cursorRect(c);
    c.movePosition(QTextCursor::EndOfBlock);
    const QRect end = Memo.cursorRect(c);
    return start.top() >= 0 && end.bottom() <= Memo.viewport()->height();
}

// The memo keeps its newest line in view through a line wider than the memo
// (which brings up the horizontal scroll bar) and a line that wraps, in both
// wrap modes the program uses; a user who scrolled up keeps the place he
// reads; once back at the end the memo follows again.
TEST(AddMemoLineOnEdit, TheNewestLineStaysInViewUnlessTheUserScrolledUp)
{
    for (const auto mode : {QPlainTextEdit::NoWrap, QPlainTextEdit::WidgetWidth}) {
        SCOPED_TRACE(mode == QPlainTextEdit::NoWrap ? "no wrap" : "wrapped");
        QPlainTextEdit memo;
        memo.setReadOnly(true);
        memo.setLineWrapMode(mode);
        memo.resize(320, 140);
        memo.show();
        ASSERT_TRUE(platform::PumpUntil([&] { return memo.isVisible(); }, 2000));
        for (int i = 0; i < 30; ++i)
            AppendMemoLine(&memo, QStringLiteral("line %1").arg(i));
        EXPECT_TRUE(LastLineShown(memo));
        AppendMemoLine(&memo, QStringLiteral("The Data was Downloaded to: /home/site/dockhost/QuilantData/"
                                             "Quilant GX-#4010003_2024-05-17_09-41.qnp"));
        for (const char* line : {"Eventlogger Cleared...", "Datalogger Cleared...", "Device Removed at 09:42:05"}) {
            AppendMemoLine(&memo, QString::fromLatin1(line));
            platform::PumpFor(5);
            EXPECT_TRUE(LastLineShown(memo)) << line;
        }
        EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());

        // The user turns the wheel up: his place is kept while lines come.
        for (int k = 0; k < 3; ++k) {
            const QPointF at(20, 20);
            QWheelEvent wheel(at, memo.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(memo.viewport(), &wheel);
        }
        const int place = memo.verticalScrollBar()->value();
        ASSERT_LT(place, memo.verticalScrollBar()->maximum());
        for (int i = 0; i < 5; ++i)
            AppendMemoLine(&memo, QStringLiteral("later %1").arg(i));
        platform::PumpFor(5);
        EXPECT_EQ(memo.verticalScrollBar()->value(), place) << "the user's place is kept";
        EXPECT_FALSE(LastLineShown(memo));

        // Dragged back to the end, the memo follows again.
        memo.verticalScrollBar()->setSliderPosition(memo.verticalScrollBar()->maximum());
        AppendMemoLine(&memo, QStringLiteral("newest ") + QString(120, QLatin1Char('y')));
        AppendMemoLine(&memo, QStringLiteral("newest"));
        platform::PumpFor(5);
        EXPECT_TRUE(LastLineShown(memo));
    }
}

}  // namespace
