#include "dockframe/DockConfigWrite.h"

#include "dockframe/DockHoldings.h"
#include "links/NorvaleDock.h"

namespace {

// Reads of the record words before a write is given up.
constexpr int WordReads = 3;

}  // namespace

TConfigWrite WriteConfigKeepingRecords(TNorvaleDock& Dock, const TDockHoldings& Holdings)
{
    TDockConfigRecord outgoing = *Dock.Config();
    for (int read = 1; read <= WordReads; ++read) {
        const uint64_t mark = Holdings.TestsEnded();
        if (!Dock.ReadConfig()) {
            *Dock.Config() = outgoing;
            return TConfigWrite::NotRead;
        }
        outgoing.RecordCount = Dock.Config()->RecordCount;
        outgoing.FirstRecord = Dock.Config()->FirstRecord;
        outgoing.NextRecord = Dock.Config()->NextRecord;
        *Dock.Config() = outgoing;
        // A test the dock reported ended during the read may or may not be
        // counted in the words it stated.
        if (Holdings.TestsEnded() == mark)
            return Dock.WriteConfig() ? TConfigWrite::Written : TConfigWrite::NotWritten;
    }
    return TConfigWrite::WordsMoving;
}
