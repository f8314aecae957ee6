#include "dockframe/ListeningMode.h"

#include "dockframe/DockFrame.h"
#include "dockframe/ListenDockStatus.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DateText.h"
#include "shell/DockStatus.h"
#include "shell/GlobalVars.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramEnd.h"
#include "shell/ShellGlobals.h"
#include "shell/BusyCursor.h"
#include "ui_DockFrame.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using platform::Dialogs;

namespace {

// Colours of the panels: every second one is silver.
const QColor Silver(0xC0, 0xC0, 0xC0);

// Off, with Colour, keeping the lamp's hint.
void Reset(TLed* Lamp, const QColor& Colour)
{
    if (Lamp)
        LEDReset(Lamp, Colour, Lamp->Hint());
}

QLabel* StatusLabel(TfraDockStatus* Status, const char* Name)
{
    return Status ? Status->findChild<QLabel*>(QString::fromLatin1(Name)) : nullptr;
}

}  // namespace

qint64 ListenIntervalCal(int Interval, int Units)
{
    switch (Units) {
    case 1: return qint64(Interval) * platform::Ms(listendelays::Minute);
    case 2: return qint64(Interval) * platform::Ms(listendelays::Hour);
    case 3: return qint64(Interval) * platform::Ms(listendelays::Day);
    default: return 10 * qint64(platform::Ms(listendelays::Minute));
    }
}

TListeningMode::TListeningMode(TfraDockInfo& Frame) : Frame(Frame) {}

TListeningMode::~TListeningMode() = default;

TfraListenDockStatus* TListeningMode::Panel(int Index) const
{
    if (Index < 0 || Index >= int(Panels.size()))
        return nullptr;
    return Panels[size_t(Index)].data();
}

bool TListeningMode::Stopping() const { return ProgramEnding(); }

void TListeningMode::FramePanel(int Index, const QString& Text) { Frame.ui()->stbAction->SetPanelText(Index, Text); }

// --- start-up -----------------------------------------------------------------------------

bool TListeningMode::ListeningModeStartUp(QTabWidget* PageControl, QWidget* TabSheet, int Index,
                                          TPanelStatusBar* MainStatusBar, TfraDockStatus* StatusFrame,
                                          const QString& FlashFileName)
{
    TBusyCursor cursor;
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    const TGlobalOptions& o = Frame.Options();
    F.LiveMode = 0;
    F.ListeningTotalRecords = 0;
    F.DockActive = 0;
    F.NetLinkState = 3;
    Frame.KeepPlacement(PageControl, TabSheet, Index, MainStatusBar, StatusFrame);
    F.DockFlashFileName = FlashFileName;
    ui->pgeDockInfo->setCurrentIndex(0);

    const QStringList docks = ListeningDockList ? *ListeningDockList : QStringList();
    Panels.clear();
    Panels.reserve(size_t(docks.size()));
    FrameCount = 0;
    F.ExportHeaderLines.clear();
    F.ExportEventLines.clear();
    F.ExportSessionLines.clear();
    F.ExportRecordLines.clear();
    Frame.NorvaleDock1()->SetCommandTimeOut(o.DockTimeout * 1000);
    FramePanel(1, QStringLiteral("ETHERNET"));
    // The dock memory download drives the visited dock's panel.
    Frame.FSeams.DockMemory->SetListenPanels([this](int i) -> TListenDockPanel* { return Panel(i); });

    for (QWidget* w : {static_cast<QWidget*>(ui->gbDockAdvanced), static_cast<QWidget*>(ui->gbLCDDisplay),
                       static_cast<QWidget*>(ui->gbAccessPin), static_cast<QWidget*>(ui->gbDockCalInterval),
                       static_cast<QWidget*>(ui->gbDockMainInfo), static_cast<QWidget*>(ui->gbDockGasSetup),
                       static_cast<QWidget*>(ui->gbDockActions)})
        w->hide();
    ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));

    // The download group lies over the top of the dock group and carries the
    // caption of this page.
    ui->gbDockData->setTitle(QString());
    QGroupBox* download = ui->gbDockEepromDownload;
    download->setTitle(QStringLiteral("Waiting for Dock Query..."));
    download->setGeometry(8, 4, 633, 485);
    download->show();
    QScrollArea* scroll = ui->scrListeningDocks;
    scroll->resize(scroll->width(), 485 - scroll->y() - 5);
    scroll->show();
    if (!ui->scrListeningDocksContents->layout()) {
        auto* column = new QVBoxLayout(ui->scrListeningDocksContents);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
    }

    if (StatusFrame) {
        StatusFrame->gbDockStatus()->setTitle(QStringLiteral("Listening Mode"));
        if (QLabel* l = StatusLabel(StatusFrame, "lblDetected"))
            l->setText(QStringLiteral("Records"));
        if (QLabel* l = StatusLabel(StatusFrame, "lblConnected"))
            l->setText(QStringLiteral("Downloading"));
        if (QLabel* l = StatusLabel(StatusFrame, "lblProcessing"))
            l->setText(QStringLiteral("   Query"));
    }

    ui->pgeDockInfo->setTabVisible(ui->pgeDockInfo->indexOf(ui->tsQuilant), false);
    ui->pgeDockInfo->setCurrentWidget(ui->tsNorvaleDock);
    if (PageControl && TabSheet) {
        const int tab = PageControl->indexOf(TabSheet);
        if (tab >= 0) {
            PageControl->setTabText(tab, QStringLiteral("Listening Mode"));
            PageControl->setTabVisible(tab, true);
            PageControl->setTabEnabled(tab, true);
        }
        TabSheet->setEnabled(true);
    }
    ui->lblDockDLProgress->clear();
    ui->lblCurrentRecInfo->clear();
    if (PageControl)
        PageControl->show();
    Frame.show();
    F.DockShutDown = 0;
    F.StartingUp = 0;
    F.FlashLinkLost = 0;
    if (PageControl && TabSheet)
        PageControl->setCurrentWidget(TabSheet);

    for (int i = 0; i < docks.size(); ++i) {
        CreateOneListenFrame();
        TfraListenDockStatus* panel = Panel(i);
        const QString address = docks[i];
        QString ip, serial, alias;
        bool updateName = false;
        Frame.FSeams.DockTable->GetDockDescription(address, false, ip, serial, updateName, alias);
        F.DockDescription = alias;
        FramePanel(0, QStringLiteral("Creating \"Listening\" Frame(s) %1 / %2 (Serial #:%3)")
                          .arg(i + 1)
                          .arg(docks.size())
                          .arg(serial));
        ui->stbAction->repaint();
        if (!panel)
            continue;
        if (i % 2 == 1) {
            QPalette pal = panel->gbListenStatus()->palette();
            pal.setColor(QPalette::Window, Silver);
            panel->gbListenStatus()->setPalette(pal);
            panel->gbListenStatus()->setAutoFillBackground(true);
        }
        panel->gbListenStatus()->setToolTip(alias);
        panel->gbListenStatus()->setTitle(serial);
        panel->cbDetails()->setToolTip(address);
        QPlainTextEdit* memo = panel->memDLDetails();
        QFont font = memo->font();
        font.setBold(true);
        memo->setFont(font);
        QPalette pal = memo->palette();
        pal.setColor(QPalette::Text, Qt::black);
        memo->setPalette(pal);
        for (const QString& line : {QStringLiteral("Dock    IP Address         Alias"), QString(52, QLatin1Char('-')),
                                    serial + QStringLiteral("   ") + address + QStringLiteral("   ") + alias, QString(),
                                    QStringLiteral("Download History"), QString(42, QLatin1Char('-'))})
            panel->AddHistoryLine(line);
        panel->show();
        panel->SetRecordTotal(0);
    }

    F.DockActive = 1;
    FirstPass = 1;
    Scheduled = false;
    Period = ListenIntervalCal(o.ListeningModeInterval, o.ListeningModeUnits);
    return true;
}

void TListeningMode::CreateOneListenFrame()
{
    Ui::DockFrame* ui = Frame.ui();
    auto* panel = new TfraListenDockStatus(ui->scrListeningDocksContents);
    panel->setObjectName(QStringLiteral("ListenStatusFrame%1").arg(FrameCount));
    // Top-aligned: each new panel goes below the others (before the stretch).
    if (auto* column = qobject_cast<QVBoxLayout*>(ui->scrListeningDocksContents->layout()))
        column->insertWidget(column->count() - 1, panel);
    if (size_t(FrameCount) >= Panels.size())
        Panels.resize(size_t(FrameCount) + 1);
    Panels[size_t(FrameCount)] = panel;
    ++FrameCount;
}

// --- the timer ------------------------------------------------------------------------------

void TListeningMode::tmr_ListeningModeTimer()
{
    QTimer& timer = Frame.tmr_ListeningMode;
    if (!timer.isActive())
        return;
    timer.stop();
    if (Running)
        return;
    // A period longer than one run of the timer: the next piece of the wait.
    if (Scheduled && !NextPass.hasExpired()) {
        ArmTimer();
        return;
    }
    const TGlobalOptions& o = Frame.Options();
    Period = ListenIntervalCal(o.ListeningModeInterval, o.ListeningModeUnits);
    Scheduled = false;
    if (Frame.F.FlashUploading == 1 || Frame.F.FlashUploaded == 1)
        return;
    ListeningModeDownload(FirstPass == 1);
}

void TListeningMode::ArmTimer()
{
    const qint64 left = std::max<qint64>(0, NextPass.remainingTime());
    const qint64 piece = std::max(1, platform::Ms(listendelays::TimerPiece));
    Frame.tmr_ListeningMode.start(int(std::min(left, piece)));
}

qint64 TListeningMode::NextPassDueInMs() const { return Scheduled ? NextPass.remainingTime() : -1; }

// --- one pass -------------------------------------------------------------------------------

bool TListeningMode::ListeningModeDownload(bool)
{
    // The body follows the field FirstListeningPass, whatever the caller passed.
    QPointer<TfraDockInfo> alive(&Frame);
    Running = true;
    int faults = 0;
    const QStringList docks = ListeningDockList ? *ListeningDockList : QStringList();
    if (TfraDockStatus* status = Frame.DockStatusFrame()) {
        Reset(status->ledQNDetected(), lampcolor::Lime);
        Reset(status->ledQNFaulted(), lampcolor::Lime);
        Reset(status->ledQNCalComplete(), lampcolor::Lime);
        LEDSuccessful(status->ledDockConnectiontStatus());
        if (!docks.isEmpty())
            LEDBlinking(status->ledQNProcessing(), lampcolor::Yellow);
    }

    for (int i = int(docks.size()) - 1; i >= 0; --i) {
        const TVisit visit = VisitDock(i, docks[i]);
        if (!alive)
            return false;  // the frame went away: nothing of it is touched
        if (visit == TVisit::Stopped)
            break;
        if (visit == TVisit::Failed)
            ++faults;
    }
    if (Stopping()) {
        // The program ends: no totals, no next pass.
        Running = false;
        return false;
    }
    EndOfPass(faults);
    FirstPass = 0;
    Running = false;
    NextPass = QDeadlineTimer(std::max<qint64>(0, Period));
    Scheduled = true;
    ArmTimer();
    return true;
}

TListeningMode::TVisit TListeningMode::VisitDock(int Index, const QString& Address)
{
    QPointer<TfraDockInfo> alive(&Frame);
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TfraListenDockStatus* panel = Panel(Index);
    if (Stopping())
        return TVisit::Stopped;
    // A connection left over from the dock before never serves this one.
    if (dock->Enabled()) {
        LeaveDock();
        if (!alive)
            return TVisit::Stopped;
    }

    Frame.UseNetworkDock(Address);
    QString ip, serial, alias;
    bool updateName = false;
    Frame.FSeams.DockTable->GetDockDescription(Address, false, ip, serial, updateName, alias);
    RowSerial = serial;
    F.DockDescription = alias;
    TfraDockStatus* status = Frame.DockStatusFrame();
    if (status)
        status->gbDockStatus()->setToolTip(alias);

    if (panel) {
        Reset(panel->ledFault(), lampcolor::Red);
        Reset(panel->ledOK(), lampcolor::Lime);
    }
    Frame.ui()->lblCurrentRecInfo->setText(QStringLiteral("Dock %1 Queried at %2").arg(RowSerial, Frame.NowText()));

    const uint8_t echo = PingListenDock();
    if (!alive)
        return TVisit::Stopped;
    if (Stopping())
        return TVisit::Stopped;
    if (echo != 2) {
        DockFault(panel, QStringLiteral("FAILED to Connect"));
        return TVisit::Failed;
    }

    if (!dock->Enabled()) {
        dock->SetEnabled(true);
        if (!alive)
            return TVisit::Stopped;
        platform::PumpUntil([&] { return !alive || ProgramEnding() || dock->Enabled(); },
                            platform::Ms(listendelays::EnableWait));
        if (!alive)
            return TVisit::Stopped;
    }
    if (Stopping()) {
        LeaveDock();
        return TVisit::Stopped;
    }
    if (!dock->Enabled()) {
        FramePanel(2, QStringLiteral("Dock %1 Could NOT be enabled at %2").arg(RowSerial, Frame.NowText()));
        DockFault(panel, QStringLiteral("Dock Enable FAILED"));
        LeaveDock();
        return TVisit::Failed;
    }

    // The download takes the dock's record count from this read: a test the
    // dock reports ended from now on may be missing from it.
    Frame.FDockHoldings.CountAsked();
    const bool read = dock->ReadConfig();
    if (!alive)
        return TVisit::Stopped;
    if (Stopping()) {
        LeaveDock();
        return TVisit::Stopped;
    }
    if (!read) {
        FramePanel(2, QStringLiteral("Dock %1 Could NOT read configuration at %2").arg(RowSerial, Frame.NowText()));
        DockFault(panel, QStringLiteral("Reading Configuration FAILED"));
        // Disabled, so that the next dock gets a connection of its own.
        LeaveDock();
        return TVisit::Failed;
    }

    const QString configSerial = FormatDockSerNum(int32_t(dock->Config()->DockSerial));
    QString noAlias;
    bool changed = false;
    if (Frame.FSeams.DockTable->UpdateDockInfo(configSerial, Address, F.IsNetworkDock == 1, noAlias, changed, true))
        MemoLine(panel, QStringLiteral("NOTE: Dock serial number updated in Setup to %1 based Dock configuration")
                            .arg(configSerial));

    Frame.FSeams.DockTable->GetDockDescription(Address, false, ip, serial, updateName, alias);
    RowSerial = serial;
    F.DockDescription = alias;
    const bool hasAlias = !alias.trimmed().isEmpty();
    if (status)
        status->gbDockStatus()->setToolTip(alias);
    if (panel) {
        panel->gbListenStatus()->setToolTip(alias);
        panel->gbListenStatus()->setTitle(hasAlias ? alias + QStringLiteral(" (") + RowSerial + QStringLiteral(")")
                                                   : RowSerial);
        panel->cbDetails()->setToolTip(Address);
    }

    F.DockSerialText = configSerial;
    FramePanel(2, QStringLiteral("Dock %1 Queried at %2").arg(configSerial, Frame.NowText()));
    const QString tab = hasAlias ? alias + QStringLiteral(" (") + configSerial + QStringLiteral(")")
                                 : QStringLiteral("Norvale Dock (%1)").arg(configSerial);
    const QString group = hasAlias ? alias.left(30).trimmed() + QStringLiteral(" (") + configSerial + QStringLiteral(")")
                                   : QStringLiteral("Listening Mode - Dock (%1)").arg(configSerial);
    if (QTabWidget* pages = Frame.DockPageControl()) {
        const int i = pages->indexOf(Frame.DockTabSheet());
        if (i >= 0)
            pages->setTabText(i, tab);
    }
    if (status)
        status->gbDockStatus()->setTitle(group);

    if (FirstPass == 1) {
        const bool newer = Frame.CheckForFlashUpdate(F.DockFlashFileName);
        if (!alive)
            return TVisit::Stopped;
        if (newer)
            FlashNotice(panel, configSerial);
        if (!alive)
            return TVisit::Stopped;
    }
    if (Stopping()) {
        LeaveDock();
        return TVisit::Stopped;
    }

    const bool downloaded = Frame.FSeams.DockMemory->DockDownload(Index);
    if (!alive)
        return TVisit::Stopped;
    panel = Panel(Index);
    if (downloaded) {
        if (panel)
            LEDSuccessful(panel->ledOK());
    } else if (panel) {
        LEDFault(panel->ledFault(), QStringLiteral("Download FAILED"));
    }

    LeaveDock();
    if (!alive)
        return TVisit::Stopped;
    if (Stopping())
        return TVisit::Stopped;
    return downloaded ? TVisit::Done : TVisit::Failed;
}

void TListeningMode::FlashNotice(TfraListenDockStatus* Panel, const QString& Serial)
{
    // The message once per run for all docks; the notes for every dock behind.
    if (GlobalVars && GlobalVars->GlobalOptions.ShowListenFlashNotice) {
        GlobalVars->GlobalOptions.ShowListenFlashNotice = false;
        Dialogs().ShowMessage(QStringLiteral("DOCK %1 :  A updated Quilant Norvale Flash file is available for the Dock "
                                             "and should be updated!\r\n\r\nChange all Docks to LIVE mode to perform "
                                             "the update automatically.")
                                  .arg(Serial),
                              platform::MsgKind::Information);
    }
    MemoLine(Panel, QStringLiteral("NOTE: New flash file is Available!"));
    MemoLine(Panel, QStringLiteral("Change the Dock Mode to LIVE to perform the update automatically."));
}

void TListeningMode::LeaveDock()
{
    QPointer<TfraDockInfo> alive(&Frame);
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (!dock->Enabled())
        return;
    dock->SetEnabled(false);
    if (!alive)
        return;
    platform::PumpUntil([&] { return !alive || ProgramEnding() || !dock->Enabled(); },
                        platform::Ms(listendelays::DisableWait));
}

void TListeningMode::DockFault(TfraListenDockStatus* Panel, const QString& Text)
{
    MemoLine(Panel, Frame.NowText() + QStringLiteral(" - ") + Text);
    if (Panel)
        LEDFault(Panel->ledFault(), Text);
}

void TListeningMode::MemoLine(TfraListenDockStatus* Panel, const QString& Text)
{
    if (Panel)
        Panel->AddHistoryLine(Text);
}

void TListeningMode::EndOfPass(int Faults)
{
    Ui::DockFrame* ui = Frame.ui();
    const TGlobalOptions& o = Frame.Options();
    TfraDockStatus* status = Frame.DockStatusFrame();
    if (status) {
        Reset(status->ledDockConnectiontStatus(), lampcolor::Lime);
        Reset(status->ledQNProcessing(), lampcolor::Yellow);
        Reset(status->ledQNConnected(), lampcolor::Yellow);
        if (Faults == 0) {
            Reset(status->ledQNFaulted(), lampcolor::Red);
            LEDSuccessful(status->ledQNCalComplete());
        } else {
            LEDBlinking(status->ledQNFaulted(), lampcolor::Red);
            Reset(status->ledQNCalComplete(), lampcolor::Lime);
        }
        status->gbDockStatus()->setTitle(QStringLiteral("Listening Mode"));
    }
    if (QTabWidget* pages = Frame.DockPageControl()) {
        const int i = pages->indexOf(Frame.DockTabSheet());
        if (i >= 0)
            pages->setTabText(i, QStringLiteral("Norvale Dock (Listening Mode)"));
    }
    ui->gbDockEepromDownload->setTitle(QStringLiteral("Waiting for Dock Query..."));

    const QDateTime now = QDateTime::currentDateTime();
    QDateTime next;
    switch (o.ListeningModeUnits) {
    case 1: next = now.addSecs(qint64(o.ListeningModeInterval) * 60); break;
    case 2: next = now.addSecs(qint64(o.ListeningModeInterval) * 3600); break;
    case 3: next = now.addDays(o.ListeningModeInterval); break;
    default: break;  // the label stays as it is
    }
    if (next.isValid())
        ui->lblCurrentRecInfo->setText(
            QStringLiteral("Next Dock Query at %1").arg(FormatDateTimeText(next, o.FormatSettings)));
}

// --- the echo of a listening dock --------------------------------------------------------

uint8_t TListeningMode::PingListenDock()
{
    QPointer<TfraDockInfo> alive(&Frame);
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    F.PingResult = 0;
    if (dock->USBDevice())
        return 0;
    const QString address = dock->EthernetAddress();
    FramePanel(0, QStringLiteral("Waiting for Ping Return from IP Address:  %1").arg(address));
    const int timeout = std::max(0, Frame.Options().DockTimeout) * 1000;
    TPing* ping = Frame.Ping1();
    ping->SetAddress(address);
    ping->SetTimeout(timeout);
    ping->StartThreadedPing();
    // The echo handler sets PingResult (1 no reply, 2 reply).
    platform::PumpUntil([&] { return !alive || ProgramEnding() || alive->State().PingResult != 0; },
                        timeout + platform::Ms(listendelays::PingGrace));
    if (!alive)
        return 1;
    if (F.PingResult == 0)
        F.PingResult = 1;
    return F.PingResult;
}
