#pragma once

#include <QDateTime>
#include <QString>

// "yyyy-mm-dd hh:nn:ss" (24-hour clock, ASCII digits, the same text in every
// locale); only "yyyy-mm-dd" when the time of day is exactly midnight.
// The fixed date-time text used with the database.
QString DateTimeToSQLStr(const QDateTime& DateTime);
