#pragma once
// TLogDownload: the frame's side of an instrument log download. It starts the
// event log, session header and record downloads of the instrument component,
// turns what arrives into the export lines and the frame's SessionRecords,
// shows the progress, resumes an interrupted download of the same instrument,
// stores the result (the export file, or the datalog tables on the worker
// thread) and follows the clearing of the two loggers.
//
// The component's completion, error and progress events only record what
// happened and start a timer; the timer handlers do the work (a handler whose
// timer is already stopped does nothing). Every handler runs on the GUI
// thread. A timer that fires after the session that asked has ended (the
// instrument left or its link dropped) stores no step.
//
// A logger is cleared only when what this download took from it was stored:
// the export file written whole, or the rows committed. A failed or skipped
// store keeps the logger, and the clearing step says so in the memo.

#include "dockframe/DatalogTables.h"
#include "dockframe/ExportFile.h"
#include "dockframe/FrameSeams.h"
#include "links/QuilantLogRecords.h"
#include "platform/Delays.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class TfraDockInfo;

namespace logdelays {
// Intervals of the download timers.
inline constexpr platform::NamedDelay EventsProcessing{"LogDownload.EventsProcessing", 200};
inline constexpr platform::NamedDelay SessionProcessing{"LogDownload.SessionProcessing", 200};
inline constexpr platform::NamedDelay RecordsProcessing{"LogDownload.RecordsProcessing", 500};
inline constexpr platform::NamedDelay RecordsProcessed{"LogDownload.RecordsProcessed", 200};
inline constexpr platform::NamedDelay ProgressShown{"LogDownload.ProgressShown", 50};
}  // namespace logdelays

class TLogDownload : public TLogDownloadSeam {
public:
    // Binds the instrument's log events, the download timers and the viewer
    // button of Frame.
    explicit TLogDownload(TfraDockInfo& Frame);
    ~TLogDownload() override;

    // --- the seam (called by the step machine) ------------------------------------------
    void StartDownload() override;
    void DownloadQNEventlogger() override;
    void DownloadSessionHeaders() override;
    bool StartDownloadQNDLRecords() override;
    void SaveDownload() override;
    bool MayClearEventLogger() override;
    bool MayClearDatalogger() override;
    bool RecordsRunning() const override { return RecordRequestOut && SameSession(); }
    void AbandonDownload() override;

    // --- the frame's routines ---------------------------------------------------------------
    // The session the record download starts with: the session count, or,
    // when a download is resumed, the highest session whose start and stop
    // times equal those of the interrupted one (the count when none does).
    int GetStartSessionNum() const;
    // Writes the export file from the four line lists (emptied in any case);
    // true when the whole file was written.
    bool CreatePellmarkFile();
    // The viewer button: starts the datalog viewer with the last export file.
    void cmdViewSessionDataClick();

    // --- download state (read by tests) -----------------------------------------------
    int32_t CurrentSession() const { return FCurrentSession; }
    int32_t RestartRecord() const { return FRestartRecord; }
    int32_t SessionsProcessed() const { return FSessionsProcessed; }
    uint32_t SessionStartTime() const { return FSessionStartTime; }
    uint32_t SessionStopTime() const { return FSessionStopTime; }
    // What this download took from a logger and did not store yet.
    bool EventsNotStored() const { return FEventsNotStored; }
    bool SessionsNotStored() const { return FSessionsNotStored; }
    bool LogsNotSaved() const override;

    // --- handlers (bound to the instrument component and the timers) -------------------
    void EventsDownloaded();
    void ErrorDownloadingEvents();
    void SessionsDownloaded(TDownloadResult Result);
    void ErrorDownloadingSessions();
    void IsBlackbox();
    void RecordsDownloaded(TDownloadResult Result);
    void ErrorDownloadingRecords();
    void EventLoggerCleared(bool Cleared);
    void DataloggerCleared();
    void ErrorClearingDatalogger();
    void tmr_EventsProcessingTimer();
    void tmr_SessionProcessingTimer();
    void tmr_DLRecsProcessingTimer();
    void tmr_DLRecsProcessing2Timer();

    enum class TProgressKind : uint8_t { Events, Sessions, Records };
    void DownloadProgress(TProgressKind Kind, int Position, int Total);
    void ShowDownloadProgress(TProgressKind Kind);

private:
    struct TProgress {
        int Position = 0;
        int Total = 0;
    };

    // A timer handler starts: false (nothing to do) when its timer was
    // already stopped; the timer is stopped.
    static bool TakeTimer(QTimer& Timer);
    // Starts Timer unless it runs (a running timer keeps its time).
    static void Enable(QTimer& Timer);
    // A download request ended with Status (2 error, 3 done): its
    // processing Timer takes over.
    void Answered(uint8_t Status, QTimer& Timer);
    // A dock command waits for its answer (the dock would refuse another):
    // Timer is started again and true returned.
    bool DockBusy(QTimer& Timer);
    // The session that sent the last request still runs.
    bool SameSession() const;
    void NoteRequest();

    // The frame's four line lists as one value, and back.
    TExportLines TakeLines();
    void PutLines(TExportLines&& Lines);
    TExportContext ExportContext() const;
    bool DisposableType() const;

    void ProcessEvents();
    void ProcessSessionHeaders();
    void ProcessRecords();
    // Records 1 .. the last one received for CurrentSession.
    std::vector<TDatalogRecord> ReceivedRecords() const;
    // The highest session whose times equal the interrupted one's; 0 when none.
    int MatchingSession() const;
    // Drops the record lines and SessionRecords of finished sessions.
    void DropFinishedSessions();

    // Runs AddEventsToDb (Sessions false) or AddSesDataToDb on the worker,
    // with tmr_ENQ keeping the dock awake; Then runs on the GUI thread.
    void StoreInTables(bool Sessions, std::function<void(const TDatalogStoreResult&)> Then);
    TDatalogStoreInput StoreInput() const;
    void ShowStoreProgress(const TDatalogProgress& Progress);
    void HideStoreProgress();

    TfraDockInfo& Frame;
    QObject Context;  // receiver of the timer and button connections

    int32_t FCurrentSession = 0;
    int32_t FRestartRecord = 0;
    int32_t FSessionsProcessed = 0;
    uint32_t FSessionStartTime = 0;  // instrument times of the session being fetched
    uint32_t FSessionStopTime = 0;
    // Where an interrupted record download goes on: session ResumeSession of
    // ResumeSessionCount (0: nowhere, the records start over).
    int32_t ResumeSession = 0;
    int32_t ResumeSessionCount = 0;
    // The highest record number received for CurrentSession.
    int32_t ReceivedTo = 0;
    bool RecordRequestOut = false;
    uint64_t RequestEpoch = 0;
    bool FEventsNotStored = false;
    bool FSessionsNotStored = false;
    uint64_t FNotStoredEpoch = 0;  // the session whose logs the two flags tell of
    TProgress Progress[3];
};
