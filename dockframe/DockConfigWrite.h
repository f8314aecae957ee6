#pragma once
// A write of the dock's configuration ("WEE") carries the whole record, the
// words of the dock's test-record memory (record count, first and next slot)
// included. The frame's copy of those words is as it was last read, and the
// dock moves them with every test it records. A write with the copy's words
// would set the dock back over the records it kept since: the next download
// would count them out and a later clear take them, stored nowhere.
//
// So a write that means to change the dock's settings carries the record
// words the dock states right before it goes out. Only two writes set the
// words on purpose: the initialization of a corrupted memory, and the write
// that follows a clear and a fresh read of the configuration.
//
// GUI thread; the dock commands pump the event loop.

class TDockHoldings;
class TNorvaleDock;

// Reads the dock's record words ("REE"), puts them into the dock
// component's record (the rest of the record stays as the caller set it)
// and writes the record ("WEE"). A test the dock reports ended while the
// words were read moves them again: they are read once more before the
// write. False when the read or the write failed; after a failed read
// nothing is written and the record stays as it was.
bool WriteConfigKeepingRecords(TNorvaleDock& Dock, const TDockHoldings& Holdings);
