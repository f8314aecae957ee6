#pragma once
// A bounded memo writer: a memo that grows past its limit is cleared before the
// next line goes in.

#include <QString>

class QPlainTextEdit;

// The lines of a memo as AddMemoLine sees them.
class TMemoLines {
public:
    virtual ~TMemoLines() = default;
    virtual int LineCount() const = 0;
    virtual void Clear() = 0;
    virtual void Add(const QString& Line) = 0;
};

// The lines of a QPlainTextEdit (an empty edit holds no line).
class TPlainTextMemoLines : public TMemoLines {
public:
    explicit TPlainTextMemoLines(QPlainTextEdit* Memo) : Memo(Memo) {}
    int LineCount() const override;
    void Clear() override;
    void Add(const QString& Line) override;

private:
    QPlainTextEdit* Memo;
};

// No memo: false. When the memo holds more than MaxLines lines it is cleared
// first; then Text is added as a new line; true.
bool AddMemoLine(TMemoLines* Memo, const QString& Text, int MaxLines);
bool AddMemoLine(QPlainTextEdit* Memo, const QString& Text, int MaxLines);
