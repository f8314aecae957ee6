#pragma once
// Where the dock frame calls into concerns that are built apart from it:
// the database row writers and templates (worker thread), the dock memory,
// the start-up firmware check, the dock configuration page, the dock table,
// network supervision, the instrument log downloads, the instrument controls,
// certificates and the debug window.
//
// Each seam is a small interface. The frame installs the concerns listed
// below (FrameSeams.cpp) and calls only through the interface; tests install
// fakes that record their calls. Replace a seam only while no worker task
// runs.
//
// Seams marked "worker thread" are called on the frame's worker thread: they
// read only the snapshot they are given, touch no widget and no frame field,
// and hand memo lines to Memo (which carries each line to the GUI thread).
// All other seams are called on the GUI thread.

#include "dockframe/SessionSnapshot.h"
#include "dockframe/TestResultReport.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class TfraDockInfo;
class TICMP;

// Hands one memo line of a worker task to the GUI thread (any thread).
using TMemoSink = std::function<void(const QString& Line)>;

// --- session results in the database (worker thread) ---------------------------------
// What UpdateDatabase did: whether the rows were committed and whether the
// file that goes with committed rows (the QC file in QC mode) was written.
struct TDatabaseOutcome {
    TDatabaseOutcome(bool Committed = false) : Committed(Committed) {}
    bool Committed = false;
    bool FilesWritten = true;
};

class TResultWritersSeam {
public:
    virtual ~TResultWritersSeam() = default;
    // Writes the instrument, calibration and sensor rows of the session in
    // one transaction. InstrumentCode is "QN" or "FD"; SerialText the
    // formatted serial.
    virtual TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& Session, const QString& InstrumentCode,
                                const QString& SerialText, const TMemoSink& Memo) = 0;
    // One attempt (0, 1, 2 ...) to post the results row; true when posted.
    virtual bool UpdateResultsTable(const TSessionSnapshot& Session, const QString& SerialText, int Attempt,
                                    const TMemoSink& Memo) = 0;
};

// --- templates (worker thread) -------------------------------------------------------------
// What applying a template decided. The defaults are "no template applied".
struct TTemplateResult {
    QString AppliedTemplateName = QStringLiteral("N/A");
    int32_t AppliedTemplateID = -999;
    uint8_t TemplateDownloadData = 0;
    uint8_t TemplateClearEventlogger = 0;
    uint8_t TemplateClearDatalogger = 0;
    uint8_t ForceCalibration = 0;
    int32_t TemplateCalDueReminder = -999;
    // The instrument pages as the template changed them (unset: unchanged).
    std::optional<TUnitEEImage> UnitPage;
    std::optional<TSensorEEImage> SensorPage;
};

class TTemplateSeam {
public:
    virtual ~TTemplateSeam() = default;
    // Applies the template for the session's instrument to copies of its
    // pages and fills Result; the frame takes the result over in the task's
    // completion, only while the session is still the same.
    virtual void ApplyTemplate(const TSessionSnapshot& Session, TTemplateResult& Result, const TMemoSink& Memo) = 0;
};

// --- dock memory: the test records stored in the dock ------------------------------------
class TListenDockPanel;
// The status panel of the listening dock with this index (nullptr: none).
using TListenPanelLookup = std::function<TListenDockPanel*(int Index)>;

class TDockMemorySeam {
public:
    virtual ~TDockMemorySeam() = default;
    // Downloads, stores and clears the stored records; Index is 1 for live
    // frames, the dock's index in the listening list for the listening
    // frame. Puts the instrument on line afterwards (unless a dock firmware
    // upload finished). False when something failed.
    virtual bool DockDownload(int Index) = 0;
    // Tick of tmr_ClearDockEeprom.
    virtual void ClearDockEepromTimer() = 0;
    // The database task of a live session ended. RecordStored: the task
    // stored the session's test (or saved a refused one for a technician),
    // so the dock's own copy of it may be cleared (tmr_ClearDockEeprom; while
    // the frame's dock holdings say the memory may keep records stored
    // nowhere else, a download of the dock's records stores them first and
    // clears the memory); called only when no session began since.
    virtual void DatabaseTaskEnded(bool RecordStored) = 0;
    // The listening frame's panels, one per listening dock.
    virtual void SetListenPanels(TListenPanelLookup Lookup) { (void)Lookup; }
    // A download runs: the dock's test record and memory belong to it, so
    // the step dispatcher holds a session's steps until it ends.
    virtual bool DownloadRunning() const { return false; }
    // A download or a clear talks to the dock now: the dispatcher holds a
    // session's steps until it ends.
    virtual bool Conversing() const { return DownloadRunning(); }
    // A clear (or the download that goes before it) is due after a database
    // task.
    virtual bool ClearPending() const { return false; }
    // Downloads carried out so far and the result of the last one, so that
    // a caller can tell whether a call it made (a dock restart) downloaded.
    virtual uint64_t DownloadsDone() const { return 0; }
    virtual bool LastDownloadResult() const { return false; }
};

// --- dock and instrument firmware ---------------------------------------------------------
class TFirmwareCheckSeam {
public:
    virtual ~TFirmwareCheckSeam() = default;
    // Tick of tmrFlashUpload, 500 ms after a successful start: the dock
    // firmware check (and upload); ends with StartingUp 0.
    virtual void FlashUploadTimer() = 0;
    // True when the dock firmware file FileName (in the DockFlash folder) is
    // valid and newer than the dock's firmware. Shows and uploads nothing
    // (listening mode).
    virtual bool CheckForFlashUpdate(const QString& FileName) = 0;
    // Progress of a dock firmware upload (the dock component's event).
    virtual void NorvaleDock1FlashProgress(int Total, int Remaining) = 0;
    // Progress and end of an instrument firmware upload of a session (the
    // instrument component's events; the step that starts an upload reports
    // one that could not start as ended with quilant::FlashStopped).
    virtual void Quilant1FlashProgress(int Position, int Total) = 0;
    virtual void Quilant1ProgFlashSent(int Error) = 0;
    // The session's step is about to start an instrument upload: its events
    // belong to this session (those of an earlier upload are ignored).
    virtual void InstrumentUploadStarting() = 0;
    // The dock reported the instrument taken out (the removal's step is
    // armed): an upload of this session still under way ends now.
    virtual void InstrumentRemoved() = 0;
};

// --- the dock configuration page ------------------------------------------------------------
class TDockConfigSeam {
public:
    virtual ~TDockConfigSeam() = default;
    // Fills the dock page from the configuration record.
    virtual void ShowDockConfiguration() = 0;
    // The record was written to the dock: the page's edits are saved.
    virtual void DockConfigUpdated() = 0;
    // The page's controls were changed and not yet written.
    virtual void DockConfigChanged() = 0;
};

// --- the dock table (DockDef) ------------------------------------------------------------------
class TDockTableSeam {
public:
    virtual ~TDockTableSeam() = default;
    // The row of a dock by serial text (BySerial) or IP address: its stored
    // address, serial text, update-name flag and alias. A key without a row
    // gives an empty alias and leaves the other outputs as they were.
    virtual void GetDockDescription(const QString& Key, bool BySerial, QString& IPAddress, QString& SerialText,
                                    bool& UpdateDockName, QString& Alias) = 0;
    // Inserts or refreshes the dock's row; Alias in and out. True when done.
    virtual bool UpdateDockInfo(const QString& SerialText, const QString& Address, bool IsNetworkDock,
                                QString& Alias, bool& Changed, bool KeepAddress) = 0;
    virtual QString FormatIPAddress(const std::array<uint8_t, 4>& Address) = 0;
};

// --- network supervision ---------------------------------------------------------------------
class TNetworkSupervisionSeam {
public:
    virtual ~TNetworkSupervisionSeam() = default;
    virtual void TCPConnected() = 0;
    virtual void TCPClosed() = 0;
    virtual void TCPError(int Channel, int Error, const QString& Description) = 0;
    virtual void MultipleTCPConnections() = 0;
    virtual void EmailDelivered(bool Successful) = 0;
    // Tick of tmr_NetworkActivity (armed when a session ends; a tick while
    // the frame's database task, a clear or a download of the dock's memory
    // runs waits for its end).
    virtual void NetworkActivityTimer() = 0;
    virtual void EchoReply(TICMP* Icmp, int Status) = 0;
    // Re-enables and restarts the dock; true when it runs again.
    virtual bool RestartDock() = 0;
    // The dock is free again: a session, a database task, a clear or a
    // download of the dock's memory ended. What waited for it (a
    // verification, an address look-up) runs now when nothing else talks to
    // the dock.
    virtual void DockFree() {}
    // The buttons "Ping...", "Ethernet...." and "Email..." of the dock page.
    virtual void TestIPAddressClick() {}
    virtual void EthernetClick() {}
    virtual void EmailClick() {}
};

// --- instrument log downloads and the export file -------------------------------------------
class TLogDownloadSeam {
public:
    virtual ~TLogDownloadSeam() = default;
    // Step dsStartDownload: readies the collections for a new download, or
    // keeps what a resumed one already has.
    virtual void StartDownload() = 0;
    // Starts the event log download; its answers store the next step.
    virtual void DownloadQNEventlogger() = 0;
    // Starts the session header download; its answers store the next step.
    virtual void DownloadSessionHeaders() = 0;
    // Starts the records of the next session; false when none is left.
    virtual bool StartDownloadQNDLRecords() = 0;
    // Step dsSaveDownload: stores the download (export file or datalog
    // tables), then arms dsClearEventLogger, at once or when the store ends.
    virtual void SaveDownload() = 0;
    // Whether the event logger or the datalogger may be cleared: not while
    // data of this download that it holds were not stored (a memo line then
    // says that it is kept).
    virtual bool MayClearEventLogger() = 0;
    virtual bool MayClearDatalogger() = 0;
    // Logs this session downloaded were not stored: an upgrade of the
    // instrument's firmware, which erases them, must not run.
    virtual bool LogsNotSaved() const { return false; }
    // A request for the records of a session is out (its time-out ends it).
    virtual bool RecordsRunning() const = 0;
    // A different instrument arrived while a download was unfinished: what
    // that download left is dropped.
    virtual void AbandonDownload() = 0;
};

// --- instrument configuration controls ---------------------------------------------------
class TInstrumentControlsSeam {
public:
    virtual ~TInstrumentControlsSeam() = default;
    // Shows, hides and disables the instrument controls by kind, sensor and
    // generation, after the sensor page was shown.
    virtual void ShowQNConfigControls(uint8_t Kind, uint8_t SensorCode, bool GX) = 0;
    virtual QString FormatDLInterval(QLineEdit* Edit, int Seconds, bool DataloggerPresent) = 0;
    virtual QString FormatSecurityBeepInterval(QLineEdit* Edit, int Seconds) = 0;
    virtual QString FormatCalDueInterval(QLineEdit* Edit, int Days) = 0;
};

// --- certificates ------------------------------------------------------------------------
// (TCertificateFields: the values a shown test result gives the certificate,
// TestResultReport.h.)
class TCertificateSeam {
public:
    virtual ~TCertificateSeam() = default;
    // The certificate frame takes the values of the result just shown.
    virtual void SetFields(const TCertificateFields& Fields) = 0;
    // Kind 0 calibration certificate, 1 bump certificate.
    virtual void PrintCertificate(int Kind) = 0;
};

// --- the debug window (one for the whole program) --------------------------------------------
class TDebugWindowSeam {
public:
    virtual ~TDebugWindowSeam() = default;
    // The debug window's memo; nullptr while there is no debug window.
    virtual QPlainTextEdit* DebugMemo() = 0;
    virtual void ShowDebugWindow() = 0;
};
// The program's debug window; by default none. Installed by the main window
// (not owned).
TDebugWindowSeam* DebugWindow();
void SetDebugWindow(TDebugWindowSeam* Window);

// The seams of one frame, each owned by it.
struct TFrameSeams {
    std::unique_ptr<TResultWritersSeam> ResultWriters;
    std::unique_ptr<TTemplateSeam> Templates;
    std::unique_ptr<TDockMemorySeam> DockMemory;
    std::unique_ptr<TFirmwareCheckSeam> FirmwareCheck;
    std::unique_ptr<TDockConfigSeam> DockConfig;
    std::unique_ptr<TDockTableSeam> DockTable;
    std::unique_ptr<TNetworkSupervisionSeam> Network;
    std::unique_ptr<TLogDownloadSeam> Downloads;
    std::unique_ptr<TInstrumentControlsSeam> InstrumentControls;
    std::unique_ptr<TCertificateSeam> Certificate;
};

// The frame's seams as the program runs: the row writers (TResultWriters,
// ResultWriters.h, with the QC file), the templates (TTemplateApplier), the
// dock memory (TDockMemory), the firmware check (TFirmwareUpdates), the
// configuration page (TDockConfigPage), the dock table module of the shell
// (shell/DockTable.h, its failures on panel 2 of the frame's status bar),
// network supervision (TNetworkSupervision), the instrument controls
// (TInstrumentControls) and the certificates (TCertificate). The log downloads
// start as a placeholder that finds nothing (each step moves straight to the
// next); the frame replaces it with its own TLogDownload once its components
// are bound.
TFrameSeams MakeFrameSeams(TfraDockInfo& Frame);
