/*
 * Implements the single-gas dock on top of TDockProtocol. Each command method builds a
 * three-letter command plus any argument bytes and passes it to SendCommand with a reply kind. The
 * parser asks EventDataLength and ReplyLengths how many bytes follow an event code or an "ACK",
 * then hands them to HandleKindEvent or DecodeReply, which store results in fields. Methods such
 * as GetBusyStatus and ReadFlashDate read those fields back once SendCommand returns. Incoming
 * user data goes to flash acknowledgements while FFlashing, to the stored-record buffer while
 * FDownloading, and otherwise to the base class.
 */
#include "links/NorvaleDock.h"
#include "links/DeviceTime.h"
#include "links/Events.h"

#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

using platform::Dialogs;

namespace {

std::span<const uint8_t> AsBytes(const QByteArray& Data)
{
    // A view of Data's bytes without a copy; it stays valid only while Data lives unchanged.
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
}

// Ports 5000 (control) and 5001 (data), passed to TDockProtocol as this dock kind's settings.
const TDockProtocol::TKindInfo NorvaleKind{
    5000, 5001, tpNorvale, 200, dockdelays::EnablePause, /*WaitWhileClosing=*/true};

}  // namespace

TNorvaleDock::TNorvaleDock(QObject* Owner) : TDockProtocol(NorvaleKind, Owner) {}

TNorvaleDock::~TNorvaleDock() { Shutdown(); }

void TNorvaleDock::SendControl(const QByteArray& Data)
{
    Raise(OnDebugSndControlData, this, Data);
    // The reply state is left at rsPending only when the data was queued on the pipe or written to
    // the socket; every other path sets rsFailed.
    if (IsUsb()) {
        if (!Enabled()) {
            SetReplyState(rsFailed);
            Dialogs().ShowMessage(QStringLiteral("Send Error, USB Dock not Enabled!"));
            return;
        }
        // A halted pipe is reported and cleared, and the data is still queued in this same call.
        if (UsbHalted()) {
            Dialogs().ShowMessage(QStringLiteral("Cant Send, USB Halted!, Restarting."));
            ClearUsbHalted();
        }
        // Pending is set before the data leaves, so a reply that arrives at once finds the state
        // already pending.
        SetReplyState(rsPending);
        if (!QueueOnPipe(PipeControlOut, Data))
            SetReplyState(rsFailed);
        return;
    }
    if (!Enabled()) {
        SetReplyState(rsFailed);
        Dialogs().ShowMessage(QStringLiteral("Send Error,TCP Dock not Enabled! Destination=") + EthernetAddress() +
                              QStringLiteral(" Message=") + QString::fromLatin1(Data));
        return;
    }
    SetReplyState(rsPending);
    if (!WriteSocket(0, Data)) {
        SetReplyState(rsFailed);
        Dialogs().ShowMessage(QStringLiteral("Error sending control data on TCP!"));
    }
}

// --- commands --------------------------------------------------------------

bool TNorvaleDock::ReadAudioPeak()
{
    return SendCommand("PEK", rkAudioPeak);
}

bool TNorvaleDock::ResetAudioPeak()
{
    return SendCommand("RAP", rkNone);
}

bool TNorvaleDock::SetSlaveMode(bool Slave, bool& Busy)
{
    // A failed send counts as busy; on success Busy is whatever the rkBusy reply stored.
    const bool ok = SendCommand(Slave ? "SLV" : "MST", rkBusy);
    if (!ok)
        FDockBusy = true;
    Busy = FDockBusy;
    return ok;
}

bool TNorvaleDock::SetPump(int Speed, int Valve)
{
    QByteArray cmd("PSS");
    // A speed above 100 is sent as 100; Valve goes as its low byte only, so 300 becomes 44.
    cmd += char(uint8_t(Speed > 100 ? 100 : Speed));
    cmd += char(uint8_t(Valve));
    return SendCommand(cmd, rkNone);
}

bool TNorvaleDock::ReadClock()
{
    return SendCommand("RTC", rkClock);
}

bool TNorvaleDock::SetClock(const QDateTime& Value)
{
    // Stored before sending, so DateTime() holds Value even when the command fails.
    FDateTime = DeviceWallClock(Value);
    return SendCommand("STC" + dockframes::EncodeClock(Value), rkNone);
}

bool TNorvaleDock::ReadConfig()
{
    return SendCommand("REE", rkConfig);
}

bool TNorvaleDock::WriteConfig()
{
    // The record goes into the image (bytes 224-247 stay as the dock sent
    // them); docks below firmware 6.00 take the first 124 bytes only.
    QByteArray cmd("WEE");
    cmd += dockconfig::ConfigWriteData(FConfig, FConfigImage);
    return SendCommand(cmd, rkNone);
}

bool TNorvaleDock::CalibrateMicrophone(double ReferenceDBA)
{
    // The first value of the "PEK" answer is kept last.
    const auto gain = dockconfig::CalibratedMicrophoneGain(FAudioPeakCounts[3], ReferenceDBA);
    if (!gain)
        return false;
    FConfig.MicrophoneGain = *gain;
    return true;
}

bool TNorvaleDock::DownloadTestRecords()
{
    // While set, ReceiveUserData appends every user-data piece to FStoredRecords, which is cleared
    // first so it holds only this download's bytes.
    FDownloading = true;
    FDownloadPieces = 0;
    FStoredRecords.Clear();
    ExtendCommandTimeOut(platform::Ms(DownloadExtraTime));
    const bool ok = SendCommand("STD", rkNone);
    if (ok) {
        // The records travel on the user-data channel and the "ACK" on the
        // control channel; keep taking records until the data channel has
        // been quiet for a while, within the command time-out.
        QElapsedTimer settling;
        settling.start();
        // -1 never equals the piece count, so the loop makes at least one pass. Each pass waits up
        // to DownloadQuietTime for a new piece, and the loop ends after a pass that sees none.
        // Example: pieces arrive 0, 100 and 200 ms after the "ACK"; the next pass waits 250 ms,
        // sees no new piece, and the loop stops.
        int seen = -1;
        while (seen != FDownloadPieces && Enabled() && settling.elapsed() < CommandTimeOut()) {
            seen = FDownloadPieces;
            platform::PumpUntil([&] { return FDownloadPieces != seen || !Enabled(); },
                                platform::Ms(DownloadQuietTime));
        }
    }
    // Reset on success and on failure, so later user data reaches the base handler again and the
    // time-out loses the extra time.
    FDownloading = false;
    ExtendCommandTimeOut(0);
    return ok;
}

bool TNorvaleDock::SelectStoredTestRecord(int N)
{
    const auto record = FStoredRecords.Record(N);
    if (!record)
        return false;
    FTestRecord = *record;
    return true;
}

std::array<uint8_t, TNorvaleDock::TestRecordSize> TNorvaleDock::TestRecordBytes() const
{
    auto bytes = docktest::EncodeTestRecord(FTestRecord);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

bool TNorvaleDock::SendTestCommand(uint8_t Code)
{
    return SendCommand(QByteArray("TST") + char(Code), rkNone);
}

bool TNorvaleDock::ReadTestResult()
{
    return SendCommand("GTR", rkTestRecord);
}

bool TNorvaleDock::GetBusyStatus(bool& Busy)
{
    // As in SetSlaveMode, a failed query reports and records the dock as busy.
    if (SendCommand("GST", rkBusy)) {
        Busy = FDockBusy;
        return true;
    }
    FDockBusy = true;
    Busy = true;
    return false;
}

bool TNorvaleDock::ReadFlashDate(QString& Text)
{
    // Cleared first, so a failed or empty answer gives an empty Text rather than an older date.
    FFlashDate.clear();
    const bool ok = SendCommand("GFD", rkFlashDate);
    Text = FFlashDate;
    return ok;
}

bool TNorvaleDock::ClearTestMemory(uint16_t Value)
{
    QByteArray cmd("CLT");
    // High byte first: 0x1234 goes as 0x12, 0x34.
    cmd += char(Value >> 8);
    cmd += char(Value & 0xFF);
    return SendCommand(cmd, rkNone);
}

bool TNorvaleDock::SendTestEmail()
{
    return SendCommand("TEM", rkNone);
}

bool TNorvaleDock::Enquire()
{
    return SendCommand("ENQ", rkNone);
}

// --- control input ---------------------------------------------------------

std::optional<int> TNorvaleDock::NorvaleEventDataLength(char Code, const QByteArray& After)
{
    // Lengths of event data after the code; every code not listed here comes from the lengths
    // shared by all dock kinds.
    switch (Code) {
    case 'B': return 1;          // span calibration cause
    case '9': case 'E': return 2;  // gas reading; audio low and peak
    default: return CommonEventDataLength(Code, After);
    }
}

dockcontrol::TReplyLengths TNorvaleDock::NorvaleReplyLengths(uint8_t Kind, const QByteArray& After, bool Usb)
{
    switch (Kind) {
    case rkNone: return {{0}};
    case rkADC:
    case rkAudioPeak: return {{8}};
    case rkClock: return {{dockframes::ClockBytes}};
    case rkTestRecord: return {{TestRecordSize}};
    case rkBusy: return {{1}};
    case rkLCDLine: return {{16}};
    // No fixed length; NorvaleReplyDataLength takes the bytes up to the next "EVT".
    case rkFlashDate: {
        dockcontrol::TReplyLengths l;
        l.UpToEvent = true;  // the rest, up to an event that follows it
        return l;
    }
    case rkConfig: {
        // The firmware version (in the first bytes) tells the record's length:
        // a dock below 6.00 sends 124 bytes, a later one 248 (a USB dock may
        // also send 237). A dock whose record is long never has a short one.
        dockcontrol::TReplyLengths l;
        // Bytes 12 and 13 must be present before a length can be chosen; with fewer, the bytes so
        // far cannot tell it.
        if (After.size() < ConfigFirmwareOffset + 2) {
            l.Undecided = true;
            return l;
        }
        // Candidates are listed shortest first. A USB dock below 6.00 gives 124, 237, 248; a later
        // dock on TCP gives 248 only.
        if (dockframes::BigEndian16(After, ConfigFirmwareOffset) < dockconfig::FullWriteFirmware)
            l.Lengths.push_back(ConfigShortSize);
        if (Usb)
            l.Lengths.push_back(ConfigUsbPartialSize);
        l.Lengths.push_back(ConfigImageSize);
        return l;
    }
    default: return {{0}};
    }
}

std::optional<int> TNorvaleDock::NorvaleReplyDataLength(uint8_t Kind, const QByteArray& After, bool Usb)
{
    // After as a whole message: the reply ends with it or an event follows.
    const dockcontrol::TReplyLengths l = NorvaleReplyLengths(Kind, After, Usb);
    if (l.UpToEvent) {
        // Example: After "ABCDEVT7x" gives 4; with no "EVT" the whole of After is the reply.
        const int p = int(After.indexOf("EVT"));
        return p < 0 ? int(After.size()) : p;
    }
    // The first candidate that ends exactly at the end of After, or is followed by "EVT", wins.
    // Example: 237 bytes from an old USB dock rule out 124 unless "EVT" follows it, and then match
    // 237.
    for (int n : l.Lengths)
        if (n == After.size() || (n < After.size() && After.mid(n, 3) == "EVT"))
            return n;
    return std::nullopt;
}

std::optional<int> TNorvaleDock::EventDataLength(char Code, const QByteArray& After) const
{
    return NorvaleEventDataLength(Code, After);
}

dockcontrol::TReplyLengths TNorvaleDock::ReplyLengths(uint8_t Kind, const QByteArray& After) const
{
    return NorvaleReplyLengths(Kind, After, IsUsb());
}

void TNorvaleDock::HandleKindEvent(char Code, const QByteArray& Data)
{
    // Indices stay within the lengths that EventDataLength gives: one byte for 'B', two for '9'
    // and 'E'.
    auto byte = [&](int k) { return uint8_t(Data[k]); };
    switch (Code) {
    case '3':
        FTestResult = TTestResult(byte(0));
        Raise(OnTestCompleted, this, FTestResult);
        break;
    case '7':
        FDockState = TDockState(byte(0));
        Raise(OnStateChange, this, FDockState);
        break;
    case '9':
        // Big-endian and signed: bytes 0xFF 0xFE give -2.
        Raise(OnGotGasReading, this, int16_t(dockframes::BigEndian16(Data, 0)));
        break;
    case 'B':
        FSpanCalCause = TSpanCalDueTo(byte(0));
        Raise(OnSpanCalibration, this, FSpanCalCause);
        break;
    case 'E':
        // The low level first, then the peak.
        Raise(OnAudioTest, this, byte(0), byte(1));
        break;
    default:
        break;
    }
}

bool TNorvaleDock::DecodeReply(uint8_t Kind, const QByteArray& Data)
{
    switch (Kind) {
    case rkAudioPeak: {
        QByteArray b = Data;
        // After reversal each pair is read low byte first. For wire bytes w0..w7, entry 0 becomes
        // w7 | w6<<8, and entry 3 becomes w1 | w0<<8, the first wire value read big-endian.
        dockframes::ReverseBytes(b);
        for (int k = 0; k < 4; ++k)
            FAudioPeakCounts[k] = uint16_t(uint8_t(b[2 * k]) | uint8_t(b[2 * k + 1]) << 8);
        return true;
    }
    case rkClock:
        if (auto dt = dockframes::DecodeClock(Data))
            FDateTime = *dt;
        else
            Dialogs().ShowMessage(QStringLiteral("Error encoding date time!"));
        // A clock that fails to decode leaves FDateTime unchanged and, after the message, still
        // counts as decoded.
        return true;
    case rkConfig:
        // 248 or 124 bytes, or 237 from a USB dock; any other length leaves
        // the record and the image unchanged.
        return dockconfig::ApplyConfigReply(FConfig, FConfigImage, AsBytes(Data), IsUsb());
    case rkTestRecord: {
        // Only the first 34 bytes are decoded; anything beyond them is ignored.
        const auto record = docktest::DecodeTestRecord(AsBytes(Data.left(TestRecordSize)));
        if (!record)
            return false;  // a short record leaves the previous one in place
        FTestRecord = *record;
        return true;
    }
    case rkBusy:
        // Only 'B' means busy; any other byte means not busy.
        FDockBusy = Data[0] == 'B';
        return true;
    case rkFlashDate:
        FFlashDate = QString::fromLatin1(Data);
        return true;
    default:
        return TDockProtocol::DecodeReply(Kind, Data);
    }
}

// --- user data -------------------------------------------------------------

void TNorvaleDock::ReceiveUserData(const QByteArray& Data)
{
    // While flashing, pieces of 100 bytes or more are dropped uncounted. Every byte of a shorter
    // piece adds to the count, error bytes included: "B" adds one error and one to the count.
    if (FFlashing) {
        // Short pieces are the dock's acknowledgements of flash blocks.
        if (Data.size() < 100) {
            if (Data.contains('B')) {
                ++FFlashAckErrors;
                Dialogs().ShowMessage(QStringLiteral("Error erasing Flash!"));
            }
            if (Data.contains('F')) {
                ++FFlashAckErrors;
                Dialogs().ShowMessage(QStringLiteral("Error writing Flash!"));
            }
            FFlashAckCount += int(Data.size());
        }
        return;
    }
    if (FDownloading) {
        // Counted even when the buffer overflows, so the quiet-time loop in DownloadTestRecords
        // still sees activity.
        ++FDownloadPieces;
        // Bytes beyond the buffer's 65535 are dropped with a message for each
        // piece that loses some.
        if (!FStoredRecords.Append(Data))
            Dialogs().ShowMessage(QStringLiteral("Buffer overflow!"));
        return;
    }
    TDockProtocol::ReceiveUserData(Data);
}
