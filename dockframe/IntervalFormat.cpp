#include "dockframe/IntervalFormat.h"

namespace {

QString MinutesAndSeconds(int Seconds)
{
    // C++ division and remainder truncate toward zero, as the texts want.
    return QString::asprintf("%2d:%02.2d", Seconds / 60, Seconds % 60);
}

TIntervalFormat Disabled() { return {QStringLiteral("Disabled"), TIntervalColour::Green, false}; }

}  // namespace

TIntervalFormat FormatDLIntervalFormat(int Seconds, bool DataloggerPresent)
{
    TIntervalFormat f{QString(), TIntervalColour::Black, false};
    if (Seconds != 0)
        f.Text = MinutesAndSeconds(Seconds);
    else
        f = Disabled();
    if (!DataloggerPresent)
        f = {QStringLiteral("BlackBox"), TIntervalColour::Blue, true};
    return f;
}

TIntervalFormat FormatSecurityBeepIntervalFormat(int Seconds)
{
    if (Seconds == 0)
        return Disabled();
    return {MinutesAndSeconds(Seconds), TIntervalColour::Unchanged, false};
}

TIntervalFormat FormatCalDueIntervalFormat(int Days)
{
    if (Days == 0)
        return Disabled();
    return {QString::asprintf("%2d", Days) + QStringLiteral(" day(s)"), TIntervalColour::Unchanged, false};
}

QString FormatDLIntervalText(int Seconds, bool DataloggerPresent)
{
    return FormatDLIntervalFormat(Seconds, DataloggerPresent).Text;
}

QString FormatSecurityBeepIntervalText(int Seconds) { return FormatSecurityBeepIntervalFormat(Seconds).Text; }

QString FormatCalDueIntervalText(int Days) { return FormatCalDueIntervalFormat(Days).Text; }
