#pragma once
// The data of one dock frame: the flags the main window reads, the dock's
// identity and placement, and the session state that the step machine, the
// event handlers and the later concerns share. Every field starts at zero
// (empty). GUI thread only: worker tasks read a snapshot (SessionSnapshot.h).

#include "links/QuilantLogRecords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct TFrameState {
    // --- flags the main window reads ------------------------------------------
    uint8_t DockConnected = 0;
    uint8_t DockIdle = 0;
    uint8_t DockShutDown = 0;
    uint8_t DockActive = 0;
    // 0 on line, 1 on line after a failed verification, 2 off line, 3 off
    // line after a failed verification (network docks).
    uint8_t NetLinkState = 0;
    uint8_t IsNetworkDock = 0;
    uint8_t FlashUploading = 0;
    uint8_t FlashUploaded = 0;
    uint8_t FlashUploadFailed = 0;
    uint8_t StartingUp = 0;
    uint8_t FlashLinkLost = 0;
    uint8_t ConfigChanged = 0;
    QString DockDescription;

    // --- identity and placement ------------------------------------------------
    uint8_t LiveMode = 0;
    int32_t DockIndex = 0;
    int32_t DockPageIndex = 0;
    int32_t DockSerialNumber = 0;
    QString DockSerialText;
    QString DockFirmwareText;
    QString DockFlashFileName;
    int32_t DockO2CalGasValue = 0;  // tenths of a percent; 0 = nitrogen span
    // Gas names of the calibration slots of the gas setup shown (slot 1 first).
    QStringList CalGasNames;

    // --- the session ----------------------------------------------------------
    uint8_t DockStep = 0;
    uint32_t InstrumentSerial = 0;
    int32_t LastInstrumentSerial = 0;
    uint8_t InstrumentType = 0;
    uint8_t SensorCode = 0;
    QString InstrumentModelText;
    QString GenerationSuffix;
    QDateTime FullCalDate;
    QDateTime LastZeroDate;
    QDateTime LastSpanDate;
    uint8_t InstrumentOnline = 0;
    uint8_t InstrumentConfigured = 0;
    uint8_t TestCompleted = 0;  // this session's test record was read
    // The dock reported the end of this session's test ("EVT3"): the number
    // under which the frame's TDockHoldings counts the test's record in the
    // dock's memory until it is stored; 0 when this session has no test
    // record in the dock. Forgetting it keeps the record counted.
    uint64_t TestInDock = 0;
    uint8_t TestCommandCode = 0;
    QString AppliedTemplateName;
    int32_t AppliedTemplateID = 0;
    uint8_t TemplateDownloadData = 0;
    uint8_t TemplateClearEventlogger = 0;
    uint8_t TemplateClearDatalogger = 0;
    uint8_t ForceCalibration = 0;
    uint8_t DownloadInProgress = 0;
    uint8_t ResumeDownload = 0;
    uint8_t ResumePending = 0;
    uint8_t DownloadStatus = 0;
    uint8_t InstrFlashState = 0;  // 1 upgrade pending, 2 done or not loadable, 3 upgraded
    uint8_t InstrFlashStarted = 0;
    int32_t FlashPercentShown = 0;
    uint8_t SerialEnteredByUser = 0;
    uint8_t FaultReported = 0;
    int32_t RetryCount = 0;
    uint8_t LastDockState = 0;
    uint8_t QCFailed = 0;
    QString QCFailLine0;
    QString QCFailLine1;
    int32_t AudioPeakDB = 0;  // -999 = none
    int32_t AudioLowDB = 0;
    QStringList ExportHeaderLines;
    QStringList ExportEventLines;
    QStringList ExportSessionLines;
    QStringList ExportRecordLines;
    QString ExportFileName;
    std::vector<TDatalogRecord> SessionRecords;
    uint8_t ResultsWritten = 0;
    int32_t TemplateCalDueReminder = 0;  // -999 = none
    int32_t ClearDockEepromTries = 0;
    int32_t ListeningTotalRecords = 0;

    // The formatted gas reading taken at the dock state "bumping".
    QString LastBumpReading;
    // The sensor code of the last test record shown.
    uint8_t TestSensorCode = 0;

    // Network supervision: 0 none, 2 verification, 3 test ping; and 0 waiting,
    // 1 no reply, 2 reply received.
    uint8_t PingMode = 0;
    uint8_t PingResult = 0;

    // QC working fields written by the QC steps.
    QDateTime QCCheckDeadline;
    QDateTime QCPumpDeadline;
    int32_t QCPurgeSeconds = 0;
    int32_t QCRetryCount = 0;
    uint32_t QCAlarmTime = 0;
    int32_t QCGasReading = 0;
    int32_t QCT90Seconds = 0;
    int32_t QCTimeTo195 = 0;
    int32_t QCSensorCounts = 0;
    int32_t QCBatteryCounts = 0;
    int32_t QCTempCounts = 0;
    // The arrival (TStepQueue::Arrivals) whose session finished the QC purge
    // with every check passed; 0 when none did. Only that session gets a QC line.
    uint64_t QCPassedArrival = 0;

    // Bounded retries of the step machine: reads of the test record after the
    // dock's test, refused "TST" commands, failed or unanswered page requests.
    int32_t TestRecordTries = 0;
    int32_t TestCommandTries = 0;
    int32_t PageErrors = 0;
    // The release ("TST" 2 or 1) went to the dock in this session.
    uint8_t ReleaseSent = 0;
};
