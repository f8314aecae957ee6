/*
 * Builds device times by stamping the given date and time fields as UTC, so no zone rule shifts
 * them; invalid fields give an invalid QDateTime.
 */
#include "links/DeviceTime.h"

QDateTime DeviceWallClock(const QDate& Date, const QTime& Time)
{
    if (!Date.isValid() || !Time.isValid())
        return QDateTime();
    return QDateTime(Date, Time, Qt::UTC);
}

QDateTime DeviceWallClock(const QDateTime& Moment)
{
    if (!Moment.isValid())
        return QDateTime();
    return DeviceWallClock(Moment.date(), Moment.time());
}

QDateTime DeviceWallClockNow() { return DeviceWallClock(QDateTime::currentDateTime()); }
