#pragma once
// TNorvaleDock: the single-gas dock. Three-letter commands answered by "ACK"
// (with data) or "NAK", unsolicited "EVT" frames, and a user-data channel,
// over USB pipes or two TCP sockets (ports 5000 control, 5001 data). The
// shared machinery is TDockProtocol; this class adds the single-gas dock's
// commands, events, reply kinds and user-data handling.

#include "links/DockConfigRecord.h"
#include "links/DockProtocol.h"
#include "links/DockTestRecord.h"

#include <QDateTime>

#include <array>
#include <cstdint>
#include <span>

class TNorvaleDock : public TDockProtocol {
    Q_OBJECT
public:
    // Values as the dock sends them, one byte each; stored without range checks.
    enum TDockState : uint8_t {
        Cmd_Enq, Cmd_Who, Cmd_Ver, Cmd_BatVoltage, Cmd_Alm, Cmd_AlmTest, Cmd_Stb, Cmd_Vib,
        Cmd_CheckZero, Cmd_Zero, Cmd_Zeroing, Cmd_SetClock, Cmd_WaitForGas, Cmd_BumpStart,
        Cmd_Bumping, Cmd_GetGasRead, Cmd_UnitEE, Cmd_SensorEE, Cmd_SensorEE_2, Cmd_Span,
        Cmd_Spanning, Cmd_UpdtFullCallDate, Cmd_Purge, Cmd_Disc, Cmd_GetSecCounter, Cmd_WSensorEE
    };
    enum TTestResult : uint8_t {
        NO_ERROR, WRONG_GAS, WRONG_INST, NO_GAS, FAILED_ZERO, LOW_FLOW, SENSOR_NOT_SUP, COMM_ERROR,
        WRONG_VERSION, ABORTED_BY_PC, BAD_INST_SERIAL, WRONG_PIN, LOW_GAS, DEAD_BAT
    };

    using TStateChange = std::function<void(QObject* Sender, TDockState State)>;
    using TTestResultEvent = std::function<void(QObject* Sender, TTestResult TestResult)>;
    using TGotQuilGasReading = std::function<void(QObject* Sender, int16_t GasReading)>;
    using TOnSpanCalibration = std::function<void(QObject* Sender, TSpanCalDueTo Cause)>;
    using TOnAudioTest = std::function<void(QObject* Sender, int LowAudioDB, int PeakAudioDB)>;

    // Reply kinds: how the data after "ACK" are read.
    enum TReplyKind : uint8_t {
        rkNone = 0, rkADC = 1, rkAudioPeak = 2, rkClock = 3, rkConfig = 4, rkTestRecord = 5,
        rkBusy = 6, rkFlashDate = 7, rkLCDLine = 8
    };

    static constexpr int ConfigImageSize = 248;
    static constexpr int ConfigShortSize = 124;     // docks with firmware below 6.00
    static constexpr int ConfigUsbPartialSize = 237;  // accepted from USB docks only
    static constexpr int TestRecordSize = 34;
    static constexpr int StoredRecordBufferSize = 65535;
    // Wire bytes of the firmware version (x 100, big-endian) in the configuration image.
    static constexpr int ConfigFirmwareOffset = 12;
    // Added to the command time-out while stored test records download.
    static constexpr platform::NamedDelay DownloadExtraTime{"NorvaleDock.DownloadExtraTime", 35000};
    // After the "ACK" of "STD" the download goes on until the user-data
    // channel has been quiet this long: records that the dock sent just before
    // its "ACK" may reach the PC after it (another socket or pipe).
    static constexpr platform::NamedDelay DownloadQuietTime{"NorvaleDock.DownloadQuietTime", 250};

    explicit TNorvaleDock(QObject* Owner = nullptr);
    ~TNorvaleDock() override;

    void SendControl(const QByteArray& Data) override;

    // --- commands --------------------------------------------------------
    bool ReadAudioPeak();                       // "PEK"
    bool ResetAudioPeak();                      // "RAP"
    bool SetSlaveMode(bool Slave, bool& Busy);  // "SLV" / "MST"
    bool SetPump(int Speed, int Valve);         // "PSS"
    bool ReadClock();                           // "RTC"
    bool SetClock(const QDateTime& Value);      // "STC"
    bool ReadConfig();                          // "REE"
    bool WriteConfig();                         // "WEE"
    bool DownloadTestRecords();                 // "STD"
    bool SendTestCommand(uint8_t Code);         // "TST"
    bool ReadTestResult();                      // "GTR"
    bool GetBusyStatus(bool& Busy);             // "GST"
    bool ReadFlashDate(QString& Text);          // "GFD"
    bool ClearTestMemory(uint16_t Value);       // "CLT"
    bool SendTestEmail();                       // "TEM"
    bool Enquire();                             // "ENQ"

    // --- state -----------------------------------------------------------
    // Four values of the last "PEK" reply, the first value of the reply last.
    const std::array<uint16_t, 4>& AudioPeakCounts() const { return FAudioPeakCounts; }
    QDateTime DateTime() const { return FDateTime; }
    void SetDateTime(const QDateTime& Value) { FDateTime = Value; }
    TDockState DockState() const { return FDockState; }
    void SetDockState(TDockState Value) { FDockState = Value; }
    TTestResult TestResult() const { return FTestResult; }
    void SetTestResult(TTestResult Value) { FTestResult = Value; }
    TSpanCalDueTo SpanCalCause() const { return FSpanCalCause; }
    bool DockBusy() const { return FDockBusy; }
    QString FlashDateText() const { return FFlashDate; }

    QString FlashFileName() const { return FFlashFileName; }
    void SetFlashFileName(const QString& Value) { FFlashFileName = Value; }
    bool Flashing() const { return FFlashing; }
    void SetFlashing(bool Value) { FFlashing = Value; }
    int FlashAckCount() const { return FFlashAckCount; }
    void SetFlashAckCount(int Value) { FFlashAckCount = Value; }
    bool Downloading() const { return FDownloading; }
    // Acknowledgements of the current or last firmware upload that reported
    // an erase or write error.
    int FlashAckErrors() const { return FFlashAckErrors; }

    // --- kernel and firmware upload --------------------------------------------
    // The kernel (a loader for the dock's processor) and the firmware image.
    // The kernel comes from the device code folder (links/DeviceImages.h):
    // "TCPKERNEL" for a dock on TCP, "KERNEL" for one on USB.
    static constexpr int KernelFirstPart = 2304;   // sent before "PGR"; the rest after "LKR"
    static constexpr int KernelSends = 6;          // "LKR" is sent at most this often
    static constexpr int FlashAcksExpected = 1024; // acknowledgement bytes of a whole image
    static constexpr int FlashAckChecks = 200;     // waits for the acknowledgements
    static constexpr int FlashStandStillChecks = 200;  // USB output that does not move
    // Pauses of the kernel stage: between progress reports while USB output is
    // pending, before "PGR", after "PGR", between "LKR" sends, while the second
    // part is pending, and after it.
    static constexpr platform::NamedDelay KernelPollPause{"NorvaleDock.KernelPollPause", 10};
    static constexpr platform::NamedDelay KernelSettlePause{"NorvaleDock.KernelSettlePause", 1010};
    static constexpr platform::NamedDelay KernelProgramPause{"NorvaleDock.KernelProgramPause", 1100};
    static constexpr platform::NamedDelay KernelRetryPause{"NorvaleDock.KernelRetryPause", 100};
    static constexpr platform::NamedDelay KernelTailPollPause{"NorvaleDock.KernelTailPollPause", 100};
    static constexpr platform::NamedDelay KernelTailPause{"NorvaleDock.KernelTailPause", 2100};
    // Pause before "ERS", one wait of the firmware stage, and the time added
    // to the command time-out for "RST" (the dock checks its image first).
    static constexpr platform::NamedDelay FlashErasePause{"NorvaleDock.FlashErasePause", 1000};
    static constexpr platform::NamedDelay FlashPollPause{"NorvaleDock.FlashPollPause", 100};
    static constexpr platform::NamedDelay ResetExtraTime{"NorvaleDock.ResetExtraTime", 20000};

    // Sends the kernel: "LDK", its first 2304 bytes, "PGR", "LKR" (up to six
    // sends), the other 1792 bytes. False when a step fails or the kernel file
    // is missing or not of its size (nothing is sent then).
    bool LoadKernel();
    // Sends the image of FlashFileName: "ERS", the whole image, "RST". True
    // only when the dock acknowledged every block without an error and
    // accepted "RST"; the component is then disabled (the dock restarts).
    bool ProgramFlash();
    // The same with an image the caller has read (and checked) already:
    // exactly these bytes are checked again and sent, whatever the file
    // holds by now.
    bool ProgramFlash(const QByteArray& Image);
    // The last LoadKernel or ProgramFlash failed because the dock dropped off
    // (its link closed, or its USB device went) part way, not because it
    // refused a step: the dock may be left in its loader. A dock that took
    // "RST" and was disabled to restart did not drop off.
    bool FlashDroppedOff() const { return FFlashDroppedOff; }
    // Fields of FlashFileName's header (dockflash::). A file that yields no
    // bytes shows "No flash data loaded!", one too short for the field
    // "Invalid file size!"; both give false, 0 or an empty text.
    bool CheckFlashFile();
    int FlashFileVersion();
    QString FlashFileDate();

    // --- configuration record ------------------------------------------------
    // The record that callers read and change in place before WriteConfig.
    TDockConfigRecord* Config() { return &FConfig; }
    const TDockConfigRecord* Config() const { return &FConfig; }
    // The configuration as last exchanged on the wire (248 bytes; all zero
    // until the first "REE"). Bytes 224-247 have no place in the record and
    // go back to the dock unchanged.
    const std::array<uint8_t, ConfigImageSize>& ConfigImage() const { return FConfigImage; }
    uint16_t ConfigFirmwareVersion() const { return FConfig.FirmwareVersion; }
    // Sets the microphone gain from a reference level and the first value of
    // the last "PEK" answer; false (record unchanged) unless the peak lies
    // between 100 and 800 and the reference between 90 and 130 dBA, both
    // exclusive. The record is not written to the dock here.
    bool CalibrateMicrophone(double ReferenceDBA);

    // Option bits of the record.
    bool EthernetInstalled() const { return FConfig.OptionBit(dockconfig::EthernetInstalledIndex); }
    bool UseDHCP() const { return FConfig.OptionBit(dockconfig::UseDHCPIndex); }
    void SetUseDHCP(bool Value) { FConfig.SetOptionBit(dockconfig::UseDHCPIndex, Value); }
    bool WritePIN() const { return FConfig.OptionBit(dockconfig::WritePINIndex); }
    void SetWritePIN(bool Value) { FConfig.SetOptionBit(dockconfig::WritePINIndex, Value); }
    bool CheckPIN() const { return FConfig.OptionBit(dockconfig::CheckPINIndex); }
    void SetCheckPIN(bool Value) { FConfig.SetOptionBit(dockconfig::CheckPINIndex, Value); }
    bool CheckForInstRemoved() const { return FConfig.OptionBit(dockconfig::CheckForInstRemovedIndex); }
    void SetCheckForInstRemoved(bool Value) { FConfig.SetOptionBit(dockconfig::CheckForInstRemovedIndex, Value); }
    bool UseCal_Interval() const { return FConfig.OptionBit(dockconfig::UseCal_IntervalIndex); }
    void SetUseCal_Interval(bool Value) { FConfig.SetOptionBit(dockconfig::UseCal_IntervalIndex, Value); }
    bool Enable_Emailing() const { return FConfig.OptionBit(dockconfig::Enable_EmailingIndex); }
    void SetEnable_Emailing(bool Value) { FConfig.SetOptionBit(dockconfig::Enable_EmailingIndex, Value); }
    bool Enable_O2Bump() const { return FConfig.OptionBit(dockconfig::Enable_O2BumpIndex); }
    void SetEnable_O2Bump(bool Value) { FConfig.SetOptionBit(dockconfig::Enable_O2BumpIndex, Value); }
    bool Slow9600() const { return FConfig.OptionBit(dockconfig::Slow9600Index); }
    void SetSlow9600(bool Value) { FConfig.SetOptionBit(dockconfig::Slow9600Index, Value); }

    // Supported-gas bits of the record.
    bool O2_Supported() const { return FConfig.GasBit(dockconfig::O2_SupportedIndex); }
    void SetO2_Supported(bool Value) { FConfig.SetGasBit(dockconfig::O2_SupportedIndex, Value); }
    bool CO_Supported() const { return FConfig.GasBit(dockconfig::CO_SupportedIndex); }
    void SetCO_Supported(bool Value) { FConfig.SetGasBit(dockconfig::CO_SupportedIndex, Value); }
    bool H2S_Supported() const { return FConfig.GasBit(dockconfig::H2S_SupportedIndex); }
    void SetH2S_Supported(bool Value) { FConfig.SetGasBit(dockconfig::H2S_SupportedIndex, Value); }
    bool SO2_Supported() const { return FConfig.GasBit(dockconfig::SO2_SupportedIndex); }
    void SetSO2_Supported(bool Value) { FConfig.SetGasBit(dockconfig::SO2_SupportedIndex, Value); }
    bool CO_Minus_Supported() const { return FConfig.GasBit(dockconfig::CO_Minus_SupportedIndex); }
    void SetCO_Minus_Supported(bool Value) { FConfig.SetGasBit(dockconfig::CO_Minus_SupportedIndex, Value); }
    bool CL2_Supported() const { return FConfig.GasBit(dockconfig::CL2_SupportedIndex); }
    void SetCL2_Supported(bool Value) { FConfig.SetGasBit(dockconfig::CL2_SupportedIndex, Value); }
    bool CLO2_Supported() const { return FConfig.GasBit(dockconfig::CLO2_SupportedIndex); }
    void SetCLO2_Supported(bool Value) { FConfig.SetGasBit(dockconfig::CLO2_SupportedIndex, Value); }
    bool NH3_Supported() const { return FConfig.GasBit(dockconfig::NH3_SupportedIndex); }
    void SetNH3_Supported(bool Value) { FConfig.SetGasBit(dockconfig::NH3_SupportedIndex, Value); }
    bool NO2_Supported() const { return FConfig.GasBit(dockconfig::NO2_SupportedIndex); }
    void SetNO2_Supported(bool Value) { FConfig.SetGasBit(dockconfig::NO2_SupportedIndex, Value); }
    bool PH3_Supported() const { return FConfig.GasBit(dockconfig::PH3_SupportedIndex); }
    void SetPH3_Supported(bool Value) { FConfig.SetGasBit(dockconfig::PH3_SupportedIndex, Value); }
    bool HCN_Supported() const { return FConfig.GasBit(dockconfig::HCN_SupportedIndex); }
    void SetHCN_Supported(bool Value) { FConfig.SetGasBit(dockconfig::HCN_SupportedIndex, Value); }
    bool CO_Plus_Supported() const { return FConfig.GasBit(dockconfig::CO_Plus_SupportedIndex); }
    void SetCO_Plus_Supported(bool Value) { FConfig.SetGasBit(dockconfig::CO_Plus_SupportedIndex, Value); }
    bool SO2_High_Supported() const { return FConfig.GasBit(dockconfig::SO2_High_SupportedIndex); }
    void SetSO2_High_Supported(bool Value) { FConfig.SetGasBit(dockconfig::SO2_High_SupportedIndex, Value); }

    // --- test records --------------------------------------------------------
    // The latest test record ("GTR", or one selected from the stored records).
    TDockTestRecord* TestRecord() { return &FTestRecord; }
    const TDockTestRecord* TestRecord() const { return &FTestRecord; }
    // The same record as 34 bytes in the PC's order (the wire bytes reversed).
    std::array<uint8_t, TestRecordSize> TestRecordBytes() const;
    QDateTime TestRecordDateTime() const { return ::FromNorvaleTime(FTestRecord.DateTime); }
    static QDateTime FromNorvaleTime(uint32_t Packed) { return ::FromNorvaleTime(Packed); }

    // Pass/fail bits of the test record (read-only).
    bool PassFailSpannedAndPassed() const { return FTestRecord.PassFailBit(docktest::PassFailSpannedAndPassedIndex); }
    bool PassFailSpannedAndFailed() const { return FTestRecord.PassFailBit(docktest::PassFailSpannedAndFailedIndex); }
    bool PassFailZero() const { return FTestRecord.PassFailBit(docktest::PassFailZeroIndex); }
    bool PassFailBump() const { return FTestRecord.PassFailBit(docktest::PassFailBumpIndex); }
    bool PassFailVisual() const { return FTestRecord.PassFailBit(docktest::PassFailVisualIndex); }
    bool PassFailVibrator() const { return FTestRecord.PassFailBit(docktest::PassFailVibratorIndex); }
    bool PassFailAudio() const { return FTestRecord.PassFailBit(docktest::PassFailAudioIndex); }
    bool PassFailGlobal() const { return FTestRecord.PassFailBit(docktest::PassFailGlobalIndex); }
    bool VibratorInstalled() const { return FTestRecord.VibratorInstalled(); }

    // Stored test records of the last download: only the bytes that arrived
    // in it, back to back, in wire order.
    std::span<const uint8_t> StoredRecords() const { return FStoredRecords.Bytes(); }
    uint32_t DataloggerSize() const { return uint32_t(FStoredRecords.Size()); }
    // Makes stored record N of the last download the test record. False, with
    // the test record unchanged, when the download holds no whole record N.
    bool SelectStoredTestRecord(int N);

    // --- events (raised only when assigned) -------------------------------
    // (The events every dock kind shares are TDockProtocol's.)
    TGotQuilGasReading OnGotGasReading;
    TOnAudioTest OnAudioTest;
    TTestResultEvent OnTestCompleted;
    TStateChange OnStateChange;
    TOnSpanCalibration OnSpanCalibration;

    // Data lengths of this dock's events and replies (pure, for the parser).
    static std::optional<int> NorvaleEventDataLength(char Code, const QByteArray& After);
    static dockcontrol::TReplyLengths NorvaleReplyLengths(uint8_t Kind, const QByteArray& After, bool Usb);
    // The data length of a whole reply at the start of After taken as one
    // message (it ends there or an event follows); nullopt when none fits.
    static std::optional<int> NorvaleReplyDataLength(uint8_t Kind, const QByteArray& After, bool Usb);

protected:
    std::optional<int> EventDataLength(char Code, const QByteArray& After) const override;
    dockcontrol::TReplyLengths ReplyLengths(uint8_t Kind, const QByteArray& After) const override;
    // While flashing, the one- and two-byte strings of the data socket are
    // the dock's block acknowledgements.
    bool KeepShortDataStrings() const override { return FFlashing; }
    void HandleKindEvent(char Code, const QByteArray& Data) override;
    bool DecodeReply(uint8_t Kind, const QByteArray& Data) override;
    void ReceiveUserData(const QByteArray& Data) override;

private:
    // The first HeaderSize bytes of FlashFileName; empty (after "No flash
    // data loaded!") when it yields none.
    QByteArray ReadFlashHeader();
    // The two upload stages; SendFirmware tells whether the dock took "RST".
    bool SendKernel();
    bool SendFirmware(const QByteArray& Image, bool& Restarting);
    std::array<uint16_t, 4> FAudioPeakCounts{};
    QDateTime FDateTime;
    TDockState FDockState = Cmd_Enq;
    TTestResult FTestResult = NO_ERROR;
    TSpanCalDueTo FSpanCalCause = Span_CalFlag;
    bool FDockBusy = false;
    QString FFlashDate;
    QString FFlashFileName;
    bool FFlashing = false;
    int FFlashAckCount = 0;
    int FFlashAckErrors = 0;
    bool FFlashDroppedOff = false;
    bool FDownloading = false;
    int FDownloadPieces = 0;  // pieces of user data taken by the current download
    TDockConfigImage FConfigImage{};
    TDockConfigRecord FConfig;
    TDockTestRecord FTestRecord;
    docktest::TStoredRecordBuffer FStoredRecords;
};
