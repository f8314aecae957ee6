#include "shell/AddMemoLine.h"

#include <QPlainTextEdit>

int TPlainTextMemoLines::LineCount() const
{
    return Memo->document()->isEmpty() ? 0 : Memo->document()->blockCount();
}

void TPlainTextMemoLines::Clear() { Memo->clear(); }

void TPlainTextMemoLines::Add(const QString& Line) { Memo->appendPlainText(Line); }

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
