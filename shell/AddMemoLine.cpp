#include "shell/AddMemoLine.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>

namespace {

// Keeps a memo's newest line in view until the user scrolls away from the
// end, and again once he scrolls back to it. Only the user's own scrolling
// (wheel, keys, scroll bar) counts: the range also grows by itself when a
// line wider than the memo brings up the horizontal scroll bar and the
// viewport gets lower, and the end is followed through that too.
class TMemoEndFollower : public QObject {
public:
    explicit TMemoEndFollower(QPlainTextEdit* Memo) : QObject(Memo), Bar(Memo->verticalScrollBar())
    {
        setObjectName(QStringLiteral("MemoEndFollower"));
        connect(Bar, &QAbstractSlider::actionTriggered, this,
                [this] { Following = Bar->sliderPosition() >= Bar->maximum(); });
        connect(Bar, &QAbstractSlider::rangeChanged, this, [this](int, int Maximum) {
            if (Following)
                Bar->setValue(Maximum);
        });
    }

    void FollowEnd()
    {
        if (Following && Bar)
            Bar->setValue(Bar->maximum());
    }

    static TMemoEndFollower* Of(QPlainTextEdit* Memo)
    {
        auto* follower = dynamic_cast<TMemoEndFollower*>(
            Memo->findChild<QObject*>(QStringLiteral("MemoEndFollower"), Qt::FindDirectChildrenOnly));
        return follower ? follower : new TMemoEndFollower(Memo);
    }

private:
    QPointer<QScrollBar> Bar;
    bool Following = true;
};

}  // namespace

void AppendMemoLine(QPlainTextEdit* Memo, const QString& Line)
{
    TMemoEndFollower* follower = TMemoEndFollower::Of(Memo);
    Memo->appendPlainText(Line);
    follower->FollowEnd();
}

int TPlainTextMemoLines::LineCount() const
{
    return Memo->document()->isEmpty() ? 0 : Memo->document()->blockCount();
}

void TPlainTextMemoLines::Clear() { Memo->clear(); }

void TPlainTextMemoLines::Add(const QString& Line) { AppendMemoLine(Memo, Line); }

bool AddMemoLine(TMemoLines* Memo, const QString& Text, int MaxLines)
{
    if (!Memo)
        return false;
    if (Memo->LineCount() > MaxLines)
        Memo->Clear();
    Memo->Add(Text);
    return true;
}

bool AddMemoLine(QPlainTextEdit* Memo, const QString& Text, int MaxLines)
{
    if (!Memo)
        return false;
    TPlainTextMemoLines lines(Memo);
    return AddMemoLine(&lines, Text, MaxLines);
}
