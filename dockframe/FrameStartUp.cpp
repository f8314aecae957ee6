#include "dockframe/FrameStartUp.h"

#include "shell/DateText.h"
#include "dockframe/DockConfigWrite.h"
#include "dockframe/DockFrame.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/SessionEvents.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/BusyCursor.h"
#include "shell/DockStatus.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "ui_DockFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QTabWidget>
#include <QTime>

using platform::Dialogs;

namespace {

bool IsShopMode(uint16_t Mode)
{
    return Mode == RunMode::Shop || Mode == RunMode::ShopBeta || Mode == RunMode::ShopDebug || Mode == RunMode::QC;
}

}  // namespace

bool TFrameStartUp::DockEnable()
{
    TBusyCursor cursor;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (!dock->Enabled()) {
        // The main window enables a live dock before DockStartUp makes its
        // frame live, and the dock reports a seated instrument as soon as it
        // is connected: from here on such a report waits for the start-up.
        if (Frame.F.LiveMode != 1 && !Frame.ListeningMode())
            Frame.FEvents->LiveConnectionBegins();
        dock->SetEnabled(true);
        if (TUSBDevice* usb = dock->USBDevice())
            usb->USBHaltedFlag = false;
    }
    return dock->Enabled();
}

void TFrameStartUp::MainPanel(int Index, const QString& Text)
{
    if (TPanelStatusBar* bar = Frame.MainStatusBar())
        bar->SetPanelText(Index, Text);
}

void TFrameStartUp::Place(QTabWidget* PageControl, QWidget* TabSheet, const QString& FlashFileName,
                          TfraDockStatus* StatusFrame, TPanelStatusBar* MainStatusBar, int Index)
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    ui->pgeDockInfo->setTabText(ui->pgeDockInfo->indexOf(ui->tsQuilant), QStringLiteral("Quilant/Fer"));
    F.LiveMode = 1;
    F.DockFirmwareText = QStringLiteral("N/A");
    F.DockActive = 0;
    F.NetLinkState = 3;
    Frame.KeepPlacement(PageControl, TabSheet, Index, MainStatusBar, StatusFrame);
    ui->gbDockEepromDownload->setGeometry(8, 128, 633, 110);
    F.DockFlashFileName = FlashFileName;
    ui->pgeDockInfo->setCurrentWidget(ui->tsNorvaleDock);
    Frame.tmr_NetworkActivity.setInterval(Frame.NetworkVerifyPeriodMs());
    F.LastInstrumentSerial = 0;
    F.DownloadInProgress = 0;
    Frame.UpdateScreenInfo(Frame.Options().CalNow, Frame.Options().SkipCal);
    if (ui->cboDockCalInterval->count() == 0)
        for (int k = 1; k <= 180; ++k)
            ui->cboDockCalInterval->addItem(QString::number(k));
}

bool TFrameStartUp::DockStartUp(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow,
                                const QString& FlashFileName, TfraDockStatus* StatusFrame,
                                TPanelStatusBar* MainStatusBar, int Index)
{
    const bool started = StartDock(PageControl, TabSheet, EnableNow, FlashFileName, StatusFrame, MainStatusBar, Index);
    // An instrument the dock reported meanwhile is not served: the memo says so.
    if (!started)
        Frame.FEvents->StartUpFailed();
    return started;
}

bool TFrameStartUp::StartDock(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow,
                              const QString& FlashFileName, TfraDockStatus* StatusFrame,
                              TPanelStatusBar* MainStatusBar, int Index)
{
    TBusyCursor cursor;
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    Place(PageControl, TabSheet, FlashFileName, StatusFrame, MainStatusBar, Index);
    Frame.FEvents->StartUpBegins();

    if (Frame.IsNetworkDockComponent() && !dock->EthernetAddress().isEmpty()) {
        const QString address = dock->EthernetAddress();
        Frame.Ping1()->SetAddress(address);
        QString ip, serial, alias;
        bool updateName = false;
        Frame.FSeams.DockTable->GetDockDescription(address, false, ip, serial, updateName, alias);
        F.DockDescription = alias;
        if (StatusFrame)
            StatusFrame->gbDockStatus()->setToolTip(F.DockDescription);
        Frame.ui()->stbAction->setToolTip(QStringLiteral("Ethernet Address: %1").arg(address));
    }

    if (!EnableNow) {
        Frame.RearmNetworkTimer();
        return false;
    }

    F.PingResult = 2;
    if (StatusFrame) {
        StatusFrame->ledDockConnectiontStatus()->SetBlinking(false);
        StatusFrame->ledDockConnectiontStatus()->SetLedOnColor(lampcolor::Green);
    }

    // The dock may be calibrating an instrument on its own.
    MainPanel(1, QStringLiteral("Initializing Dock, Please Wait..."));
    dock->SetEnabled(true);
    const bool ready = WaitWhileBusy(startupdelays::BusyWaitSeconds, {40, 30, 20, 10}, false, Frame.ui()->stbAction, 0,
                                     QStringLiteral("Dock Busy(Instr Cal), Waiting to Start (%1 sec(s) remaining)..."));
    if (!ready) {
        F.StartingUp = 0;
        F.DockActive = 0;
        return false;
    }

    bool result = false;
    for (int attempt = 1; attempt <= startupdelays::Attempts; ++attempt) {
        if (attempt > 1 && !dock->Enabled())
            break;
        const TAttempt outcome = Attempt(attempt);
        if (outcome == TAttempt::Refused || outcome == TAttempt::StillBusy)
            return false;
        if (outcome == TAttempt::Started) {
            result = true;
            break;
        }
    }

    F.DockActive = 1;
    if (!dock->Enabled()) {
        if (Frame.IsNetworkDockComponent())
            Dialogs().ShowMessage(QStringLiteral("Connection Error: The dock with address %1 could not be enabled! "
                                                 "Check the dock status and try again.")
                                      .arg(dock->EthernetAddress()),
                                  platform::MsgKind::Error);
        else
            Dialogs().ShowMessage(QStringLiteral("Connection Error: A USB dock could not be enabled. Check the status "
                                                 "for all USB connected docks and try again."),
                                  platform::MsgKind::Error);
    }
    return result;
}

bool TFrameStartUp::AskBusy(bool SlaveMode)
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    dock->SetEnabled(true);
    bool busy = true;
    if (SlaveMode)
        dock->SetSlaveMode(true, busy);
    else
        dock->GetBusyStatus(busy);
    // A "not busy" from a dock that is not enabled counts as busy.
    return busy || !dock->Enabled();
}

bool TFrameStartUp::WaitWhileBusy(int Seconds, const QList<int>& AskAt, bool SlaveMode, TPanelStatusBar* AlertBar,
                                  int AlertPanel, const QString& CountdownText)
{
    const int second = std::max(1, platform::Ms(startupdelays::CountdownSecond));
    QElapsedTimer clock;
    clock.start();
    // The first question counts as the one at the full time.
    bool busy = AskBusy(SlaveMode);
    int lastAsked = Seconds;
    bool alert = false;
    bool counted = false;
    while (busy) {
        const qint64 leftMs = qint64(Seconds) * second - clock.elapsed();
        if (leftMs <= 0)
            break;
        const int left = int((leftMs + second - 1) / second);
        // Asked once when a mark is reached (also when a slow pass went past it).
        int reached = lastAsked;
        for (int m : AskAt)
            if (m >= left && m < reached)
                reached = m;
        if (reached != lastAsked) {
            lastAsked = reached;
            busy = AskBusy(SlaveMode);
            if (!busy)
                break;
        }
        MainPanel(1, CountdownText.arg(left));
        counted = true;
        if (AlertBar && !alert) {
            alert = true;
            AlertBar->SetAlert(true);
            AlertBar->SetPanelRaised(AlertPanel, true);
        }
        // Sleep until the next whole second of the countdown.
        const qint64 toNext = leftMs - qint64(left - 1) * second;
        platform::PumpFor(int(std::max<qint64>(1, toNext)));
    }
    if (AlertBar && alert) {
        AlertBar->SetAlert(false);
        AlertBar->SetPanelRaised(AlertPanel, false);
    }
    // The countdown is over: its last second stays in no status bar.
    if (counted)
        MainPanel(1, QString());
    return !busy;
}

void TFrameStartUp::ShowAdvancedLayout()
{
    Ui::DockFrame* ui = Frame.ui();
    ui->gbLCDDisplay->show();
    ui->gbDockCalInterval->show();
    ui->gbAccessPin->hide();
    ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    if (IsShopMode(Frame.RunMode())) {
        ui->gbDockAdvanced->show();
        ui->lblPumpSpeed->show();
        ui->tbrPumpSpeed->show();
        ui->lblDockBumpDuration1->show();
        ui->tbrBumpDur1->show();
        ui->gbLCDDisplay->hide();
    }
}

TFrameStartUp::TAttempt TFrameStartUp::Attempt(int Number)
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const TGlobalOptions& o = Frame.Options();
    if (Number > 1) {
        MainPanel(0, QStringLiteral("Initializing Dock Retry %1").arg(Number));
        platform::PumpOnce();
        platform::PumpFor(platform::Ms(startupdelays::RetryPause));
    }
    bool busy = false;
    dock->SetSlaveMode(true, busy);
    dock->SetCommandTimeOut(o.DockTimeout * 1000);
    Frame.Quilant1()->SetTimeOut(o.QuilantCommandTimeout);
    ShowAdvancedLayout();

    F.DockSerialNumber = 0;
    if (!dock->ReadConfig())
        return TAttempt::Failed;

    TDockConfigRecord* config = dock->Config();
    if (config->ProtocolVersion > 1 && config->FirmwareVersion >= 651) {
        Dialogs().ShowMessage(QStringLiteral("The firmware in dock %1 is incompatible with the Quilant Norvale PC "
                                             "software (Protocol Version mismatch [Dock: %2 PC: %3]).  Please visit %4 "
                                             "for an PC software upgrade or contact Kestrane Radizivurizoruv.")
                                  .arg(FormatDockSerNum(int32_t(config->DockSerial)))
                                  .arg(config->ProtocolVersion)
                                  .arg(1)
                                  .arg(DownloadWebAddress),
                              platform::MsgKind::Error);
        if (Frame.RunMode() != RunMode::Shop) {
            F.DockActive = 0;
            return TAttempt::Refused;
        }
    }

    WriteEmailSettings();
    ShowPowerLamp();
    CheckDockSerial();
    Frame.ui()->pgeDockInfo->setTabText(Frame.ui()->pgeDockInfo->indexOf(Frame.ui()->tsNorvaleDock),
                                        QStringLiteral("Dock"));
    ReconcileDockName();
    Frame.ShowDockCaptions(F.DockSerialText);

    Frame.FSeams.DockConfig->ShowDockConfiguration();
    for (QWidget* spin : {static_cast<QWidget*>(Frame.ui()->pbsDockGasCont1), static_cast<QWidget*>(Frame.ui()->pbsDockGasCont2),
                          static_cast<QWidget*>(Frame.ui()->pbsDockGasCont3), static_cast<QWidget*>(Frame.ui()->pbsDockGasCont4)}) {
        QPalette pal = spin->palette();
        pal.setColor(QPalette::Text, Qt::black);
        spin->setPalette(pal);
    }
    SetDockClock();

    if (QTabWidget* pages = Frame.DockPageControl()) {
        if (QWidget* sheet = Frame.DockTabSheet()) {
            const int i = pages->indexOf(sheet);
            if (i >= 0)
                pages->setTabVisible(i, true);
            // The main window creates the sheet disabled; a running dock's page is usable.
            sheet->setEnabled(true);
        }
        pages->show();
    }
    Frame.show();
    F.DockShutDown = 0;
    F.StartingUp = 1;
    F.FlashLinkLost = 0;
    if (QTabWidget* pages = Frame.DockPageControl())
        pages->setCurrentIndex(F.DockPageIndex);

    MainPanel(1, QStringLiteral("Waiting to StartUp..."));
    const bool slave = WaitWhileBusy(startupdelays::SlaveWaitSeconds, {30, 25, 20, 15, 10, 5, 1, 0}, true,
                                     Frame.MainStatusBar(), 1,
                                     QStringLiteral("Dock is Busy(Instrument Cal), Waiting to Enable %1 sec(s)..."));
    if (!slave) {
        F.StartingUp = 0;
        F.DockActive = 0;
        return TAttempt::StillBusy;
    }

    Frame.FSeams.DockMemory->DockDownload(1);
    Frame.tmrFlashUpload.start(platform::Ms(framedelays::FlashUploadCheck));

    const bool network = Frame.IsNetworkDockComponent();
    F.IsNetworkDock = network ? 1 : 0;
    Frame.ui()->stbAction->SetPanelText(1, network ? QStringLiteral("ETHERNET") : QStringLiteral("USB"));
    bool changed = false;
    QString alias = F.DockDescription;
    if (network)
        Frame.FSeams.DockTable->UpdateDockInfo(F.DockSerialText, dock->EthernetAddress(), true, alias, changed, true);
    else
        Frame.FSeams.DockTable->UpdateDockInfo(F.DockSerialText,
                                               Frame.FSeams.DockTable->FormatIPAddress(dock->Config()->IPAddress),
                                               false, alias, changed, dock->EthernetInstalled());
    F.DockDescription = alias;

    Frame.RearmNetworkTimer();
    F.NetLinkState = 0;
    return TAttempt::Started;
}

void TFrameStartUp::WriteEmailSettings()
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const TGlobalOptions& o = Frame.Options();
    if (!dock->Enable_Emailing() && !o.EmailEnabled)
        return;
    dock->SetEnable_Emailing(o.EmailEnabled);
    TDockConfigRecord* c = dock->Config();
    if (o.EmailEnabled) {
        for (int k = 0; k < 4; ++k)
            c->SmtpServer[size_t(k)] = uint8_t(o.SMTPAddress[size_t(k)]);
        c->EmailAddress.fill(0);
        c->EmailExtraText.fill(0);
        const QByteArray recipient = o.EmailRecipient.toLatin1().left(50);
        const QByteArray added = o.EmailAddedText.toLatin1().left(50);
        std::copy(recipient.begin(), recipient.end(), c->EmailAddress.begin());
        std::copy(added.begin(), added.end(), c->EmailExtraText.begin());
    }
    WriteConfigKeepingRecords(*dock, Frame.FDockHoldings);
    Frame.FSeams.DockConfig->DockConfigUpdated();
    MainPanel(1, QStringLiteral("Updating Email Settings on Dock %1").arg(FormatDockSerNum(int32_t(c->DockSerial))));
}

void TFrameStartUp::ShowPowerLamp()
{
    TLed* lamp = Frame.ui()->ledACPower;
    TUSBDevice* usb = Frame.NorvaleDock1()->USBDevice();
    bool busPowered = false;
    if (usb && !usb->DeviceName().isEmpty()) {
        std::array<uint8_t, 256> descriptor{};
        TDescriptorTable table;
        if (ReadConfigDescriptor(usb->DeviceName(), descriptor, table))
            busPowered = descriptor[7] == 0x80;
    }
    lamp->SetLedisOn(!busPowered);
    lamp->SetHint(busPowered ? QStringLiteral("Dock Power: USB Bus") : QStringLiteral("Dock Power: AC Adaptor"));
}

void TFrameStartUp::CheckDockSerial()
{
    TFrameState& F = Frame.F;
    TDockConfigRecord* c = Frame.NorvaleDock1()->Config();
    F.DockSerialText = FormatDockSerNum(int32_t(c->DockSerial));
    if (c->DockSerial == 0 || c->DockSerial > 99999) {
        const std::optional<QString> answer = Dialogs().AskText(
            QStringLiteral("Dock Serial Number Out of Range"),
            QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock"),
            QStringLiteral("00000"));
        bool isNumber = false;
        const qlonglong n = answer ? answer->trimmed().toLongLong(&isNumber) : 0;
        if (isNumber && n >= 1 && n <= 99999)
            c->DockSerial = uint32_t(n);  // sent with the configuration by the operator
        else if (isNumber)
            Dialogs().ShowMessage(QStringLiteral("Invalid Dock Serial Number! Please restart the program to enter the "
                                                 "correct serial number"),
                                  platform::MsgKind::Error);
    }
    F.DockSerialNumber = int32_t(c->DockSerial);
}

void TFrameStartUp::ReconcileDockName()
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TDockConfigRecord* c = dock->Config();
    QString ip, serial, alias;
    bool updateName = false;
    Frame.FSeams.DockTable->GetDockDescription(F.DockSerialText, true, ip, serial, updateName, alias);
    F.DockDescription = alias;
    const QString name = c->FirmwareVersion < 600 ? QString() : TfraDockInfo::ByteArrayToStr(c->DockName, 24);

    const QString a = F.DockDescription.left(24).trimmed();
    const QString n = name.left(24).trimmed();
    if (!a.isEmpty() && a != n && updateName) {
        // The trimmed description goes to the dock, followed by its zero.
        TfraDockInfo::StrToArray(c->DockName, a);
        WriteConfigKeepingRecords(*dock, Frame.FDockHoldings);
        Frame.FSeams.DockConfig->DockConfigUpdated();
    } else if (a.isEmpty() && updateName) {
        c->DockName[0] = 0;
        WriteConfigKeepingRecords(*dock, Frame.FDockHoldings);
        Frame.FSeams.DockConfig->DockConfigUpdated();
    } else if (!updateName && a.isEmpty() && !n.isEmpty()) {
        F.DockDescription = n;
    }
}

void TFrameStartUp::SetDockClock()
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    MainPanel(1, QStringLiteral("Updating Clock on Dock"));
    const QDateTime now = QDateTime::currentDateTime();
    const QString serial = QString::number(Frame.F.DockSerialNumber);
    if (dock->SetClock(now))
        MainPanel(1, QStringLiteral("Dock %1 Time Updated at %2")
                         .arg(serial, FormatLongTimeText(now.time(), Frame.Options().FormatSettings)));
    else
        MainPanel(1, QStringLiteral("Dock %1 Time Updated Failed!!").arg(serial));
}
