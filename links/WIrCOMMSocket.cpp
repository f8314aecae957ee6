/*
 * Drives an infrared stream socket for a serial or printer link. EnumerateDevices and Connect ask
 * each remote device, through IAS queries, whether it offers LPT or 9-wire IrCOMM, then pick the
 * matching socket mode and service name. Asynchronous notices from the socket come in through
 * Notice, which advances FState and raises the events. Outgoing bytes collect in SendBuffer;
 * TryToSend drains it until the socket pushes back, and the write notice resumes it through the
 * shared WaitingForRoom flag. Every failure goes through SocketError or LogicalError, which format
 * FLastError and hand it to OnError or to a message box.
 */
#include "links/WIrCOMMSocket.h"
#include "links/Events.h"

#include "platform/Dialogs.h"
#include "platform/Wait.h"

namespace {

// Asynchronous notices the socket asks for: read, write, accept, connect, close (59).
constexpr unsigned AllNotices = platform::IrdaNoticeRead | platform::IrdaNoticeWrite |
                                platform::IrdaNoticeAccept | platform::IrdaNoticeConnect |
                                platform::IrdaNoticeClose;

// Class and attribute names are paired in the queries below: IrCommClass with TinyTpAttribute or
// ParametersAttribute, and IrLptClass with LsapSelAttribute. The two service names go into the
// address that Connect builds.
const QByteArray IrCommClass = "IrDA:IrCOMM";
const QByteArray IrLptClass = "IrLPT";
const QByteArray TinyTpAttribute = "IrDA:TinyTP:LsapSel";
const QByteArray LsapSelAttribute = "IrDA:IrLMP:LsapSel";
const QByteArray ParametersAttribute = "Parameters";
const QByteArray IrLptService = "IrLPT";
const QByteArray IrCommService = "IrDA:IrCOMM";
// SupportsLPT accepts an integer answer only when it equals this value.
constexpr int32_t IrLptLsapSel = 2;
// Octet answers shorter than this are rejected before ParametersOffer9Wire reads them.
constexpr int MinParametersLength = 3;

}  // namespace

// LastErrorDesc uses this table for the text of FLastError; any code not listed, for example 1,
// gives "Not a socket error".
QString WinsockErrorDesc(int Error)
{
    switch (Error) {
    case 0: return QStringLiteral("No error");
    case 10004: return QStringLiteral("Interrupted function call");
    case 10009: return QStringLiteral("Bad file handle");
    case 10013: return QStringLiteral("Permission denied");
    case 10014: return QStringLiteral("Bad address");
    case 10022: return QStringLiteral("Invalid argument");
    case 10024: return QStringLiteral("Too many open sockets");
    case 10035: return QStringLiteral("Resource temporarily unavailable");
    case 10036: return QStringLiteral("Operation now in progress");
    case 10037: return QStringLiteral("Operation already in progress");
    case 10038: return QStringLiteral("Socket operation on something that is not a socket");
    case 10039: return QStringLiteral("Destination address required");
    case 10040: return QStringLiteral("Message too long");
    case 10041: return QStringLiteral("Protocol wrong type for socket");
    case 10042: return QStringLiteral("Bad protocol option");
    case 10043: return QStringLiteral("Protocol not supported");
    case 10044: return QStringLiteral("Socket type not supported");
    case 10045: return QStringLiteral("Operation not supported");
    case 10046: return QStringLiteral("Protocol family not supported");
    case 10047: return QStringLiteral("Address family not supported by protocol family");
    case 10048: return QStringLiteral("Address already in use");
    case 10049: return QStringLiteral("Cannot assign requested address");
    case 10050: return QStringLiteral("Network is down");
    case 10051: return QStringLiteral("Network is unreachable");
    case 10052: return QStringLiteral("Network dropped connection on reset");
    case 10053: return QStringLiteral("Software caused connection abort");
    case 10054: return QStringLiteral("Connection reset by peer");
    case 10055: return QStringLiteral("No buffer space available");
    case 10056: return QStringLiteral("Socket is already connected");
    case 10057: return QStringLiteral("Socket is not connected");
    case 10058: return QStringLiteral("Cannot send after socket shutdown");
    case 10060: return QStringLiteral("Connection timed out");
    case 10061: return QStringLiteral("Connection refused");
    case 10064: return QStringLiteral("Host is down");
    case 10065: return QStringLiteral("No route to host");
    case 10091: return QStringLiteral("Network subsystem is unavailable");
    case 10093: return QStringLiteral("Socket library not initialised");
    default: return QStringLiteral("Not a socket error");
    }
}

// ---------------------------------------------------------------------------

void TIrdaDevicesInfo::Add(const TIrdaDeviceInfo& Entry)
{
    // The entry is copied into a wrapper that Items owns; Get copies it back out.
    auto w = std::make_unique<TIrdaDeviceWrapper>();
    w->DeviceInfo = Entry;
    Items.push_back(std::move(w));
}

bool TIrdaDevicesInfo::Get(int Index, TIrdaDeviceInfo& Entry) const
{
    // For a negative or past-the-end index, Get returns false and leaves Entry untouched.
    if (Index < 0 || Index >= int(Items.size()))
        return false;
    Entry = Items[size_t(Index)]->DeviceInfo;
    return true;
}

int TIrdaDevicesInfo::Count() const { return int(Items.size()); }

// ---------------------------------------------------------------------------

TWIrCOMMSocket::TWIrCOMMSocket(QObject* Owner) : QObject(Owner)
{
    // The socket's defaults, then the infrared address family.
    FAddressFamily = platform::AfIrda;
}

// ReleaseSocket raises no event, so destroying the object never fires OnClosed.
TWIrCOMMSocket::~TWIrCOMMSocket() { ReleaseSocket(); }

int TWIrCOMMSocket::DeviceCount() const { return FDeviceCount; }
uint32_t TWIrCOMMSocket::TargetDevice() const { return FTargetDevice; }
void TWIrCOMMSocket::SetTargetDevice(uint32_t Value) { FTargetDevice = Value; }
bool TWIrCOMMSocket::Is9WireCooked() const { return FIs9WireCooked; }
void TWIrCOMMSocket::SetIs9WireCooked(bool Value) { FIs9WireCooked = Value; }
bool TWIrCOMMSocket::UseAnyDevice() const { return FUseAnyDevice; }
void TWIrCOMMSocket::SetUseAnyDevice(bool Value) { FUseAnyDevice = Value; }
int TWIrCOMMSocket::AddressFamily() const { return FAddressFamily; }
int TWIrCOMMSocket::BufSize() const { return FBufSize; }
// A zero or negative size becomes 1, so each send in TryToSend asks for at least one byte.
void TWIrCOMMSocket::SetBufSize(int Value) { FBufSize = Value > 0 ? Value : 1; }
TSocketState TWIrCOMMSocket::State() const { return FState; }
int TWIrCOMMSocket::LastError() const { return FLastError; }
QString TWIrCOMMSocket::LastErrorDesc() const { return WinsockErrorDesc(FLastError); }
// Counts bytes that have been queued but not yet accepted by the socket.
int TWIrCOMMSocket::BufferedBytes() const { return int(SendBuffer.size()); }
bool TWIrCOMMSocket::AllSent() const { return SendBuffer.isEmpty(); }

// --- error path ------------------------------------------------------------

void TWIrCOMMSocket::RaiseError(const QString& Text)
{
    // OnError receives only the sender, not Text; callers read LastError or LastErrorDesc instead.
    if (OnError)
        Raise(OnError, this);
    else
        platform::Dialogs().ShowMessage(Text, platform::MsgKind::Error);
}

// The code is stored first so that the message built by LogicalError includes it.
void TWIrCOMMSocket::SocketError(const QString& Operation, int Error)
{
    FLastError = Error;
    LogicalError(Operation);
}

void TWIrCOMMSocket::LogicalError(const QString& Operation)
{
    // For example, FLastError 10061 and Operation "Connect" give "Error 10061 in function
    // Connect", a line break, then "Connection refused".
    RaiseError(QStringLiteral("Error %1 in function %2\r\n%3").arg(FLastError).arg(Operation, LastErrorDesc()));
}

// --- socket creation and modes ------------------------------------------------

bool TWIrCOMMSocket::CreateIrdaSocket()
{
    // The order is create, mark opened, set LPT mode as the default, then subscribe to notices.
    // Each failure releases the socket, which puts FState back to wsClosed.
    int err = 0;
    Socket = platform::Irda().CreateSocket(FAddressFamily, platform::SockStream, 0, err);
    if (!Socket) {
        SocketError(QStringLiteral("Connect (socket)"), err);
        return false;
    }
    FState = wsOpened;
    if (!SetLPTMode()) {
        // SetLPTMode has already reported its own error.
        ReleaseSocket();
        return false;
    }
    err = Socket->SelectNotices(AllNotices, [this](unsigned N, int E) { Notice(N, E); });
    if (err != 0) {
        ReleaseSocket();
        SocketError(QStringLiteral("WSAAsyncSelect"), err);
        return false;
    }
    return true;
}

bool TWIrCOMMSocket::SetMode(int Option, const QString& Operation)
{
    // Without a socket this reports WsaENotSock; a value of 1 switches the option on.
    const int err = Socket ? Socket->SetOption(platform::SolIrlmp, Option, 1) : platform::WsaENotSock;
    if (err != 0) {
        SocketError(Operation, err);
        return false;
    }
    return true;
}

bool TWIrCOMMSocket::Set9WireMode()
{
    // The flag is set before the option call, so it shows the requested mode even when SetMode
    // fails.
    FIs9WireCooked = true;
    return SetMode(platform::Irlmp9WireMode, QStringLiteral("Set9WireMode"));
}

bool TWIrCOMMSocket::SetLPTMode()
{
    FIs9WireCooked = false;
    return SetMode(platform::IrlmpIrlptMode, QStringLiteral("SetLPTMode"));
}

bool TWIrCOMMSocket::SetTinyTPMode() { return SetMode(platform::IrlmpTinyTpMode, QStringLiteral("SetTinyTPMode")); }

// --- IAS queries -----------------------------------------------------------------

bool TWIrCOMMSocket::IasQuery(uint32_t DeviceId, const QByteArray& ClassName, const QByteArray& Attribute,
                              const QString& Operation, irda::TIasAnswer& Answer)
{
    // The same buffer carries the query in and the answer out, because GetOption overwrites it. A
    // failed decode returns false without touching FLastError.
    QByteArray query = irda::EncodeIasQuery(DeviceId, ClassName, Attribute);
    const int err = Socket ? Socket->GetOption(platform::SolIrlmp, platform::IrlmpIasQuery, query)
                           : platform::WsaENotSock;
    if (err != 0) {
        SocketError(Operation, err);
        return false;
    }
    // An answer too short for what it announces offers nothing.
    std::optional<irda::TIasAnswer> a = irda::DecodeIasAnswer(query);
    if (!a)
        return false;
    Answer = *a;
    return true;
}

bool TWIrCOMMSocket::SupportsTinyTP(uint32_t DeviceId)
{
    irda::TIasAnswer a;
    return IasQuery(DeviceId, IrCommClass, TinyTpAttribute, QStringLiteral("SupportsTinyTP"), a) &&
           a.Type == irda::IasAttribInteger;
}

bool TWIrCOMMSocket::SupportsLPT(uint32_t DeviceId)
{
    irda::TIasAnswer a;
    return IasQuery(DeviceId, IrLptClass, LsapSelAttribute, QStringLiteral("SupportsLPT"), a) &&
           a.Type == irda::IasAttribInteger && a.Integer == IrLptLsapSel;
}

bool TWIrCOMMSocket::Supports9Wire(uint32_t DeviceId)
{
    irda::TIasAnswer a;
    // All three conditions must hold: an octet answer, at least MinParametersLength bytes, and an
    // offer of 9-wire that ParametersOffer9Wire confirms.
    return IasQuery(DeviceId, IrCommClass, ParametersAttribute, QStringLiteral("Supports9Wire"), a) &&
           a.Type == irda::IasAttribOctets && a.Octets.size() >= MinParametersLength &&
           irda::ParametersOffer9Wire(a.Octets);
}

// --- discovery -------------------------------------------------------------------

std::unique_ptr<TIrdaDevicesInfo> TWIrCOMMSocket::EnumerateDevices()
{
    // When no usable socket exists, one is opened just for the discovery, and finish releases it
    // on every exit path.
    FDeviceCount = 0;
    FLastError = 0;  // the codes reported below belong to this discovery
    bool ownSocket = false;
    if (!Socket || FState == wsClosed) {
        if (!CreateIrdaSocket())
            return nullptr;
        ownSocket = true;
    }
    auto finish = [&](std::unique_ptr<TIrdaDevicesInfo> Result) {
        if (ownSocket)
            ReleaseSocket();  // a socket opened only for the discovery goes again quietly
        return Result;
    };

    // The buffer is pre-sized to DeviceListSize and zero-filled before GetOption fills it.
    QByteArray list(irda::DeviceListSize, '\0');
    const int err = Socket->GetOption(platform::SolIrlmp, platform::IrlmpEnumDevices, list);
    if (err != 0) {
        SocketError(QStringLiteral("Device enumeration failed (1)"), err);
        return finish(nullptr);
    }
    irda::TDeviceList found = irda::DecodeDeviceList(list);
    if (found.Status != irda::TDeviceListStatus::Ok) {
        // FLastError was reset above and GetOption succeeded, so the reported code here is 0.
        LogicalError(QStringLiteral("Device enumeration failed (2)"));
        return finish(nullptr);
    }
    auto result = std::make_unique<TIrdaDevicesInfo>();
    for (const TIrdaDeviceInfo& d : found.Devices) {
        const uint32_t id = irda::DeviceIdValue(d.DeviceId);
        // With FUseAnyDevice set, short-circuiting skips both queries. A failing query reports its
        // error, but the loop goes on with the next device. When no device qualifies, the result
        // is an empty list rather than nullptr.
        if (FUseAnyDevice || SupportsLPT(id) || Supports9Wire(id)) {
            result->Add(d);
            ++FDeviceCount;
        }
    }
    return finish(std::move(result));
}

// --- connect ---------------------------------------------------------------------

void TWIrCOMMSocket::Connect()
{
    // Connect is refused while a socket exists and is not closed.
    if (Socket && FState != wsClosed) {
        RaiseError(QStringLiteral("Connect: Socket already in use"));
        return;
    }
    // A time-out left from an earlier attempt must not decide this one.
    FLastError = 0;
    if (!CreateIrdaSocket())
        return;
    QByteArray service;
    // LPT is tried first; 9-wire is the fallback.
    if (SupportsLPT(FTargetDevice)) {
        if (!SetLPTMode())
            return;
        service = IrLptService;
    } else {
        // A query that timed out says nothing reliable about the device.
        if (!Supports9Wire(FTargetDevice) || FLastError == platform::WsaETimedOut) {
            LogicalError(QStringLiteral("Connect, No Supported Protocol!"));
            return;
        }
        if (!Set9WireMode())
            return;
        service = IrCommService;
    }
    // A return of 0 connects at once; WsaEWouldBlock leaves the attempt pending for the connect
    // notice. Any other code is reported while the socket stays open in wsOpened, so Close is
    // needed before another Connect.
    const int rc = Socket->Connect(irda::EncodeAddress(FTargetDevice, service));
    if (rc == 0)
        FState = wsConnected;
    else if (rc == platform::WsaEWouldBlock)
        FState = wsConnecting;
    else
        SocketError(QStringLiteral("Connect"), rc);
}

// --- notices ---------------------------------------------------------------------

void TWIrCOMMSocket::Notice(unsigned N, int Error)
{
    switch (N) {
    case platform::IrdaNoticeRead:
        Raise(OnDataAvailable, this, Error);
        break;
    // The socket has room again: sending resumes. OnDataSent fires only when this notice empties a
    // buffer that held data.
    case platform::IrdaNoticeWrite: {
        const bool had = !SendBuffer.isEmpty();
        WaitingForRoom = false;
        TryToSend();
        if (had && SendBuffer.isEmpty())
            Raise(OnDataSent, this, 0);
        break;
    }
    case platform::IrdaNoticeConnect:
        if (Error != 0) {
            // The connection failed: the socket is spent; report the code.
            ReleaseSocket();
            SocketError(QStringLiteral("Connect"), Error);
        } else if (FState == wsConnecting || FState == wsConnected) {
            FState = wsConnected;
            Raise(OnConnected, this, 0);
        }
        break;
    case platform::IrdaNoticeClose:
        // Hand over what arrived before the close, then close.
        if (Socket && Socket->BytesAvailable() > 0)
            Raise(OnDataAvailable, this, 0);
        // When Close has already released the socket, no second OnClosed is raised.
        if (Socket) {
            ReleaseSocket();
            SendBuffer.clear();
            Raise(OnClosed, this, Error);
        }
        break;
    default:
        break;
    }
}

// --- stream ----------------------------------------------------------------------

int TWIrCOMMSocket::SendStr(const QByteArray& Data)
{
    // Queuing is allowed only once connected; otherwise the call reports WsaENotConn and returns
    // -1.
    if (!Socket || FState != wsConnected) {
        SocketError(QStringLiteral("Send"), platform::WsaENotConn);
        return -1;
    }
    const bool had = !SendBuffer.isEmpty();
    SendBuffer += Data;
    if (!WaitingForRoom)
        TryToSend();
    // Here OnDataSent fires only when the buffer was empty and this call sent everything at once.
    // Otherwise the write notice raises it later. The return value counts bytes queued, not bytes
    // sent.
    if (!had && !Data.isEmpty() && SendBuffer.isEmpty())
        Raise(OnDataSent, this, 0);
    return int(Data.size());
}

// Sends in pieces of at most FBufSize bytes. For example, 5000 bytes with FBufSize 2048 go out as
// 2048, 2048, then 904, unless the socket pushes back. A return of 0 is treated like
// WsaEWouldBlock; any other error drops the whole buffer.
void TWIrCOMMSocket::TryToSend()
{
    while (Socket && !SendBuffer.isEmpty()) {
        int err = 0;
        const int len = std::min<int>(int(SendBuffer.size()), FBufSize);
        const int n = Socket->Send(SendBuffer.constData(), len, err);
        if (n < 0) {
            if (err == platform::WsaEWouldBlock) {
                WaitingForRoom = true;  // the write notice resumes
                return;
            }
            SendBuffer.clear();
            SocketError(QStringLiteral("Send"), err);
            return;
        }
        if (n == 0) {
            WaitingForRoom = true;
            return;
        }
        SendBuffer.remove(0, n);
    }
}

// Reads 2048-byte chunks while the socket reports bytes available. On an error it reports the
// error and returns what it has read so far.
QByteArray TWIrCOMMSocket::ReceiveStr()
{
    QByteArray out;
    if (!Socket)
        return out;
    char chunk[2048];
    while (Socket && Socket->BytesAvailable() > 0) {
        int err = 0;
        const int n = Socket->Receive(chunk, int(sizeof chunk), err);
        if (n < 0) {
            SocketError(QStringLiteral("Receive"), err);
            break;
        }
        if (n == 0)
            break;
        out.append(chunk, n);
    }
    return out;
}

// Pumps the event loop so that write notices can drain the buffer. It stops when the buffer is
// empty, the socket is gone, or IrSocketFlushTimeOut has elapsed. Unsent bytes stay queued after a
// time-out.
void TWIrCOMMSocket::Flush()
{
    if (!Socket)
        return;
    if (!WaitingForRoom)
        TryToSend();
    platform::PumpUntil([this] { return !Socket || SendBuffer.isEmpty(); }, platform::Ms(IrSocketFlushTimeOut));
}

void TWIrCOMMSocket::Close()
{
    // Without a socket, Close only sets the state and raises no event.
    if (!Socket) {
        FState = wsClosed;
        return;
    }
    ReleaseSocket();
    SendBuffer.clear();
    Raise(OnClosed, this, 0);
}

// Can be called repeatedly. Clearing WaitingForRoom lets the next socket start sending at once
// instead of waiting for a write notice.
void TWIrCOMMSocket::ReleaseSocket()
{
    if (Socket) {
        Socket->Close();
        Socket.reset();
    }
    FState = wsClosed;
    WaitingForRoom = false;
}
