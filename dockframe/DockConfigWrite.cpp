#include "dockframe/DockConfigWrite.h"

#include "dockframe/DockHoldings.h"
#include "links/NorvaleDock.h"

namespace {

// Reads of the record words before a write goes out with the last ones read.
constexpr int WordReads = 3;

}  // namespace

bool WriteConfigKeepingRecords(TNorvaleDock& Dock, const TDockHoldings& Holdings)
{
    TDockConfigRecord outgoing = *Dock.Config();
    for (int read = 1;; ++read) {
        const uint64_t mark = Holdings.TestsEnded();
        if (!Dock.ReadConfig()) {
            *Dock.Config() = outgoing;
            return false;
        }
        outgoing.RecordCount = Dock.Config()->RecordCount;
        outgoing.FirstRecord = Dock.Config()->FirstRecord;
        outgoing.NextRecord = Dock.Config()->NextRecord;
        *Dock.Config() = outgoing;
        if (!Holdings.TestEndedSince(mark) || read == WordReads)
            break;
    }
    return Dock.WriteConfig();
}
