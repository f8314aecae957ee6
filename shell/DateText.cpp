/*
 * Formats dates and times in a given locale: the short date, and the long time stripped of its
 * time-zone field, joined by a blank unless the time is exactly midnight.
 */
#include "shell/DateText.h"

namespace {

// The locale's long time format without its time-zone field ("t" outside
// quotes) and the blanks that separated it.
QString LongTimeFormat(const QLocale& Settings)
{
    const QString format = Settings.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // Quote marks toggle literal text, so a 't' inside quotes is kept; the quote characters
        // themselves are kept as well.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    // simplified() collapses the blanks left where the zone field was removed, so "HH:mm:ss t"
    // becomes "HH:mm:ss".
    return out.simplified();
}

}  // namespace

QString FormatDateText(const QDate& Date, const QLocale& Settings)
{
    return Settings.toString(Date, Settings.dateFormat(QLocale::ShortFormat));
}

QString FormatLongTimeText(const QTime& Time, const QLocale& Settings)
{
    return Settings.toString(Time, LongTimeFormat(Settings));
}

QString FormatDateTimeText(const QDateTime& Moment, const QLocale& Settings)
{
    const QString date = FormatDateText(Moment.date(), Settings);
    if (Moment.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + FormatLongTimeText(Moment.time(), Settings);
}
