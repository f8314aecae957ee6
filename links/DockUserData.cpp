// The user-data channel of a dock: what goes out over USB or TCP, and the
// send queue of a TCP dock with its pause after each send.

#include "links/DockProtocol.h"
#include "links/Events.h"

#include "links/USBPipe.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include <QTcpSocket>

using platform::Dialogs;
using platform::Ms;

bool TDockProtocol::SendUserData(const QByteArray& Data, TUserDataGoesOut GoesOut)
{
    if (Data.size() > MaxUserDataLength) {
        Dialogs().ShowMessage(QStringLiteral("Error, Message too long!"));
        return false;
    }
    if (!Enabled()) {
        Dialogs().ShowMessage(QStringLiteral("Send Error, Dock not Enabled!"));
        return false;
    }
    if (FUSBDevice) {
        if (GoesOut)
            GoesOut(true);
        return QueueOnPipe(PipeUserDataOut, Data) && Enabled();
    }

    if (Data.size() <= UserDataPieceSize) {
        // One piece: out now, or in turn after the pause of the data before.
        if (!UserDataGateOpen()) {
            FUserDataQueue.push_back({Data, std::move(GoesOut)});
            return true;
        }
        if (GoesOut)
            GoesOut(true);
        return WriteUserData(Data) && Enabled();
    }

    // More than one piece: the caller waits while the pieces go out, each
    // followed by its pause, after the data queued before. (Data of more
    // than one piece sent by a handler during another such send go out
    // between its pieces, as they always did: waiting for it would never end.)
    if (!UserDataGateOpen() && FLongSends == 0)
        platform::PumpUntil([this] { return UserDataGateOpen() || !Enabled(); });
    if (GoesOut)
        GoesOut(true);
    ++FLongSends;
    bool sent = true;
    auto dataSettled = [this] { return FDataSent || FData->state() != QAbstractSocket::ConnectedState; };
    const int total = int(Data.size());
    int pos = 0;  // 0-based start of the next piece
    int tries = 0;
    while (pos < total && Enabled()) {
        FDataSent = false;
        if (!WriteSocket(1, Data.mid(pos, UserDataPieceSize))) {
            Dialogs().ShowMessage(QStringLiteral("Error sending data on TCP!"));
            if (++tries >= UserDataSendTries) {
                sent = false;
                break;
            }
            continue;
        }
        tries = 0;
        pos += UserDataPieceSize;
        platform::PumpUntil(dataSettled);
        Raise(OnFlashProgress, this, total, total - (pos + 1));
        platform::PumpFor(Ms(dockdelays::UserDataPiecePause));
    }
    if (pos < total)
        sent = false;
    if (sent) {
        platform::PumpUntil(dataSettled);
        platform::PumpFor(Ms(dockdelays::UserDataPiecePause));
        platform::PumpOnce();
    }
    // Data queued meanwhile (by handlers that ran during the pauses) follow;
    // the last piece's pause is over.
    if (--FLongSends == 0) {
        FPauseTimer.stop();
        FDataGate = TDataGate::Pausing;
        UserDataPauseOver();
    }
    return sent && Enabled();
}

bool TDockProtocol::WriteUserData(const QByteArray& Data)
{
    FDataSent = false;
    // Set before the write: the socket may report the data sent at once.
    FDataGate = TDataGate::AwaitingSent;
    if (!WriteSocket(1, Data)) {
        if (FDataGate == TDataGate::AwaitingSent)
            FDataGate = TDataGate::Open;
        Dialogs().ShowMessage(QStringLiteral("Error sending data on TCP!"));
        return false;
    }
    return true;
}

void TDockProtocol::UserDataWritten()
{
    FDataSent = true;
    if (FDataGate != TDataGate::AwaitingSent)
        return;
    FDataGate = TDataGate::Pausing;
    FPauseTimer.start(Ms(dockdelays::UserDataPiecePause));
}

void TDockProtocol::UserDataPauseOver()
{
    if (FDataGate != TDataGate::Pausing)
        return;
    FDataGate = TDataGate::Open;
    while (FDataGate == TDataGate::Open && FLongSends == 0 && !FUserDataQueue.empty()) {
        if (!Enabled()) {
            // The link is gone: nothing queued can go out any more.
            ResetUserDataQueue();
            return;
        }
        TQueuedUserData next = std::move(FUserDataQueue.front());
        FUserDataQueue.pop_front();
        if (next.GoesOut)
            next.GoesOut(true);
        WriteUserData(next.Data);  // a failure has been reported; the next data try
    }
}

void TDockProtocol::ResetUserDataQueue(bool Silently)
{
    FPauseTimer.stop();
    FDataGate = TDataGate::Open;
    std::deque<TQueuedUserData> dropped;
    dropped.swap(FUserDataQueue);
    if (Silently)
        return;
    for (TQueuedUserData& d : dropped)
        if (d.GoesOut)
            d.GoesOut(false);
}
