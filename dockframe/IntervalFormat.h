#pragma once
// The interval texts of the instrument page: the datalog interval, the
// security beep interval and the calibration-due and bump reminders. Pure
// functions: the text and how the edit that shows it is to be coloured.
// TInstrumentControls applies the colours to its edits; the template task
// (worker thread) takes only the texts.

#include <QString>

// How a format leaves the edit's font. Unchanged: the edit keeps the colour
// and style it had (the security beep and reminder formats do not reset the
// font before they write a value).
enum class TIntervalColour : unsigned char { Unchanged, Black, Green, Blue };

struct TIntervalFormat {
    QString Text;
    TIntervalColour Colour = TIntervalColour::Unchanged;
    // Only meaningful when Colour is not Unchanged: the style goes with it.
    bool Bold = false;
};

// Seconds as "%2d:%02.2d" (minutes and seconds, both truncated toward zero,
// so -90 gives "-1:-30"); 0 "Disabled" in green. The datalog format first
// resets the font to black without style; an instrument without a datalogger
// shows "BlackBox", bold and blue, whatever the seconds.
TIntervalFormat FormatDLIntervalFormat(int Seconds, bool DataloggerPresent);
TIntervalFormat FormatSecurityBeepIntervalFormat(int Seconds);
// Days as "%2d day(s)"; 0 "Disabled" in green.
TIntervalFormat FormatCalDueIntervalFormat(int Days);

// The texts alone.
QString FormatDLIntervalText(int Seconds, bool DataloggerPresent);
QString FormatSecurityBeepIntervalText(int Seconds);
QString FormatCalDueIntervalText(int Days);
