#pragma once
// What the dock still holds: whether the dock's memory keeps test records
// that are stored nowhere else. The dock writes a record of every test it
// runs; a clear of its memory ("CLT") takes them all, so a clear may go only
// while every record in the memory is stored (in the database, or saved in a
// file a technician can recover it from).
//
// Three states:
//   None     every record in the memory is stored, or the memory is empty;
//   Kept     the memory keeps at least one record stored nowhere else;
//   Unknown  nothing is known about the memory: the frame has just started,
//            the dock was restarted (it may have run tests on its own while
//            no PC served it), or a download ended before it knew the count.
// Only a download that read the count and stored every record (or found
// none) makes it None; a session's clear goes as a plain "CLT" only then,
// otherwise the dock's records are downloaded first.
//
// Two things decide the state: what the last download left (the memory
// before), and the records of tests the dock reported ended ("EVT3"), in a
// live session or during a listening visit. Each such record gets a number;
// it stays counted until the session's database task stored it or a
// download stored the memory. Forgetting which session a record belongs to (the next arrival,
// the instrument taken out, a broken link) leaves it counted: it keeps the
// memory from being cleared until something stored it.
//
// Pure logic; GUI thread only.

#include <cstdint>
#include <set>

enum class TDockHolding : uint8_t { None, Kept, Unknown };

class TDockHoldings {
public:
    TDockHolding Holding() const;
    // Nothing but stored records in the memory: a plain clear loses nothing.
    bool MayClear() const { return Holding() == TDockHolding::None; }

    // --- downloads of the dock's memory ---------------------------------------------
    // Nothing is known about the memory (a restart of the dock, a download
    // that failed before it read the count).
    void MarkUnknown() { Before = TMemory::Unknown; }
    // The dock's record count is about to be asked for: the mark names this
    // moment for the calls below. A test the dock reports ended from now on
    // may or may not be among the records counted (the dock's events and
    // the count's reply cross on the way), so it counts as after the mark.
    uint64_t CountAsked() { return Asked = LastTest; }
    // The mark of the last count asked for.
    uint64_t LastCountAsked() const { return Asked; }
    // The download whose count was asked for at Mark stored every record it
    // counted (or there were none, or the memory was initialized): tests the
    // dock reported ended before then are in the database.
    void EveryRecordStored(uint64_t Mark);
    // The download knew the count but did not store every record.
    void RecordsKept() { Before = TMemory::Kept; }
    // A test the dock reported ended after Mark is still counted.
    bool TestEndedSince(uint64_t Mark) const;

    // --- the tests of live sessions -------------------------------------------------
    // The dock reported the end of a session's test: its record is in the
    // memory and stored nowhere yet. The number names this record.
    uint64_t TestEnded();
    // The session's database task stored the record Test. 0: no record,
    // nothing changes.
    void TestStored(uint64_t Test);
    // The number of the last test the dock reported ended (0: none yet), a
    // mark for TestEndedSince.
    uint64_t TestsEnded() const { return LastTest; }
    // Records of sessions' tests still stored nowhere.
    int TestsUnstored() const { return int(Unstored.size()); }

private:
    enum class TMemory : uint8_t { Stored, Kept, Unknown };
    TMemory Before = TMemory::Unknown;
    std::set<uint64_t> Unstored;
    uint64_t LastTest = 0;
    uint64_t Asked = 0;
};
