#pragma once
// The machinery that every dock kind shares: the two transports (USB pipes of
// a TUSBDevice, or two TCP sockets to the dock's address), enabling and
// disabling, the synchronous command with its reply state and command timer,
// the control input (joined into whole frames by TDockControlAssembler; this
// class raises what it yields), the user-data channel in both directions and
// the socket events.
//
// The events whose code and meaning are the same in every dock kind are
// raised here. A dock kind derives from TDockProtocol and supplies its ports,
// its USB device type, the lengths and meaning of its own events and reply
// kinds, and its own handling of user data. GUI thread only. Commands wait in the event loop:
// replies and events arrive while a command waits, so event handlers run
// nested inside those waits.

#include "links/DockControlAssembler.h"
#include "links/DockFrames.h"
#include "links/Events.h"
#include "links/USB.h"
#include "platform/Delays.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <variant>

class QTcpSocket;

// Why the dock asks for a span calibration (same for every dock kind).
enum TSpanCalDueTo : uint8_t { Span_CalFlag, Span_FailedBump, Span_Unknown, Span_DockCalDue };

// Called when user data go on the wire (Sent true), or are dropped from the
// dock's send queue because its link is gone (false).
using TUserDataGoesOut = std::function<void(bool Sent)>;

// Channel 0 control, 1 data; Error is the Winsock error number.
using TTCPError = std::function<void(QObject* Sender, int Channel, int Error, const QString& Description)>;
using TFlashProgressEvent = std::function<void(QObject* Sender, int Total, int Remain)>;

namespace dockdelays {
inline constexpr platform::NamedDelay CommandTimeOut{"Dock.CommandTimeOut", 10000};
// One pause of the loops that wait for the sockets to connect or close.
inline constexpr platform::NamedDelay EnablePause{"Dock.EnablePause", 50};
// Pause after each 1024-byte piece of user data and after the last one.
inline constexpr platform::NamedDelay UserDataPiecePause{"Dock.UserDataPiecePause", 100};
// How long a closing socket may take to hand over what it still holds.
inline constexpr platform::NamedDelay SocketFlushTimeOut{"Dock.SocketFlushTimeOut", 60000};
// How long a frame cut off at the end of a TCP piece waits for the piece
// that completes it (a reply of the pending command waits for the command's
// time-out instead).
inline constexpr platform::NamedDelay PieceJoinTime{"Dock.PieceJoinTime", 2000};
}  // namespace dockdelays

class TDockProtocol : public QObject {
    Q_OBJECT
public:
    // 0 idle or timed out, 1 pending, 2 acknowledged, 3 refused or failed.
    enum TReplyState : uint8_t { rsIdle = 0, rsPending = 1, rsAcknowledged = 2, rsFailed = 3 };

    using TOnEmailDelivery = std::function<void(QObject* Sender, bool Sucessul)>;

    static constexpr int MaxUserDataLength = 0xFFFFF;  // 1048575 bytes
    static constexpr int UserDataPieceSize = 1024;
    // A piece of user data whose send fails is tried this many times in all.
    static constexpr int UserDataSendTries = 3;

    // Pipes of a USB dock.
    static constexpr int PipeUserDataOut = 0;
    static constexpr int PipeUserDataIn = 1;
    static constexpr int PipeControlIn = 2;
    static constexpr int PipeControlOut = 3;

    ~TDockProtocol() override;

    // --- transport -------------------------------------------------------
    TUSBDevice* USBDevice() const;
    // Stores Device (nullptr selects TCP); a device gets this kind's device
    // type and its pipe data bound to this component.
    void SetUSBDevice(TUSBDevice* Device);
    bool Enabled() const;
    void SetEnabled(bool Value);
    QString EthernetAddress() const { return FEthernetAddress; }
    void SetEthernetAddress(const QString& Value) { FEthernetAddress = Value; }

    int CommandTimeOut() const { return FCommandTimeOut; }
    void SetCommandTimeOut(int Value);

    // --- commands --------------------------------------------------------
    // Sends Command and waits for its reply; true only on "ACK". False at once,
    // sending nothing, while another command is pending. The reply is read
    // by the kind set with SetExpectedReplyKind.
    bool SendCommand(const QByteArray& Command);
    // The same with the reply kind given: it becomes the command's kind only
    // when the command goes out, so a refused command changes nothing of the
    // one that is pending.
    bool SendCommand(const QByteArray& Command, uint8_t Kind);
    // Sends Data on the control channel (no wait).
    virtual void SendControl(const QByteArray& Data) = 0;

    uint8_t ReplyState() const { return FReplyState; }
    // The reply kind of the next command sent with SendCommand(Command), and
    // of the last command that went out.
    uint8_t ExpectedReplyKind() const { return FReplyKind; }
    void SetExpectedReplyKind(uint8_t Kind) { FReplyKind = Kind; }

    bool DisconnectInstrument();                       // "DSC"
    bool ReadADC();                                    // "ADC"
    // Four counts of the last "ADC" reply in reversed order: pump, photo, battery, audio.
    const std::array<uint16_t, 4>& ADCCounts() const { return FADCCounts; }
    // Battery count x 300 div 768 after "ADC" (the last counts when it failed).
    int BatteryVoltage();
    bool WriteLCDLine(int Line, const QString& Text);  // "LCD0".."LCD3" + 16 characters
    bool ReadLCDLine(int Line, QString& Text);         // "RLC0"/"RLC1"
    QString LCDLine0Text();
    void SetLCDLine0Text(const QString& Value) { WriteLCDLine(0, Value); }
    QString LCDLine1Text();
    void SetLCDLine1Text(const QString& Value) { WriteLCDLine(1, Value); }

    // --- control input ---------------------------------------------------
    // One piece of control input from the dock (a TCP read, or a whole USB
    // delivery): the whole events and the pending command's reply that it
    // completes are raised, in order; what it cuts off waits for the next.
    void ParseControlReply(const QByteArray& Message);

    // --- user data -------------------------------------------------------
    // Sends Data on the user-data channel: at most MaxUserDataLength bytes,
    // over TCP in pieces of 1024 with progress. False when refused, when the
    // dock is not (or no longer) enabled, or when a piece could not be sent.
    //
    // Over TCP every send of user data is followed by the pause
    // UserDataPiecePause, counted from the moment the socket reports the data
    // sent, before the dock's next user data goes out. The pause belongs to
    // the dock's own send queue, not to the caller: data of up to 1024 bytes
    // go out at once when no pause runs and no earlier data wait, and
    // otherwise wait in the queue, in order, for the pause to end; the call
    // returns without waiting (true while the dock is enabled). So the event
    // loop is not held for the pause, and a wait of another dock that runs
    // meanwhile returns as soon as its own condition is met. Longer data
    // wait in the event loop for the queue to empty and then go out piece by
    // piece with the pause after each piece (the caller learns whether every
    // piece went out). Commands on the control channel do not wait for the
    // pause.
    //
    // GoesOut, when given, is called once just before the data are written
    // (at once, or when their turn in the queue comes), or with false when
    // the queue drops them with the link; never when the call refuses them
    // (the result is false then). A caller whose next step depends on the
    // data having left (an instrument request that takes over the reply of
    // the one before) takes it there.
    bool SendUserData(const QByteArray& Data, TUserDataGoesOut GoesOut = {});
    // Data of up to 1024 bytes waiting for the pause after the dock's last
    // user data.
    int QueuedUserData() const { return int(FUserDataQueue.size()); }
    // The pause after the dock's last user data runs (or its data have not
    // been reported sent yet).
    bool UserDataPauseRunning() const { return FDataGate != TDataGate::Open || FLongSends > 0; }
    // Bytes still queued on USB pipe 0; 0 over TCP.
    int PendingUSBOutput() const;

    static void ReverseBytes(uint8_t* Buffer, int Count) { dockframes::ReverseBytes(Buffer, Count); }

    // --- events (raised only when assigned) -------------------------------
    TNotifyEvent OnCmdTimeOut;
    TUserData OnRcvUserData;
    TUserData OnDebugRcvControlData;
    TUserData OnDebugSndControlData;
    TFlashProgressEvent OnFlashProgress;
    TTCPError OnTCPError;
    TNotifyEvent OnTCPConnected;
    TNotifyEvent OnTCPClosed;

    // Dock events with the same code and meaning in every dock kind, raised
    // here; each kind raises its own typed events (see HandleKindEvent).
    TNotifyEvent OnPumpLowFlow;             // "EVT0"
    TNotifyEvent OnInstrumentConnected;     // "EVT1"
    TNotifyEvent OnInstrumentDisconnected;  // "EVT2"
    TNotifyEvent OnDeviceInRange;           // "EVT4"
    TNotifyEvent OnDeviceRemoved;           // "EVT5"
    TNotifyEvent OnFailedToConnect;         // "EVT6"
    TDebugMsgEvent OnDebugMessage;          // "EVT8": length byte, text
    TNotifyEvent OnMultipleTCPConnections;  // "EVTC"
    TOnEmailDelivery OnEmailDelivered;      // "EVTD": '1' delivered

    // Data length of an event as every dock kind sends it: one byte for "3",
    // "7" and "D", a length byte and that many bytes for "8" (nullopt while
    // the length byte is missing), none for the rest. A kind's own lengths
    // (see EventDataLength) come first.
    static std::optional<int> CommonEventDataLength(char Code, const QByteArray& After);

    // Per-kind settings, given by the derived constructor.
    struct TKindInfo {
        quint16 ControlPort;
        quint16 DataPort;
        TDeviceType UsbDeviceType;
        int EnablePolls;          // pauses of the connect wait
        platform::NamedDelay EnablePause;
        bool WaitWhileClosing;    // disabling waits until the sockets have closed
    };
protected:
    TDockProtocol(const TKindInfo& Info, QObject* Owner);

    // Called by the final class's destructor: disables an enabled dock and
    // detaches the transports, while the whole object still exists.
    void Shutdown();

    // Length of an event's data given the bytes after its code (nullopt while
    // they cannot tell); by default CommonEventDataLength.
    virtual std::optional<int> EventDataLength(char Code, const QByteArray& After) const;
    // The data lengths of reply kind Kind (0-8) given the bytes after "ACK"
    // so far (see DockControlAssembler.h); by default 8 for kind 1, 16 for
    // kind 8, none for the others.
    virtual dockcontrol::TReplyLengths ReplyLengths(uint8_t Kind, const QByteArray& After) const;
    // Acts on one event that is not one of the shared events above ("3",
    // "7", "9", "A", "B", "E" and unknown codes). Data holds exactly
    // EventDataLength bytes.
    virtual void HandleKindEvent(char Code, const QByteArray& Data) = 0;
    // Every string from the data socket, before short ones are dropped.
    virtual void DataSocketReceived(const QByteArray& Data) {}
    // Called when SendCommand refuses a command because another is pending.
    virtual void CommandRefusedWhilePending() {}
    // Decodes an acknowledged reply's data; false makes the reply failed.
    virtual bool DecodeReply(uint8_t Kind, const QByteArray& Data);
    // User data from the dock (after the data socket's one- and two-byte
    // strings were dropped, unless KeepShortDataStrings).
    virtual void ReceiveUserData(const QByteArray& Data);
    // True while one- and two-byte strings of the data socket are data (a
    // dock that acknowledges flash blocks one by one sends such strings).
    virtual bool KeepShortDataStrings() const { return false; }

    // Transport primitives for SendControl.
    bool IsUsb() const { return !FUSBDevice.isNull(); }
    // Queues Data on a pipe: false when the pipe is missing, not open or
    // closed while waiting.
    bool QueueOnPipe(int Pipe, const QByteArray& Data);
    // Writes Data on a socket (0 control, 1 data); false when it is not
    // connected or the write failed (reported as OnTCPError 10057).
    bool WriteSocket(int Channel, const QByteArray& Data);
    bool UsbHalted() const;
    void ClearUsbHalted();

    void SetReplyState(uint8_t State) { FReplyState = State; }
    // A command of reply kind Kind goes out now (SendCommand calls it just
    // before SendControl): only a reply that arrives from here on and fits
    // Kind is taken as its reply.
    void CommandGoesOut(uint8_t Kind);
    void StopCommandTimer() { FCommandTimer.stop(); }
    // Raises the command time-out for a long command and restores it.
    void ExtendCommandTimeOut(int ExtraMs) { FCommandTimer.setInterval(FCommandTimeOut + ExtraMs); }

    std::array<uint16_t, 4> FADCCounts{};
    QByteArray FLCDText;

private:
    using TControlItem = std::variant<dockcontrol::TControlEvent, dockcontrol::TControlReply>;

    // Raises a shared event, or hands the event to HandleKindEvent.
    void HandleEvent(char Code, const QByteArray& Data);
    // Queues what the assembler yielded and raises the queue.
    void Take(dockcontrol::TAssembled Out);
    // Raises queued items in order until the queue is empty. A handler that
    // waits in the event loop may receive more input: that input's items go
    // to the back of the same queue and are raised by whichever call is
    // innermost, so nothing is raised twice or out of order.
    void RaiseQueued();
    // The pending command's reply; a reply for a command that has ended is dropped.
    void ApplyReply(const dockcontrol::TControlReply& Reply);
    void EndCommand();
    void ArmJoinTimer();
    void JoinTimerFired();
    void UsbPipeData(QObject* Sender, int Pipe, int Count);
    void EnableUsb(bool Value);
    void EnableTcp(bool Value);
    void CommandTimerFired();
    void ControlReadable();
    void DataReadable();
    void DrainControl();
    void DrainData();
    void SocketError(int Channel);
    void SocketConnected();
    void SocketClosed();
    void CloseSocket(QTcpSocket* Socket);
    bool Connecting(const QTcpSocket* Socket) const;

    TKindInfo Kind;
    QPointer<TUSBDevice> FUSBDevice;
    QTcpSocket* FControl = nullptr;
    QTcpSocket* FData = nullptr;
    QString FEthernetAddress;
    int FCommandTimeOut;
    QTimer FCommandTimer;
    uint8_t FReplyState = rsIdle;
    uint8_t FReplyKind = 0;
    uint64_t FCommandNumber = 0;  // the command that went out last (the assembler's number)
    bool FDataSent = false;
    bool FConnectedRaised = false;
    // The control input joined into frames; events and replies not yet raised.
    dockcontrol::TDockControlAssembler FAssembler;
    std::deque<TControlItem> FControlQueue;
    // Bounds how long held input waits for its continuation.
    QTimer FJoinTimer;
    // Received strings waiting to be parsed, in arrival order. They are parsed
    // from a posted call, outside the socket's own read notice, so that a
    // handler's command can receive its reply on the same socket.
    std::deque<QByteArray> FControlInbox;
    std::deque<QByteArray> FDataInbox;

    // The user-data send queue of a TCP dock: what the channel does now, the
    // data that wait for it, and the timer of the pause.
    enum class TDataGate : uint8_t {
        Open,          // nothing sent or the pause is over: data go out at once
        AwaitingSent,  // data written, the socket has not reported them sent
        Pausing,       // the pause after sent data runs
    };
    // Writes data of one piece; false (with the message) when it fails.
    bool WriteUserData(const QByteArray& Data);
    // The data socket reported data sent.
    void UserDataWritten();
    // The pause is over: the next queued data go out.
    void UserDataPauseOver();
    // Forgets the queue and the pause (the link is gone or new); the queued
    // data's GoesOut are told (false) unless Silently.
    void ResetUserDataQueue(bool Silently = false);
    bool UserDataGateOpen() const
    {
        return FDataGate == TDataGate::Open && FLongSends == 0 && FUserDataQueue.empty();
    }
    TDataGate FDataGate = TDataGate::Open;
    int FLongSends = 0;  // data of more than one piece going out piece by piece
    struct TQueuedUserData {
        QByteArray Data;
        TUserDataGoesOut GoesOut;
    };
    std::deque<TQueuedUserData> FUserDataQueue;
    QTimer FPauseTimer;
};
