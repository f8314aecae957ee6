/*
 * Shared dock machinery: it owns two TCP sockets (control and data) or binds the pipes of a USB
 * device, and sends control input through the assembler into one queue of events and replies that
 * is raised in order. SendCommand marks a command pending, starts the command timer, sends it
 * through the kind's SendControl and pumps the event loop until ApplyReply, the timer or a lost
 * link settles the reply state. Socket reads are parked in inboxes and parsed from posted calls.
 * The join timer bounds how long the assembler holds a frame that was cut off. The final class
 * calls Shutdown before destruction.
 */
#include "links/DockProtocol.h"
#include "links/DottedAddress.h"
#include "links/Events.h"

#include "links/USBPipe.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QTcpSocket>
#include <QThread>

#include <algorithm>

using platform::Dialogs;
using platform::Ms;

namespace {

// Reply kinds of the protocol: 0 (no data) to 8.
std::vector<uint8_t> AllReplyKinds()
{
    std::vector<uint8_t> kinds;
    for (uint8_t k = 0; k <= 8; ++k)
        kinds.push_back(k);
    return kinds;
}

}  // namespace

// The assembler asks this object for event and reply lengths through these lambdas, so a kind's
// overrides of EventDataLength and ReplyLengths decide where frames are cut.
TDockProtocol::TDockProtocol(const TKindInfo& Info, QObject* Owner)
    : QObject(Owner),
      Kind(Info),
      FCommandTimeOut(Ms(dockdelays::CommandTimeOut)),
      FAssembler(dockcontrol::TDockLengths{
          [this](char Code, const QByteArray& After) { return EventDataLength(Code, After); },
          [this](uint8_t ReplyKind, const QByteArray& After) { return ReplyLengths(ReplyKind, After); }, AllReplyKinds()})
{
    FCommandTimer.setSingleShot(true);
    FCommandTimer.setTimerType(Qt::PreciseTimer);
    // When the interval runs out during a command, CommandTimerFired ends the command as timed
    // out.
    FCommandTimer.setInterval(FCommandTimeOut);
    connect(&FCommandTimer, &QTimer::timeout, this, &TDockProtocol::CommandTimerFired);
    FJoinTimer.setSingleShot(true);
    connect(&FJoinTimer, &QTimer::timeout, this, &TDockProtocol::JoinTimerFired);

    // Both sockets are children of this object and are deleted with it.
    FControl = new QTcpSocket(this);
    FData = new QTcpSocket(this);
    connect(FControl, &QTcpSocket::readyRead, this, &TDockProtocol::ControlReadable);
    connect(FData, &QTcpSocket::readyRead, this, &TDockProtocol::DataReadable);
    // 0 and 1 are the channel numbers that OnTCPError reports.
    connect(FControl, &QTcpSocket::errorOccurred, this, [this] { SocketError(0); });
    connect(FData, &QTcpSocket::errorOccurred, this, [this] { SocketError(1); });
    // Both sockets share one connect handler and one close handler, and these check the state of
    // both sockets.
    for (QTcpSocket* s : {FControl, FData}) {
        connect(s, &QTcpSocket::connected, this, &TDockProtocol::SocketConnected);
        connect(s, &QTcpSocket::disconnected, this, &TDockProtocol::SocketClosed);
    }
    // The data socket's written notices and the pause timer drive the user-data send queue.
    connect(FData, &QTcpSocket::bytesWritten, this, &TDockProtocol::UserDataWritten);
    FPauseTimer.setSingleShot(true);
    FPauseTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPauseTimer, &QTimer::timeout, this, &TDockProtocol::UserDataPauseOver);
}

TDockProtocol::~TDockProtocol()
{
    // The final class has already called Shutdown; make sure no socket or
    // device signal reaches the half-destroyed object.
    FCommandTimer.stop();
    FJoinTimer.stop();
    FPauseTimer.stop();
    for (QTcpSocket* s : {FControl, FData}) {
        // Signal connections to this object are cut before abort, so the disconnected or error
        // signals that abort may emit reach no handler.
        s->disconnect(this);
        s->abort();
    }
    // FUSBDevice is a QPointer, so a device that was already destroyed is skipped here.
    if (FUSBDevice && FUSBDevice->OnPipeData)
        FUSBDevice->OnPipeData = nullptr;
}

void TDockProtocol::Shutdown()
{
    // Disables an enabled dock without raising any event: the owner may be
    // half gone already, and nothing may reach its handlers from here.
    FCommandTimer.stop();
    // Silently: no GoesOut callback of queued data runs while the owner may be half gone.
    ResetUserDataQueue(true);
    for (QTcpSocket* s : {FControl, FData}) {
        s->disconnect(this);
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->disconnectFromHost();
    }
    if (FUSBDevice) {
        FUSBDevice->OnPipeData = nullptr;
        // The device is only disconnected when it reports a connection.
        if (FUSBDevice->IsConnected())
            FUSBDevice->Disconnect();
    }
}

// --- transport -------------------------------------------------------------

TUSBDevice* TDockProtocol::USBDevice() const { return FUSBDevice.data(); }

void TDockProtocol::SetUSBDevice(TUSBDevice* Device)
{
    // A device that is replaced (or dropped) must no longer call into this
    // component: it may outlive it.
    if (FUSBDevice && FUSBDevice != Device)
        FUSBDevice->OnPipeData = nullptr;
    // Only a real change of device resets the assembler, so fragments held from the old transport
    // never join input from the new one.
    if (FUSBDevice != Device)
        FAssembler.Reset();
    FUSBDevice = Device;
    if (Device) {
        Device->SetDeviceType(Kind.UsbDeviceType);
        // The callback refers to this object, which is why replacing the device (above), Shutdown
        // and the destructor clear it.
        Device->OnPipeData = [this](QObject* Sender, int Pipe, int Count) { UsbPipeData(Sender, Pipe, Count); };
    }
}

bool TDockProtocol::Enabled() const
{
    // Over USB, only the device's connection counts. Over TCP, both sockets must be connected, so
    // a half-open link counts as disabled.
    if (FUSBDevice)
        return FUSBDevice->IsConnected();
    return FControl->state() == QAbstractSocket::ConnectedState &&
           FData->state() == QAbstractSocket::ConnectedState;
}

void TDockProtocol::SetEnabled(bool Value)
{
    // Asking for the current state does nothing, so repeated calls do not reconnect or disconnect.
    if (Value == Enabled())
        return;
    if (FUSBDevice)
        EnableUsb(Value);
    else
        EnableTcp(Value);
}

void TDockProtocol::EnableUsb(bool Value)
{
    TUSBDevice* dev = FUSBDevice.data();
    if (!Value) {
        dev->Disconnect();
        return;
    }
    // The callback is set again here, because Shutdown or a replaced device may have cleared it.
    dev->OnPipeData = [this](QObject* Sender, int Pipe, int Count) { UsbPipeData(Sender, Pipe, Count); };
    // A device that already has a name connects directly. Otherwise the device list is refreshed
    // and its first entry is used.
    if (!dev->DeviceName().isEmpty()) {
        dev->Connect();
        return;
    }
    if (!dev->RefreshDeviceList()) {
        Dialogs().ShowMessage(QStringLiteral("Failed to Update Device List!"));
        return;
    }
    if (dev->DeviceList().isEmpty()) {
        Dialogs().ShowMessage(QStringLiteral("No devices found!"));
        return;
    }
    dev->SetDeviceName(dev->DeviceList().first());
    // The QPointer is null if the device was destroyed in the meantime, so it is checked again
    // before use.
    if (!FUSBDevice)
        return;
    FUSBDevice->Connect();
    platform::PumpOnce();
    QThread::yieldCurrentThread();
}

bool TDockProtocol::Connecting(const QTcpSocket* Socket) const
{
    const auto st = Socket->state();
    // A host lookup counts as connecting, so the enable wait goes on through name resolution.
    return st == QAbstractSocket::HostLookupState || st == QAbstractSocket::ConnectingState;
}

void TDockProtocol::CloseSocket(QTcpSocket* Socket)
{
    if (Socket->state() == QAbstractSocket::UnconnectedState)
        return;
    Socket->disconnectFromHost();  // hands over what it still holds, then closes
    // The socket is still closing because unsent data remain. After SocketFlushTimeOut it is
    // aborted, but only if it is still in ClosingState. The QPointer guards against the socket
    // being deleted first, and the context object stops the timer call once this object is gone.
    if (Socket->state() != QAbstractSocket::UnconnectedState) {
        QPointer<QTcpSocket> s(Socket);
        QTimer::singleShot(Ms(dockdelays::SocketFlushTimeOut), this, [s] {
            if (s && s->state() == QAbstractSocket::ClosingState)
                s->abort();
        });
    }
}

void TDockProtocol::EnableTcp(bool Value)
{
    if (Value) {
        // Cleared so that SocketConnected raises OnTCPConnected once for the new pair of
        // connections.
        FConnectedRaised = false;
        FAssembler.Reset();  // nothing of an earlier connection joins the new one
        ResetUserDataQueue();
        // A stored address with leading zeros is decimal, as the dock
        // table's window reads it. Any other text is no dock address: it is
        // neither looked up nor connected to, and the component stays
        // disabled.
        const std::optional<QString> address = DockAddressText(FEthernetAddress);
        if (!address) {
            Raise(OnTCPError, this, 0, dockframes::WsaAddressNotAvailable,
                  QStringLiteral("Not a valid dock address: \"%1\"").arg(FEthernetAddress));
            return;
        }
        // Both sockets go to the same address, one on the control port and one on the data port.
        FControl->connectToHost(*address, Kind.ControlPort);
        FData->connectToHost(*address, Kind.DataPort);
        // Settled means both sockets are connected, or neither is still connecting (for example
        // one refused), so a failure ends the wait early.
        auto settled = [this] { return Enabled() || (!Connecting(FControl) && !Connecting(FData)); };
        // At most EnablePolls waits of EnablePause each: with 20 polls and a 50 ms pause, the wait
        // lasts about 1 s at most.
        for (int k = 0; k < Kind.EnablePolls && !settled(); ++k)
            platform::PumpUntil(settled, Ms(Kind.EnablePause));
        // If one socket connected and the other did not, the connected one is closed, so no half
        // link remains while the dock reports itself disabled.
        if (!Enabled()) {
            for (QTcpSocket* s : {FControl, FData})
                if (s->state() == QAbstractSocket::ConnectedState)
                    CloseSocket(s);
        }
        return;
    }
    CloseSocket(FControl);
    CloseSocket(FData);
    if (Kind.WaitWhileClosing) {
        // Because Enabled needs both sockets, this wait ends as soon as either socket is no longer
        // connected.
        auto closed = [this] { return !Enabled(); };
        for (int k = 0; k < Kind.EnablePolls && !closed(); ++k)
            platform::PumpUntil(closed, Ms(Kind.EnablePause));
    }
}

void TDockProtocol::SetCommandTimeOut(int Value)
{
    FCommandTimeOut = Value;
    FCommandTimer.setInterval(Value);
}

bool TDockProtocol::UsbHalted() const { return FUSBDevice && FUSBDevice->USBHaltedFlag.load(); }

void TDockProtocol::ClearUsbHalted()
{
    if (FUSBDevice)
        FUSBDevice->USBHaltedFlag = false;
}

bool TDockProtocol::QueueOnPipe(int Pipe, const QByteArray& Data)
{
    if (!FUSBDevice)
        return false;
    TUSBPipe* p = FUSBDevice->Pipes(Pipe);
    if (!p)
        return false;
    // A negative result from QueueOutput means the pipe refused the data.
    return p->QueueOutput(Data, int(Data.size())) >= 0;
}

bool TDockProtocol::WriteSocket(int Channel, const QByteArray& Data)
{
    QTcpSocket* s = Channel == 0 ? FControl : FData;
    if (s->state() != QAbstractSocket::ConnectedState) {
        Raise(OnTCPError, this, Channel, dockframes::WsaNotConnected, QStringLiteral("Socket is not connected"));
        return false;
    }
    // True only when write accepted every byte. Write returns -1 on an error, which never equals a
    // size.
    return s->write(Data) == Data.size();
}

int TDockProtocol::PendingUSBOutput() const
{
    if (!FUSBDevice)
        return 0;
    TUSBPipe* p = FUSBDevice->Pipes(PipeUserDataOut);
    return p ? p->OutputBufferCount() : 0;
}

// --- commands --------------------------------------------------------------

bool TDockProtocol::SendCommand(const QByteArray& Command) { return SendCommand(Command, FReplyKind); }

bool TDockProtocol::SendCommand(const QByteArray& Command, uint8_t Kind)
{
    // Refused before anything of the pending command is touched: its reply
    // is still read by its own kind.
    if (FReplyState == rsPending) {
        // The kind is told of the refusal, but FReplyKind and FCommandNumber still belong to the
        // pending command.
        CommandRefusedWhilePending();
        return false;
    }
    CommandGoesOut(Kind);
    // The timer restarts with its current interval, which ExtendCommandTimeOut may have raised.
    FCommandTimer.start(FCommandTimer.interval());
    SendControl(Command);
    // Handlers of events and replies run nested inside this wait. CommandTimerFired stops the
    // timer, so a time-out also ends the wait.
    platform::PumpUntil(
        [this] { return FReplyState != rsPending || !Enabled() || !FCommandTimer.isActive(); });
    // If the link is lost while waiting, the state becomes failed, whatever state it had reached.
    if (!Enabled())
        FReplyState = rsFailed;
    EndCommand();
    // A time-out leaves rsIdle, so it returns false, as a refusal does.
    return FReplyState == rsAcknowledged;
}

void TDockProtocol::CommandGoesOut(uint8_t Kind)
{
    FReplyKind = Kind;
    // The assembler numbers each command it is told of. ApplyReply accepts only a reply that
    // carries the latest number.
    FCommandNumber = FAssembler.CommandSent(Kind);
}

void TDockProtocol::EndCommand()
{
    FCommandTimer.stop();
    FAssembler.CommandEnded();
    // Once the command has ended, a held reply no longer waits for the command timer, so the join
    // timer is armed again.
    ArmJoinTimer();
}

void TDockProtocol::CommandTimerFired()
{
    // Idle rather than failed, so ReplyState tells a time-out (0) apart from a refused or failed
    // command (3).
    FReplyState = rsIdle;
    EndCommand();
    Raise(OnCmdTimeOut, this);
}

// The second argument is the reply kind: 0 takes no data, 1 takes the 8 bytes of the ADC counts.
bool TDockProtocol::DisconnectInstrument() { return SendCommand("DSC", 0); }

bool TDockProtocol::ReadADC() { return SendCommand("ADC", 1); }

int TDockProtocol::BatteryVoltage()
{
    ReadADC();
    // Uses the third count whether or not the read succeeded. For example, a count of 384 gives
    // 384 * 300 / 768 = 150.
    return int(FADCCounts[2]) * 300 / 768;
}

bool TDockProtocol::WriteLCDLine(int Line, const QString& Text)
{
    QByteArray cmd = Line == 0 ? "LCD0" : Line == 1 ? "LCD1" : Line == 2 ? "LCD2" : "LCD3";
    cmd += dockframes::FormatLCDText(Text.toLatin1());
    return SendCommand(cmd, 0);
}

bool TDockProtocol::ReadLCDLine(int Line, QString& Text)
{
    Text.clear();
    if (!Enabled())
        return false;
    // Cleared so that text from an earlier read cannot come back as this line's text.
    FLCDText.clear();
    if (!SendCommand(Line != 0 ? "RLC1" : "RLC0", 8))
        return false;
    Text = QString::fromLatin1(FLCDText);
    return true;
}

QString TDockProtocol::LCDLine0Text()
{
    QString t;
    // A failed read leaves t empty, so the result is an empty string.
    ReadLCDLine(0, t);
    return t;
}

QString TDockProtocol::LCDLine1Text()
{
    QString t;
    ReadLCDLine(1, t);
    return t;
}

// --- control input ---------------------------------------------------------

dockcontrol::TReplyLengths TDockProtocol::ReplyLengths(uint8_t Kind, const QByteArray& After) const
{
    // Each list holds one length: 8 bytes for kind 1 (four 16-bit counts), 16 bytes for kind 8
    // (one LCD line). The bytes after "ACK" are not consulted here.
    switch (Kind) {
    case 1: return {{8}};
    case 8: return {{16}};
    default: return {{0}};
    }
}

std::optional<int> TDockProtocol::CommonEventDataLength(char Code, const QByteArray& After)
{
    switch (Code) {
    case '3': case '7': case 'D': return 1;
    case '8':
        if (After.isEmpty())
            return std::nullopt;
        // The length byte counts itself. For example, After starting with 0x05 gives 1 + 5 = 6
        // bytes, and HandleEvent drops the length byte with mid(1).
        return 1 + int(uint8_t(After[0]));
    default: return 0;  // "0".."6" without data, "C", and codes that raise nothing
    }
}

std::optional<int> TDockProtocol::EventDataLength(char Code, const QByteArray& After) const
{
    return CommonEventDataLength(Code, After);
}

void TDockProtocol::HandleEvent(char Code, const QByteArray& Data)
{
    switch (Code) {
    case '0': Raise(OnPumpLowFlow, this); break;
    case '1': Raise(OnInstrumentConnected, this); break;
    case '2': Raise(OnInstrumentDisconnected, this); break;
    case '4': Raise(OnDeviceInRange, this); break;
    case '5': Raise(OnDeviceRemoved, this); break;
    case '6': Raise(OnFailedToConnect, this); break;
    case '8': Raise(OnDebugMessage, this, QString::fromLatin1(Data.mid(1))); break;
    case 'C': Raise(OnMultipleTCPConnections, this); break;
    // Reading Data[0] is within bounds, because CommonEventDataLength gives "D" exactly one byte.
    case 'D': Raise(OnEmailDelivered, this, Data[0] == '1'); break;
    default: HandleKindEvent(Code, Data); break;
    }
}

bool TDockProtocol::DecodeReply(uint8_t Kind, const QByteArray& Data)
{
    switch (Kind) {
    case 1: {
        // The reply is reversed as a whole and then read as little-endian pairs. So counts[0] is
        // built from received bytes 6 and 7 read big-endian, and counts[3] from bytes 0 and 1.
        // This relies on the 8 bytes that ReplyLengths asks for kind 1.
        QByteArray b = Data;
        dockframes::ReverseBytes(b);
        for (int k = 0; k < 4; ++k)
            FADCCounts[k] = uint16_t(uint8_t(b[2 * k]) | uint8_t(b[2 * k + 1]) << 8);
        return true;
    }
    case 8:
        FLCDText = Data;
        return true;
    default:
        return true;
    }
}

void TDockProtocol::ParseControlReply(const QByteArray& Message)
{
    // Empty deliveries, such as an empty USB pipe read, are ignored.
    if (Message.isEmpty())
        return;
    Raise(OnDebugRcvControlData, this, Message);
    // Over USB each delivery is a whole message; over TCP the socket cuts the
    // stream anywhere.
    Take(FAssembler.Feed(Message, IsUsb() ? dockcontrol::TDockControlAssembler::TPiece::WholeMessage
                                          : dockcontrol::TDockControlAssembler::TPiece::Stream));
}

void TDockProtocol::Take(dockcontrol::TAssembled Out)
{
    // The events of a piece come before its reply, so that their handlers
    // still find the command pending.
    for (auto& e : Out.Events)
        FControlQueue.emplace_back(std::move(e));
    // The events are queued ahead of the reply, so an event handler still sees the command
    // pending.
    if (Out.Reply)
        FControlQueue.emplace_back(std::move(*Out.Reply));
    // The assembler holds what it needs before any handler runs.
    ArmJoinTimer();
    RaiseQueued();
}

void TDockProtocol::RaiseQueued()
{
    // A handler may destroy this object. The QPointer turns null and the loop stops before it
    // touches any member.
    QPointer<TDockProtocol> self(this);
    while (self && !FControlQueue.empty()) {
        TControlItem item = std::move(FControlQueue.front());
        FControlQueue.pop_front();
        if (const auto* reply = std::get_if<dockcontrol::TControlReply>(&item)) {
            // A reply only changes state and runs no handler, so no pump follows it.
            ApplyReply(*reply);
            continue;
        }
        const auto& ev = std::get<dockcontrol::TControlEvent>(item);
        HandleEvent(ev.Code, ev.Data);
        // After each event, the event loop runs once, and only if this object still exists.
        if (self)
            platform::PumpOnce();
    }
}

void TDockProtocol::ApplyReply(const dockcontrol::TControlReply& Reply)
{
    // A reply whose command has already ended (time-out, failure) changes nothing.
    if (FReplyState != rsPending || Reply.Command != FCommandNumber)
        return;
    FCommandTimer.stop();
    switch (Reply.What) {
    case dockcontrol::TControlReply::Acknowledged:
        // The kind's decoder can turn an acknowledged reply into a failure.
        FReplyState = DecodeReply(Reply.Kind, Reply.Data) ? rsAcknowledged : rsFailed;
        break;
    case dockcontrol::TControlReply::Refused:
    case dockcontrol::TControlReply::Failed:
        FReplyState = rsFailed;
        break;
    }
}

void TDockProtocol::ArmJoinTimer()
{
    // A held reply of the pending command waits for the command timer instead. Any other held
    // fragment gets PieceJoinTime, counted again from each call.
    if (FAssembler.Holding() && !FAssembler.HoldingPendingReply())
        FJoinTimer.start(Ms(dockdelays::PieceJoinTime));
    else
        FJoinTimer.stop();
}

// Whatever the assembler gives up on when the join time runs out is raised like any other piece.
void TDockProtocol::JoinTimerFired() { Take(FAssembler.Expire()); }

void TDockProtocol::ControlReadable()
{
    FControlInbox.push_back(FControl->readAll());
    // Each read is queued and then parsed one posted call at a time, in arrival order.
    QMetaObject::invokeMethod(this, &TDockProtocol::DrainControl, Qt::QueuedConnection);
}

void TDockProtocol::DataReadable()
{
    FDataInbox.push_back(FData->readAll());
    QMetaObject::invokeMethod(this, &TDockProtocol::DrainData, Qt::QueuedConnection);
}

void TDockProtocol::DrainControl()
{
    if (FControlInbox.empty())
        return;
    QByteArray msg = std::move(FControlInbox.front());
    FControlInbox.pop_front();
    ParseControlReply(msg);
}

void TDockProtocol::DrainData()
{
    if (FDataInbox.empty())
        return;
    QByteArray data = std::move(FDataInbox.front());
    FDataInbox.pop_front();
    // The kind sees every string, including short ones, before the filter below.
    DataSocketReceived(data);
    // Strings of 0, 1 or 2 bytes are dropped unless the kind keeps them.
    if (data.size() <= 2 && !KeepShortDataStrings())
        return;
    ReceiveUserData(data);
}

void TDockProtocol::UsbPipeData(QObject* Sender, int Pipe, int Count)
{
    if (!FUSBDevice)
        return;
    TUSBPipe* p = FUSBDevice->Pipes(Pipe);
    if (!p)
        return;
    // Only the two input pipes are read. Sender and Count play no part here, and the pipe's own
    // buffer supplies the bytes.
    if (Pipe == PipeControlIn)
        ParseControlReply(p->TakeInput());
    else if (Pipe == PipeUserDataIn) {
        const QByteArray data = p->TakeInput();
        if (!data.isEmpty())
            ReceiveUserData(data);
    }
}

void TDockProtocol::ReceiveUserData(const QByteArray& Data)
{
    Raise(OnRcvUserData, this, Data);
}

// --- socket events -----------------------------------------------------------

void TDockProtocol::SocketError(int Channel)
{
    QTcpSocket* s = Channel == 0 ? FControl : FData;
    const int err = dockframes::WinsockError(s->error());
    // A peer's close maps to 0 and raises nothing here; SocketClosed reports it instead.
    if (err != 0)
        Raise(OnTCPError, this, Channel, err, s->errorString());
}

void TDockProtocol::SocketConnected()
{
    // Only the second socket to connect finds both connected. FConnectedRaised then keeps the
    // event to once per connection until both sockets have closed.
    if (FControl->state() == QAbstractSocket::ConnectedState &&
        FData->state() == QAbstractSocket::ConnectedState && !FConnectedRaised) {
        FConnectedRaised = true;
        Raise(OnTCPConnected, this);
    }
}

void TDockProtocol::SocketClosed()
{
    const bool bothClosed = FControl->state() != QAbstractSocket::ConnectedState &&
                            FData->state() != QAbstractSocket::ConnectedState;
    // Once the data socket is down, queued user data are dropped and their GoesOut callbacks are
    // told false.
    if (FData->state() != QAbstractSocket::ConnectedState)
        ResetUserDataQueue();
    // If control drops first, the loop below closes the data socket. When its disconnected signal
    // arrives, this handler runs again with both sockets closed, and OnTCPClosed is raised once.
    if (bothClosed) {
        FConnectedRaised = false;
        FAssembler.Reset();
        Raise(OnTCPClosed, this);
    }
    for (QTcpSocket* s : {FControl, FData})
        if (s->state() == QAbstractSocket::ConnectedState)
            CloseSocket(s);
}
