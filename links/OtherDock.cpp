/*
 * Implements what the two other dock kinds share on top of TDockProtocol: sending control data
 * over the socket or the USB control pipe, the "SLV"/"MST" mode switch, the data lengths the
 * parser asks for, and the decoding of the events and replies it hands back. Every length and
 * decoding choice is read from the TOtherDockKind row held in FKind, so EventLength, ReplyLengths,
 * HandleKindEvent and DecodeReply all follow the same row. Decoded bytes are stored raw in the
 * private fields before the matching virtual hook, such as StateChanged or GasReading, turns them
 * into a typed event. The busy flag is written by DecodeReply and read back by SetSlaveMode once
 * SendCommand has returned.
 */
#include "links/OtherDock.h"
#include "links/Events.h"

#include "platform/Dialogs.h"

using platform::Dialogs;

// Bytes past the fifth are ignored. For example, "C0A3F" gives Charging true, Charged false and
// Voltage 0x0A3F = 2623.
std::optional<TBatteryStatus> DecodeBatteryStatus(const QByteArray& Data)
{
    constexpr int StateAt = 0, VoltageAt = 1, VoltageDigits = 4;
    if (Data.size() < VoltageAt + VoltageDigits)
        return std::nullopt;
    TBatteryStatus s{};
    if (Data[StateAt] == 'C')
        s = {true, false, 0};
    else if (Data[StateAt] == 'D')
        s = {false, true, 0};
    else
        return std::nullopt;
    for (int k = 0; k < VoltageDigits; ++k) {
        const char c = Data[VoltageAt + k];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up four bits, so four digits fill the 16 bits
        // exactly, first digit highest.
        s.Voltage = uint16_t(s.Voltage << 4 | v);
    }
    return s;
}

TOtherDock::TOtherDock(const TOtherDockKind& Kind, QObject* Owner)
    : TDockProtocol(Kind.Transport, Owner), FKind(Kind)
{
}

TOtherDock::~TOtherDock() = default;

void TOtherDock::SendControl(const QByteArray& Data)
{
    Raise(OnDebugSndControlData, this, Data);
    // Unlike the USB path, the socket path neither checks Enabled nor shows a message before
    // writing.
    if (!IsUsb()) {
        // A closed socket ends the command as failed once SendCommand finds
        // the dock disabled.
        SetReplyState(rsPending);
        WriteSocket(0, Data);
        return;
    }
    if (!Enabled()) {
        SetReplyState(rsFailed);
        Dialogs().ShowMessage(QStringLiteral("Send Error, Dock not Enabled!"));
        return;
    }
    if (UsbHalted()) {
        // The flag stays for whoever owns the restart; queuing now would make
        // this and every later send wait behind a pipe that is not serviced.
        Dialogs().ShowMessage(QStringLiteral("Cant Send, Usb Device is Halted!"));
        SetReplyState(rsFailed);
        return;
    }
    SetReplyState(rsPending);
    // A pipe that refuses the data fails the command at once, so nothing is left waiting on a
    // reply that cannot come.
    if (!QueueOnPipe(PipeControlOut, Data))
        SetReplyState(rsFailed);
}

void TOtherDock::CommandRefusedWhilePending()
{
    if (FKind.PendingCommandMessage)
        Dialogs().ShowMessage(QString::fromLatin1(FKind.PendingCommandMessage));
}

bool TOtherDock::SetSlaveMode(bool Slave, bool& Busy)
{
    // Only a kind that reads the busy flag asks for the one-byte rkBusy reply; the other kind
    // takes a bare acknowledgement.
    const bool ok = SendCommand(Slave ? "SLV" : "MST", FKind.SlaveModeGivesBusy ? rkBusy : rkNone);
    if (!FKind.SlaveModeGivesBusy) {
        Busy = false;
        return ok;
    }
    // The flag is changed only here and in DecodeReply, so after a failure it stays true until a
    // later busy reply is decoded.
    if (!ok)
        FDockBusy = true;
    Busy = FDockBusy;
    return ok;
}

// --- control input ---------------------------------------------------------

std::optional<int> TOtherDock::EventLength(const TOtherDockKind& Kind, char Code, const QByteArray& After)
{
    switch (Code) {
    case 'B': return 2;  // cause, sensor flags
    case '9': return Kind.GasReadingSize;
    case 'A': return Kind.InsertedDataSize;
    // Five bytes are the state character plus four hex digits. A kind without battery status gets
    // zero bytes, and HandleKindEvent ignores the event for it.
    case 'E': return Kind.HasBatteryStatus ? 5 : 0;
    default: return CommonEventDataLength(Code, After);
    }
}

dockcontrol::TReplyLengths TOtherDock::ReplyLengths(const TOtherDockKind& Kind, uint8_t ReplyKind)
{
    switch (ReplyKind) {
    case rkADC: return {{8}};
    case rkLCDLine: return {{16}};
    case rkBusy: return {{Kind.SlaveModeGivesBusy ? 1 : 0}};
    default: return {{0}};
    }
}

std::optional<int> TOtherDock::ReplyLength(const TOtherDockKind& Kind, uint8_t ReplyKind, const QByteArray& After)
{
    // Only the first entry is used. Returning nullopt until enough bytes have arrived makes the
    // parser wait; for example, rkADC with 5 bytes after it is not yet complete.
    const int n = ReplyLengths(Kind, ReplyKind).Lengths.front();
    if (After.size() < n)
        return std::nullopt;
    return n;
}

std::optional<int> TOtherDock::EventDataLength(char Code, const QByteArray& After) const
{
    return EventLength(FKind, Code, After);
}

dockcontrol::TReplyLengths TOtherDock::ReplyLengths(uint8_t Kind, const QByteArray& After) const
{
    return ReplyLengths(FKind, Kind);
}

bool TOtherDock::DecodeReply(uint8_t Kind, const QByteArray& Data)
{
    if (Kind == rkBusy && FKind.SlaveModeGivesBusy) {
        // Only a leading 'B' means busy. An empty reply or any other byte clears the flag.
        FDockBusy = !Data.isEmpty() && Data[0] == 'B';
        return true;
    }
    return TDockProtocol::DecodeReply(Kind, Data);
}

void TOtherDock::HandleKindEvent(char Code, const QByteArray& Data)
{
    // The parser hands over exactly EventLength bytes.
    switch (Code) {
    case '3':
        FTestResult = uint8_t(Data[0]);
        TestCompleted();
        break;
    case '7':
        FDockState = uint8_t(Data[0]);
        StateChanged();
        break;
    case '9': {
        // The copy is needed because ReverseBytes works in place and Data is const.
        QByteArray reading = Data;
        dockframes::ReverseBytes(reading);
        GasReading(reading);
        break;
    }
    case 'A':
        DeviceInserted(Data);
        break;
    case 'B':
        FSpanCalCause = uint8_t(Data[0]);
        FSpanCalSensors = uint8_t(Data[1]);
        SpanCalibration();
        break;
    case 'E':
        // A status whose digits are not hexadecimal is dropped.
        if (FKind.HasBatteryStatus)
            if (auto s = DecodeBatteryStatus(Data))
                BatteryStatus(*s);
        break;
    default:
        break;
    }
}

void TOtherDock::DataSocketReceived(const QByteArray& Data)
{
    // Bytes on the data socket are only reported to the debug event; nothing here decodes them.
    Raise(OnDebugRcvUserData, this, Data);
}
