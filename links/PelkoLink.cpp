#include "links/PelkoLink.h"
#include "links/Events.h"

#include "links/DVNorvaleDock.h"
#include "links/HalvornVendal6.h"
#include "links/IrdaRecords.h"
#include "links/NorvaleDock.h"
#include "links/SerialPortSettings.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QSerialPort>
#include <QTimer>

#include <memory>
#include <utility>

using platform::Dialogs;

namespace {

using pelkolink::NotConnectedText;
const QString TooShortToSendText = QStringLiteral("SendMsg Error - Message Too Short!");
const QString NakText = QStringLiteral("NAK - Instrument did not understand command!");
const QString ResponseTooShortText = QStringLiteral("Message Response Too Short!");
const QString WrongIndexText = QStringLiteral("Incorrect Response Message Index!");

QString QuotedIrError(const TWIrCOMMSocket& Socket)
{
    return QStringLiteral("%1 \"%2\"").arg(Socket.LastError()).arg(Socket.LastErrorDesc());
}

}  // namespace

TIrSocket::TIrSocket(TPelkoLink* Owner) : TWIrCOMMSocket(Owner), Link(Owner) {}

TPelkoLink::TPelkoLink(QObject* Owner) : QObject(Owner)
{
    SerialPort = new QSerialPort(this);
    // The port keeps at most this much that the link has not read yet; more
    // waits in the driver.
    SerialPort->setReadBufferSize(2 * pelko::SerialChunkSize);
    connect(SerialPort, &QSerialPort::readyRead, this, &TPelkoLink::SerialDataAvailable);
    connect(SerialPort, &QSerialPort::errorOccurred, this, &TPelkoLink::SerialError);

    IrSocket = new TIrSocket(this);
    IrSocket->SetBufSize(pelkolink::IrSocketBufferSize);
    // Until the start-up step rebinds it, socket errors go to the start-up
    // error handler.
    IrSocket->OnError = [this](QObject*) { StartUpIrError(); };

    ResponseTimer = new QTimer(this);
    ResponseTimer->setSingleShot(true);
    connect(ResponseTimer, &QTimer::timeout, this, &TPelkoLink::ResponseTimerExpired);

    DockCloseTimer = new QTimer(this);
    DockCloseTimer->setSingleShot(true);
    connect(DockCloseTimer, &QTimer::timeout, this, &TPelkoLink::DockDisconnectUnreported);

    StartUpTimer = new QTimer(this);
    StartUpTimer->setSingleShot(true);
    connect(StartUpTimer, &QTimer::timeout, this, &TPelkoLink::StartUpStep);
    StartUpTimer->start(platform::Ms(pelkolink::StartUpDelay));
}

TPelkoLink::~TPelkoLink()
{
    StartUpTimer->stop();
    ResponseTimer->stop();
    DockCloseTimer->stop();
    ReleaseDockEvents();
    IrSocket->OnError = nullptr;
    IrSocket->OnDataAvailable = nullptr;
    IrSocket->OnConnected = nullptr;
    IrSocket->OnClosed = nullptr;
    delete IrSocket;
    IrSocket = nullptr;
    if (SerialPort->isOpen())
        SerialPort->close();
}

// --- properties ---------------------------------------------------------------

void TPelkoLink::SetText(const QByteArray& Value) { SendMsg(Value, DefaultTimeOutValue); }

void TPelkoLink::SetConnected(bool Value)
{
    if (Value)
        Connect(DefaultTimeOutValue);
    else
        Disconnect();
}

TNorvaleDock* TPelkoLink::NorvaleDock() const { return Dock1.data(); }
TDVNorvaleDock* TPelkoLink::DVNorvaleDock() const { return Dock2.data(); }
THalvornVendal6Dock* TPelkoLink::HalvornVendal6Dock() const { return Dock3.data(); }

void TPelkoLink::SetNorvaleDock(TNorvaleDock* Value)
{
    if (DockBound && DockBound.data() == static_cast<TDockProtocol*>(Dock1.data()) && Value != Dock1.data())
        ReleaseDockEvents();
    Dock1 = Value;
}

void TPelkoLink::SetDVNorvaleDock(TDVNorvaleDock* Value)
{
    if (DockBound && DockBound.data() == static_cast<TDockProtocol*>(Dock2.data()) && Value != Dock2.data())
        ReleaseDockEvents();
    Dock2 = Value;
}

void TPelkoLink::SetHalvornVendal6Dock(THalvornVendal6Dock* Value)
{
    if (DockBound && DockBound.data() == static_cast<TDockProtocol*>(Dock3.data()) && Value != Dock3.data())
        ReleaseDockEvents();
    Dock3 = Value;
}

TDockProtocol* TPelkoLink::BoundDock() const { return DockBound.data(); }

TDockProtocol* TPelkoLink::DockOf(Via V) const
{
    switch (V) {
    case Via::Dock1: return Dock1.data();
    case Via::Dock2: return Dock2.data();
    case Via::Dock3: return Dock3.data();
    case Via::None: break;
    }
    return nullptr;
}

TPelkoLink::Via TPelkoLink::DockInUse() const
{
    if (Dock1)
        return Via::Dock1;
    if (Dock2)
        return Via::Dock2;
    if (Dock3)
        return Via::Dock3;
    return Via::None;
}

// --- start-up step --------------------------------------------------------------

void TPelkoLink::StartUpStep()
{
    StartUpTimer->stop();
    if (DockInUse() == Via::None) {
        // Without infrared sockets (the Linux stack) the discovery fails with
        // "address family not supported": the start-up error handler marks
        // IrDA unavailable without a message and the link falls back to the
        // IrCOMM port.
        IrdaDeviceList = IrSocket->EnumerateDevices();
    }
    IrSocket->OnError = [this](QObject*) { IrError(); };
    IrSocket->OnDataAvailable = [this](QObject*, int) { IrdaDataAvailable(); };
    IrSocket->OnConnected = [this](QObject*, int) { IrdaConnected(); };
    IrSocket->OnClosed = [this](QObject*, int) { IrdaClosed(); };
    IrSocket->SetUseAnyDevice(true);
    if (!IrdaAvailableValue)
        IrCommDevicePath = serialports::IrCommDevicePath();
    StartedUp = true;
}

void TPelkoLink::StartUpIrError()
{
    const int code = IrSocket->LastError();
    switch (code) {
    case platform::WsaEInval:
    case platform::WsaEOpNotSupp:
    case platform::WsaEAfNoSupport:
        IrdaAvailableValue = false;
        break;
    case platform::WsaENetDown:
        Dialogs().ShowMessage(QStringLiteral("Error ") + QuotedIrError(*IrSocket) +
                                  QStringLiteral(" IrDA Transceiver disabled or not connected!"),
                              platform::MsgKind::Error);
        break;
    default:
        if (DockInUse() == Via::None)
            Dialogs().ShowMessage(QStringLiteral("IrSock Error ") + QuotedIrError(*IrSocket),
                                  platform::MsgKind::Error);
        break;
    }
}

void TPelkoLink::IrError()
{
    ++IrErrors;
    // After start-up socket errors belong to the owner; with nobody listening
    // they are shown rather than lost.
    if (OnIrError)
        Raise(OnIrError, this);
    else
        Dialogs().ShowMessage(QStringLiteral("IrSock Error ") + QuotedIrError(*IrSocket), platform::MsgKind::Error);
}

// --- response timer ---------------------------------------------------------------

void TPelkoLink::ArmResponseTimer(int TimeOut)
{
    const std::optional<int> ms = pelko::ResponseTimeoutMs(TimeOut);
    if (!ms) {
        // No time-out: a later restart must not bring back the interval of
        // an earlier request.
        ResponseTimer->stop();
        ResponseTimer->setInterval(0);
        return;
    }
    ResponseTimer->start(*ms);  // restarts a running timer
}

void TPelkoLink::StopResponseTimer() { ResponseTimer->stop(); }

void TPelkoLink::RestartResponseTimer()
{
    if (ResponseTimer->interval() > 0)
        ResponseTimer->start();
}

bool TPelkoLink::ResponseTimerActive() const { return ResponseTimer->isActive(); }

int TPelkoLink::ResponseTimerInterval() const { return ResponseTimer->interval(); }

void TPelkoLink::ResponseTimerExpired()
{
    ResponseTimer->stop();
    Raise(OnTimeOut, this, 0);
}

// --- connect and disconnect ---------------------------------------------------------

bool TPelkoLink::Connect(int TimeOut)
{
    const Via dock = DockInUse();
    if (dock != Via::None)
        return ConnectThroughDock(dock);  // no polling step through a dock

    bool started = false;
    if (Kind == tpPelko5) {
        // The port's open event sets Connected.
        started = OpenSerial(serialports::DevicePathOfPort(CablePort), CableBaud);
        if (started)
            SetConnectedState(true);
    } else if (IrdaAvailableValue) {
        started = ConnectIrda(TimeOut);
    } else {
        started = OpenSerial(IrCommDevicePath, 115200);
        SetConnectedState(SerialPort->isOpen());
    }
    StartPolling();
    return started;
}

void TPelkoLink::Disconnect()
{
    const Via dock = DockInUse();
    if (dock != Via::None) {
        // The dock's "DSC" runs later from the event loop, not inside this
        // call. Until the dock reports the instrument gone the link is
        // closing: requests are refused with an error instead of going to an
        // instrument that is being dropped.
        IsClosing = true;
        QPointer<TDockProtocol> target(DockOf(dock));
        QMetaObject::invokeMethod(
            this, [this, target] { DeferredDockDisconnect(target.data()); }, Qt::QueuedConnection);
        return;
    }
    if (Kind == tpPelko5) {
        CloseSerial();
        SetConnectedState(false);
    } else if (IrdaAvailableValue) {
        if (IrSocket->State() == wsClosed) {
            // Nothing open: no closed event will come to end the closing.
            IsClosing = false;
            SetConnectedState(false);
            return;
        }
        IsClosing = true;
        IrSocket->Close();  // its closed event clears Connected and Closing
    } else {
        CloseSerial();
        SetConnectedState(SerialPort->isOpen());
    }
}

void TPelkoLink::SetConnectedState(bool Value)
{
    IsConnected = Value;
    if (PollRunning && IsConnected != LastConnected)
        SchedulePoll();
}

// --- through a dock ----------------------------------------------------------------

bool TPelkoLink::ConnectThroughDock(Via V)
{
    // The dock may be destroyed while the event loop runs below: it is
    // looked up again after every wait.
    QPointer<TDockProtocol> dock = DockOf(V);
    if (!dock->Enabled())
        dock->SetEnabled(true);
    // A USB device is halted after it connects; sending through it resumes
    // its polling.
    if (dock && dock->Enabled() && dock->USBDevice())
        dock->USBDevice()->USBHaltedFlag = false;
    for (int i = 0; i < pelkolink::DockSettlePumps; ++i)
        platform::PumpOnce();

    if (!SetDockSlaveMode(V))
        return false;
    TakeOverDockEvents(dock.data());
    // The link is connected when the dock reports an instrument.
    return true;
}

bool TPelkoLink::SetDockSlaveMode(Via V)
{
    SlaveAttempts = 0;
    bool busy = false;
    if (!DockOf(V) || !DockOf(V)->Enabled()) {
        Dialogs().ShowMessage(pelkolink::DockNotEnabledText, platform::MsgKind::Error);
        return false;
    }
    if (V == Via::Dock2) {
        // The multi-gas dock reports no busy flag: it is asked once.
        ++SlaveAttempts;
        Dock2->SetSlaveMode(true, busy);
        return DockOf(V) != nullptr;
    }
    // The other kinds are asked again while they report themselves busy (an
    // unanswered request counts as busy), up to a bound.
    for (;;) {
        if (!DockOf(V) || !DockOf(V)->Enabled()) {
            Dialogs().ShowMessage(pelkolink::DockNotEnabledText, platform::MsgKind::Error);
            return false;
        }
        ++SlaveAttempts;
        if (V == Via::Dock1)
            Dock1->SetSlaveMode(true, busy);
        else
            Dock3->SetSlaveMode(true, busy);
        if (!DockOf(V)) {
            Dialogs().ShowMessage(pelkolink::DockNotEnabledText, platform::MsgKind::Error);
            return false;  // destroyed while it was asked
        }
        if (!busy)
            return true;
        if (SlaveAttempts >= pelkolink::MaxSlaveModeAttempts) {
            Dialogs().ShowMessage(pelkolink::DockBusyText, platform::MsgKind::Error);
            return false;
        }
        platform::PumpFor(platform::Ms(pelkolink::SlaveModeRetryPause));
    }
}

void TPelkoLink::TakeOverDockEvents(TDockProtocol* Dock)
{
    if (DockBound.data() != Dock)
        ReleaseDockEvents();
    if (!Dock)
        return;
    if (DockBound.data() != Dock) {
        SavedInstrumentConnected = Dock->OnInstrumentConnected;
        SavedInstrumentDisconnected = Dock->OnInstrumentDisconnected;
        SavedRcvUserData = Dock->OnRcvUserData;
        DockBound = Dock;
        DockBoundWatch = connect(Dock, &QObject::destroyed, this, &TPelkoLink::BoundDockDestroyed);
    }
    Dock->OnInstrumentConnected = [this](QObject*) { DockInstrumentConnected(); };
    Dock->OnInstrumentDisconnected = [this](QObject*) { DockInstrumentDisconnected(); };
    Dock->OnRcvUserData = [this](QObject*, const QByteArray& Data) { DockUserData(Data); };
}

void TPelkoLink::ReleaseDockEvents()
{
    if (TDockProtocol* dock = DockBound.data()) {
        dock->OnInstrumentConnected = std::move(SavedInstrumentConnected);
        dock->OnInstrumentDisconnected = std::move(SavedInstrumentDisconnected);
        dock->OnRcvUserData = std::move(SavedRcvUserData);
    }
    disconnect(DockBoundWatch);
    DockBoundWatch = {};
    DockBound = nullptr;
    SavedInstrumentConnected = nullptr;
    SavedInstrumentDisconnected = nullptr;
    SavedRcvUserData = nullptr;
}

void TPelkoLink::LetGoOfDock()
{
    if (!DockBound)
        return;
    ReleaseDockEvents();
    if (EndDockLink())
        Raise(OnLinkDown, this, false);
}

bool TPelkoLink::EndDockLink()
{
    DockCloseTimer->stop();
    StopResponseTimer();
    IsClosing = false;
    if (!IsConnected)
        return false;
    IsConnected = false;
    LastConnected = false;
    return true;
}

void TPelkoLink::DockInstrumentConnected()
{
    DockCloseTimer->stop();
    IsConnected = true;
    IsClosing = false;
    LastConnected = IsConnected;  // reported here, not again by a polling step
    Raise(OnLinkUp, this, true);
}

void TPelkoLink::DockInstrumentDisconnected()
{
    DockCloseTimer->stop();
    IsConnected = false;
    IsClosing = false;
    LastConnected = IsConnected;
    Raise(OnLinkDown, this, false);
}

void TPelkoLink::DockUserData(const QByteArray& Data)
{
    StopResponseTimer();
    if (!IsConnected)
        return;
    Raise(OnDebugReceive, this, Data);
    DeliverMessage(Data);
}

void TPelkoLink::DeferredDockDisconnect(TDockProtocol* Dock)
{
    // "DSC" waits for its reply: inside waits that already run inside each
    // other (of other docks) it goes out once they have returned.
    QPointer<TDockProtocol> target(Dock);
    platform::RunShallow(this, [this, target] { DockDisconnectNow(target.data()); });
}

void TPelkoLink::DockDisconnectNow(TDockProtocol* Dock)
{
    if (!Dock) {
        IsClosing = false;  // the dock is gone: nothing will report
        return;
    }
    // Another command waiting for its reply (a display line sent just before,
    // or this call running inside that command's wait) would have "DSC"
    // refused and the instrument left linked: try again once the dock is
    // free, for as long as the report time-out allows.
    if (Dock->ReplyState() == TDockProtocol::rsPending) {
        if (!IsClosing)
            return;
        if (!DockCloseTimer->isActive())
            DockCloseTimer->start(platform::Ms(pelkolink::DockDisconnectReportTimeOut));
        QPointer<TDockProtocol> target(Dock);
        QTimer::singleShot(platform::Ms(pelkolink::DockBusyRetry), this, [this, target] {
            if (IsClosing)
                DeferredDockDisconnect(target.data());
        });
        return;
    }
    // A refused or unanswered "DSC" leaves the instrument linked, and with no
    // instrument linked no report will come: either way the link is no
    // longer closing.
    if (!Dock->DisconnectInstrument() || !IsConnected) {
        IsClosing = false;
        return;
    }
    // The dock took it: its report that the instrument is gone ends the
    // closing. A report that never comes must not block the link for good.
    if (IsClosing)
        DockCloseTimer->start(platform::Ms(pelkolink::DockDisconnectReportTimeOut));
}

void TPelkoLink::DockDisconnectUnreported()
{
    // No report came: the link carries requests again. Whether the instrument
    // is still there is for the next request (or handshake) to find out.
    IsClosing = false;
}

void TPelkoLink::BoundDockDestroyed()
{
    // The dock the link ran through is gone (its owner destroyed it first):
    // forget it, and a link that ran through it is down.
    DockBoundWatch = {};
    DockBound = nullptr;
    SavedInstrumentConnected = nullptr;
    SavedInstrumentDisconnected = nullptr;
    SavedRcvUserData = nullptr;
    if (!EndDockLink())
        return;
    // Reported from the event loop: the owner may be in the middle of
    // destroying the dock and then the link.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!IsConnected && !LastConnected)
                Raise(OnLinkDown, this, false);
        },
        Qt::QueuedConnection);
}

// --- the infrared socket -------------------------------------------------------------

bool TPelkoLink::ConnectIrda(int TimeOut)
{
    if (TimeOut > 0)
        ResponseTimer->start(static_cast<int>(std::min<long long>(static_cast<long long>(TimeOut) * 1000, INT_MAX)));
    // Discover again and again while the time-out runs and nothing is found;
    // a failed discovery counts as none. Without a running time-out it is
    // tried once.
    for (;;) {
        IrdaDeviceList = IrSocket->EnumerateDevices();
        if (IrdaDeviceList && IrdaDeviceList->Count() > 0)
            break;
        if (!ResponseTimer->isActive())
            return false;  // the time-out event has followed (or none was asked for)
        platform::PumpUntil([this] { return !ResponseTimer->isActive(); },
                            platform::Ms(pelkolink::IrdaDiscoveryPause));
    }
    IrSocket->Close();
    IrSocket->Flush();
    TIrdaDeviceInfo first;
    IrdaDeviceList->Get(0, first);
    IrSocket->SetTargetDevice(irda::DeviceIdValue(first.DeviceId));
    IrSocket->Connect();  // the connected event sets Connected
    if (IrSocket->State() == wsConnected)
        IrdaConnected();
    return IrSocket->State() != wsClosed;
}

bool TPelkoLink::SendOnIrSocket(const QByteArray& Frame)
{
    const std::vector<QByteArray> pieces = pelko::IrdaPieces(Kind, Frame, WholeFramesValue);
    const bool waitEach = pelko::IsFramedKind(Kind) && !WholeFramesValue;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Nothing is written while the link is not connected or is closing;
        // a request cut short so ends in an error, not in silence.
        if (!IsConnected || IsClosing) {
            Dialogs().ShowMessage(NotConnectedText, platform::MsgKind::Error);
            return false;
        }
        // A socket error counts even when it repeats the last error code.
        const int errorsBefore = IrErrors;
        if (IrSocket->SendStr(pieces[i]) < 0 || IrErrors != errorsBefore)
            return false;  // the socket's error path has reported it
        if (!waitEach || i + 1 == pieces.size())
            continue;
        // Each piece leaves the socket before the next is written.
        platform::PumpUntil([&] { return IrSocket->AllSent() || IrErrors != errorsBefore || !IsConnected || IsClosing; },
                            platform::Ms(pelkolink::IrdaPieceSentTimeOut));
        if (IrErrors != errorsBefore)
            return false;  // reported through the socket's error path
        if (!IrSocket->AllSent() && IsConnected && !IsClosing) {
            Dialogs().ShowMessage(NotConnectedText, platform::MsgKind::Error);
            return false;  // the stack took nothing more for too long
        }
    }
    return true;
}

void TPelkoLink::IrdaDataAvailable()
{
    const QByteArray chunk = IrSocket->ReceiveStr();
    if (chunk.isEmpty())
        return;
    if (pelko::IsFramedKind(Kind)) {
        // Every infrared packet starts with one byte that is not data.
        HandleFramedBytes(chunk.mid(1));
        return;
    }
    if (pelko::IsIndexedKind(Kind)) {
        StopResponseTimer();
        switch (pelko::CheckIndexedReply(chunk, Index)) {
        case pelko::TIndexedReply::Deliver:
            Raise(OnDebugReceive, this, chunk);
            DeliverMessage(chunk);
            return;
        case pelko::TIndexedReply::Nak:
            Dialogs().ShowMessage(NakText, platform::MsgKind::Error);
            break;
        case pelko::TIndexedReply::TooShort:
            Dialogs().ShowMessage(ResponseTooShortText, platform::MsgKind::Error);
            break;
        case pelko::TIndexedReply::WrongIndex:
            Dialogs().ShowMessage(WrongIndexText, platform::MsgKind::Error);
            break;
        }
        Raise(OnDebugReceive, this, chunk);
        return;
    }
    StopResponseTimer();
    Raise(OnDebugReceive, this, chunk);
    DeliverMessage(chunk);
}

void TPelkoLink::IrdaConnected()
{
    IsClosing = false;
    SetConnectedState(true);
}

void TPelkoLink::IrdaClosed()
{
    IsClosing = false;
    Assembler.Reset();
    SetConnectedState(false);
}

// --- sending ------------------------------------------------------------------------

bool TPelkoLink::SendMsg(const QByteArray& Msg, int TimeOut, std::function<void()> OnWire)
{
    // Runs OnWire once, whatever happens to the message.
    auto onWire = [OnWire = std::move(OnWire)]() mutable {
        if (OnWire)
            std::exchange(OnWire, nullptr)();
    };
    QByteArray msg = Msg;
    if (pelko::IsIndexedKind(Kind)) {
        const char next = pelko::NextMessageIndex(Index);
        const std::optional<QByteArray> stamped = pelko::StampMessageIndex(Msg, next);
        if (!stamped) {
            onWire();
            Dialogs().ShowMessage(TooShortToSendText, platform::MsgKind::Error);
            return false;
        }
        Index = next;
        msg = *stamped;
    }
    if (!IsConnected || IsClosing) {
        onWire();
        Dialogs().ShowMessage(NotConnectedText, platform::MsgKind::Error);
        return false;
    }

    if (QPointer<TDockProtocol> dock = DockOf(DockInUse())) {
        // Through a dock messages go unframed as user data.
        platform::PumpOnce();
        if (!IsConnected || IsClosing || !dock) {
            onWire();
            Dialogs().ShowMessage(NotConnectedText, platform::MsgKind::Error);
            return false;
        }
        // The request takes over the reply, and its response timer starts,
        // as the message leaves: at once, or after the dock's pause after the
        // data before (the timer runs before the bytes are written, so that a
        // reply that comes at once finds it running and stops it).
        auto shared = std::make_shared<decltype(onWire)>(std::move(onWire));
        QPointer<TPelkoLink> self(this);
        const bool sent = dock->SendUserData(msg, [self, shared, TimeOut](bool) {
            if (!self)
                return;
            (*shared)();
            self->ArmResponseTimer(TimeOut);
        });
        Raise(OnDebugSend, this, msg);
        if (!sent) {
            (*shared)();
            StopResponseTimer();
            return false;  // the dock has said why
        }
        return true;
    }

    onWire();
    const QByteArray frame = pelko::BuildFrame(Kind, msg);
    Raise(OnDebugSend, this, frame);
    if (IrdaAvailableValue && Kind != tpPelko5) {
        // Armed first for the same reason: the pieces are sent while the
        // event loop runs.
        ArmResponseTimer(TimeOut);
        if (!SendOnIrSocket(frame)) {
            StopResponseTimer();
            return false;
        }
        return true;
    }
    if (SerialPort->isOpen()) {
        Trace(true, frame);
        SerialPort->write(frame);
    }
    ArmResponseTimer(TimeOut);
    return true;
}

// --- the serial port ------------------------------------------------------------------

bool TPelkoLink::OpenSerial(const QString& Device, int Baud)
{
    if (SerialPort->isOpen())
        SerialPort->close();
    Assembler.Reset();
    if (Device.isEmpty()) {
        Dialogs().ShowMessage(QStringLiteral("Cannot open the serial port: no device is set for it!"),
                              platform::MsgKind::Error);
        return false;
    }
    SerialPort->setPortName(Device);
    SerialPort->setBaudRate(Baud);
    SerialPort->setDataBits(QSerialPort::Data8);
    SerialPort->setParity(QSerialPort::NoParity);
    SerialPort->setStopBits(QSerialPort::OneStop);
    SerialPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!SerialPort->open(QIODevice::ReadWrite)) {
        Dialogs().ShowMessage(QStringLiteral("Cannot open the serial port %1: %2")
                                  .arg(Device, SerialPort->errorString()),
                              platform::MsgKind::Error);
        return false;
    }
    return true;
}

void TPelkoLink::CloseSerial()
{
    if (SerialPort->isOpen())
        SerialPort->close();
    Assembler.Reset();
}

void TPelkoLink::SerialError()
{
    // A port whose device went away (or whose far end hung up) reports read
    // errors again and again; close it so that nothing loops on it, and let
    // the polling step report the link down.
    const QSerialPort::SerialPortError error = SerialPort->error();
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && SerialPort->isOpen()) {
        CloseSerial();
        SetConnectedState(false);
    }
}

void TPelkoLink::SerialDataAvailable()
{
    // One read of at most 2048 bytes is one chunk; more waiting bytes form
    // further chunks, so nothing is lost when the port holds more.
    while (SerialPort->isOpen() && SerialPort->bytesAvailable() > 0) {
        const QByteArray chunk = SerialPort->read(pelko::SerialChunkSize);
        if (chunk.isEmpty())
            break;
        Trace(false, chunk);
        HandleSerialChunk(chunk);
    }
}

void TPelkoLink::HandleSerialChunk(const QByteArray& Chunk)
{
    if (!pelko::IsFramedKind(Kind)) {
        StopResponseTimer();
        Raise(OnDebugReceive, this, Chunk);
        DeliverMessage(Chunk);
        return;
    }
    HandleFramedBytes(Chunk);
}

void TPelkoLink::HandleFramedBytes(const QByteArray& Bytes)
{
    pelko::TFrameAssembler::TResult r = Assembler.Feed(Bytes);
    // A frame that grew beyond its bound is dropped; the response timer keeps
    // running so that the request still ends in a time-out.
    for (QByteArray& frame : r.Frames) {
        if (static_cast<int>(CompleteFrames.size()) >= pelkolink::MaxPendingFrames)
            break;
        CompleteFrames.push_back(std::move(frame));
    }
    if (!CompleteFrames.empty())
        SchedulePoll();
}

// --- the polling step --------------------------------------------------------------------

void TPelkoLink::StartPolling()
{
    if (PollRunning)
        return;
    PollRunning = true;
    LastConnected = false;
    if (IsConnected != LastConnected || !CompleteFrames.empty())
        SchedulePoll();
}

void TPelkoLink::SchedulePoll()
{
    if (PollPosted)
        return;
    PollPosted = true;
    QMetaObject::invokeMethod(this, &TPelkoLink::PollStep, Qt::QueuedConnection);
}

void TPelkoLink::PollStep()
{
    PollPosted = false;
    if (IsConnected != LastConnected) {
        LastConnected = IsConnected;
        if (IsConnected) {
            Raise(OnLinkUp, this, true);
        } else {
            Raise(OnLinkDown, this, false);
        }
    }
    if (!CompleteFrames.empty()) {
        const QByteArray raw = CompleteFrames.front();
        CompleteFrames.pop_front();
        TakeFrame(raw);
    }
    if (!CompleteFrames.empty() || IsConnected != LastConnected)
        SchedulePoll();
}

void TPelkoLink::TakeFrame(const QByteArray& Raw)
{
    Raise(OnDebugReceive, this, Raw);
    const pelko::TUnframed r = pelko::Unframe(Kind, Raw);
    switch (r.Status) {
    case pelko::TUnframeStatus::Ok:
        StopResponseTimer();
        DeliverMessage(r.Message);
        break;
    case pelko::TUnframeStatus::TooShortForSum:
        // No room for the sum: rejected, never read past its end.
        Dialogs().ShowMessage(ResponseTooShortText, platform::MsgKind::Error);
        break;
    case pelko::TUnframeStatus::BadSum:
    case pelko::TUnframeStatus::BadEscape:
    case pelko::TUnframeStatus::NoFrame:
        // Dropped silently; the response timer keeps running.
        break;
    }
}

// --- the traffic log -----------------------------------------------------------------------

void TPelkoLink::SetLogging(TTraceLogState Value)
{
    switch (Value) {
    case tlOff:
        TraceLog.clear();
        TraceState = tlOff;
        break;
    case tlOn:
        if (TraceState == tlOff)
            TraceStartMs = QDateTime::currentMSecsSinceEpoch();
        TraceState = tlOn;
        break;
    case tlPause:
        TraceState = tlPause;
        break;
    case tlClear:
        TraceLog.clear();
        break;
    case tlDump:
    case tlAppend: {
        QFile f(pelkolink::LogFileName);
        const auto mode = Value == tlDump ? QIODevice::WriteOnly | QIODevice::Truncate
                                          : QIODevice::WriteOnly | QIODevice::Append;
        if (f.open(mode)) {
            for (const TraceEntry& e : TraceLog)
                f.write(QByteArray::number(e.Ms) + (e.Out ? " Out " : " In  ") + e.Data.toHex(' ') + '\n');
        }
        TraceLog.clear();
        TraceState = tlOff;
        break;
    }
    }
}

void TPelkoLink::Trace(bool Out, const QByteArray& Data)
{
    if (TraceState != tlOn)
        return;
    if (static_cast<int>(TraceLog.size()) >= pelkolink::MaxTraceEntries)
        TraceLog.pop_front();
    TraceLog.push_back({QDateTime::currentMSecsSinceEpoch() - TraceStartMs, Out, Data});
}

void TPelkoLink::DeliverMessage(const QByteArray& Message)
{
    // A reply handler may bind the next request's handler while it runs; it
    // must not destroy the function that is running, so call a copy.
    if (const TReceiveMsg handler = OnReceiveMsg)
        handler(this, Message);
}
