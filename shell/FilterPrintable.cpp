#include "shell/FilterPrintable.h"

namespace {

bool IsKept(char16_t c)
{
    return c == 32 || c == 33 || (c >= 35 && c <= 39) || (c >= 44 && c <= 57) ||
           (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

}  // namespace

QString FilterPrintable(const QString& Text, const QString& Default)
{
    QString kept;
    kept.reserve(Text.size());
    for (const QChar c : Text)
        if (IsKept(c.unicode()))
            kept += c;
    // Only blanks can be left as white space, so a plain trim trims blanks.
    kept = kept.trimmed();
    return kept.isEmpty() ? Default : kept;
}
