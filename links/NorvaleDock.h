#pragma once
// TNorvaleDock: the single-gas dock. Three-letter commands answered by "ACK"
// (with data) or "NAK", unsolicited "EVT" frames, and a user-data channel,
// over USB pipes or two TCP sockets (ports 5000 control, 5001 data). The
// shared machinery is TDockProtocol; this class adds the single-gas dock's
// commands, events, reply kinds and user-data handling.

#include "links/DockProtocol.h"

#include <QDateTime>

#include <array>
#include <cstdint>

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
    using TOnEmailDelivery = std::function<void(QObject* Sender, bool Sucessul)>;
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

    // The configuration record as on the wire (248 bytes; all zero until the
    // first "REE"); "WEE" sends it back.
    const std::array<uint8_t, ConfigImageSize>& ConfigImage() const { return FConfigImage; }
    std::array<uint8_t, ConfigImageSize>& ConfigImage() { return FConfigImage; }
    uint16_t ConfigFirmwareVersion() const;
    // The latest test record ("GTR"), 34 bytes in the PC's order (the wire
    // bytes reversed).
    const std::array<uint8_t, TestRecordSize>& TestRecordBytes() const { return FTestRecord; }
    // Stored test records of the last download, back to back, in wire order.
    const uint8_t* StoredRecords() const { return FStoredRecords.data(); }
    uint32_t DataloggerSize() const { return FDataloggerSize; }

    // --- events (raised only when assigned) -------------------------------
    TGotQuilGasReading OnGotGasReading;
    TOnAudioTest OnAudioTest;
    TNotifyEvent OnPumpLowFlow;
    TNotifyEvent OnDeviceInRange;
    TNotifyEvent OnDeviceRemoved;
    TNotifyEvent OnFailedToConnect;
    TTestResultEvent OnTestCompleted;
    TStateChange OnStateChange;
    TNotifyEvent OnInstrumentConnected;
    TNotifyEvent OnInstrumentDisconnected;
    TDebugMsgEvent OnDebugMessage;
    TOnSpanCalibration OnSpanCalibration;
    TOnEmailDelivery OnEmailDelivered;

    // Data lengths of this dock's events and replies (pure, for the parser).
    static std::optional<int> NorvaleEventDataLength(char Code, const QByteArray& After);
    static std::optional<int> NorvaleReplyDataLength(uint8_t Kind, const QByteArray& After, bool Usb);

protected:
    std::optional<int> EventDataLength(char Code, const QByteArray& After) const override;
    std::optional<int> ReplyDataLength(uint8_t Kind, const QByteArray& After) const override;
    void HandleEvent(char Code, const QByteArray& Data) override;
    bool DecodeReply(uint8_t Kind, const QByteArray& Data) override;
    void ReceiveUserData(const QByteArray& Data) override;

private:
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
    bool FDownloading = false;
    bool FOverflowed = false;
    std::array<uint8_t, ConfigImageSize> FConfigImage{};
    std::array<uint8_t, TestRecordSize> FTestRecord{};
    std::array<uint8_t, StoredRecordBufferSize> FStoredRecords{};
    uint32_t FDataloggerSize = 0;
};
