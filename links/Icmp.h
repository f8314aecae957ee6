#pragma once
// One ICMP echo ("ping") to a host given by name or dotted address.
//
// TICMP holds the echo's settings and the results of the last echo. The echo
// itself goes through a TEchoBackend: on Linux an ICMP datagram socket, or a
// raw ICMP socket where datagram sockets are not allowed. A machine that
// allows neither gives "no reply" with a clear message; nothing is thrown.
// Tests install a fake backend to drive any result.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// Error numbers kept in LastError (the numbers the dock programs have always
// reported, so that logs and messages stay comparable).
inline constexpr int IcmpInvalidParameter = 87;        // echo size out of range
inline constexpr int IcmpAccessDenied = 10013;         // no ICMP socket allowed on this machine
inline constexpr int IcmpHostNotFound = 11001;         // name unknown
inline constexpr int IcmpTryAgain = 11002;             // name server not reachable now
inline constexpr int IcmpNoRecovery = 11003;           // name look-up failed for good
inline constexpr int IcmpNoData = 11004;               // name known, no IPv4 address
inline constexpr int IcmpDestNetUnreachable = 11002;   // echo: network unreachable
inline constexpr int IcmpDestHostUnreachable = 11003;  // echo: host unreachable
inline constexpr int IcmpPacketTooBig = 11009;
inline constexpr int IcmpRequestTimedOut = 11010;
inline constexpr int IcmpBadDestination = 11018;
inline constexpr int IcmpGeneralFailure = 11050;

inline constexpr int IcmpDefaultSize = 56;
inline constexpr int IcmpDefaultTimeout = 4000;
inline constexpr int IcmpDefaultTTL = 64;
inline constexpr int IcmpDefaultFlags = 0;
inline constexpr int IcmpMaxSize = 65500;
inline constexpr quint32 IcmpNoAddress = 0xFFFFFFFFu;

inline constexpr const char* IcmpUnableToResolveText = "Unable to resolve ";
inline constexpr const char* IcmpInvalidHostText = "Invalid host address";
inline constexpr const char* IcmpNoSocketText =
    "Unable to get ping handle: this machine allows no ICMP socket, so network docks cannot be pinged";

// The fixed identification text at the start of the echo data.
inline constexpr const char* IcmpEchoIdentText = "Dockhost network dock reachability check";

// The echo data: Size blanks with the identification text over their start
// (cut to Size). Empty for a Size below 1.
QByteArray BuildEchoData(int Size);

// The 28-byte reply header of an echo, field by field.
struct TIcmpEchoReply {
    quint32 Address = 0;        // replying host, IPv4 in host byte order
    quint32 Status = 0;         // 0, or the error number of the echo
    quint32 RoundTripTime = 0;  // milliseconds
    quint16 DataSize = 0;       // bytes of echo data in the reply
    quint16 Reserved = 0;
    quint8 Ttl = 0;             // of the reply, when known
    quint8 Tos = 0;
    quint8 Flags = 0;
    quint8 OptionsSize = 0;
};

struct TEchoRequest {
    quint32 Address = IcmpNoAddress;  // host byte order
    QByteArray Data;
    int TimeoutMs = IcmpDefaultTimeout;
    quint8 TTL = IcmpDefaultTTL;
    quint8 Flags = IcmpDefaultFlags;
};

struct TEchoResult {
    int Replies = 0;  // 0 or 1
    int Error = 0;    // LastError after the echo
    TIcmpEchoReply Reply;
    QString Message;  // shown through OnDisplay when not empty
};

struct TResolveResult {
    bool Ok = false;
    quint32 Address = IcmpNoAddress;  // first IPv4 address, host byte order
    QString Name;                     // the host's official name
    int Error = 0;
};

// Name look-up and echo. Both are called on echo threads, several at once.
class TEchoBackend {
public:
    virtual ~TEchoBackend() = default;
    virtual TResolveResult Resolve(const QString& HostName) = 0;
    virtual TEchoResult SendEcho(const TEchoRequest& Request) = 0;
};

enum class TIcmpSocketMode { DatagramThenRaw, DatagramOnly, RawOnly };
// The system's backend: ICMP sockets and the resolver of the C library.
std::shared_ptr<TEchoBackend> MakeSocketEchoBackend(TIcmpSocketMode Mode = TIcmpSocketMode::DatagramThenRaw);

// The backend that new TICMP objects get (the socket backend unless a test
// installed another one; nullptr restores it).
std::shared_ptr<TEchoBackend> DefaultEchoBackend();
void SetDefaultEchoBackend(std::shared_ptr<TEchoBackend> Backend);

// Raised where the ICMP library cannot be used at all. This port never
// raises it for a missing ICMP socket (that gives "no reply"); it is kept for
// callers that catch it.
class TICMPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One echo's inputs and results, copied so that an echo on its own thread
// never touches the TICMP that started it.
struct TEchoJob {
    QString Address;
    int Size = IcmpDefaultSize;
    int Timeout = IcmpDefaultTimeout;
    int TTL = IcmpDefaultTTL;
    int Flags = IcmpDefaultFlags;
    bool Resolved = false;
    quint32 IPAddress = IcmpNoAddress;
    QString ResolvedName;
    QString ResolvedAddress;
    int LastError = 0;
    TIcmpEchoReply EchoReply;
    int Replies = 0;
};

enum class TEchoStep { Display, Request, Reply };
// Runs the steps of one echo on the calling thread; Step is called for each
// event with the job as it stands then.
void RunEcho(TEchoBackend& Backend, TEchoJob& Job,
             const std::function<void(TEchoStep Step, const QString& Msg)>& Step);

class TICMP {
public:
    TICMP();
    virtual ~TICMP();
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    std::function<void(TICMP* Sender, const QString& Msg)> OnDisplay;
    std::function<void(TICMP* Sender)> OnEchoRequest;
    std::function<void(TICMP* Sender, int Status)> OnEchoReply;

    QString Address() const { return FAddress; }
    // A text different from the current one clears Resolved.
    void SetAddress(const QString& Value);
    QString ResolvedName() const { return FResolvedName; }
    QString ResolvedAddress() const { return FResolvedAddress; }
    quint32 IPAddress() const { return FIPAddress; }
    bool Resolved() const { return FResolved; }

    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int Value) { FTimeout = Value; }
    int TTL() const { return FTTL; }
    void SetTTL(int Value) { FTTL = Value; }
    int Flags() const { return FFlags; }
    void SetFlags(int Value) { FFlags = Value; }

    int LastError() const { return FLastError; }
    int ReplyCount() const { return FReplyCount; }
    const TIcmpEchoReply& EchoReply() const { return FEchoReply; }

    // A synchronous echo on the calling thread: the number of replies; the
    // events fire during the call.
    int Ping();

    std::shared_ptr<TEchoBackend> Backend() const { return FBackend; }
    void SetBackend(std::shared_ptr<TEchoBackend> Value);

    // For the echo threads of TPing: the job of the next echo, and taking a
    // step's results into the fields (on the owner's thread) and raising its
    // event.
    TEchoJob MakeJob() const;
    void DeliverStep(const TEchoJob& Job, TEchoStep Step, const QString& Msg);

private:
    void TakeResults(const TEchoJob& Job, TEchoStep Step);

    std::shared_ptr<TEchoBackend> FBackend;
    QString FAddress;
    QString FResolvedName;
    QString FResolvedAddress;
    quint32 FIPAddress = IcmpNoAddress;
    int FSize = IcmpDefaultSize;
    int FTimeout = IcmpDefaultTimeout;
    int FTTL = IcmpDefaultTTL;
    int FFlags = IcmpDefaultFlags;
    bool FResolved = false;
    int FLastError = 0;
    int FReplyCount = 0;
    TIcmpEchoReply FEchoReply;
};

// The warning that this machine allows no ICMP socket is shown once per run.
void ResetNoIcmpSocketNotice();
