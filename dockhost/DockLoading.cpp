// Loading the docks at start-up: the dock table, the discovery, one frame,
// tab sheet and status panel per dock, the ping, the enabling and the
// start-up of each dock, and the report.

#include "dockhost/MainTexts.h"
#include "dockhost/MainWindow.h"

#include "dockframe/DockFrame.h"
#include "links/DockEnumerator.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DBSettings.h"
#include "shell/DateText.h"
#include "shell/DockSetup.h"
#include "shell/DockStatus.h"
#include "shell/DockTable.h"
#include "shell/GlobalVars.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramEnd.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "shell/StartUp.h"
#include "ui_DockFrame.h"
#include "ui_Main.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

using platform::Dialogs;
using platform::MsgKind;

namespace {

QString NowText()
{
    const QLocale locale = GlobalVars ? GlobalVars->GlobalOptions.FormatSettings : QLocale::system();
    return FormatDateTimeText(QDateTime::currentDateTime(), locale);
}

// A menu caption as the menu shows it: "&&" shows one ampersand, a single
// one only marks the access key.
QString CaptionAsShown(const QString& Caption)
{
    QString shown;
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == QLatin1Char('&')) {
            if (i + 1 < Caption.size() && Caption[i + 1] == QLatin1Char('&'))
                shown += Caption[++i];
            continue;
        }
        shown += Caption[i];
    }
    return shown;
}

}  // namespace

bool TfrmMain::StartUpStopped() const
{
    return FStartUpAbandoned || FShutdownBegun || FClosed || ProgramEnding() || !GlobalVars;
}

bool TfrmMain::LoadAllDocks()
{
    SetHourglass(true);
    setWindowTitle(windowTitle() + QLatin1Char(' ') + ShortVersion);
    if (frmDockSetup)
        frmDockSetup->DockEnumerator1->OnEnumerationStartFailed = [this](QObject*) { ShowMainStatusMessage(); };
    const int escState = FEscPresses;
    NewDocksFound = false;

    TGlobalOptions& o = GlobalVars->GlobalOptions;
    DockSetupDBPath = DockSetupDBPathFor(ReadRegistryString(VendalRegKey, QStringLiteral("dockhostLocation")));
    o.DockSetupConnectionString = DockSetupConnectionStringFor(DockSetupDBPath);

    const TDockTableStatus status = [this](const QString& Text) { Status(Text); };
    Status(maintexts::ScanningText);
    FRemoteList.clear();
    DockSetupDBAvailable = true;
    UpdateDockDatabase(status);
    if (QFileInfo(DockSetupDBPath).isFile()) {
        // The discovery's answers arrive (and may add dock table rows)
        // while this waits.
        if (frmDockSetup)
            frmDockSetup->AutoDetectDocks();
        for (int k = 0; k < maindelays::DiscoverySteps; ++k) {
            platform::PumpFor(platform::Ms(maindelays::DiscoveryStep));
            if (StartUpStopped())
                return true;
        }
        // Rows whose address is no dotted address get no frame and are never
        // pinged or connected to: the operator is told which they are.
        std::vector<TDockDefRow> invalid;
        LoadNetworkDockDef(FRemoteList, status, &invalid);
        if (ListeningDockList)
            GetListeningDockList(*ListeningDockList, status, &invalid);
        if (!invalid.empty())
            Dialogs().ShowMessage(InvalidDockAddressText(invalid), MsgKind::Warning);
    } else {
        Dialogs().ShowMessage(maintexts::DockTableMissingText.arg(DockSetupDBPath), MsgKind::Error);
        DockSetupDBAvailable = false;
        ui->mnuNetworkDockSetup1->setEnabled(false);
    }
    if (StartUpStopped())
        return true;

    Status(maintexts::UpdatingListText);
    const int usbCount = int(FUSBDevice1->DeviceList().size());
    FLiveDockCount = usbCount + int(FRemoteList.size());
    FListeningDockCount = ListeningDockList ? int(ListeningDockList->size()) : 0;
    Status(maintexts::InitializingDefinedText.arg(FLiveDockCount));
    const size_t places = size_t(FLiveDockCount + FListeningDockCount);
    FDockFrames.assign(places, nullptr);
    FDockStatusFrames.assign(places, nullptr);
    FDockTabSheets.assign(places, nullptr);
    if (frmStartUp1)
        frmStartUp1->close();

    for (int i = 0; i < FLiveDockCount; ++i) {
        SetHourglass(true);
        CreateOneDockFrame(DockModes::Live);
        if (i >= usbCount)
            DockFrame(i)->UseNetworkDock(QString());  // a network dock's frame keeps no USB device
        Status(maintexts::CreatingFrameText.arg(i + 1).arg(FLiveDockCount));
        platform::PumpOnce();
        if (CheckCancelState(false, escState)) {
            FStartUpAbandoned = true;
            return true;
        }
        if (StartUpStopped())
            return true;
    }
    if (FListeningDockCount > 0 && FSetup.Listening->Available())
        CreateOneDockFrame(DockModes::Listening);

    const int docks = FLiveDockCount + FListeningDockCount;
    ui->DockStatusBox->resize(ui->DockStatusBox->width(), docks > 5 ? height() - 83 : 337);

    if (docks == 0) {
        const QString setup = CaptionAsShown(ui->mnuNetworkDockSetup1->text());
        if (NewDocksFound) {
            Dialogs().ShowMessage(maintexts::NewDocksNoneConnectedText.arg(setup), MsgKind::Information);
            Status(maintexts::NewDocksAvailableStatus);
            mnuNetworkDockSetup1Click();
        } else {
            Dialogs().ShowMessage(maintexts::NoDocksText.arg(setup), MsgKind::Warning);
            Status(maintexts::NoDocksStatus);
        }
        setEnabled(true);
        SetHourglass(false);
        return true;
    }

    InitializeDocks(FLiveDockCount);
    FReadyDockCount = 0;
    FFailedDockCount = 0;
    for (int i = 0; i < FLiveDockCount; ++i) {
        StartLiveDock(i, escState);
        if (StartUpStopped())
            return true;
    }

    if (TfraDockInfo* listening = ListeningFrame()) {
        const int l = FLiveDockCount;
        FSetup.Listening->ListeningModeStartUp(*listening, ui->pgNorvaleDocks, DockTabSheet(l), l, ui->stbAction,
                                               DockStatusFrame(l), FLatestDockFlashFile);
        if (StartUpStopped())
            return true;
    }

    ShowStatusPanels();
    if (!ReportStartUp())
        return true;

    ui->stbAction->SetPanelText(1, maintexts::DatabaseNameText.arg(DBSettings.DatabaseName));
    ui->stbAction->setToolTip(maintexts::DatabaseHintText.arg(DBSettings.DatabaseName, DBSettings.ServerName,
                                                              DBSettings.ServerPort, DBSettings.ServerVersion));
    if (FReadyDockCount > 0)
        ui->pgNorvaleDocks->setCurrentIndex(0);
    if (NewDocksFound) {
        Dialogs().ShowMessage(maintexts::NewDocksDetectedText.arg(CaptionAsShown(ui->mnuNetworkDockSetup1->text())),
                              MsgKind::Information);
        Status(maintexts::NewDocksDetectedStatus);
        mnuNetworkDockSetup1Click();
        if (StartUpStopped())
            return true;
    }
    setEnabled(true);
    SetHourglass(false);
    if (TfraDockInfo* listening = ListeningFrame())
        listening->tmr_ListeningMode.start();
    return true;
}

void TfrmMain::StartLiveDock(int i, int EscState)
{
    TfraDockInfo* f = DockFrame(i);
    TfraDockStatus* panel = DockStatusFrame(i);
    QWidget* sheet = DockTabSheet(i);
    if (!f || !panel || !sheet)
        return;
    SetHourglass(true);
    if (FReadyDockCount > 0)
        ui->pgNorvaleDocks->setCurrentIndex(i);

    bool started = false;
    const uint8_t reply = PingDock(i);
    if (StartUpStopped())
        return;
    const bool network = reply != pingreply::Usb;
    TLed* lamp = panel->ledDockConnectiontStatus();
    if (reply == pingreply::Reply || reply == pingreply::Usb) {
        if (network)
            f->ui()->stbAction->SetPanelText(2, maintexts::NetworkVerificationText.arg(NowText()));
        for (int attempt = 1; !f->NorvaleDock1()->Enabled() && attempt <= maindelays::MaxEnableAttempts &&
                              f->FlashUploaded() == 0 && f->FlashUploadFailed() == 0;
             ++attempt) {
            if (attempt == 1) {
                Status(maintexts::EnablingText.arg(i + 1).arg(FLiveDockCount));
            } else {
                Status(maintexts::EnablingAttemptText.arg(i + 1)
                           .arg(FLiveDockCount)
                           .arg(attempt)
                           .arg(maindelays::MaxEnableAttempts));
                platform::PumpFor(platform::Ms(maindelays::EnableRetryPause));
                if (StartUpStopped())
                    return;
            }
            if (f->DockEnable()) {
                if (TUSBDevice* usb = f->USBDevice1())
                    usb->USBHaltedFlag = false;  // its pipes are polled from now on
                if (f->DockStartUp(ui->pgNorvaleDocks, sheet, true, FLatestDockFlashFile, panel, ui->stbAction, i)) {
                    ++FReadyDockCount;
                    started = true;
                }
                // The dock's firmware check ends its start-up; the wait ends
                // too when the program ends meanwhile.
                platform::PumpUntil([&] {
                    return f->StartingUp() == 0 || f->FlashLinkLost() != 0 || FEscPresses != EscState ||
                           StartUpStopped();
                });
            }
            // Esc or the frame's lost flash link first: the frame that lost
            // it has already told the program to end, and the start-up
            // still closes the window.
            if (CancelRequested(f->FlashLinkLost() != 0, EscState)) {
                AbandonStartUp();
                return;
            }
            if (StartUpStopped())
                return;
        }
        if (CancelRequested(f->FlashLinkLost() != 0, EscState)) {
            AbandonStartUp();
            return;
        }
    } else {
        if (network)
            f->ui()->stbAction->SetPanelText(2, maintexts::InitialVerificationFailedText.arg(NowText()));
        lamp->SetLedOnColor(lampcolor::Red);
        lamp->SetBlinking(true);
        started = false;
    }
    lamp->SetHint(network ? maintexts::IPAddressHint.arg(f->NorvaleDock1()->EthernetAddress())
                          : maintexts::LocalUsbHint);
    if (!started)
        ShowOffLineDock(i);
}

void TfrmMain::ShowOffLineDock(int i)
{
    TfraDockInfo* f = DockFrame(i);
    TfraDockStatus* panel = DockStatusFrame(i);
    QWidget* sheet = DockTabSheet(i);
    QTabWidget* pages = ui->pgNorvaleDocks;
    const int tab = pages->indexOf(sheet);
    ++FFailedDockCount;
    sheet->setEnabled(false);
    pages->setTabVisible(tab, false);
    sheet->setToolTip(f->DockDescription());
    pages->setTabToolTip(tab, f->DockDescription());
    panel->gbDockStatus()->setToolTip(f->DockDescription());
    if (f->IsNetworkDockComponent()) {
        // The frame supervises the link of the dock from now on.
        f->DockStartUp(pages, sheet, false, FLatestDockFlashFile, panel, ui->stbAction, i);
        QString address, serial, alias;
        bool updateName = false;
        f->Seams().DockTable->GetDockDescription(f->Ping1()->Address(), false, address, serial, updateName, alias);
        f->SetDockDescription(alias);
        Ui::DockFrame* fu = f->ui();
        const QString caption = maintexts::OffLineCaption + QLatin1Char(' ') + serial;
        const int own = fu->pgeDockInfo->indexOf(fu->tsNorvaleDock);
        fu->pgeDockInfo->setTabText(own, caption);
        fu->pgeDockInfo->setTabToolTip(own, f->DockDescription());
        fu->cmd_TestIPAddress->setEnabled(true);
        fu->gbDockActions->setEnabled(true);
        fu->cmd_Ethernet->setEnabled(false);
        fu->cbGetConfig->setEnabled(false);
        pages->setTabText(tab, caption);
        panel->gbDockStatus()->setTitle(caption);
        TLed* lamp = panel->ledDockConnectiontStatus();
        lamp->SetLedOnColor(lampcolor::Red);
        lamp->SetLedisOn(true);
        lamp->SetBlinking(true);
        lamp->SetHint(lamp->Hint() + maintexts::OffLineHintSuffix);
        f->show();
        f->setEnabled(true);
        pages->setTabVisible(tab, true);
        sheet->setEnabled(true);
    }
    f->SetDockIdle(1);
    f->SetDockShutDown(1);
}

void TfrmMain::ShowStatusPanels()
{
    // The panels of the visible frames, in index order from the top.
    auto* layout = static_cast<QVBoxLayout*>(ui->DockStatusList->layout());
    for (int i = int(FDockFrames.size()) - 1; i >= 0; --i) {
        TfraDockInfo* f = DockFrame(i);
        TfraDockStatus* panel = DockStatusFrame(i);
        if (!f || !panel || f->isHidden())
            continue;
        layout->removeWidget(panel);
        layout->insertWidget(0, panel);
        panel->show();
    }
}

bool TfrmMain::ReportStartUp()
{
    QString text = QString::number(FReadyDockCount) + maintexts::ReadyText;
    if (FReadyDockCount == 0 && FListeningDockCount > 0)
        text = QString::number(FListeningDockCount) + maintexts::ListeningOnlyText;
    else if (FListeningDockCount > 0)
        text = QString::number(FReadyDockCount) + maintexts::LiveAndListeningText.arg(FListeningDockCount);
    Status(text);

    for (int i = 0; i < FDockCount; ++i) {
        TfraDockInfo* f = DockFrame(i);
        if (f && f->FlashUploaded() != 0) {
            Dialogs().ShowMessage(maintexts::FlashUploadedText, MsgKind::Information);
            EndProgram();
            return false;
        }
    }
    if (FFailedDockCount > 0 && FFailedDockCount < FLiveDockCount)
        Dialogs().ShowMessage(maintexts::SomeDocksFailedText.arg(FFailedDockCount), MsgKind::Error);
    else if (FFailedDockCount == FLiveDockCount && FFailedDockCount != 0)
        Dialogs().ShowMessage(maintexts::AllDocksFailedText.arg(FFailedDockCount), MsgKind::Error);
    return !StartUpStopped();
}

bool TfrmMain::InitializeDocks(int Count)
{
    Status(maintexts::DocksFoundText.arg(Count));
    const QStringList& usb = FUSBDevice1->DeviceList();
    for (int i = 0; i < Count; ++i) {
        platform::PumpOnce();
        TfraDockInfo* f = DockFrame(i);
        if (!f || f->NorvaleDock1()->Enabled())
            continue;
        if (i < usb.size()) {
            if (TUSBDevice* device = f->USBDevice1())
                device->SetDeviceName(usb[i]);  // reads its descriptors and builds its pipes
        } else {
            f->NorvaleDock1()->SetUSBDevice(nullptr);
            f->NorvaleDock1()->SetEthernetAddress(FRemoteList.value(i - int(usb.size())));
        }
    }
    return true;
}

void TfrmMain::CreateOneDockFrame(const QString& Kind)
{
    const int index = FDockCount;
    if (index < 0 || size_t(index) >= FDockFrames.size())
        return;
    const TGlobalOptions& o = GlobalVars->GlobalOptions;

    auto* sheet = new QWidget(ui->pgNorvaleDocks);
    sheet->setObjectName(QStringLiteral("DockTabSheet%1").arg(index));
    sheet->setEnabled(false);
    auto* fill = new QVBoxLayout(sheet);
    fill->setContentsMargins(0, 0, 0, 0);
    const int tab = ui->pgNorvaleDocks->addTab(sheet, QString());
    ui->pgNorvaleDocks->setTabVisible(tab, false);

    auto* frame = new TfraDockInfo(sheet);
    frame->setObjectName(QStringLiteral("DockFrame%1").arg(index));
    fill->addWidget(frame);
    frame->OnBadInstrSerial = [this](QObject* Sender) { BadInstrSerialDock(Sender); };
    // The frame's firmware check may end the program (firmware it cannot use,
    // an instrument in the dock at the upgrade): the start-up's waits return
    // and the outer loop ends.
    frame->OnEndProgram = [this](QObject*) { EndProgram(); };
    frame->SetDockIdle(1);
    frame->SetDockShutDown(1);
    frame->hide();
    frame->tmr_NetworkActivity.setInterval(frame->NetworkVerifyPeriodMs());
    TQuilant* q = frame->Quilant1();
    q->SetFlashFileNameA(o.FlashFileNameA);
    q->SetFlashFileNameB(o.FlashFileNameB);
    q->SetFlashFileNameC(o.FlashFileNameC);
    q->SetFlashFileNameU(o.FlashFileNameU);
    q->SetFlashFileNameV(o.FlashFileNameV);
    q->SetFlashFileNameP(o.FlashFileNameP);
    q->SetFlashFileNameGXA(o.FlashFileNameGXA);
    q->SetFlashFileNameGXB(o.FlashFileNameGXB);
    q->SetFlashFileNameGXS(o.FlashFileNameGXS);
    q->SetFlashFileNameGXD(o.FlashFileNameGXD);

    auto* panel = new TfraDockStatus(ui->DockStatusList);
    panel->setObjectName(QStringLiteral("DockStatusFrame%1").arg(index));
    panel->PageControl = ui->pgNorvaleDocks;
    panel->PageIndex = index;
    panel->OnShowPage = [this](int Index) { ShowDockPage(Index); };
    panel->hide();

    FDockTabSheets[size_t(index)] = sheet;
    FDockFrames[size_t(index)] = frame;
    FDockStatusFrames[size_t(index)] = panel;
    if (Kind == DockModes::Live)
        ++FDockCount;
}

void TfrmMain::DestroyOneDockFrame()
{
    if (FDockCount <= 0)
        return;
    --FDockCount;
    const size_t i = size_t(FDockCount);
    // The frame first: its destructor ends its worker thread.
    delete FDockFrames[i].data();
    delete FDockTabSheets[i].data();
    delete FDockStatusFrames[i].data();
}

uint8_t TfrmMain::PingDock(int Index)
{
    FPingReply = pingreply::Waiting;
    TfraDockInfo* f = DockFrame(Index);
    if (!f || f->NorvaleDock1()->USBDevice())
        return pingreply::Usb;
    const int timeout = GlobalVars ? GlobalVars->GlobalOptions.DockTimeout : 3;
    FPingAddress = f->NorvaleDock1()->EthernetAddress();
    FPing1->SetAddress(FPingAddress);
    FPing1->SetTimeout(timeout * 1000);
    const QDateTime deadline = QDateTime::currentDateTimeUtc().addMSecs(qint64(timeout + 1) * 1000);
    FPing1->StartThreadedPing();
    Status(maintexts::WaitingForPingText.arg(FPing1->Address()));
    const qint64 left = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(deadline));
    platform::PumpUntil([&] { return FPingReply != pingreply::Waiting || StartUpStopped(); }, int(left));
    if (FPingReply == pingreply::Waiting)
        FPingReply = pingreply::NoReply;
    return FPingReply;
}

void TfrmMain::Ping1EchoReply(QObject*, TICMP*, int Status)
{
    FPingReply = Status == 1 ? pingreply::Reply : pingreply::NoReply;
}

bool TfrmMain::CancelRequested(bool CancelFlag, int EscState) const
{
    return CancelFlag || FEscPresses != EscState;
}

bool TfrmMain::CheckCancelState(bool CancelFlag, int EscState)
{
    if (!CancelRequested(CancelFlag, EscState))
        return false;
    ui->stbAction->SetPanelText(1, maintexts::EscapeText);
    EndProgram();
    return true;
}

void TfrmMain::AbandonStartUp()
{
    // The program is told to end first, so the closing that follows asks
    // nothing and cannot be refused; it shuts the idle started docks down.
    // A busy dock gets no command; the program ends all the same.
    FStartUpAbandoned = true;
    CheckCancelState(true, FEscPresses);
    close();
    SetHourglass(false);
}
