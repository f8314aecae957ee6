#include "shell/DateTimeToSQLStr.h"

#include <QLocale>

QString DateTimeToSQLStr(const QDateTime& DateTime)
{
    // The C locale: fixed separators and ASCII digits whatever the user's
    // locale says.
    const QLocale c = QLocale::c();
    const QString date = c.toString(DateTime.date(), QStringLiteral("yyyy-MM-dd"));
    if (DateTime.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + c.toString(DateTime.time(), QStringLiteral("HH:mm:ss"));
}
