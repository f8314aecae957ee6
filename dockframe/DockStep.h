#pragma once
// The session step of a dock frame: one byte from 0 to 36, kept in the
// frame's DockStep. Event handlers store the next step and wake the step
// dispatcher; other frame code stores these values too, so they never change.

#include <cstdint>

enum TDockStep : uint8_t {
    dsIdle = 0,
    dsDeviceInRange = 1,
    dsInstrumentConnected = 2,
    dsCheckUnitEE = 3,
    dsCheckSensorEE = 4,
    // 5 has no name: it is never stored; the dispatcher has no action for it.
    dsCompleteWithErrors = 6,
    dsCompleteTest = 7,
    dsReleasedOnFault = 8,
    dsWriteUnitEE = 9,
    dsWriteSensorEE = 10,
    dsStartDockTest = 11,
    dsStartDownload = 12,
    dsDownloadEvents = 13,
    dsDownloadSessions = 14,
    dsDownloadRecords = 15,
    dsClearEventLogger = 16,
    dsClearDatalogger = 17,
    dsSaveDownload = 18,
    dsQCFreshAirCheck = 19,
    dsQCBumpGas = 20,
    dsQCStartPurge = 21,
    dsQCPurging = 22,
    dsQCSensorCounts = 23,
    dsQCBatteryCounts = 24,
    dsQCTempCounts = 25,
    dsQCAlarmTime = 26,
    dsQCAlarmTimeRead = 27,
    dsRemoveInstrument = 28,
    dsDeviceRemoved = 29,
    dsNetworkCheckFailed = 30,
    dsNetworkRestore = 31,
    dsCheckInstrFlash = 32,
    dsUpgradeInstrFlash = 33,
    dsFlashProgress = 34,
    dsFlashDone = 35,
    dsUpdateInstrClock = 36,
};
