#pragma once
// TPelkoLink carries instrument messages (8-bit strings) between the
// instrument command component and one instrument. It offers one send with a
// per-message response time-out and one receive event, over four transports:
//
//  - through a dock (TNorvaleDock, TDVNorvaleDock or THalvornVendal6Dock):
//    messages go unframed as the dock's user data; whatever the dock delivers
//    at once is one reply. Connecting puts the dock in slave mode and takes
//    over its instrument-connected, instrument-disconnected and user-data
//    events (handed back when the link lets go of the dock);
//  - the PC's infrared port through an IrDA socket (TIrSocket on the
//    platform's IrDA stack);
//  - the infrared driver's virtual serial port (IrCOMM) when IrDA sockets are
//    not available;
//  - a serial cable (tpPelko5 only).
//
// On the three direct transports messages of the framed kinds are framed
// (links/PelkoFraming.h). Everything runs on the GUI thread and is event
// driven: the serial port and the infrared socket report arriving bytes
// through the event loop, and the polling step (link up or down, one complete
// received frame) is posted to the GUI thread whenever the link changes state
// or a frame completes. No thread runs while nothing happens.

#include "links/Events.h"
#include "links/PelkoFraming.h"
#include "links/WIrCOMMSocket.h"
#include "platform/Delays.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QSerialPort;
class QTimer;
class TDockProtocol;
class TPelkoLink;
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
// Times the message queue is pumped after enabling a dock, before slave mode.
inline constexpr int DockSettlePumps = 1001;
// How long a dock that took "DSC" has to report the instrument gone before
// the link stops closing and carries requests again.
inline constexpr platform::NamedDelay DockDisconnectReportTimeOut{"PelkoLink.DockDisconnectReport", 5000};
// Pause before "DSC" is tried again while the dock waits for the reply to
// another command (which would refuse it).
inline constexpr platform::NamedDelay DockBusyRetry{"PelkoLink.DockBusyRetry", 50};
// Pause between two infrared discoveries while connecting finds no device.
inline constexpr platform::NamedDelay IrdaDiscoveryPause{"PelkoLink.IrdaDiscoveryPause", 250};
// Longest wait for one 40-byte infrared piece to leave the socket.
inline constexpr platform::NamedDelay IrdaPieceSentTimeOut{"PelkoLink.IrdaPieceSentTimeOut", 10000};
// Bytes the infrared socket hands to the stack per send.
inline constexpr int IrSocketBufferSize = 2048;
// Complete frames kept for the polling step; more are dropped.
inline constexpr int MaxPendingFrames = 16;
// Traffic log entries kept (the oldest go first).
inline constexpr int MaxTraceEntries = 10000;
inline const QString LogFileName = QStringLiteral("PelkoLink.Log");

// Message texts of the link.
inline const QString NotConnectedText = QStringLiteral("SendMsg Error - Not Connected!");
inline const QString DockBusyText = QStringLiteral("Connect Error - Dock stayed busy, slave mode not set!");
inline const QString DockNotEnabledText = QStringLiteral("Connect Error - Dock not Enabled!");
}  // namespace pelkolink

// The infrared socket of a link: the IrDA socket and the link that owns it.
class TIrSocket : public TWIrCOMMSocket {
public:
    explicit TIrSocket(TPelkoLink* Owner);
    TPelkoLink* Link;
};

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

    // The docks are watched, not owned: a dock destroyed before the link
    // reads as none, and a link connected through it goes down.
    TNorvaleDock* NorvaleDock() const;
    void SetNorvaleDock(TNorvaleDock* Value);
    TDVNorvaleDock* DVNorvaleDock() const;
    void SetDVNorvaleDock(TDVNorvaleDock* Value);
    THalvornVendal6Dock* HalvornVendal6Dock() const;
    void SetHalvornVendal6Dock(THalvornVendal6Dock* Value);

    // Whole frames on the infrared port instead of 40-byte pieces (set by the
    // instrument command component from the firmware version).
    bool WholeFrames() const { return WholeFramesValue; }
    void SetWholeFrames(bool Value) { WholeFramesValue = Value; }

    // Sends one message and arms the response timer: TimeOut seconds when
    // positive, |TimeOut| ms when negative, no time-out for 0. Returns false
    // when the message was not sent (not connected, closing, too short for its
    // index digit, the dock refused it, the link closed or the infrared socket
    // failed part-way); a message box or OnIrError says why and no timer is
    // armed, so the caller learns of it here and never waits in vain.
    //
    // OnWire, when given, runs once as the message leaves: at once on a
    // serial or infrared link; through a dock just before the dock writes it,
    // which is later when the dock's pause after the data before still runs
    // (the response timer starts then too). When the message is not sent it
    // runs before SendMsg returns false, or when the dock drops it with its
    // link. A request binds its reply handler there: the reply of the request
    // before, arriving while the dock's pause runs, still reaches the handler
    // of that request, as it did while the dock's send waited for its pause.
    bool SendMsg(const QByteArray& Msg, int TimeOut, std::function<void()> OnWire = {});
    // Starts connecting; the link is up when the transport reports it
    // (OnLinkUp). Returns false when connecting could not even start (a dock
    // that stayed busy for MaxSlaveModeAttempts requests or is not enabled, a
    // serial port that does not open, no infrared device found); a message
    // box (or, for no infrared device, OnTimeOut) says why.
    bool Connect(int TimeOut);
    // Through a dock the dock's "DSC" goes out later from the event loop, not
    // inside this call, and once no other dock command waits for its reply;
    // the link is closing until the dock reports the instrument gone, or
    // refuses "DSC", or DockDisconnectReportTimeOut has passed (after the dock
    // took it without reporting, or while the dock stayed busy).
    void Disconnect();
    // Lets go of the dock whose events it took over, without a word to the
    // dock (its owner is about to start the dock anew): the dock's events go
    // back to their owner, and a link that ran through the dock is down
    // (OnLinkDown). The next Connect takes the dock over again.
    void LetGoOfDock();

    // Runs the response timer again for the interval of the last request (the
    // instrument command component does this when a reply is not the one it
    // waits for). Nothing runs when the last request asked for no time-out.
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
    // The devices of the last infrared discovery (nullptr: none or failed).
    const TIrdaDevicesInfo* IrdaDevices() const { return IrdaDeviceList.get(); }
    // Slave-mode requests the last connect through a dock made.
    int SlaveModeAttempts() const { return SlaveAttempts; }
    // The dock whose events the link has taken over (nullptr: none).
    TDockProtocol* BoundDock() const;

private:
    // Raises OnReceiveMsg with one received message.
    void DeliverMessage(const QByteArray& Message);
    enum class Via { None, Dock1, Dock2, Dock3 };
    Via DockInUse() const;
    TDockProtocol* DockOf(Via V) const;

    bool ConnectThroughDock(Via V);
    bool SetDockSlaveMode(Via V);
    void TakeOverDockEvents(TDockProtocol* Dock);
    void ReleaseDockEvents();
    void DockInstrumentConnected();
    void DockInstrumentDisconnected();
    void DockUserData(const QByteArray& Data);
    void DeferredDockDisconnect(TDockProtocol* Dock);
    void DockDisconnectNow(TDockProtocol* Dock);
    void DockDisconnectUnreported();
    void BoundDockDestroyed();
    // The link through the dock ends: its timers stop and a closing is over.
    // True when it was up (the caller reports it down).
    bool EndDockLink();

    void StartUpIrError();
    void IrError();
    bool ConnectIrda(int TimeOut);
    bool SendOnIrSocket(const QByteArray& Frame);
    void IrdaDataAvailable();
    void IrdaConnected();
    void IrdaClosed();

    void StartUpStep();
    void ResponseTimerExpired();
    void ArmResponseTimer(int TimeOut);
    void StopResponseTimer();

    bool OpenSerial(const QString& Device, int Baud);
    void CloseSerial();
    void SerialDataAvailable();
    void SerialError();
    void HandleSerialChunk(const QByteArray& Chunk);
    void HandleFramedBytes(const QByteArray& Bytes);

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

    QPointer<TNorvaleDock> Dock1;
    QPointer<TDVNorvaleDock> Dock2;
    QPointer<THalvornVendal6Dock> Dock3;

    QSerialPort* SerialPort = nullptr;
    TIrSocket* IrSocket = nullptr;
    std::unique_ptr<TIrdaDevicesInfo> IrdaDeviceList;
    int SlaveAttempts = 0;
    int IrErrors = 0;  // socket errors after start-up

    // The dock whose events the link took over, and what they were before.
    QPointer<TDockProtocol> DockBound;
    QMetaObject::Connection DockBoundWatch;  // the bound dock's destroyed signal
    TNotifyEvent SavedInstrumentConnected;
    TNotifyEvent SavedInstrumentDisconnected;
    TUserData SavedRcvUserData;
    QTimer* StartUpTimer = nullptr;
    QTimer* ResponseTimer = nullptr;
    // Runs from a "DSC" the dock took until it reports the instrument gone.
    QTimer* DockCloseTimer = nullptr;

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
