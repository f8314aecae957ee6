#pragma once
// The datalog and event tables: a downloaded event log goes into eventdata
// and eventsensors, the datalog sessions into sesdata and sessensors, and the
// records of each session into dldata and dlsensors.
//
// The store routines run on the frame's worker thread. They read only the
// input they are given (a snapshot taken on the GUI thread), open their own
// connection, and hand memo lines and progress to callbacks, which the frame
// routes to its GUI thread. Nothing is stored while SQLServerAvailable is
// clear, and every value goes in bound.
//
// Each event with its sensor row is stored by one statement. Sessions are
// stored in batches of consecutive sessions (at most 32 sessions or 2048
// records), each batch by one statement, so every session with its sensor row
// and all its records is stored whole or not at all. An event or session
// already stored for the same instrument (start time equal, or one second
// earlier) is skipped whole. When a batch fails, its sessions are stored one
// by one up to the one that fails: the routine ends there, what was stored
// before stays, and the next store skips it and stores the rest whole. Keys
// come from the tables' sequences in the order a writer of one row at a time
// would take them: session by session, the session's, its sensor row's, then
// its records' in record order.

#include "dockframe/InstrumentLog.h"
#include "links/QuilantLogRecords.h"
#include "links/QuilantPages.h"
#include "shell/DBSettings.h"
#include "shell/GlobalOptions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What a store reads, taken on the GUI thread.
struct TDatalogStoreInput {
    bool SQLServerAvailable = false;
    TDBSettings DBSettings;
    QString LongVersion;           // the program's version, for the comments column

    uint8_t InstrumentType = 0;    // unit page byte 0: "QN" for 9, "FD" for any other
    uint8_t SensorCode = 0;        // unit page byte 34: the sensor of the events
    uint32_t InstrumentSerial = 0; // unit page serial: the instrument of the events
    TSensorEEImage SensorPage;     // as read in this session: the sessions' last zero and span dates

    TInstrumentLogSnapshot Log;    // events, session headers, the instrument clock
    // The records of every session downloaded (see ProcessDLs): entry 0
    // empty, each session's records after an empty entry.
    std::vector<TDatalogRecord> SessionRecords;
};

// Progress of a session store (the frame's gauDL, lbl_DLProgress, gauSesRecs
// and lblDlRecs).
struct TDatalogProgress {
    int Session = 0;     // session k being stored, from 1
    int Sessions = 0;    // sessions in all
    int Records = 0;     // records of session k stored
    int RecordsMax = 0;  // the session's stated record count (numofpts)
};

struct TDatalogStoreCallbacks {
    TLineSink Memo;  // lines for the process memo, in order, on the calling thread
    std::function<void(const TDatalogProgress&)> Progress;
};

enum class TDatalogStoreStatus : uint8_t {
    Stored,        // everything is in the tables (added now or before)
    NoConnection,  // SQLServerAvailable clear, or the connection failed: nothing stored
    Failed,        // a statement failed: the items before it are stored, the rest not
};

struct TDatalogStoreResult {
    TDatalogStoreStatus Status = TDatalogStoreStatus::NoConnection;
    int Added = 0;          // events or sessions added now
    int AlreadyStored = 0;  // events or sessions skipped as stored before
    bool Ok() const { return Status == TDatalogStoreStatus::Stored; }
};

// Stores In.Log.Events. Memo lines: "****** Processing Event Data**********",
// "Adding Event Data to Database, Please wait...", and on failure the reason.
TDatalogStoreResult AddEventsToDb(const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out = {});
// The line the event step writes after AddEventsToDb.
QString EventStoreResultLine(const TDatalogStoreResult& Result);

// Stores In.Log.SessionHeaders, from the last to the first: header
// [Count + 1 - k] is session k and gets the entries of In.SessionRecords
// whose session number is k. Its memo lines end with the count of sessions
// added or the note that all were stored before.
TDatalogStoreResult AddSesDataToDb(const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out = {});

// The frame's SessionRecords collection. A download starts it anew; a
// resumed download keeps the sessions finished before the interruption.
void StartSessionRecords(std::vector<TDatalogRecord>& SessionRecords, bool ResumeDownload);
// Adds the records of session CurrentSession of SessionCount (Records:
// record 1 first) after an empty entry. The top session, where every pass
// over the sessions starts, starts the collection anew with its empty
// entry 0; a later session, or the session a resume starts with, adds to it.
bool ProcessDLs(std::vector<TDatalogRecord>& SessionRecords, const std::vector<TDatalogRecord>& Records,
                int CurrentSession, int SessionCount);

// Events go to the tables (beside the export lines) when DLToVendalDb is
// "True" and the database is of version 24 or later.
bool EventsGoToTables(const TGlobalOptions& Options, int32_t DatabaseVersion);
// Sessions go to the tables instead of the export file when, besides, the
// instrument is of type 9 and its datalogger status bit (DLStatus) is set.
bool SessionsGoToTables(const TGlobalOptions& Options, int32_t DatabaseVersion, uint8_t InstrumentType,
                        bool DLStatus);
