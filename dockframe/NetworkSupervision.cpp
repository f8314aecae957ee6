#include "dockframe/NetworkSupervision.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "dockframe/SessionEvents.h"
#include "links/DockFrames.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "links/USB.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DockSetup.h"
#include "shell/DockStatus.h"
#include "shell/EmailSetup.h"
#include "shell/EthernetSetup.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramEnd.h"
#include "shell/BusyCursor.h"
#include "ui_DockFrame.h"

#include <QDeadlineTimer>
#include <QPointer>

using platform::Dialogs;
using platform::MsgKind;

// --- socket events ---------------------------------------------------------------------

void TNetworkSupervision::TCPConnected() { Frame.F.DockConnected = 1; }

void TNetworkSupervision::TCPClosed()
{
    TFrameState& F = Frame.F;
    F.DockConnected = 0;
    F.DockIdle = 1;
    F.DockShutDown = 1;
    F.DockActive = 0;
    if (F.LiveMode == 1)
        Frame.ui()->stbAction->SetPanelText(0, QStringLiteral("Network Connection DOWN at %1").arg(Frame.NowText()));
    // The next verification follows one full period after the link went down.
    Frame.tmr_NetworkActivity.stop();
    Frame.RearmNetworkTimer();
}

void TNetworkSupervision::TCPError(int, int Error, const QString& Description)
{
    if (Error <= 0)
        return;
    Frame.ui()->stbAction->SetPanelText(0, QStringLiteral("TCP Error: %1 @ %2").arg(Error).arg(Frame.NowText()));
    if (Error == dockframes::WsaNotConnected && Frame.F.FlashUploading == 1) {
        Dialogs().ShowMessage(QStringLiteral("ERROR: The network connection went down during flashing!  Check network "
                                             "connection and retry.\r\n\r\nError: %1\r\n\r\nDescription: %2")
                                  .arg(Error)
                                  .arg(Description),
                              MsgKind::Error);
        // The main window and RestartDock end the program on this flag.
        Frame.F.FlashLinkLost = 1;
    }
}

void TNetworkSupervision::MultipleTCPConnections()
{
    NetworkStatus(QStringLiteral("External Connection Attempted at %1").arg(Frame.NowText()));
}

void TNetworkSupervision::EmailDelivered(bool Successful)
{
    // The recipient is the one of the database's e-mail options, not the
    // address the dock holds.
    const QString line = QStringLiteral("Email Notification Sent to: %1 at %2")
                             .arg(Frame.Options().EmailRecipient, Frame.NowText());
    Frame.Memo(Successful ? line : QStringLiteral("FAILED: ") + line);
}

// --- sending an echo ----------------------------------------------------------------------

void TNetworkSupervision::SendEcho(uint8_t Mode, const QString& Text)
{
    TFrameState& F = Frame.F;
    const QString address = Frame.NorvaleDock1()->EthernetAddress();
    F.PingMode = Mode;
    F.PingResult = ResultWaiting;
    ArrivalsAtSend = Frame.StepQueue().Arrivals();
    Frame.Ping1()->SetAddress(address);
    NetworkStatus(Text.arg(address));
    Frame.Ping1()->StartThreadedPing();
}

void TNetworkSupervision::NetworkActivityTimer()
{
    if (!Frame.tmr_NetworkActivity.isActive())
        return;
    Frame.tmr_NetworkActivity.stop();
    StartVerification();
}

void TNetworkSupervision::StartVerification()
{
    const TFrameState& F = Frame.F;
    if (F.FlashUploading == 1 || F.FlashUploaded == 1)
        return;  // nothing is sent during or after a dock upload; the timer stays off
    // Only an idle dock is verified: a session re-arms the timer when it ends.
    if (F.DockIdle != 1 || !Frame.StepQueue().Empty())
        return;
    // The verification may download the dock's memory: while the frame's
    // database task, a clear or a download runs it waits for their end.
    if (Frame.DockConversationBusy()) {
        VerificationWaiting = true;
        return;
    }
    SendEcho(ModeVerification, QStringLiteral("Network Verification Sent to IP Address:  %1"));
}

void TNetworkSupervision::DockFree()
{
    const TFrameState& F = Frame.F;
    if (F.LiveMode != 1 || !Frame.IsNetworkDockComponent())
        return;
    if (F.DockIdle != 1 || !Frame.StepQueue().Empty() || Frame.DockConversationBusy())
        return;
    if (LookUpWaiting) {
        LookUpWaiting = false;
        LookUpAddress();
    }
    if (VerificationWaiting) {
        VerificationWaiting = false;
        StartVerification();
    }
}

void TNetworkSupervision::TestIPAddressClick()
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (dock->USBDevice()) {
        Dialogs().ShowMessage(QStringLiteral("Dock is connected by USB.  Ping is not available!"));
        return;
    }
    if (dock->EthernetAddress().isEmpty()) {
        Dialogs().ShowMessage(QStringLiteral("Test Not Performed.  Ethernet Address is not setup!!"));
        return;
    }
    SendEcho(ModeTestPing, QStringLiteral("Ping Sent to IP Address:  %1"));
}

// --- the echo's answer --------------------------------------------------------------------

bool TNetworkSupervision::SessionBegun() const
{
    return Frame.F.DockIdle != 1 || Frame.StepQueue().Arrivals() != ArrivalsAtSend;
}

void TNetworkSupervision::EchoReply(TICMP*, int Status)
{
    TFrameState& F = Frame.F;
    F.PingResult = ResultNoReply;
    const QString address = Frame.Ping1()->Address();
    // Pings of the listening mode (mode 0) belong to no session.
    const bool inSession = F.PingMode != ModeNone && SessionBegun();
    if (Status == 0)
        NoReply(address, inSession);
    else
        Reply(address, inSession);
}

void TNetworkSupervision::NoReply(const QString& Address, bool InSession)
{
    TFrameState& F = Frame.F;
    auto failed = [&F] {
        if (F.NetLinkState == 0)
            F.NetLinkState = 1;
        else if (F.NetLinkState == 2)
            F.NetLinkState = 3;
    };
    TLed* lamp = ConnectionLamp();
    if (F.PingMode == ModeVerification) {
        NetworkStatus(QStringLiteral("Network Verification FAILED at %1").arg(Frame.NowText()));
        if (F.DockActive == 1) {
            LEDBlinking(lamp, lampcolor::Yellow);
            if (lamp)
                lamp->SetHint(QStringLiteral("Connection: IP Address: %1 (Connection Down)").arg(Address));
        } else {
            LEDBlinking(lamp, lampcolor::Red);
            if (lamp)
                lamp->SetHint(QStringLiteral("Connection: IP Address: %1 (OffLine)").arg(Address));
        }
        failed();
        if (!InSession) {
            Frame.RearmNetworkTimer();
            Frame.ArmStep(dsNetworkCheckFailed);
        }
    } else if (F.PingMode == ModeTestPing) {
        LEDBlinking(lamp, lampcolor::Yellow);
        const QString text = QStringLiteral("Ping FAILED to IP Address: %1").arg(Address);
        NetworkStatus(text);
        failed();
        Dialogs().ShowMessage(text, MsgKind::Error);
        // The box waited in the event loop: a session may have begun meanwhile.
        if (!InSession && !SessionBegun())
            Frame.ArmStep(dsNetworkCheckFailed);
    }
    // No look-up (a discovery broadcast, a changed address) while a session
    // or another conversation with the dock runs: it waits until the dock is
    // free.
    if (InSession || SessionBegun() || Frame.DockConversationBusy())
        LookUpWaiting = true;
    else
        LookUpAddress();
}

void TNetworkSupervision::LookUpAddress()
{
    // The dock may have obtained a new address: the stored one is used for
    // the next attempt, and the discovery's replies refresh the table.
    if (!frmDockSetup)
        return;
    QString stored;
    std::optional<TDockDefRow> invalid;
    if (frmDockSetup->GetDockInfo(Frame.NorvaleDock1()->Config()->DockSerial, stored, &invalid)) {
        Frame.NorvaleDock1()->SetEthernetAddress(stored);
        Frame.Ping1()->SetAddress(stored);
    } else if (invalid) {
        // The row holds no address: the dock keeps the one it has, and the
        // discovery's reply may store a good one for the next attempt.
        Frame.ui()->stbAction->SetPanelText(0, InvalidDockAddressLine(*invalid));
    }
    frmDockSetup->AutoDetectDocks();
}

void TNetworkSupervision::Reply(const QString& Address, bool InSession)
{
    TFrameState& F = Frame.F;
    F.PingResult = ResultReply;
    switch (F.PingMode) {
    case ModeVerification:
        NetworkStatus(QStringLiteral("Network Verification at %1").arg(Frame.NowText()));
        if (InSession)
            break;
        if (F.DockActive == 0 || F.NetLinkState != 0)
            Frame.ArmStep(dsNetworkRestore);
        else
            VerifiedOnLine();
        break;
    case ModeTestPing: TestPingAnswered(Address, InSession); break;
    case ModeNone:
        SteadyLime();
        NetworkStatus(QStringLiteral("Ping Successful at %1").arg(Frame.NowText()));
        break;
    default: break;
    }
}

void TNetworkSupervision::VerifiedOnLine()
{
    QPointer<TfraDockInfo> alive(&Frame);
    const bool clockSet = Frame.NorvaleDock1()->SetClock(QDateTime::currentDateTime());
    // The command waited in the event loop: a session that began meanwhile
    // keeps the dock to itself.
    if (!alive || SessionBegun())
        return;
    if (!clockSet) {
        Frame.ArmStep(dsNetworkRestore);
        return;
    }
    SteadyLime();
    // The download waits for a database task of the frame that began
    // meanwhile: the verification goes again once the dock is free.
    if (Frame.DockConversationBusy()) {
        VerificationWaiting = true;
        return;
    }
    Frame.FSeams.DockMemory->DockDownload(1);
    if (alive && Frame.F.DockIdle == 1)
        Frame.RearmNetworkTimer();
}

void TNetworkSupervision::TestPingAnswered(const QString& Address, bool InSession)
{
    TFrameState& F = Frame.F;
    const QString text = QStringLiteral("Ping Successful to %1\r\n\r\n").arg(Address);
    if (F.NetLinkState == 1)
        F.NetLinkState = 0;
    else if (F.NetLinkState == 3)
        F.NetLinkState = 2;
    // A blinking lamp counts as not lit. During a session the dock is in use:
    // no restart is offered.
    const TLed* lamp = ConnectionLamp();
    if ((lamp && lamp->LedisOn() && !lamp->Blinking()) || InSession) {
        Dialogs().ShowMessage(text);
        return;
    }
    QPointer<TfraDockInfo> alive(&Frame);
    if (!Dialogs().AskYesNo(text + QStringLiteral("Do you want to enable Dock?")) || !alive || SessionBegun())
        return;
    Ui::DockFrame* ui = Frame.ui();
    if (!RestartDock()) {
        if (!alive)
            return;
        for (QWidget* w : {static_cast<QWidget*>(ui->cbGetConfig), static_cast<QWidget*>(ui->cmd_Ethernet),
                           static_cast<QWidget*>(ui->cmd_Email), static_cast<QWidget*>(ui->cbSetConfig)})
            w->setEnabled(false);
        if (!ProgramEnding())
            Dialogs().ShowMessage(
                QStringLiteral("The Dock was not Enabled.  Try rebooting software to restore connection."));
        if (alive)
            Frame.F.NetLinkState = 2;
        return;
    }
    ui->cbGetConfig->setEnabled(false);
    if (Frame.IsNetworkDockComponent()) {
        ui->cmd_Ethernet->setEnabled(true);
        ui->cmd_Email->setEnabled(true);
    }
    ui->cbSetConfig->setEnabled(true);
    F.NetLinkState = 0;
    // An instrument that came during the restart has its session now: the
    // restored dock is that session's.
    if (!SessionBegun())
        Frame.ArmStep(dsNetworkRestore);
}

// --- restarting the dock ------------------------------------------------------------------

bool TNetworkSupervision::RestartDock()
{
    QPointer<TfraDockInfo> alive(&Frame);
    // The dock's reports of an instrument wait for the restart's end, as
    // those of the first start-up wait for its end: the instrument's session
    // begins once the dock runs again, never in the middle of the restart's
    // conversation with the dock.
    Frame.FEvents->RestartBegins();
    const bool restored = Restart();
    if (alive)
        alive->FEvents->RestartEnded(restored && !ProgramEnding());
    return restored;
}

bool TNetworkSupervision::Restart()
{
    QPointer<TfraDockInfo> alive(&Frame);
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Off line, the dock may have tested instruments on its own: what its
    // memory holds is not known until the restart's download has counted it.
    Frame.FDockHoldings.MarkUnknown();
    dock->SetEnabled(true);
    if (TUSBDevice* usb = dock->USBDevice())
        usb->USBHaltedFlag = false;
    if (!alive)
        return false;
    dock->SetEnabled(true);
    if (!alive)
        return false;

    bool clockSet = dock->SetClock(QDateTime::currentDateTime());
    if (!alive)
        return false;
    if (clockSet) {
        Frame.ui()->stbAction->SetPanelText(0, QStringLiteral("Status: Set Time Passed. Dock Connection Restored."));
        bool busy = false;
        const bool slave = dock->SetSlaveMode(true, busy);
        if (!alive)
            return false;
        if (slave) {
            SteadyLime();
            Frame.FSeams.DockMemory->DockDownload(1);
            if (!alive)
                return false;
            Restored();
            return true;
        }
    }

    // The dock did not take its clock or slave mode: disable it and start it anew.
    Frame.ui()->stbAction->SetPanelText(0, QStringLiteral("Status: Set Time FAILED. Attempt Reconnect."));
    dock->SetEnabled(false);
    if (!alive)
        return false;
    const int graceMs =
        std::max(0, Frame.Options().DockTimeout) * 1000 + platform::Ms(netdelays::RestartGrace);
    platform::PumpUntil([&] { return !alive || ProgramEnding() || !dock->Enabled(); }, graceMs);
    if (!alive || ProgramEnding())
        return false;

    const bool enabled = Frame.DockEnable();
    if (!alive)
        return false;
    const TFrameState& F = Frame.F;
    const bool started = Frame.DockStartUp(Frame.DockPageControl(), Frame.DockTabSheet(), true, F.DockFlashFileName,
                                           Frame.DockStatusFrame(), Frame.MainStatusBar(), F.DockPageIndex);
    if (!alive || !enabled || !started)
        return false;

    // The dock's firmware check ends the start-up. It may end the program
    // instead (then StartingUp stays set): the wait ends with it.
    {
        TBusyCursor cursor;
        platform::PumpUntil([&] {
            return !alive || ProgramEnding() || alive->StartingUp() == 0 || alive->FlashLinkLost() == 1;
        });
    }
    if (!alive)
        return false;
    if (Frame.F.FlashLinkLost == 1) {
        EndProgram();
        return false;
    }
    if (ProgramEnding())
        return false;
    SteadyLime();
    Restored();
    return true;
}

void TNetworkSupervision::Restored()
{
    // The dock answers and serves again: it is active, on line and not shut
    // down, so that later verifications only check it and the program's end
    // sends it its shutdown commands.
    TFrameState& F = Frame.F;
    F.DockActive = 1;
    F.DockShutDown = 0;
    F.NetLinkState = 0;
}

// --- the Ethernet and e-mail windows --------------------------------------------------

void TNetworkSupervision::EthernetClick()
{
    if (frmEthernetSetup)
        frmEthernetSetup->ShowFor(Frame.NorvaleDock1());
}

void TNetworkSupervision::EmailClick()
{
    // The window takes the dock's delivery reports while it is open and gives
    // them back to the frame's own handler when it closes.
    if (frmEmailSetup)
        frmEmailSetup->ShowFor(Frame.NorvaleDock1());
}

// --- helpers -------------------------------------------------------------------------------

TLed* TNetworkSupervision::ConnectionLamp() const
{
    TfraDockStatus* status = Frame.DockStatusFrame();
    return status ? status->ledDockConnectiontStatus() : nullptr;
}

void TNetworkSupervision::SteadyLime() const
{
    TLed* lamp = ConnectionLamp();
    if (!lamp)
        return;
    lamp->SetBlinking(false);
    lamp->SetLedOnColor(lampcolor::Lime);
    lamp->SetLedisOn(true);
}

void TNetworkSupervision::NetworkStatus(const QString& Text) { Frame.ui()->stbAction->SetPanelText(2, Text); }

void TNetworkSupervision::EndProgram()
{
    // The main window stops the event loop; without one bound, the request
    // goes straight to the program's end flag.
    if (Frame.OnEndProgram)
        Raise(Frame.OnEndProgram, &Frame);
    else
        RequestProgramEnd();
}
