#include "shell/ValidateIPAddress.h"

#include <QStringList>

bool ValidateIPAddress(QString& Text)
{
    const qsizetype length = Text.size();
    if (length == 0 || length > 15)
        return false;

    int dots = 0;
    for (const QChar c : Text) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    if (dots != 3)
        return false;
    if (Text.startsWith(QLatin1Char('.')) || Text.endsWith(QLatin1Char('.')) ||
        Text.contains(QLatin1String("..")))
        return false;

    // Positions from 1 of the three dots.
    const qsizetype p1 = Text.indexOf(QLatin1Char('.')) + 1;
    const qsizetype p2 = Text.indexOf(QLatin1Char('.'), p1) + 1;
    const qsizetype p3 = Text.indexOf(QLatin1Char('.'), p2) + 1;
    const auto within = [](qsizetype v, qsizetype lo, qsizetype hi) { return v >= lo && v <= hi; };
    if (!within(p1, 2, 4) || !within(p2 - p1, 2, 4) || !within(p3 - p2, 2, 4) ||
        !within(length - p3, 1, 3))
        return false;

    QStringList canonical;
    for (const QString& part : Text.split(QLatin1Char('.'))) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
        canonical << QString::number(value);
    }
    Text = canonical.join(QLatin1Char('.'));
    return true;
}
