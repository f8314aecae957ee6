/*
 * Answers whether the dock's memory keeps unstored records, combining what the last download left
 * with a set of numbered test ends that stores remove.
 */
#include "dockframe/DockHoldings.h"

TDockHolding TDockHoldings::Holding() const
{
    if (Before == TMemory::Unknown)
        return TDockHolding::Unknown;
    if (Before == TMemory::Kept || !Unstored.empty())
        return TDockHolding::Kept;
    return TDockHolding::None;
}

void TDockHoldings::EveryRecordStored(uint64_t Mark)
{
    Before = TMemory::Stored;
    // upper_bound drops every number up to and including Mark: with Mark 3 and {2, 4}, only 4
    // stays counted.
    Unstored.erase(Unstored.begin(), Unstored.upper_bound(Mark));
}

bool TDockHoldings::TestEndedSince(uint64_t Mark) const { return Unstored.upper_bound(Mark) != Unstored.end(); }

uint64_t TDockHoldings::TestEnded()
{
    // Numbers start at 1, leaving 0 free to mean no record in TestStored.
    Unstored.insert(++LastTest);
    return LastTest;
}

void TDockHoldings::TestStored(uint64_t Test)
{
    if (Test != 0)
        Unstored.erase(Test);
}
