// TNorvaleDock: the dock kernel and firmware upload, and the queries on the
// dock flash file.

#include "links/DeviceImages.h"
#include "links/Events.h"
#include "links/DockFlashFile.h"
#include "links/NorvaleDock.h"

#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QFile>

using platform::Dialogs;
using platform::Ms;

namespace {

// Reads at most MaxBytes of Path. Nullopt when the file cannot be opened or
// a read fails part way: a partial image is never taken for a whole one.
std::optional<QByteArray> ReadFileStart(const QString& Path, int MaxBytes)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.read(MaxBytes);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

}  // namespace

// --- flash file ----------------------------------------------------------------

QByteArray TNorvaleDock::ReadFlashHeader()
{
    const QByteArray header = ReadFileStart(FFlashFileName, dockflash::HeaderSize).value_or(QByteArray());
    if (header.isEmpty())
        Dialogs().ShowMessage(QStringLiteral("No flash data loaded!"));
    return header;
}

bool TNorvaleDock::CheckFlashFile()
{
    const QByteArray header = ReadFlashHeader();
    if (header.isEmpty())
        return false;
    const auto marker = dockflash::HasMarker(dockflash::AsBytes(header));
    if (!marker)
        Dialogs().ShowMessage(QStringLiteral("Invalid file size!"));
    return marker.value_or(false);
}

int TNorvaleDock::FlashFileVersion()
{
    const QByteArray header = ReadFlashHeader();
    if (header.isEmpty())
        return 0;
    const auto version = dockflash::Version(dockflash::AsBytes(header));
    if (!version)
        Dialogs().ShowMessage(QStringLiteral("Invalid file size!"));
    return version.value_or(0);
}

QString TNorvaleDock::FlashFileDate()
{
    const QByteArray header = ReadFlashHeader();
    if (header.isEmpty())
        return QString();
    const auto date = dockflash::DateText(dockflash::AsBytes(header));
    if (!date)
        Dialogs().ShowMessage(QStringLiteral("Invalid file size!"));
    return date.value_or(QString());
}

// --- kernel --------------------------------------------------------------------

bool TNorvaleDock::LoadKernel()
{
    FFlashDroppedOff = false;
    const bool loaded = SendKernel();
    // The stage never disables the component itself: a dock that is no
    // longer enabled after a failure has dropped off.
    FFlashDroppedOff = !loaded && !Enabled();
    return loaded;
}

bool TNorvaleDock::SendKernel()
{
    // The kernel is read before anything is sent: a dock told to take a
    // kernel that then never comes would stay in its loader.
    const auto kernel = deviceimages::LoadImage(IsUsb() ? deviceimages::TDeviceImage::Kernel
                                                        : deviceimages::TDeviceImage::TcpKernel);
    if (!kernel) {
        Dialogs().ShowMessage(QStringLiteral("No Kernel data loaded!"));
        return false;
    }
    const int total = int(kernel->size());
    auto progress = [this, total] {
        Raise(OnFlashProgress, this, total, PendingUSBOutput());
    };

    if (!SendCommand("LDK", rkNone))
        return false;

    SendUserData(kernel->left(KernelFirstPart));
    while (PendingUSBOutput() > 0 && Enabled()) {
        progress();
        platform::PumpFor(Ms(KernelPollPause));
    }
    if (!Enabled())
        return false;
    platform::PumpFor(Ms(KernelSettlePause));

    if (!SendCommand("PGR", rkNone)) {
        Dialogs().ShowMessage(QStringLiteral("Failed PGR!"));
        return false;
    }
    platform::PumpFor(Ms(KernelProgramPause));

    bool ready = false;
    for (int k = 0; k < KernelSends && !ready; ++k) {
        if (k > 0) {
            platform::PumpOnce();
            platform::PumpFor(Ms(KernelRetryPause));
        }
        ready = SendCommand("LKR", rkNone);
    }
    if (!ready)
        return false;

    const bool sent = SendUserData(kernel->mid(KernelFirstPart));
    while (PendingUSBOutput() > 0 && Enabled()) {
        progress();
        platform::PumpFor(Ms(KernelTailPollPause));
    }
    platform::PumpFor(Ms(KernelTailPause));
    progress();
    if (!sent)
        Dialogs().ShowMessage(QStringLiteral("Kernel Loading Error"));
    return sent;
}

// --- firmware ------------------------------------------------------------------

bool TNorvaleDock::ProgramFlash()
{
    // The image that is checked is the image that is sent: one read, whole.
    return ProgramFlash(ReadFileStart(FFlashFileName, dockflash::MaxReadSize).value_or(QByteArray()));
}

bool TNorvaleDock::ProgramFlash(const QByteArray& Image)
{
    FFlashDroppedOff = false;
    bool restarting = false;
    const bool programmed = SendFirmware(Image, restarting);
    // The stage disables the component itself only when the dock took "RST"
    // (it restarts); otherwise a dock that is no longer enabled after a
    // failure has dropped off.
    FFlashDroppedOff = !programmed && !restarting && !Enabled();
    return programmed;
}

bool TNorvaleDock::SendFirmware(const QByteArray& Image, bool& Restarting)
{
    if (Image.size() != dockflash::FileSize) {
        Dialogs().ShowMessage(QStringLiteral("Invalid file size!"));
        return false;
    }
    if (!dockflash::HasMarker(dockflash::AsBytes(Image)).value_or(false)) {
        Dialogs().ShowMessage(QStringLiteral("Invalid file type (not for Norvale)!"));
        return false;
    }

    FFlashing = true;
    FFlashAckErrors = 0;
    platform::PumpFor(Ms(FlashErasePause));
    if (!SendCommand("ERS", rkNone)) {
        Dialogs().ShowMessage(QStringLiteral("Failed to erase flash!"));
        FFlashing = false;
        return false;
    }

    FFlashAckCount = 0;
    const bool sent = SendUserData(Image);
    const int total = int(Image.size());

    // USB: report progress while the pipe drains; give up on output that has
    // not moved for FlashStandStillChecks checks.
    int stillChecks = 0;
    int lastPending = PendingUSBOutput();
    while (PendingUSBOutput() > 0 && Enabled() && stillChecks < FlashStandStillChecks) {
        Raise(OnFlashProgress, this, total, PendingUSBOutput());
        platform::PumpFor(Ms(FlashPollPause));
        const int pending = PendingUSBOutput();
        if (pending == lastPending)
            ++stillChecks;
        else
            stillChecks = 0;
        lastPending = pending;
    }

    // The dock acknowledges each block it has written (ReceiveUserData counts).
    auto acknowledged = [this] { return FFlashAckCount >= FlashAcksExpected || !Enabled(); };
    for (int k = 0; k < FlashAckChecks && !acknowledged(); ++k)
        platform::PumpUntil(acknowledged, Ms(FlashPollPause));

    Raise(OnFlashProgress, this, total, PendingUSBOutput());

    bool result = false;
    if (!Enabled()) {
        result = false;
    } else if (!sent) {
        Dialogs().ShowMessage(QStringLiteral("Programming Error"));
    } else {
        // Blocks that were acknowledged with an error, or not at all, make the
        // upload fail even though the dock is still told to restart.
        const bool complete = FFlashAckCount >= FlashAcksExpected && FFlashAckErrors == 0;
        if (!complete)
            Dialogs().ShowMessage(QStringLiteral("Programming Error"));
        ExtendCommandTimeOut(Ms(ResetExtraTime));
        const bool reset = SendCommand("RST", rkNone);
        ExtendCommandTimeOut(0);
        Restarting = reset;
        if (reset)
            SetEnabled(false);
        result = reset && complete;
    }
    FFlashing = false;
    return result;
}
