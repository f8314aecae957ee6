// TQuilant: the instrument firmware upload. The image goes out page by page
// ("WEP"), each page waiting for its acknowledgement; GX instruments then take
// the loader in four chunks ("WAE" 3..6); "PFM" makes the instrument program
// its flash and restart. Every step that goes unanswered ends the upload after
// FlashStepTimeOut; an upload also ends, without a message, when the
// instrument leaves the link, when the owner takes it offline ("STB") or
// tells that the instrument has gone (StopFlash), and when a new connection
// or handshake starts. Every end of the upload is reported once by
// OnProgFlashSent: 0 when the instrument took "PFM", 1 when it answered
// "PFM" with anything else, 2 when the upload stopped before the instrument
// took "PFM".

#include "links/DeviceImages.h"
#include "links/Events.h"
#include "links/Quilant.h"
#include "links/QuilantFlash.h"
#include "links/QuilantProtocol.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QTimer>

using platform::Dialogs;
using namespace quilantflash;

namespace {

const QString PageFailedText = QStringLiteral("Error sending Flash");
const QString LoaderFailedText = QStringLiteral("Error sending Flash loader");

}  // namespace

// --- files ---------------------------------------------------------------------------

bool TQuilant::LoadFlashFile(const QString& FileName)
{
    // Whatever was loaded before is gone: a refused file never leaves an
    // earlier image behind to be sent.
    FlashFileImage.clear();
    QFile f(FileName);
    if (FileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(MaxFileRead);
    if (f.error() != QFileDevice::NoError)
        return false;
    const std::optional<TFlashFileFields> fields = ReadFields(AsBytes(bytes), GXModeValue);
    if (!fields)
        return false;
    FlashFileImage = bytes;
    FlashFileGX = GXModeValue;
    FlashVersionText = fields->VersionText;
    FlashType = fields->Type;
    FlashDateText = fields->DateText;
    if (GXModeValue)
        FlashExtra = fields->Extra;
    return true;
}

bool TQuilant::LoadFlashFileForInstrument()
{
    QString name;
    const char v = FlashVariantValue;
    if (GXModeValue) {
        switch (v) {
        case 'A': name = FlashFileNameGXA(); break;
        case 'B': name = FlashFileNameGXB(); break;
        case 'D': name = FlashFileNameGXD(); break;
        case 'S': name = FlashFileNameGXS(); break;
        default: break;
        }
    } else {
        switch (v) {
        case 'A': name = FlashFileNameA(); break;
        case 'B': name = FlashFileNameB(); break;
        case 'C': name = FlashFileNameC(); break;
        case 'P': name = FlashFileNameP(); break;
        case 'U': name = FlashFileNameU(); break;
        case 'V': name = FlashFileNameV(); break;
        case ' ': {
            const uint8_t sensor = UnitPage.SensorCode();
            name = (sensor == 0 || sensor == 5 || sensor == 6 || sensor == 8) ? FlashFileNameB() : FlashFileNameA();
            break;
        }
        default: break;
        }
    }
    return LoadFlashFile(name);
}

double TQuilant::FlashFileVersion() const { return quilant::FirmwareVersionOf(FlashVersionText); }

// --- the upload ------------------------------------------------------------------------

bool TQuilant::StartFlash()
{
    const TFlashLayout& layout = LayoutFor(GXModeValue);
    if (FlashFileImage.size() != layout.FileSize || FlashFileGX != GXModeValue) {
        Dialogs().ShowMessage(QStringLiteral("No flash file loaded!"), platform::MsgKind::Error);
        return false;
    }
    if (GXModeValue) {
        // The loader is the upload's tail: without it the upload does not start.
        const std::optional<QByteArray> loader = deviceimages::LoadImage(deviceimages::TDeviceImage::QnLoader);
        if (!loader)
            return false;
        FlashLoader = *loader;
    }
    FlashOffsetValue = 0;
    FlashSizeValue = layout.FileSize;
    FlashPageSizeValue = layout.PageDataSize;
    FlashPageNumberValue = 0;
    Uploading = true;
    OnSentEEPage = [this](QObject*, int Result) { FlashPageDone(Result); };
    WriteFlashPage(0, BuildPage(AsBytes(FlashFileImage), 0, FlashPageSizeValue));
    return true;
}

void TQuilant::WriteFlashPage(int Page, const QByteArray& Data)
{
    if (Page > MaxPageNumber || Page < 0)
        Dialogs().ShowMessage(QStringLiteral("Page out of bounds!"), platform::MsgKind::Error);
    if (Data.size() != (GXModeValue ? 128 : 64))
        Dialogs().ShowMessage(QStringLiteral("Wrong data length"), platform::MsgKind::Error);
    PageNumberValue = Page;
    PageDataValue = Data;
    if (Link) {
        BoundLink = true;
        Link->OnTimeOut = [this](QObject*, uint16_t) { FlashPageTimedOut(); };
    }
    AwaitFlashStep(TFlashStep::Page);
    const bool sent =
        SendRequest(PageMessage(Page, Data), TimeOutValue, [this](const QByteArray& Reply) { FlashPageReply(Reply); });
    FlashSendCount = SendCount;
    if (!sent) {
        Awaiting = TFlashStep::None;
        if (Uploading)
            EndFlash(quilant::FlashStopped);  // no link to send on: nothing will answer
    }
}

void TQuilant::FlashPageReply(const QByteArray& Reply)
{
    if (Awaiting != TFlashStep::Page)
        return;  // the page was answered already, or the upload ended
    const std::optional<int> result = PageAckResult(Reply, PageNumberValue);
    if (!result) {
        // Not an acknowledgement: wait for the next reply.
        if (Link)
            Link->RestartResponseTimer();
        return;
    }
    Awaiting = TFlashStep::None;
    if (FlashStepTimer)
        FlashStepTimer->stop();
    const int r = *result;
    Later([this, r] {
        Raise(OnSentEEPage, this, r);
    });
}

void TQuilant::FlashPageTimedOut()
{
    // The link's response timer ran out while a page waits: run it again.
    // FlashStepTimeOut decides when the wait has been too long.
    if (Awaiting == TFlashStep::Page && Link)
        Link->RestartResponseTimer();
}

void TQuilant::FlashPageDone(int Result)
{
    if (!Uploading)
        return;
    if (Result != 0) {
        Dialogs().ShowMessage(PageFailedText, platform::MsgKind::Error);
        EndFlash(quilant::FlashStopped);
        return;
    }
    ++FlashPageNumberValue;
    FlashOffsetValue += FlashPageSizeValue;
    if (FlashOffsetValue < FlashSizeValue) {
        // Progress goes first: sending through a dock waits in the event
        // loop, and the rest of the upload (each next page is sent from the
        // acknowledgement of the one before) runs inside that wait. Raised
        // after the send it would reach the owner only when the whole upload
        // has ended, in reverse order.
        const int offset = FlashOffsetValue;
        Raise(OnFlashProgress, this, offset, FlashSizeValue);
        if (!Uploading)
            return;  // the upload ended while its progress was handled
        WriteFlashPage(FlashPageNumberValue, BuildPage(AsBytes(FlashFileImage), offset, FlashPageSizeValue));
        return;
    }
    if (GXModeValue)
        SendFlashLoader();
    else
        SendProgramFlash();
}

void TQuilant::SendFlashLoader()
{
    Uploading = true;
    const std::optional<QByteArray> loader = deviceimages::LoadImage(deviceimages::TDeviceImage::QnLoader);
    if (!loader) {
        EndFlash(quilant::FlashStopped);
        return;
    }
    FlashLoader = *loader;
    LoaderChunkValue = 0;
    SendLoaderChunk(0, quilantflash::LoaderChunk(AsBytes(FlashLoader), 0));
}

void TQuilant::SendLoaderChunk(int Chunk, const QByteArray& Data)
{
    if (!LinkConnected()) {
        Raise(OnErrorWritingEE, this, static_cast<TEEType>(Chunk));
        if (Uploading)
            EndFlash(quilant::FlashStopped);
        return;
    }
    AwaitFlashStep(TFlashStep::LoaderChunk);
    const bool sent = SendRequest(LoaderChunkMessage(Chunk, Data), TimeOutValue,
                                  [this](const QByteArray& Reply) { FlashLoaderChunkReply(Reply); });
    FlashSendCount = SendCount;
    if (!sent) {
        Awaiting = TFlashStep::None;
        if (Uploading)
            EndFlash(quilant::FlashStopped);
    }
}

void TQuilant::FlashLoaderChunkReply(const QByteArray& Reply)
{
    if (Awaiting != TFlashStep::LoaderChunk)
        return;
    Awaiting = TFlashStep::None;
    if (FlashStepTimer)
        FlashStepTimer->stop();
    const bool accepted = Reply.contains(quilant::Ack);
    Later([this, accepted] {
        if (!accepted) {
            Dialogs().ShowMessage(LoaderFailedText, platform::MsgKind::Error);
            EndFlash(quilant::FlashStopped);
            return;
        }
        ++LoaderChunkValue;
        if (LoaderChunkValue >= LoaderChunks)
            SendProgramFlash();
        else
            SendLoaderChunk(LoaderChunkValue, quilantflash::LoaderChunk(AsBytes(FlashLoader), LoaderChunkValue));
    });
}

void TQuilant::SendProgramFlash()
{
    AwaitFlashStep(TFlashStep::Program);
    const bool sent = LinkConnected() && SendRequest(QByteArrayLiteral("PFM"), TimeOutValue,
                                                     [this](const QByteArray& Reply) { ProgramFlashReply(Reply); });
    FlashSendCount = SendCount;
    if (!sent) {
        // "PFM" never reached the instrument: it did not refuse it.
        Awaiting = TFlashStep::None;
        EndFlash(quilant::FlashStopped);
    }
}

void TQuilant::ProgramFlashReply(const QByteArray& Reply)
{
    if (Awaiting != TFlashStep::Program)
        return;
    Awaiting = TFlashStep::None;
    if (FlashStepTimer)
        FlashStepTimer->stop();
    const bool accepted = Reply.contains(quilant::AckBye);
    Later([this, accepted] {
        if (accepted && Link)
            Link->Disconnect();  // the instrument leaves the link to program itself
        EndFlash(accepted ? quilant::FlashAccepted : quilant::FlashNotAccepted);
    });
}

// --- waiting and ending ------------------------------------------------------------------

void TQuilant::AwaitFlashStep(TFlashStep Step)
{
    Awaiting = Step;
    if (!Uploading)
        return;
    if (!FlashStepTimer) {
        FlashStepTimer = new QTimer(this);
        FlashStepTimer->setSingleShot(true);
        connect(FlashStepTimer, &QTimer::timeout, this, &TQuilant::FlashStepExpired);
    }
    FlashStepTimer->start(platform::Ms(quilant::FlashStepTimeOut));
}

void TQuilant::FlashStepExpired()
{
    if (!Uploading)
        return;
    const TFlashStep step = Awaiting;
    Awaiting = TFlashStep::None;
    switch (step) {
    case TFlashStep::Page:
        Dialogs().ShowMessage(PageFailedText, platform::MsgKind::Error);
        EndFlash(quilant::FlashStopped);
        break;
    case TFlashStep::LoaderChunk:
        Dialogs().ShowMessage(LoaderFailedText, platform::MsgKind::Error);
        EndFlash(quilant::FlashStopped);
        break;
    case TFlashStep::Program:
    case TFlashStep::None:
        // No answer to "PFM": the instrument has not taken it.
        EndFlash(quilant::FlashStopped);
        break;
    }
}

void TQuilant::EndFlash(int Error, TFlashEnd How)
{
    if (!Uploading)
        return;
    Uploading = false;
    Awaiting = TFlashStep::None;
    if (FlashStepTimer)
        FlashStepTimer->stop();
    if (Link && BoundLink && SendCount == FlashSendCount) {
        // Late answers of the upload reach nothing. Time-outs go back to the
        // component's own event while the link stays; a link that is gone or
        // taken over gets none from the upload (its last page's response
        // timer may still run out, and must not read as a command time-out
        // of whatever comes next). Not when another request has taken the
        // link since (the upload was left waiting, then a handshake or "STB"
        // went out): its handlers stay.
        Link->OnReceiveMsg = nullptr;
        if (How == TFlashEnd::LinkKept)
            BindOnlineTimeOut();
        else
            Link->OnTimeOut = nullptr;
    }
    Raise(OnProgFlashSent, this, Error);
}

void TQuilant::StopFlash()
{
    // The instrument is gone: a late answer of its last request, or that
    // request's response timer running out, must reach nothing that comes
    // after, as when the link went down.
    if (Uploading)
        EndFlash(quilant::FlashStopped, TFlashEnd::LinkGone);
}

void TQuilant::Later(std::function<void()> Step)
{
    QMetaObject::invokeMethod(this, std::move(Step), Qt::QueuedConnection);
}
