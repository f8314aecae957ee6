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

// Appends Line as a new line of Memo. The newest line stays in view unless
// the user has scrolled away from the end to read older lines; once he
// scrolls back to the end it follows again. (The edit's own rule stops
// following for good once a line wider than the memo brings up the
// horizontal scroll bar, as the last line is then no longer wholly shown,
// and while the memo is hidden.)
void AppendMemoLine(QPlainTextEdit* Memo, const QString& Line);

// No memo: false. When the memo holds more than MaxLines lines it is cleared
// first; then Text is added as a new line (AppendMemoLine); true.
bool AddMemoLine(TMemoLines* Memo, const QString& Text, int MaxLines);
bool AddMemoLine(QPlainTextEdit* Memo, const QString& Text, int MaxLines);
