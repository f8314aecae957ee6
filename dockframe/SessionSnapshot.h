#pragma once
// TSessionSnapshot: everything a worker task of the frame may read, taken as
// one consistent set on the GUI thread when the task is armed. Worker code
// reads only this value; events that change the frame while the task runs do
// not change what it works on. Results come back in the task's completion on
// the GUI thread.

#include "links/DockConfigRecord.h"
#include "links/DockTestRecord.h"
#include "links/QuilantPages.h"
#include "shell/DBSettings.h"
#include "shell/GlobalOptions.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

struct TSessionSnapshot {
    // --- the dock ------------------------------------------------------------------
    TDockConfigRecord DockConfig;
    TDockTestRecord TestRecord;          // the dock's test record as last read
    QDateTime TestRecordDateTime;        // its packed date, decoded
    // This session read TestRecord with "GTR"; otherwise it is an older record.
    bool TestRecordRead = false;
    // The dock reported the end of this session's test: it keeps a record of
    // it, read or not, counted under this number in the frame's dock
    // holdings (0: this session has no test record in the dock).
    uint64_t TestInDock = 0;
    int32_t DockSerialNumber = 0;
    QString DockSerialText;
    QString DockFirmwareText;
    QString DockDescription;
    int32_t DockO2CalGasValue = 0;

    // --- the instrument --------------------------------------------------------------
    TUnitEEImage UnitPage;
    TSensorEEImage SensorPage;
    uint32_t InstrumentSerial = 0;
    uint8_t InstrumentType = 0;
    uint8_t SensorCode = 0;
    QString InstrumentModelText;
    QString GenerationSuffix;
    QString FirmwareText;                // the instrument's "VFL" text
    char FlashVariant = ' ';
    bool GXMode = false;
    int InstrumentTypeCode = 0;
    QDateTime FerrindPowerOnDate;
    QDateTime FullCalDate;               // the last full calibration, as shown

    // --- the session --------------------------------------------------------------------
    uint8_t TestCompleted = 0;
    QString AppliedTemplateName;
    int32_t AppliedTemplateID = 0;
    uint8_t TemplateDownloadData = 0;
    uint8_t TemplateClearEventlogger = 0;
    uint8_t TemplateClearDatalogger = 0;
    uint8_t ForceCalibration = 0;
    int32_t TemplateCalDueReminder = 0;
    int32_t AudioPeakDB = 0;
    int32_t AudioLowDB = 0;
    uint8_t QCFailed = 0;
    uint32_t QCAlarmTime = 0;
    // This session's QC ran to the end of its purge with every check passed.
    bool QCPassed = false;
    uint8_t TestSensorCode = 0;          // the sensor code of the test record shown
    int32_t QCGasReading = 0;
    int32_t QCPurgeSeconds = 0;
    int32_t QCT90Seconds = 0;
    int32_t QCTimeTo195 = 0;
    int32_t QCSensorCounts = 0;
    int32_t QCBatteryCounts = 0;
    int32_t QCTempCounts = 0;
    QString MemoText;                    // the process memo as shown (lines ended CR LF)
    // The moment a failed session's results row is filed under, taken once
    // by the database task, so that every attempt to write the row looks for
    // and writes the same one. Unset: the moment of each attempt.
    QDateTime FailedResultTime;
    // The database task's one read of the live frame: the process memo's
    // whole text at the moment it is called, read on the GUI thread while the
    // worker waits (the results row stores the memo as it stands then, with
    // the task's own lines). Unset, or once the frame is going away: MemoText.
    std::function<QString()> ReadMemoText;

    // --- settings and globals -------------------------------------------------------
    TGlobalOptions Options;
    int32_t DatabaseVersion = 0;
    bool SQLServerAvailable = false;
    TDBSettings DBSettings;
    QString LongVersion;
};
