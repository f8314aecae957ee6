// The interval formats of the instrument page, as tables.

#include "dockframe/IntervalFormat.h"

#include <gtest/gtest.h>

namespace {

using C = TIntervalColour;

// One row of the datalog table: the input seconds and datalogger flag, then the expected text,
// colour and boldness.
struct DLCase {
    int Seconds;
    bool Datalogger;
    const char* Text;
    C Colour;
    bool Bold;
};

TEST(IntervalFormat, DatalogInterval)
{
    // Minutes and seconds are split with seconds always two digits and minutes padded to width
    // two. For example 90 gives " 1:30", while 32767 gives 546 minutes and 7 seconds, "546:07",
    // wider than the pad.
    const DLCase cases[] = {
        {90, true, " 1:30", C::Black, false},
        {59, true, " 0:59", C::Black, false},
        {60, true, " 1:00", C::Black, false},
        {1, true, " 0:01", C::Black, false},
        {600, true, "10:00", C::Black, false},
        {32767, true, "546:07", C::Black, false},
        // Truncation toward zero on both parts.
        {-90, true, "-1:-30", C::Black, false},
        {-30, true, " 0:-30", C::Black, false},
        {0, true, "Disabled", C::Green, false},
        // Without a datalogger the instrument is a black box, whatever the seconds.
        {0, false, "BlackBox", C::Blue, true},
        {90, false, "BlackBox", C::Blue, true},
    };
    for (const DLCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Seconds << " datalogger " << c.Datalogger);
        const TIntervalFormat f = FormatDLIntervalFormat(c.Seconds, c.Datalogger);
        EXPECT_EQ(f.Text, QString::fromLatin1(c.Text));
        EXPECT_EQ(f.Colour, c.Colour);
        EXPECT_EQ(f.Bold, c.Bold);
        // The text-only function must give exactly the text of the full format for every row.
        EXPECT_EQ(FormatDLIntervalText(c.Seconds, c.Datalogger), f.Text);
    }
}

struct PlainCase {
    int Value;
    const char* Text;
    C Colour;
};

// The formats that keep the edit's font unless the value is 0.
template <size_t N>
void ExpectPlain(const PlainCase (&Cases)[N], TIntervalFormat (*Format)(int), QString (*Text)(int))
{
    // Every value, disabled or not, keeps the font non-bold; only the colour and text differ
    // between 0 and the rest.
    for (const PlainCase& c : Cases) {
        SCOPED_TRACE(c.Value);
        const TIntervalFormat f = Format(c.Value);
        EXPECT_EQ(f.Text, QString::fromLatin1(c.Text));
        EXPECT_EQ(f.Colour, c.Colour);
        EXPECT_FALSE(f.Bold);
        EXPECT_EQ(Text(c.Value), f.Text);
    }
}

TEST(IntervalFormat, SecurityBeepKeepsTheFontUnlessDisabled)
{
    // Minutes are not folded into hours: 3600 seconds is "60:00". A negative value splits like the
    // datalog one: -61 gives -1 and -01.
    const PlainCase cases[] = {
        {59, " 0:59", C::Unchanged},
        {90, " 1:30", C::Unchanged},
        {3600, "60:00", C::Unchanged},
        {-61, "-1:-01", C::Unchanged},
        {0, "Disabled", C::Green},
    };
    ExpectPlain(cases, FormatSecurityBeepIntervalFormat, FormatSecurityBeepIntervalText);
}

TEST(IntervalFormat, ReminderDays)
{
    // Days are padded to width two, so 7 becomes " 7 day(s)" and 255 keeps its three digits.
    const PlainCase cases[] = {
        {7, " 7 day(s)", C::Unchanged},
        {1, " 1 day(s)", C::Unchanged},
        {30, "30 day(s)", C::Unchanged},
        {255, "255 day(s)", C::Unchanged},
        {0, "Disabled", C::Green},
    };
    ExpectPlain(cases, FormatCalDueIntervalFormat, FormatCalDueIntervalText);
}

}  // namespace
