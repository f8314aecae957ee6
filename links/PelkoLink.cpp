#include "links/PelkoLink.h"

#include "links/SerialPortSettings.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QDateTime>
#include <QFile>
#include <QSerialPort>
#include <QTimer>

using platform::Dialogs;

namespace {

const QString NotConnectedText = QStringLiteral("SendMsg Error - Not Connected!");
const QString TooShortToSendText = QStringLiteral("SendMsg Error - Message Too Short!");
const QString NakText = QStringLiteral("NAK - Instrument did not understand command!");
const QString ResponseTooShortText = QStringLiteral("Message Response Too Short!");
const QString WrongIndexText = QStringLiteral("Incorrect Response Message Index!");

}  // namespace

TPelkoLink::TPelkoLink(QObject* Owner) : QObject(Owner)
{
    SerialPort = new QSerialPort(this);
    // The port keeps at most this much that the link has not read yet; more
    // waits in the driver.
    SerialPort->setReadBufferSize(2 * pelko::SerialChunkSize);
    connect(SerialPort, &QSerialPort::readyRead, this, &TPelkoLink::SerialDataAvailable);
    connect(SerialPort, &QSerialPort::errorOccurred, this, &TPelkoLink::SerialError);

    ResponseTimer = new QTimer(this);
    ResponseTimer->setSingleShot(true);
    connect(ResponseTimer, &QTimer::timeout, this, &TPelkoLink::ResponseTimerExpired);

    StartUpTimer = new QTimer(this);
    StartUpTimer->setSingleShot(true);
    connect(StartUpTimer, &QTimer::timeout, this, &TPelkoLink::StartUpStep);
    StartUpTimer->start(platform::Ms(pelkolink::StartUpDelay));
}

TPelkoLink::~TPelkoLink()
{
    StartUpTimer->stop();
    ResponseTimer->stop();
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
        // No infrared socket layer on this platform: the discovery fails as
        // "address family not supported", which marks IrDA unavailable
        // without a message, and the link falls back to the IrCOMM port.
        IrdaAvailableValue = false;
    }
    if (!IrdaAvailableValue)
        IrCommDevicePath = serialports::IrCommDevicePath();
    StartedUp = true;
}

// --- response timer ---------------------------------------------------------------

void TPelkoLink::ArmResponseTimer(int TimeOut)
{
    const std::optional<int> ms = pelko::ResponseTimeoutMs(TimeOut);
    if (!ms) {
        ResponseTimer->stop();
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
    if (OnTimeOut)
        OnTimeOut(this, 0);
}

// --- connect and disconnect ---------------------------------------------------------

bool TPelkoLink::Connect(int TimeOut)
{
    if (DockInUse() != Via::None) {
        Dialogs().ShowMessage(QStringLiteral("Connecting through a dock is not available!"),
                              platform::MsgKind::Error);
        return false;
    }

    bool started = false;
    if (Kind == tpPelko5) {
        // The port's open event sets Connected.
        started = OpenSerial(serialports::DevicePathOfPort(CablePort), CableBaud);
        if (started)
            SetConnectedState(true);
    } else if (IrdaAvailableValue) {
        // Without an infrared socket layer no device is ever found: the
        // response timer runs out and the time-out event follows.
        if (TimeOut > 0)
            ResponseTimer->start(static_cast<int>(std::min<long long>(static_cast<long long>(TimeOut) * 1000, INT_MAX)));
        started = true;
    } else {
        started = OpenSerial(IrCommDevicePath, 115200);
        SetConnectedState(SerialPort->isOpen());
    }
    StartPolling();
    return started;
}

void TPelkoLink::Disconnect()
{
    if (Kind == tpPelko5) {
        CloseSerial();
        SetConnectedState(false);
    } else if (IrdaAvailableValue) {
        SetConnectedState(false);
        IsClosing = false;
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

// --- sending ------------------------------------------------------------------------

bool TPelkoLink::SendMsg(const QByteArray& Msg, int TimeOut)
{
    QByteArray msg = Msg;
    if (pelko::IsIndexedKind(Kind)) {
        const char next = pelko::NextMessageIndex(Index);
        const std::optional<QByteArray> stamped = pelko::StampMessageIndex(Msg, next);
        if (!stamped) {
            Dialogs().ShowMessage(TooShortToSendText, platform::MsgKind::Error);
            return false;
        }
        Index = next;
        msg = *stamped;
    }
    if (!IsConnected || IsClosing) {
        Dialogs().ShowMessage(NotConnectedText, platform::MsgKind::Error);
        return false;
    }

    const QByteArray frame = pelko::BuildFrame(Kind, msg);
    if (OnDebugSend)
        OnDebugSend(this, frame);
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
        if (OnDebugReceive)
            OnDebugReceive(this, Chunk);
        if (OnReceiveMsg)
            OnReceiveMsg(this, Chunk);
        return;
    }
    pelko::TFrameAssembler::TResult r = Assembler.Feed(Chunk);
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
            if (OnLinkUp)
                OnLinkUp(this, true);
        } else {
            if (OnLinkDown)
                OnLinkDown(this, false);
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
    if (OnDebugReceive)
        OnDebugReceive(this, Raw);
    const pelko::TUnframed r = pelko::Unframe(Kind, Raw);
    switch (r.Status) {
    case pelko::TUnframeStatus::Ok:
        StopResponseTimer();
        if (OnReceiveMsg)
            OnReceiveMsg(this, r.Message);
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

#include "moc_PelkoLink.cpp"
