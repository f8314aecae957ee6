#include "links/NorvaleDock.h"

#include "platform/Dialogs.h"

#include <algorithm>
#include <cstring>

using platform::Dialogs;

namespace {

const TDockProtocol::TKindInfo NorvaleKind{
    5000, 5001, tpNorvale, 200, dockdelays::EnablePause, /*WaitWhileClosing=*/true};

}  // namespace

TNorvaleDock::TNorvaleDock(QObject* Owner) : TDockProtocol(NorvaleKind, Owner) {}

TNorvaleDock::~TNorvaleDock() { Shutdown(); }

void TNorvaleDock::SendControl(const QByteArray& Data)
{
    if (OnDebugSndControlData)
        OnDebugSndControlData(this, Data);
    if (IsUsb()) {
        if (!Enabled()) {
            SetReplyState(rsFailed);
            Dialogs().ShowMessage(QStringLiteral("Send Error, USB Dock not Enabled!"));
            return;
        }
        if (UsbHalted()) {
            Dialogs().ShowMessage(QStringLiteral("Cant Send, USB Halted!, Restarting."));
            ClearUsbHalted();
        }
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
    SetExpectedReplyKind(rkAudioPeak);
    return SendCommand("PEK");
}

bool TNorvaleDock::ResetAudioPeak()
{
    SetExpectedReplyKind(rkNone);
    return SendCommand("RAP");
}

bool TNorvaleDock::SetSlaveMode(bool Slave, bool& Busy)
{
    SetExpectedReplyKind(rkBusy);
    const bool ok = SendCommand(Slave ? "SLV" : "MST");
    if (!ok)
        FDockBusy = true;
    Busy = FDockBusy;
    return ok;
}

bool TNorvaleDock::SetPump(int Speed, int Valve)
{
    SetExpectedReplyKind(rkNone);
    QByteArray cmd("PSS");
    cmd += char(uint8_t(Speed > 100 ? 100 : Speed));
    cmd += char(uint8_t(Valve));
    return SendCommand(cmd);
}

bool TNorvaleDock::ReadClock()
{
    SetExpectedReplyKind(rkClock);
    return SendCommand("RTC");
}

bool TNorvaleDock::SetClock(const QDateTime& Value)
{
    FDateTime = Value;
    SetExpectedReplyKind(rkNone);
    return SendCommand("STC" + dockframes::EncodeClock(Value));
}

bool TNorvaleDock::ReadConfig()
{
    SetExpectedReplyKind(rkConfig);
    return SendCommand("REE");
}

uint16_t TNorvaleDock::ConfigFirmwareVersion() const
{
    return uint16_t(FConfigImage[ConfigFirmwareOffset] << 8 | FConfigImage[ConfigFirmwareOffset + 1]);
}

bool TNorvaleDock::WriteConfig()
{
    const int count = ConfigFirmwareVersion() < 600 ? ConfigShortSize : ConfigImageSize;
    QByteArray cmd("WEE");
    cmd.append(reinterpret_cast<const char*>(FConfigImage.data()), count);
    SetExpectedReplyKind(rkNone);
    return SendCommand(cmd);
}

bool TNorvaleDock::DownloadTestRecords()
{
    FDownloading = true;
    FOverflowed = false;
    FDataloggerSize = 0;
    SetExpectedReplyKind(rkNone);
    ExtendCommandTimeOut(platform::Ms(DownloadExtraTime));
    const bool ok = SendCommand("STD");
    FDownloading = false;
    ExtendCommandTimeOut(0);
    return ok;
}

bool TNorvaleDock::SendTestCommand(uint8_t Code)
{
    SetExpectedReplyKind(rkNone);
    return SendCommand(QByteArray("TST") + char(Code));
}

bool TNorvaleDock::ReadTestResult()
{
    SetExpectedReplyKind(rkTestRecord);
    return SendCommand("GTR");
}

bool TNorvaleDock::GetBusyStatus(bool& Busy)
{
    SetExpectedReplyKind(rkBusy);
    if (SendCommand("GST")) {
        Busy = FDockBusy;
        return true;
    }
    FDockBusy = true;
    Busy = true;
    return false;
}

bool TNorvaleDock::ReadFlashDate(QString& Text)
{
    SetExpectedReplyKind(rkFlashDate);
    FFlashDate.clear();
    const bool ok = SendCommand("GFD");
    Text = FFlashDate;
    return ok;
}

bool TNorvaleDock::ClearTestMemory(uint16_t Value)
{
    SetExpectedReplyKind(rkNone);
    QByteArray cmd("CLT");
    cmd += char(Value >> 8);
    cmd += char(Value & 0xFF);
    return SendCommand(cmd);
}

bool TNorvaleDock::SendTestEmail()
{
    SetExpectedReplyKind(rkNone);
    return SendCommand("TEM");
}

bool TNorvaleDock::Enquire()
{
    SetExpectedReplyKind(rkNone);
    return SendCommand("ENQ");
}

// --- control input ---------------------------------------------------------

std::optional<int> TNorvaleDock::NorvaleEventDataLength(char Code, const QByteArray& After)
{
    switch (Code) {
    case '3': case '7': case 'B': case 'D': return 1;
    case '9': case 'E': return 2;
    case '8':
        if (After.isEmpty())
            return std::nullopt;
        return 1 + int(uint8_t(After[0]));
    default: return 0;  // "0".."6" without data, "C", and codes that raise nothing
    }
}

std::optional<int> TNorvaleDock::NorvaleReplyDataLength(uint8_t Kind, const QByteArray& After, bool Usb)
{
    const int n = int(After.size());
    auto need = [n](int Count) -> std::optional<int> {
        if (n < Count)
            return std::nullopt;
        return Count;
    };
    switch (Kind) {
    case rkNone: return 0;
    case rkADC:
    case rkAudioPeak: return need(8);
    case rkClock: return need(dockframes::ClockBytes);
    case rkTestRecord: return need(TestRecordSize);
    case rkBusy: return need(1);
    case rkLCDLine: return need(16);
    case rkFlashDate: {
        // The rest of the message, up to an event that follows it.
        const int p = int(After.indexOf("EVT"));
        return p < 0 ? n : p;
    }
    case rkConfig: {
        if (n >= ConfigImageSize)
            return ConfigImageSize;
        // A shorter image is whole when the message ends with it or an event follows.
        for (int size : {ConfigUsbPartialSize, ConfigShortSize}) {
            if (size == ConfigUsbPartialSize && !Usb)
                continue;
            if (n == size || (n > size && After.mid(size, 3) == "EVT"))
                return size;
        }
        return std::nullopt;
    }
    default: return 0;
    }
}

std::optional<int> TNorvaleDock::EventDataLength(char Code, const QByteArray& After) const
{
    return NorvaleEventDataLength(Code, After);
}

std::optional<int> TNorvaleDock::ReplyDataLength(uint8_t Kind, const QByteArray& After) const
{
    return NorvaleReplyDataLength(Kind, After, IsUsb());
}

void TNorvaleDock::HandleEvent(char Code, const QByteArray& Data)
{
    auto byte = [&](int k) { return uint8_t(Data[k]); };
    switch (Code) {
    case '0':
        if (OnPumpLowFlow)
            OnPumpLowFlow(this);
        break;
    case '1':
        if (OnInstrumentConnected)
            OnInstrumentConnected(this);
        break;
    case '2':
        if (OnInstrumentDisconnected)
            OnInstrumentDisconnected(this);
        break;
    case '3':
        FTestResult = TTestResult(byte(0));
        if (OnTestCompleted)
            OnTestCompleted(this, FTestResult);
        break;
    case '4':
        if (OnDeviceInRange)
            OnDeviceInRange(this);
        break;
    case '5':
        if (OnDeviceRemoved)
            OnDeviceRemoved(this);
        break;
    case '6':
        if (OnFailedToConnect)
            OnFailedToConnect(this);
        break;
    case '7':
        FDockState = TDockState(byte(0));
        if (OnStateChange)
            OnStateChange(this, FDockState);
        break;
    case '8':
        if (OnDebugMessage)
            OnDebugMessage(this, QString::fromLatin1(Data.mid(1)));
        break;
    case '9':
        if (OnGotGasReading)
            OnGotGasReading(this, int16_t(dockframes::BigEndian16(Data, 0)));
        break;
    case 'B':
        FSpanCalCause = TSpanCalDueTo(byte(0));
        if (OnSpanCalibration)
            OnSpanCalibration(this, FSpanCalCause);
        break;
    case 'C':
        if (OnMultipleTCPConnections)
            OnMultipleTCPConnections(this);
        break;
    case 'D':
        if (OnEmailDelivered)
            OnEmailDelivered(this, Data[0] == '1');
        break;
    case 'E':
        if (OnAudioTest)
            OnAudioTest(this, byte(0), byte(1));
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
        return true;
    case rkConfig:
        if (Data.size() != ConfigImageSize && Data.size() != ConfigShortSize &&
            !(IsUsb() && Data.size() == ConfigUsbPartialSize))
            return false;
        std::memcpy(FConfigImage.data(), Data.constData(), size_t(Data.size()));
        return true;
    case rkTestRecord:
        std::memcpy(FTestRecord.data(), Data.constData(), TestRecordSize);
        dockframes::ReverseBytes(FTestRecord.data(), TestRecordSize);
        return true;
    case rkBusy:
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
    if (FFlashing) {
        // Short pieces are the dock's acknowledgements of flash blocks.
        if (Data.size() < 100) {
            if (Data.contains('B'))
                Dialogs().ShowMessage(QStringLiteral("Error erasing Flash!"));
            if (Data.contains('F'))
                Dialogs().ShowMessage(QStringLiteral("Error writing Flash!"));
            FFlashAckCount += int(Data.size());
        }
        return;
    }
    if (FDownloading) {
        for (char c : Data) {
            if (FDataloggerSize >= uint32_t(StoredRecordBufferSize)) {
                Dialogs().ShowMessage(QStringLiteral("Buffer overflow!"));
                return;
            }
            FStoredRecords[FDataloggerSize++] = uint8_t(c);
        }
        return;
    }
    TDockProtocol::ReceiveUserData(Data);
}
