#pragma once
// TWIrCOMMSocket: a stream socket over the PC's infrared port. It discovers
// the devices in range, asks a device's IAS which services it offers (IrLPT,
// IrCOMM 9-wire, TinyTP), chooses the service and connects to the device by
// its 32-bit id. Around that it keeps the socket's state, a send buffer, the
// data-available, connected, closed, data-sent and error events, and the last
// error code with its description.
//
// Errors take one path: the code becomes LastError and OnError is raised; with
// no handler assigned the text "Error <code> in function <operation>\r\n<description>"
// is shown as an error message. The operation that failed then gives up.

#include "links/Events.h"
#include "links/IrdaRecords.h"
#include "platform/Delays.h"
#include "platform/Irda.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// How long Flush waits for the send buffer to drain.
inline constexpr platform::NamedDelay IrSocketFlushTimeOut{"IrSocket.FlushTimeOut", 60000};

// Description of a Winsock error number.
QString WinsockErrorDesc(int Error);

// One device entry of a discovery.
class TIrdaDeviceWrapper {
public:
    TIrdaDeviceInfo DeviceInfo;
};

// The devices found by one discovery; owns its wrappers.
class TIrdaDevicesInfo {
public:
    virtual ~TIrdaDevicesInfo() = default;
    virtual void Add(const TIrdaDeviceInfo& Entry);
    // Copies entry Index (0-based) into Entry; false when Index is out of range.
    virtual bool Get(int Index, TIrdaDeviceInfo& Entry) const;
    int Count() const;

private:
    std::vector<std::unique_ptr<TIrdaDeviceWrapper>> Items;
};

enum TSocketState { wsInvalidState, wsOpened, wsConnecting, wsConnected, wsClosed };

// (Sender, Error): Error is the notice's Winsock error, 0 for none.
using TSocketEvent = std::function<void(QObject* Sender, int Error)>;

class TWIrCOMMSocket : public QObject {
public:
    explicit TWIrCOMMSocket(QObject* Owner = nullptr);
    ~TWIrCOMMSocket() override;

    // --- events (raised only when assigned) ---
    TSocketEvent OnDataAvailable;
    TSocketEvent OnConnected;
    TSocketEvent OnClosed;
    TSocketEvent OnDataSent;
    TNotifyEvent OnError;

    // --- properties ---
    int DeviceCount() const;
    uint32_t TargetDevice() const;
    void SetTargetDevice(uint32_t Value);
    bool Is9WireCooked() const;
    void SetIs9WireCooked(bool Value);
    bool UseAnyDevice() const;
    void SetUseAnyDevice(bool Value);
    int AddressFamily() const;
    int BufSize() const;            // bytes handed to the stack per send
    void SetBufSize(int Value);
    TSocketState State() const;
    int LastError() const;
    QString LastErrorDesc() const;
    int BufferedBytes() const;      // bytes in the send buffer
    bool AllSent() const;

    // --- IrDA operations ---
    // The devices in range, or nullptr (the error path has run); caller owns it.
    std::unique_ptr<TIrdaDevicesInfo> EnumerateDevices();
    virtual bool CreateIrdaSocket();
    virtual bool Set9WireMode();
    virtual bool SetLPTMode();
    virtual bool SetTinyTPMode();
    virtual bool Supports9Wire(uint32_t DeviceId);
    virtual bool SupportsLPT(uint32_t DeviceId);
    virtual bool SupportsTinyTP(uint32_t DeviceId);
    // Starts the connection to TargetDevice: completion is OnConnected,
    // failure the error path.
    virtual void Connect();

    // --- stream operations ---
    // Queues Data and sends what the stack takes; the rest goes when the stack
    // has room. Returns the length queued, or -1 when the socket is not
    // connected (error path, "Send").
    int SendStr(const QByteArray& Data);
    // Everything the stack holds for this socket.
    QByteArray ReceiveStr();
    // Sends the buffer, waiting in the event loop until it is gone, the socket
    // closes or IrSocketFlushTimeOut passes.
    void Flush();
    // Releases the socket; raises OnClosed when a socket was open.
    void Close();

protected:
    // The error path (see above) for a failed Winsock operation.
    void SocketError(const QString& Operation, int Error);
    // The error path for a failure that is not a Winsock error: LastError
    // stays as this operation left it.
    void LogicalError(const QString& Operation);

private:
    bool IasQuery(uint32_t DeviceId, const QByteArray& ClassName, const QByteArray& Attribute,
                  const QString& Operation, irda::TIasAnswer& Answer);
    bool SetMode(int Option, const QString& Operation);
    void RaiseError(const QString& Text);
    void Notice(unsigned Notice, int Error);
    void TryToSend();
    void ReleaseSocket();

    std::unique_ptr<platform::IrdaSocket> Socket;
    TSocketState FState = wsClosed;
    int FDeviceCount = 0;
    uint32_t FTargetDevice = 0;
    bool FIs9WireCooked = false;
    bool FUseAnyDevice = false;
    int FAddressFamily = 0;
    int FBufSize = 1460;
    int FLastError = 0;
    QByteArray SendBuffer;
    bool WaitingForRoom = false;
};
