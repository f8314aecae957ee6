#pragma once
// Dates and times as the program shows them, in the format settings of the
// options (TGlobalOptions::FormatSettings): the short date, a blank and the
// long time; a moment at exactly midnight shows the date alone. The long
// time is the locale's without its time-zone name.

#include <QDateTime>
#include <QLocale>
#include <QString>

QString FormatDateTimeText(const QDateTime& Moment, const QLocale& Settings);
QString FormatDateText(const QDate& Date, const QLocale& Settings);
QString FormatLongTimeText(const QTime& Time, const QLocale& Settings);
