#pragma once
// TDockMemory: the test records a dock keeps in its memory. A dock that tests
// instruments while no PC serves it stores a record of every test;
// DockDownload collects them when a live dock starts, when a network dock is
// restored or verified and on every listening-mode visit: it downloads the
// dock's memory ("STD"), stores each record with the row writers
// (dock-memory source) and a results row with a report of its own, each
// record in one transaction, and clears the memory ("CLT") only when every
// record was stored. After the database task of a live session
// tmr_ClearDockEeprom clears the dock's copy of that test ("CLT" 1), trying
// up to seven times.
//
// What the memory still holds is the frame's TDockHoldings (DockHoldings.h):
// the downloads tell it what they found and stored, and the clearing timer
// reads it at each tick. While the memory may keep records stored nowhere
// else (kept or unknown), the timer downloads the dock's records in place of
// its clear, and nothing clears the memory before they are stored.
//
// A record whose own values the server refuses (a data exception, a
// constraint, an exception a trigger of the site raises) would be refused by
// every download, and it must not keep the memory from ever being cleared:
// once every other record is stored it is saved in a file for a technician
// (RefusedRecordFile.h), the operator is told in one box for the download,
// and the memory may go. Any other refusal (a full disk, a read-only or
// overloaded server, a lock conflict, a schema the program does not know)
// and a lost or silent link pass once the server recovers: the download
// fails with one box and the memory stays, as it does when a file cannot
// be written.
//
// One conversation with the dock at a time: a download waits for a database
// task of the frame that runs (both store the same tests), the clearing
// timer waits while a session's step, a download or another dock command
// runs, and the step dispatcher and the worker's tasks hold while a download
// or a clear talks to the dock.
//
// A record that a live session already wrote keeps its rows: the calibration,
// sensor and results rows of a stored record are added only where they are
// missing; a "FAIL" results row that a session filed at the very moment of
// a passed record gives way to it. The listening frame's branch drives the
// visited dock's panel (TListenDockPanel) and the tab's status panel.
//
// GUI thread only; the dock commands and the record loop pump the event loop.

#include "dockframe/FrameSeams.h"
#include "dockframe/RefusedRecordFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TDBConnection;
class TfraDockInfo;
struct TStoredRecordReportInputs;
struct TStoredRecordValues;

class TDockMemory : public TDockMemorySeam {
public:
    explicit TDockMemory(TfraDockInfo& Frame);

    // Downloads, stores and clears the dock's stored records (Index: 1 for a
    // live frame, the listening dock's index for the listening frame). False
    // when the database cannot be used, the download fails or a record
    // cannot be stored; true otherwise, also with nothing to download.
    bool DockDownload(int Index) override;
    void ClearDockEepromTimer() override;
    void DatabaseTaskEnded(bool RecordStored) override;
    void SetListenPanels(TListenPanelLookup Lookup) override { Panels = std::move(Lookup); }
    bool DownloadRunning() const override { return Downloading; }
    bool Conversing() const override { return Downloading || TickRunning; }
    bool ClearPending() const override;
    uint64_t DownloadsDone() const override { return Downloads; }
    bool LastDownloadResult() const override { return LastResult; }

    // The results row of the selected stored record, with its report built in
    // the process memo (emptied before and after). An existing row of the
    // same test (date, model, serial) with the record's result is kept as it
    // is; one with another result (a session's row of a read that failed,
    // filed at that very moment) is edited into the record's row. True when
    // the row is stored; a database error gives false and its text in Error
    // (the download shows it, one box for the download).
    bool UpdateResultsTable2(TDBConnection& Db, const QString& ModelText, uint8_t SensorCode, int32_t DockSerial,
                             uint8_t InstrumentType, const QString& SerialText, QString& Error);
    // Clears the dock's test memory with "CLT" Value (after "SLV" when Slave
    // is set), reads the configuration again and, with Write, writes it back
    // (never with record words older than a test the dock reported ended
    // since they were read: those are read again, and words that keep
    // moving are not written).
    // Silent: no box on failure. StillClear, when given, is asked right
    // before "CLT" goes out; false withholds the clear (false, no box).
    bool ClearDockEeprom(bool Write, bool Slave, uint16_t Value, bool Silent,
                         const std::function<bool()>& StillClear = {});

private:
    // How the records of a memory that holds some went.
    enum class TFetch { Stored, NotDownloaded, Failed };
    bool Download();
    TFetch FetchAndStore(int N);
    void ListeningDockWithoutRecords(int N, uint64_t Mark);
    void ClearAfterDownload(int N, uint64_t Mark);
    bool StoreRecord(TDBConnection& Db, const TStoredRecordValues& Values, int32_t DockSerial, QString& Error);
    bool LiveSessionFiledFailure(TDBConnection& Db, const TStoredRecordValues& Values, bool& Filed, QString& Error);
    // The selected record, which the database refused for its values (Error),
    // as a file for a technician holds it.
    TRefusedRecord RefusedRecord(const TStoredRecordValues& Values, int32_t DockSerial, const QString& Error) const;
    // Saves each refused record in a file of its own and tells the operator
    // in one box. A record an earlier download saved (its clear withheld or
    // failed, so the dock still holds it) keeps the file it has. False when
    // a file could not be written: then none of those this download wrote
    // is left behind (the records stay in the dock).
    bool SaveRefusedRecords(const std::vector<TRefusedRecord>& Records);
    // The report inputs of the selected stored record.
    TStoredRecordReportInputs ReportInputs(int32_t DockSerial) const;
    // Sets the record words of a corrupted memory to zero, unless a test
    // ended since the count was asked for at Mark. True when written.
    bool InitializeMemory(uint64_t Mark);
    bool FailureExit();
    // A clear or a download ended: session steps and tasks that waited go
    // on, and the frame's network supervision learns that the dock is free.
    void ConversationEnded();
    void RestoreLayout(bool BumpDurations);
    void ListenMemo(const QString& Text);

    TfraDockInfo& Frame;
    TListenPanelLookup Panels;
    TListenDockPanel* Panel = nullptr;  // the visited listening dock's, during a download
    bool Downloading = false;
    uint64_t Downloads = 0;
    bool LastResult = false;
    bool TickRunning = false;
    // Arrivals of the step queue when the clearing timer was started: an
    // instrument that arrived since has its own test in the dock's memory.
    uint64_t ArrivalsAtClear = 0;
};
