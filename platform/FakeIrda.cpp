/*
 * Simulates the IrDA stack for tests. FakeIrda holds the scripted devices, IAS answers, error
 * codes and send limit, and it records each call as text in Calls. The FakeIrdaSocket objects it
 * hands out forward their option, connect and send calls back to it. The newest open socket is
 * Current, the target of pushed data and notices. Notices are queued to the application's event
 * loop, so a handler runs only when the loop turns, never inside the call that caused it.
 */
#include "platform/FakeIrda.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Winsock IrDA layouts as the fake writes and reads them (little-endian).
constexpr int EnumEntrySize = 29;
// Each field follows the last: the class name fills 4 to 67, the attribute starts at 68 = 4 + 64
// and ends before 324 = 68 + 256, where the type sits; next come the 4-byte value or octet length,
// and then the octets.
constexpr int IasClassAt = 4, IasClassSize = 64;
constexpr int IasAttribAt = 68, IasAttribSize = 256;
constexpr int IasTypeAt = 324, IasValueAt = 328, IasOctetsAt = 332;

// Writes V low byte first, so 0x01020304 becomes the bytes 04 03 02 01 from At; the caller must
// leave four bytes of room.
void PutLe32(QByteArray& B, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = char((V >> (8 * i)) & 0xFF);
}

// Cuts the field at its first NUL; a field with none is returned whole, at most Size bytes.
QByteArray ZeroTerminated(const QByteArray& B, int At, int Size)
{
    QByteArray field = B.mid(At, Size);
    int end = field.indexOf('\0');
    return end < 0 ? field : field.left(end);
}

}  // namespace

FakeIrda::FakeIrda() = default;

// Detaches every live socket, so its later calls report WsaENetDown instead of using the destroyed
// stack.
FakeIrda::~FakeIrda()
{
    for (FakeIrdaSocket* s : Live)
        s->Stack = nullptr;
}

// The call is logged before any check, and CreateError takes precedence over the family check; a
// success makes the new socket Current, replacing any earlier one.
std::unique_ptr<IrdaSocket> FakeIrda::CreateSocket(int AddressFamily, int Type, int Protocol, int& Error)
{
    Calls << QStringLiteral("socket %1 %2 %3").arg(AddressFamily).arg(Type).arg(Protocol);
    if (CreateError != 0) {
        Error = CreateError;
        return nullptr;
    }
    if (AddressFamily != AfIrda) {
        Error = WsaEAfNoSupport;
        return nullptr;
    }
    Error = 0;
    auto s = std::make_unique<FakeIrdaSocket>(this);
    Current = s.get();
    ++SocketsCreated;
    ++SocketsOpen;
    return s;
}

void FakeIrda::SetIas(const std::array<uint8_t, 4>& Id, const QByteArray& ClassName,
                      const QByteArray& Attribute, const IasAnswer& Answer)
{
    Ias[{QByteArray(reinterpret_cast<const char*>(Id.data()), 4), ClassName, Attribute}] = Answer;
}

bool FakeIrda::HasOpenSocket() const { return !Current.isNull(); }

void FakeIrda::PushReceived(const QByteArray& Data)
{
    if (!Current)
        return;
    Current->Inbound += Data;
    Current->Post(IrdaNoticeRead, 0);
}

void FakeIrda::PostNotice(unsigned Notice, int Error)
{
    if (Current)
        Current->Post(Notice, Error);
}

void FakeIrda::PeerClose(int Error) { PostNotice(IrdaNoticeClose, Error); }

// Entries are 4 id bytes, a 22-byte NUL-padded name, two hint bytes and a character-set byte. A
// 64-byte buffer holds (64 - 4) / 29 = 2 of them, so with three devices two are written while the
// count still says three, or ReportedCount when set.
int FakeIrda::AnswerEnum(QByteArray& Buffer)
{
    if (EnumError != 0)
        return EnumError;
    if (Buffer.size() < 4)
        return 10014;  // bad address: no room for the count
    const int room = (int(Buffer.size()) - 4) / EnumEntrySize;
    const int written = std::min<int>(room, int(Devices.size()));
    PutLe32(Buffer, 0, ReportedCount ? *ReportedCount : uint32_t(Devices.size()));
    for (int i = 0; i < written; ++i) {
        const Device& d = Devices[size_t(i)];
        const int at = 4 + i * EnumEntrySize;
        for (int k = 0; k < 4; ++k)
            Buffer[at + k] = char(d.Id[size_t(k)]);
        QByteArray name = d.Name.left(22);
        for (int k = 0; k < 22; ++k)
            Buffer[at + 4 + k] = k < name.size() ? name[k] : '\0';
        Buffer[at + 26] = char(d.Hints1);
        Buffer[at + 27] = char(d.Hints2);
        Buffer[at + 28] = char(d.CharSet);
    }
    return 0;
}

int FakeIrda::AnswerIas(QByteArray& Buffer)
{
    IasQueries.push_back(Buffer);
    if (Buffer.size() < IasOctetsAt)
        return 10014;
    const QByteArray id = Buffer.left(4);
    const QByteArray cls = ZeroTerminated(Buffer, IasClassAt, IasClassSize);
    const QByteArray attr = ZeroTerminated(Buffer, IasAttribAt, IasAttribSize);
    auto it = Ias.find({id, cls, attr});
    // Lookup uses the 4-byte device id plus the class and attribute up to their NULs; an
    // unscripted combination gets DefaultIas.
    const IasAnswer& a = it == Ias.end() ? DefaultIas : it->second;
    if (a.Error != 0)
        return a.Error;
    PutLe32(Buffer, IasTypeAt, a.Type);
    if (a.Type == IasInteger) {
        PutLe32(Buffer, IasValueAt, uint32_t(a.Integer));
    } else if (a.Type == IasOctets) {
        // Octets are cut to the buffer's room but announced at full length: 10 octets in a
        // 338-byte buffer copy 6 bytes and announce 10.
        const int n = std::min<int>(int(a.Octets.size()), int(Buffer.size()) - IasOctetsAt);
        PutLe32(Buffer, IasValueAt, uint32_t(a.Octets.size()));  // as announced, even if cut
        std::memcpy(Buffer.data() + IasOctetsAt, a.Octets.constData(), size_t(n));
    }
    return 0;
}

FakeIrdaSocket::FakeIrdaSocket(FakeIrda* S) : Stack(S) { Stack->Live.push_back(this); }

FakeIrdaSocket::~FakeIrdaSocket()
{
    Close();
    if (Stack)
        std::erase(Stack->Live, this);
}

int FakeIrdaSocket::SetOption(int Level, int Option, int32_t Value)
{
    if (!Stack)
        return WsaENetDown;
    Stack->Calls << QStringLiteral("set %1 %2 %3").arg(Level).arg(Option).arg(Value);
    auto it = Stack->SetOptionErrors.find(Option);
    return it == Stack->SetOptionErrors.end() ? 0 : it->second;
}

int FakeIrdaSocket::GetOption(int Level, int Option, QByteArray& Buffer)
{
    if (!Stack)
        return WsaENetDown;
    Stack->Calls << QStringLiteral("get %1 %2").arg(Level).arg(Option);
    if (Level != SolIrlmp)
        return WsaEInval;
    if (Option == IrlmpEnumDevices)
        return Stack->AnswerEnum(Buffer);
    if (Option == IrlmpIasQuery)
        return Stack->AnswerIas(Buffer);
    return WsaEInval;
}

int FakeIrdaSocket::SelectNotices(unsigned Events, IrdaNoticeHandler H)
{
    if (!Stack)
        return WsaENetDown;
    Stack->Calls << QStringLiteral("select %1").arg(Events);
    if (Stack->SelectError != 0)
        return Stack->SelectError;
    Mask = Events;
    Handler = std::move(H);
    return 0;
}

int FakeIrdaSocket::Connect(const QByteArray& Address)
{
    if (!Stack)
        return WsaENetDown;
    Stack->Calls << QStringLiteral("connect");
    Stack->Addresses.push_back(Address);
    // The connect notice is queued only when a result of 0 or would-block is scripted together
    // with ConnectNotice, whose value becomes the notice's error.
    if ((Stack->ConnectResult == WsaEWouldBlock || Stack->ConnectResult == 0) && Stack->ConnectNotice)
        Post(IrdaNoticeConnect, *Stack->ConnectNotice);
    return Stack->ConnectResult;
}

int FakeIrdaSocket::Send(const char* Data, int Len, int& Error)
{
    if (!Stack) {
        Error = WsaENetDown;
        return -1;
    }
    if (Stack->SendError != 0) {
        Error = Stack->SendError;
        return -1;
    }
    // A negative SendLimit takes everything; otherwise a 1460-byte send with limit 512 takes 512,
    // and limit 0 refuses any non-empty send with would-block.
    const int n = Stack->SendLimit < 0 ? Len : std::min(Len, Stack->SendLimit);
    if (n == 0 && Len > 0) {
        Error = WsaEWouldBlock;
        return -1;
    }
    Stack->Calls << QStringLiteral("send %1").arg(n);
    Stack->Sent.append(Data, n);
    Error = 0;
    return n;
}

int FakeIrdaSocket::BytesAvailable() const { return int(Inbound.size()); }

// Works after the stack is gone, since Inbound belongs to the socket; bytes leave from the front.
int FakeIrdaSocket::Receive(char* Buffer, int MaxLen, int& Error)
{
    const int n = std::min<int>(MaxLen, int(Inbound.size()));
    std::memcpy(Buffer, Inbound.constData(), size_t(n));
    Inbound.remove(0, n);
    if (Stack)
        Stack->Calls << QStringLiteral("receive %1").arg(n);
    Error = 0;
    return n;
}

void FakeIrdaSocket::Close()
{
    // The destructor calls Close again after an explicit Close, and this flag keeps SocketsOpen
    // from dropping twice.
    if (Closed)
        return;
    Closed = true;
    Handler = nullptr;
    if (Stack) {
        Stack->Calls << QStringLiteral("close");
        --Stack->SocketsOpen;
        if (Stack->Current == this)
            Stack->Current = nullptr;
    }
}

void FakeIrdaSocket::Post(unsigned Notice, int Error)
{
    // Delivered through the application object, so that the handler may close
    // and free this socket.
    QPointer<FakeIrdaSocket> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, Notice, Error] {
            if (!self || self->Closed || !self->Handler || !(self->Mask & Notice))
                return;
            // Copies the handler before calling it, so the call survives the handler closing this
            // socket, which clears Handler.
            IrdaNoticeHandler h = self->Handler;
            h(Notice, Error);
        },
        Qt::QueuedConnection);
}

}  // namespace platform
