#pragma once
// TPelkoLink carries instrument messages (8-bit strings) between the
// instrument command component and one instrument. It offers one send with a
// per-message response time-out and one receive event, over four transports:
//
//  - through a dock (TNorvaleDock, TDVNorvaleDock or THalvornVendal6Dock):
//    messages go unframed as the dock's user data;
//  - the PC's infrared port through an IrDA socket;
//  - the infrared driver's virtual serial port (IrCOMM) when IrDA sockets are
//    not available;
//  - a serial cable (tpPelko5 only).
//
// On the three direct transports messages of the framed kinds are framed
// (links/PelkoFraming.h). Everything runs on the GUI thread and is event
// driven: the serial port reports arriving bytes through the event loop, and
// the polling step (link up or down, one complete received frame) is posted to
// the GUI thread whenever the link changes state or a frame completes. No
// thread runs while nothing happens.

#include "links/Events.h"
#include "links/PelkoFraming.h"
#include "platform/Delays.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QSerialPort;
class QTimer;
class TNorvaleDock;
class TDVNorvaleDock;
class THalvornVendal6Dock;

// Logging state of the serial port's traffic log ("PelkoLink.Log").
enum TTraceLogState : uint8_t { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };

using TReceiveMsg = std::function<void(QObject* Sender, const QByteArray& Data)>;
using TLinkStatus = std::function<void(QObject* Sender, bool Status)>;
using TOnThreadExecute = std::function<void(QObject* Sender, uint16_t Error)>;
using TOnTimeOut = std::function<void(QObject* Sender, uint16_t Error)>;

namespace pelkolink {
// The start-up step runs this long after creation.
inline constexpr platform::NamedDelay StartUpDelay{"PelkoLink.StartUp", 100};
// Pause between two slave-mode requests to a dock that reported itself busy.
inline constexpr platform::NamedDelay SlaveModeRetryPause{"PelkoLink.SlaveModeRetry", 250};
// Slave-mode requests made before connecting through a busy dock gives up.
inline constexpr int MaxSlaveModeAttempts = 20;
// Complete frames kept for the polling step; more are dropped.
inline constexpr int MaxPendingFrames = 16;
// Traffic log entries kept (the oldest go first).
inline constexpr int MaxTraceEntries = 10000;
inline const QString LogFileName = QStringLiteral("PelkoLink.Log");
}  // namespace pelkolink

class TPelkoLink : public QObject {
    Q_OBJECT
public:
    explicit TPelkoLink(QObject* Owner = nullptr);
    ~TPelkoLink() override;

    // One complete received message.
    TReceiveMsg OnReceiveMsg;
    // Copy of received bytes: the raw frame for framed kinds, the chunk for
    // the others, the message through a dock.
    TReceiveMsg OnDebugReceive;
    // Copy of every message as it goes out (framed on the direct transports).
    TReceiveMsg OnDebugSend;
    TLinkStatus OnLinkUp;    // Status True
    TLinkStatus OnLinkDown;  // Status False
    TOnThreadExecute OnThreadExecute;  // never raised
    TOnTimeOut OnTimeOut;    // the response timer ran out; Error 0
    TNotifyEvent OnIrError;  // an infrared socket error after start-up

    TPelkoType InstrumentType() const { return Kind; }
    void SetInstrumentType(TPelkoType Value) { Kind = Value; }
    int RS232Port() const { return CablePort; }
    void SetRS232Port(int Value) { CablePort = Value; }
    int RS232BaudRate() const { return CableBaud; }
    void SetRS232BaudRate(int Value) { CableBaud = Value; }
    // Writing sends the value with DefaultTimeOut.
    void SetText(const QByteArray& Value);
    bool Connected() const { return IsConnected; }
    // True connects with DefaultTimeOut, False disconnects.
    void SetConnected(bool Value);
    int DefaultTimeOut() const { return DefaultTimeOutValue; }
    void SetDefaultTimeOut(int Value) { DefaultTimeOutValue = Value; }
    TTraceLogState Logging() const { return TraceState; }
    void SetLogging(TTraceLogState Value);

    TNorvaleDock* NorvaleDock() const { return Dock1; }
    void SetNorvaleDock(TNorvaleDock* Value) { Dock1 = Value; }
    TDVNorvaleDock* DVNorvaleDock() const { return Dock2; }
    void SetDVNorvaleDock(TDVNorvaleDock* Value) { Dock2 = Value; }
    THalvornVendal6Dock* HalvornVendal6Dock() const { return Dock3; }
    void SetHalvornVendal6Dock(THalvornVendal6Dock* Value) { Dock3 = Value; }

    // Whole frames on the infrared port instead of 40-byte pieces (set by the
    // instrument command component from the firmware version).
    bool WholeFrames() const { return WholeFramesValue; }
    void SetWholeFrames(bool Value) { WholeFramesValue = Value; }

    // Sends one message and arms the response timer: TimeOut seconds when
    // positive, |TimeOut| ms when negative, no time-out for 0. Returns false
    // when the message was refused (not connected, closing, too short for its
    // index digit); a message box says why and no timer is armed.
    bool SendMsg(const QByteArray& Msg, int TimeOut);
    // Starts connecting; the link is up when the transport reports it
    // (OnLinkUp). Returns false when connecting could not even start (a dock
    // that stayed busy, a serial port that does not open); a message box says
    // why.
    bool Connect(int TimeOut);
    void Disconnect();

    // Runs the response timer again for its last interval (the instrument
    // command component does this when a reply is not the one it waits for).
    void RestartResponseTimer();
    bool ResponseTimerActive() const;
    int ResponseTimerInterval() const;

    // Views of the private state, for diagnostics and tests.
    bool StartUpDone() const { return StartedUp; }
    bool IrdaAvailable() const { return IrdaAvailableValue; }
    QString IrCommDevice() const { return IrCommDevicePath; }
    char MessageIndex() const { return Index; }
    bool Closing() const { return IsClosing; }
    bool PollThreadRunning() const { return PollRunning; }

private:
    enum class Via { None, Dock1, Dock2, Dock3 };
    Via DockInUse() const;

    void StartUpStep();
    void ResponseTimerExpired();
    void ArmResponseTimer(int TimeOut);
    void StopResponseTimer();

    bool OpenSerial(const QString& Device, int Baud);
    void CloseSerial();
    void SerialDataAvailable();
    void SerialError();
    void HandleSerialChunk(const QByteArray& Chunk);

    void SetConnectedState(bool Value);
    void StartPolling();
    void SchedulePoll();
    void PollStep();
    void TakeFrame(const QByteArray& Raw);

    void Trace(bool Out, const QByteArray& Data);

    TPelkoType Kind = tpPelkoLite;
    int CablePort = 1;
    int CableBaud = 9600;
    int DefaultTimeOutValue = 0;
    bool IsConnected = false;
    bool IsClosing = false;
    bool WholeFramesValue = false;
    bool IrdaAvailableValue = true;
    bool StartedUp = false;
    QString IrCommDevicePath;
    char Index = '9';

    TNorvaleDock* Dock1 = nullptr;
    TDVNorvaleDock* Dock2 = nullptr;
    THalvornVendal6Dock* Dock3 = nullptr;

    QSerialPort* SerialPort = nullptr;
    QTimer* StartUpTimer = nullptr;
    QTimer* ResponseTimer = nullptr;

    // The polling step (in place of a polling thread).
    bool PollRunning = false;
    bool PollPosted = false;
    bool LastConnected = false;
    pelko::TFrameAssembler Assembler;
    std::deque<QByteArray> CompleteFrames;

    TTraceLogState TraceState = tlOff;
    struct TraceEntry {
        qint64 Ms;
        bool Out;
        QByteArray Data;
    };
    std::deque<TraceEntry> TraceLog;
    qint64 TraceStartMs = 0;
};
