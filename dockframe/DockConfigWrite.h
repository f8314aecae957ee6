#pragma once
// A write of the dock's configuration ("WEE") carries the whole record, the
// words of the dock's test-record memory (record count, first and next slot)
// included. The frame's copy of those words is as it was last read, and the
// dock moves them with every test it records. A write with the copy's words
// would set the dock back over the records it kept since: the next download
// would count them out and a later clear take them, stored nowhere.
//
// So every write carries the record words the dock states right before it
// goes out, and none goes out with words read before a test the dock
// reported ended since: those are read again. Only the initialization of a
// corrupted memory sets the words on purpose (to zero), and it too is
// withheld when a test ended since the count was read.
//
// GUI thread; the dock commands pump the event loop.

class TDockHoldings;
class TNorvaleDock;

// How a write that keeps the dock's record words went.
enum class TConfigWrite {
    Written,      // the record went out with the words the dock stated last
    NotRead,      // the read of the words failed: nothing was sent
    WordsMoving,  // a test ended during every read of the words: nothing was sent
    NotWritten,   // the words were read, the write failed
};

// Reads the dock's record words ("REE"), puts them into the dock
// component's record (the rest of the record stays as the caller set it)
// and writes the record ("WEE"). A test the dock reports ended while the
// words were read moves them again: they are read once more, up to three
// reads; words that moved during each of them are never written. After a
// failed read nothing is written and the record stays as it was.
TConfigWrite WriteConfigKeepingRecords(TNorvaleDock& Dock, const TDockHoldings& Holdings);
