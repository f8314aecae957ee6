#pragma once
// What the dock-memory download of the listening frame needs of one listening
// dock's status panel: its download and query lamps, its record labels, its
// history memo and its running total of downloaded records. The listening
// mode's panel (TfraListenDockStatus) implements it; the listening frame
// hands the dock memory a lookup from the dock's index in the listening list
// to its panel (TDockMemorySeam::SetListenPanels).

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class TLed;

class TListenDockPanel {
public:
    virtual ~TListenDockPanel() = default;
    virtual TLed* ledDownloading() const = 0;     // "Download"
    virtual TLed* ledProcessing() const = 0;      // "Query"
    virtual QLabel* lblRecordsValue() const = 0;  // records of the last download
    virtual QLabel* lblTotRecordsValue() const = 0;
    virtual QPlainTextEdit* memDLDetails() const = 0;
    // Records downloaded from this dock since the program started.
    virtual int32_t RecordTotal() const = 0;
    virtual void SetRecordTotal(int32_t Value) = 0;
};
