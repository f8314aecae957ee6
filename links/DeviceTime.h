#pragma once
// Device times: the wall-clock dates and times that a dock or an instrument
// keeps and writes (its clock, the packed times of its test records, pages
// and logs). A device knows no time zone and no daylight saving. On the night
// the PC's zone skips from 02:00 to 03:00 a device may well write 02:30, and
// on the night the zone goes back it writes 02:30 once where the PC lives
// through it twice. As a local time of the PC such a value would be invalid
// or ambiguous; a device time is none of that.
//
// Device times are therefore QDateTime values in UTC used as a plain
// wall-clock carrier: date() and time() are the fields exactly as the device
// wrote them, in whatever zone the PC runs, and no conversion ever moves
// them. They are stored and shown as written (DateTimeToSQLStr and formats
// read date() and time(); Qt::ISODate would add a "Z" that means nothing
// here). Compare and subtract device times only with device times:
// DeviceWallClockNow is the PC's own wall clock in the same form.

#include <QDateTime>

// The device time of these fields; invalid only when they are no valid date
// or time.
QDateTime DeviceWallClock(const QDate& Date, const QTime& Time);
// The wall-clock fields that Moment shows in its own time spec (a local time
// shows the PC's local date and time), as a device time.
QDateTime DeviceWallClock(const QDateTime& Moment);
// The PC's local wall clock now, as a device time.
QDateTime DeviceWallClockNow();
