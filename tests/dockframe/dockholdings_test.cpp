// What the dock still holds: the three states through the events that
// change them, as sequences of steps.

#include "dockframe/DockHoldings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Gives each holding a word so that a failed EXPECT_STREQ shows the state by name; "?" covers any
// value outside the three listed.
const char* Name(TDockHolding H)
{
    switch (H) {
    case TDockHolding::None: return "none";
    case TDockHolding::Kept: return "kept";
    case TDockHolding::Unknown: return "unknown";
    }
    return "?";
}

// A sequence of steps over one holdings object; each step may name a test
// ("a", "b" ...) that it records or stores, or a mark it takes or uses.
struct Sequence {
    TDockHoldings H;
    // Maps a step's test name to the number TestEnded returned for it; Stored looks the name up
    // with at(), so a step that stores a test never ended throws std::out_of_range.
    std::map<std::string, uint64_t> Tests;
    // Maps a mark name to the number CountAsked returned; AllStored needs a mark already taken,
    // for the same reason.
    std::map<std::string, uint64_t> Marks;

    void Ended(const std::string& Test) { Tests[Test] = H.TestEnded(); }
    void Stored(const std::string& Test) { H.TestStored(Tests.at(Test)); }
    void Count(const std::string& Mark) { Marks[Mark] = H.CountAsked(); }
    void AllStored(const std::string& Mark) { H.EveryRecordStored(Marks.at(Mark)); }
};

struct Case {
    const char* Name;
    std::function<void(Sequence&)> Steps;
    TDockHolding Expected;
};

// Each case runs its steps on a fresh Sequence and checks only the holding at the end.
TEST(DockHoldings, StatesThroughDownloadsAndSessions)
{
    const Case cases[] = {
        {"a new frame knows nothing", [](Sequence&) {}, TDockHolding::Unknown},
        {"a download that found the memory empty",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
         },
         TDockHolding::None},
        {"a download that stopped before the count", [](Sequence& S) { S.H.MarkUnknown(); }, TDockHolding::Unknown},
        {"records a download could not store",
         [](Sequence& S) {
             S.Count("m");
             S.H.RecordsKept();
         },
         TDockHolding::Kept},
        {"a restart after a clean download",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.H.MarkUnknown();
         },
         TDockHolding::Unknown},
        {"a session's test between its end and its database task",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
         },
         TDockHolding::Kept},
        {"a session's test stored by its database task",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             S.Stored("a");
         },
         TDockHolding::None},
        {"a session's test stored while the memory is unknown",
         [](Sequence& S) {
             // With no count ever taken, storing the only ended test leaves the memory Unknown,
             // not None.
             S.Ended("a");
             S.Stored("a");
         },
         TDockHolding::Unknown},
        {"the test of the session before, never stored, the next one's stored",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             S.Ended("b");
             S.Stored("b");
         },
         TDockHolding::Kept},
        {"a download stores the test the session before left",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             S.Ended("b");
             S.Stored("b");
             S.Count("n");
             S.AllStored("n");
         },
         TDockHolding::None},
        {"a test that ended after the download read its count",
         [](Sequence& S) {
             // The test ends after mark "n" is taken, so EveryRecordStored("n") does not cover it
             // and the holding stays Kept.
             S.Count("n");
             S.Ended("a");
             S.AllStored("n");
         },
         TDockHolding::Kept},
        {"a test stored twice (a second task of the same test)",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             S.Stored("a");
             // The second Stored("a") must not also account for "b", which is still unstored.
             S.Ended("b");
             S.Stored("a");
         },
         TDockHolding::Kept},
        {"no test to store (number 0)",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             // Test numbers are never 0 (the next test checks this), so storing 0 leaves "a"
             // unstored.
             S.H.TestStored(0);
         },
         TDockHolding::Kept},
        {"a download that failed after a clean one, the session's test stored since",
         [](Sequence& S) {
             S.Count("m");
             S.AllStored("m");
             S.Ended("a");
             // A failed download after "a" is stored keeps the holding Kept even once "a" is
             // stored.
             S.H.RecordsKept();
             S.Stored("a");
         },
         TDockHolding::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new Sequence per case keeps earlier cases' tests and marks from carrying over.
        Sequence s;
        c.Steps(s);
        EXPECT_STREQ(Name(s.H.Holding()), Name(c.Expected));
        // Clearing is allowed exactly when the holding is None.
        EXPECT_EQ(s.H.MayClear(), c.Expected == TDockHolding::None);
    }
}

// "a" ends before the mark and "b" after it, so the mark separates them.
TEST(DockHoldings, TestsEndedSinceACountAreToldApart)
{
    TDockHoldings h;
    const uint64_t a = h.TestEnded();
    const uint64_t mark = h.CountAsked();
    EXPECT_FALSE(h.TestEndedSince(mark));
    const uint64_t b = h.TestEnded();
    EXPECT_TRUE(h.TestEndedSince(mark));
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(h.TestsUnstored(), 2);
    // This stores only what ended up to the mark: "a" goes and "b" remains. The count drops from 2
    // to 1, and "b" still counts as ended since the mark.
    h.EveryRecordStored(mark);
    EXPECT_EQ(h.TestsUnstored(), 1);
    EXPECT_TRUE(h.TestEndedSince(mark));
    // With "b" stored nothing is left unstored, and the earlier count makes the holding None
    // rather than Unknown.
    h.TestStored(b);
    EXPECT_FALSE(h.TestEndedSince(mark));
    EXPECT_EQ(h.Holding(), TDockHolding::None);
}

}  // namespace
