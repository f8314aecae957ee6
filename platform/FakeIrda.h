#pragma once
// An IrDA stack for tests: a scripted set of devices in range, scripted IAS
// answers per device, class and attribute, scripted results of each socket
// operation, and a record of every call. Notices are posted to the event loop,
// so they arrive while the component waits, as on a real stack.
//
// The fake writes and reads the Winsock IrDA buffer layouts with its own code:
// a layout fault of the component cannot hide on both sides.

#include "platform/Irda.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace platform {

class FakeIrdaSocket;

class FakeIrda : public IrdaStack {
public:
    struct Device {
        std::array<uint8_t, 4> Id{};
        QByteArray Name;          // up to 22 bytes
        uint8_t Hints1 = 0;
        uint8_t Hints2 = 0;
        uint8_t CharSet = 0;
    };
    // IAS attribute types of an answer.
    static constexpr uint32_t IasMissing = 0;
    static constexpr uint32_t IasInteger = 1;
    static constexpr uint32_t IasOctets = 2;
    struct IasAnswer {
        int Error = 0;                 // non-zero: the query fails with it
        uint32_t Type = IasMissing;
        int32_t Integer = 0;
        QByteArray Octets;
    };

    FakeIrda();
    ~FakeIrda() override;

    std::unique_ptr<IrdaSocket> CreateSocket(int AddressFamily, int Type, int Protocol,
                                             int& Error) override;

    // --- script ---
    int CreateError = 0;
    int SelectError = 0;
    std::map<int, int> SetOptionErrors;      // option -> error
    int EnumError = 0;
    std::vector<Device> Devices;
    std::optional<uint32_t> ReportedCount;   // count field written instead of Devices.size()
    IasAnswer DefaultIas;                    // for queries nobody scripted
    void SetIas(const std::array<uint8_t, 4>& Id, const QByteArray& ClassName,
                const QByteArray& Attribute, const IasAnswer& Answer);
    int ConnectResult = WsaEWouldBlock;
    std::optional<int> ConnectNotice = 0;    // posted after a would-block connect
    int SendLimit = -1;                      // bytes one Send takes; -1: all
    int SendError = 0;                       // non-zero: Send fails with it

    // --- drive the open socket (the last one created that is not closed) ---
    bool HasOpenSocket() const;
    void PushReceived(const QByteArray& Data);          // queues bytes, posts a read notice
    void PostNotice(unsigned Notice, int Error);
    void PeerClose(int Error);                          // posts a close notice

    // --- record ---
    QStringList Calls;                 // "socket 26 1 0", "set 255 21 1", "get 255 16", "select 59",
                                       // "connect", "send N", "receive N", "close"
    std::vector<QByteArray> Addresses; // every connect's address record
    std::vector<QByteArray> IasQueries; // every IAS query buffer as passed in
    QByteArray Sent;                   // every byte taken by Send
    int SocketsCreated = 0;
    int SocketsOpen = 0;

private:
    friend class FakeIrdaSocket;
    int AnswerEnum(QByteArray& Buffer);
    int AnswerIas(QByteArray& Buffer);
    std::map<std::tuple<QByteArray, QByteArray, QByteArray>, IasAnswer> Ias;
    QPointer<FakeIrdaSocket> Current;
    std::vector<FakeIrdaSocket*> Live;   // sockets that still point at this stack
};

class FakeIrdaSocket : public QObject, public IrdaSocket {
public:
    explicit FakeIrdaSocket(FakeIrda* Stack);
    ~FakeIrdaSocket() override;

    int SetOption(int Level, int Option, int32_t Value) override;
    int GetOption(int Level, int Option, QByteArray& Buffer) override;
    int SelectNotices(unsigned Events, IrdaNoticeHandler Handler) override;
    int Connect(const QByteArray& Address) override;
    int Send(const char* Data, int Len, int& Error) override;
    int BytesAvailable() const override;
    int Receive(char* Buffer, int MaxLen, int& Error) override;
    void Close() override;

    void Post(unsigned Notice, int Error);
    QByteArray Inbound;

private:
    friend class FakeIrda;
    FakeIrda* Stack;   // nullptr once the stack is gone
    unsigned Mask = 0;
    IrdaNoticeHandler Handler;
    bool Closed = false;
};

}  // namespace platform
