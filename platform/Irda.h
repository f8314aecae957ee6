#pragma once
// Infrared stream sockets as the IrDA socket component sees them: create a
// socket of the IrDA address family, set and read the IrLMP socket options
// (device enumeration, IAS query, IrLPT / 9-wire / TinyTP modes), connect to a
// device by an address record, send, receive, close, and the asynchronous
// notices (read, write, connect, close) that the component asks for.
//
// Buffers cross this interface in the Winsock IrDA memory layout, so the
// component keeps its record layouts and the backend never interprets them
// beyond what a protocol stack would. Error results are Winsock error numbers.
//
// Backends: LinuxIrda (the default; Linux has had no IrDA sockets since kernel
// 4.17, so creating a socket fails with 10047, address family not supported)
// and FakeIrda (platform/FakeIrda.h) for tests.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Address family, socket option level and options of IrDA sockets.
inline constexpr int AfIrda = 26;
inline constexpr int SockStream = 1;
inline constexpr int SolIrlmp = 255;
inline constexpr int IrlmpEnumDevices = 16;
inline constexpr int IrlmpIasQuery = 18;
inline constexpr int IrlmpIrlptMode = 21;
inline constexpr int Irlmp9WireMode = 22;
inline constexpr int IrlmpTinyTpMode = 23;

// Winsock error numbers that the components react to.
inline constexpr int WsaEInval = 10022;
inline constexpr int WsaEWouldBlock = 10035;
inline constexpr int WsaENotSock = 10038;
inline constexpr int WsaEOpNotSupp = 10045;
inline constexpr int WsaEAfNoSupport = 10047;
inline constexpr int WsaENetDown = 10050;
inline constexpr int WsaEConnAborted = 10053;
inline constexpr int WsaEConnReset = 10054;
inline constexpr int WsaEIsConn = 10056;
inline constexpr int WsaENotConn = 10057;
inline constexpr int WsaETimedOut = 10060;
inline constexpr int WsaEConnRefused = 10061;

// Notices a socket can ask for (bit values of the asynchronous selection).
enum IrdaNotice : unsigned {
    IrdaNoticeRead = 1,
    IrdaNoticeWrite = 2,
    IrdaNoticeAccept = 8,
    IrdaNoticeConnect = 16,
    IrdaNoticeClose = 32,
};

// Called on the GUI thread, never from inside the socket operation that caused
// the notice: one notice and its error number (0: none).
using IrdaNoticeHandler = std::function<void(unsigned Notice, int Error)>;

class IrdaSocket {
public:
    virtual ~IrdaSocket() = default;
    // Each returns 0 or a Winsock error number.
    virtual int SetOption(int Level, int Option, int32_t Value) = 0;
    // Buffer holds the request on entry and the answer on return; the stack
    // may shorten it to the length it filled.
    virtual int GetOption(int Level, int Option, QByteArray& Buffer) = 0;
    // Starts notices of the kinds in Events (bit set of IrdaNotice).
    virtual int SelectNotices(unsigned Events, IrdaNoticeHandler Handler) = 0;
    // 0: connected at once; WsaEWouldBlock: a connect notice follows.
    virtual int Connect(const QByteArray& Address) = 0;
    // Bytes taken (possibly fewer than Len), or -1 with Error set
    // (WsaEWouldBlock: a write notice follows when there is room again).
    virtual int Send(const char* Data, int Len, int& Error) = 0;
    // Bytes waiting to be received.
    virtual int BytesAvailable() const = 0;
    // Takes up to MaxLen waiting bytes (0: none), or -1 with Error set.
    virtual int Receive(char* Buffer, int MaxLen, int& Error) = 0;
    // Releases the socket; no notice arrives afterwards.
    virtual void Close() = 0;
};

class IrdaStack {
public:
    virtual ~IrdaStack() = default;
    // A new socket, or nullptr with Error set.
    virtual std::unique_ptr<IrdaSocket> CreateSocket(int AddressFamily, int Type, int Protocol,
                                                     int& Error) = 0;
};

// The Linux backend: no IrDA sockets, every creation fails with 10047.
class LinuxIrda : public IrdaStack {
public:
    std::unique_ptr<IrdaSocket> CreateSocket(int AddressFamily, int Type, int Protocol,
                                             int& Error) override;
};

// The stack in use: the installed one, else the Linux backend.
IrdaStack& Irda();
// Installs Stack (not owned); nullptr restores the Linux backend.
void SetIrda(IrdaStack* Stack);

// Installs a stack for the lifetime of the guard and restores the previous one.
class ScopedIrda {
public:
    explicit ScopedIrda(IrdaStack* Stack);
    ~ScopedIrda();
    ScopedIrda(const ScopedIrda&) = delete;
    ScopedIrda& operator=(const ScopedIrda&) = delete;

private:
    IrdaStack* Previous;
};

}  // namespace platform
