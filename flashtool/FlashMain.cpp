/*
 * Implements the flash upload window by wiring the device components' callbacks to member
 * handlers, all of which run on the GUI thread. The constructor creates each component after the
 * one it refers to, and the destructor deletes them in the reverse order. Control passes between
 * handlers through two single-shot timers: the instrument's online callback starts tmrInstrCon,
 * whose handler runs the checks, the file choice and StartFlash, and its offline callback starts
 * tmrInstrDisc, whose handler returns the window to idle. The flags FUploading, FUploadCompleted
 * and FAlreadyCurrent, set by Start, Stop, the program-flash result and the checks, decide which
 * closing message appears.
 */
#include "flashtool/FlashMain.h"

#include "flashtool/FlashDebug.h"
#include "flashtool/FlashFormat.h"
#include "flashtool/FlashPictures.h"
#include "flashtool/FlashTexts.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"

#include "ui_FlashMain.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>

using platform::Dialogs;
using platform::MsgKind;
namespace texts = flashtexts;

namespace flashtool {
namespace {

// The timer is parented to Owner, so Qt deletes it with the window. The two connection timers are
// single-shot, and the clock timer repeats.
QTimer* OneTimer(QObject* Owner, bool SingleShot)
{
    auto* t = new QTimer(Owner);
    t->setSingleShot(SingleShot);
    return t;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QWidget(Parent), ui(std::make_unique<Ui::frmFlashMain>())
{
    ui->setupUi(this);
    // Fixes the window at the size the layout gave it, so the user cannot resize it.
    setFixedSize(size());

    lblStatus = ui->lblStatus;
    gbInstrInfo = ui->gbInstrInfo;
    lblInstrType = ui->lblInstrType;
    lblInstFlashVer = ui->lblInstFlashVer;
    lblNewFlash = ui->lblNewFlash;
    lblFlashFileDate = ui->lblFlashFileDate;
    cbStart = ui->cbStart;
    cbStop = ui->cbStop;
    chkUseRadadad = ui->chkUseRadadad;
    cboUSBDocks = ui->cboUSBDocks;
    IpAddr = ui->IpAddr;
    cboNetDockList = ui->cboNetDockList;
    lblNetwrkDocks = ui->lblNetwrkDocks;
    panGauge = ui->panGauge;
    gauProgress = ui->gauProgress;
    panLED = ui->panLED;
    ledTX = ui->ledTX;
    ledRX = ui->ledRX;
    lblPageNum = ui->lblPageNum;
    lblFlashAdr = ui->lblFlashAdr;
    lblFlashTime = ui->lblFlashTime;
    Rev = ui->Rev;
    imgInstrument = ui->imgInstrument;
    imgDock = ui->imgDock;
    DebugWindow1 = ui->DebugWindow1;
    Exit1 = ui->Exit1;
    // The menu holds the two layout actions and is opened by the context-menu request connected at
    // the end of the constructor.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction(DebugWindow1);
    PopupMenu1->addAction(Exit1);

    // The pictures are drawn at the labels' current sizes, which are only known once setupUi has
    // run.
    imgInstrument->setPixmap(flashpictures::InstrumentPicture(imgInstrument->size()));
    imgDock->setPixmap(flashpictures::DockPicture(imgDock->size()));
    // Both flags start false, so both LEDs start green.
    PaintLeds();

    // --- components -----------------------------------------------------------------
    AppInfo = new TExeVersionInfo(this);

    USBDevice1 = new TUSBDevice(this);
    USBDevice1->SetDeviceType(tpNorvale);
    USBDevice1->SetReceiveBufferSize(szAuto);
    USBDevice1->SetUseWindowsMsgs(false);  // pipe data is handed over by Synchronize

    NorvaleDock1 = new TNorvaleDock(this);
    // The dock talks through this USB device until NetworkMode detaches it for a network dock.
    NorvaleDock1->SetUSBDevice(USBDevice1);
    NorvaleDock1->SetCommandTimeOut(DockCommandTimeOut);

    PelkoLink1 = new TPelkoLink(this);
    PelkoLink1->SetInstrumentType(tpQuilant);
    PelkoLink1->SetRS232Port(1);
    PelkoLink1->SetRS232BaudRate(LinkBaudRate);
    PelkoLink1->SetDefaultTimeOut(LinkDefaultTimeOut);
    PelkoLink1->SetLogging(tlOff);
    // These callbacks forward to member handlers. OnTimeOut is installed again by each Start and
    // cleared once the instrument is online.
    PelkoLink1->OnDebugReceive = [this](QObject* S, const QByteArray& D) { PelkoLink1DebugReceive(S, D); };
    PelkoLink1->OnDebugSend = [this](QObject* S, const QByteArray& D) { PelkoLink1DebugSend(S, D); };
    PelkoLink1->OnTimeOut = [this](QObject* S, uint16_t E) { PelkoLink1TimeOut(S, E); };

    Quilant1 = new TQuilant(this);
    Quilant1->SetPelkoLink(PelkoLink1);
    Quilant1->SetTimeOut(InstrumentTimeOut);
    // These three callbacks carry the upload: the result of program-flash, the online state and
    // the page progress.
    Quilant1->OnProgFlashSent = [this](QObject* S, int E) { Quilant1ProgFlashSent(S, E); };
    Quilant1->OnIsOnline = [this](QObject* S, bool Status) { Quilant1IsOnline(S, Status); };
    Quilant1->OnFlashProgress = [this](QObject* S, int P, int T) { Quilant1FlashProgress(S, P, T); };

    DockEnumerator1 = new TDockEnumerator(this);
    DockEnumerator1->SetDockType(TPDockType::tpNorvale);
    DockEnumerator1->OnListChanged = [this](QObject* S) { DockEnumerator1ListChanged(S); };

    // The connection timers fire once after a delay, while tmrDockLCDUpd repeats every ClockTick
    // to count the upload's seconds.
    tmrInstrCon = OneTimer(this, true);
    tmrInstrDisc = OneTimer(this, true);
    tmrDockLCDUpd = OneTimer(this, false);
    connect(tmrInstrCon, &QTimer::timeout, this, &TfrmMain::tmrInstrConTimer);
    connect(tmrInstrDisc, &QTimer::timeout, this, &TfrmMain::tmrInstrDiscTimer);
    connect(tmrDockLCDUpd, &QTimer::timeout, this, &TfrmMain::tmrDockLCDUpdTimer);

    // --- controls -------------------------------------------------------------------
    connect(cbStart, &QPushButton::clicked, this, &TfrmMain::cbStartClick);
    connect(cbStop, &QPushButton::clicked, this, &TfrmMain::cbStopClick);
    connect(chkUseRadadad, &QCheckBox::toggled, this, &TfrmMain::chkUseRadadadClick);
    connect(cboUSBDocks, &QComboBox::currentIndexChanged, this, &TfrmMain::cboUSBDocksChange);
    connect(cboNetDockList, &QComboBox::currentIndexChanged, this, &TfrmMain::cboNetDockListChange);
    connect(DebugWindow1, &QAction::triggered, this, &TfrmMain::DebugWindow1Click);
    connect(Exit1, &QAction::triggered, this, &TfrmMain::Exit1Click);
    // The click point is local to the window, so it is mapped to screen coordinates before the
    // menu opens there.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { PopupMenu1->popup(mapToGlobal(At)); });
}

TfrmMain::~TfrmMain()
{
    // The timers stop first, so no timeout reaches a handler while the components are being
    // deleted.
    tmrInstrCon->stop();
    tmrInstrDisc->stop();
    tmrDockLCDUpd->stop();
    // The components refer to each other: the instrument to its link, the
    // link to the dock, the dock to its USB device. Each goes before what it
    // refers to.
    delete Quilant1;
    // Deleting a child QObject removes it from the window's children, so Qt's later cleanup does
    // not delete it a second time.
    Quilant1 = nullptr;
    delete PelkoLink1;
    PelkoLink1 = nullptr;
    delete NorvaleDock1;
    NorvaleDock1 = nullptr;
    delete USBDevice1;
    USBDevice1 = nullptr;
    delete DockEnumerator1;
    DockEnumerator1 = nullptr;
}

// --- helpers ----------------------------------------------------------------------------

bool TfrmMain::DockUsed() const { return chkUseRadadad->isChecked(); }

bool TfrmMain::ConnectionRunning() const
{
    // Start is disabled by cbStartClick and enabled again by the time-out or offline handlers, and
    // Stop is enabled only by tmrInstrConTimer. Both being disabled while the instrument is
    // offline therefore means an attempt is still connecting.
    return !cbStart->isEnabled() && !cbStop->isEnabled() && !Quilant1->OnLine();
}

void TfrmMain::DockLines(int First, const QString& Upper, const QString& Lower)
{
    NorvaleDock1->WriteLCDLine(First, Upper);
    NorvaleDock1->WriteLCDLine(First + 1, Lower);
}

void TfrmMain::OfflineAndRemove()
{
    Quilant1->SetOnline(false);
    // Over infrared there is no dock display, so only the instrument goes offline.
    if (DockUsed())
        DockLines(0, texts::LcdPleaseRemove, texts::LcdInstrument);
}

void TfrmMain::SetStartControls(bool Enabled)
{
    cbStart->setEnabled(Enabled);
    // The transport checkbox follows Start, so the transport cannot change while a connection
    // runs.
    chkUseRadadad->setEnabled(Enabled);
}

void TfrmMain::SetCursorOn(const std::initializer_list<QWidget*>& Widgets, Qt::CursorShape Shape)
{
    for (QWidget* w : Widgets)
        w->setCursor(Shape);
}

std::vector<QWidget*> TfrmMain::CursorWidgets()
{
    // RestoreCursors and SetBusyCursors both use this list, so they always act on the same
    // widgets.
    return {this, gbInstrInfo, cbStop, gauProgress, panLED, chkUseRadadad, cboUSBDocks};
}

void TfrmMain::RestoreCursors()
{
    for (QWidget* w : CursorWidgets())
        w->unsetCursor();
}

void TfrmMain::SetBusyCursors()
{
    for (QWidget* w : CursorWidgets())
        w->setCursor(Qt::BusyCursor);
}

void TfrmMain::PaintLeds()
{
    // On red, off green.
    const auto paint = [](QLabel* Led, bool On) {
        Led->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #404040; border-radius: 7px;")
                               .arg(On ? QStringLiteral("#e02020") : QStringLiteral("#20b020")));
    };
    // The colour is read from the flags each time, so callers change the flags first and then
    // repaint.
    paint(ledTX, FLedTX);
    paint(ledRX, FLedRX);
}

void TfrmMain::AddDebugLine(const QString& Line)
{
    // Without a debug form the line is dropped.
    if (frmDebug)
        frmDebug->Debug->appendPlainText(Line);
}

// --- window ---------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Later shows, such as restoring the window after minimising it, neither move the window nor
    // append the version to the title again.
    if (FShownOnce)
        return;
    FShownOnce = true;
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    if (!FClosed) {
        // The flag ensures FormClose runs only once, however many close events arrive.
        FClosed = true;
        FormClose();
    }
    Event->accept();
}

void TfrmMain::FormShow()
{
    AppInfo->SetExeName(QCoreApplication::applicationFilePath());
    AppInfo->ReadVersionInfo();
    const QString version = AppInfo->FileVersion();
    // Version fields 1 and 2, joined by a dot, are appended to the title that the layout set.
    setWindowTitle(windowTitle() + TExeVersionInfo::GetVersionField(version, 1) + QLatin1Char('.') +
                   TExeVersionInfo::GetVersionField(version, 2));
    Rev->setText(QStringLiteral("Revision ") + TExeVersionInfo::GetVersionField(version, 3));
}

void TfrmMain::FormClose()
{
    // Without an enabled dock there is no slave mode to end and no display to clear.
    if (!NorvaleDock1->Enabled())
        return;
    bool busy = false;
    NorvaleDock1->SetSlaveMode(false, busy);  // "MST": the dock works on its own again
    DockLines(0, texts::LcdBlank, texts::LcdBlank);
}

void TfrmMain::DebugWindow1Click()
{
    if (!frmDebug)
        return;
    // raise brings an already open window to the front.
    frmDebug->show();
    frmDebug->raise();
}

void TfrmMain::Exit1Click() { close(); }

// --- transport --------------------------------------------------------------------------------

void TfrmMain::chkUseRadadadClick()
{
    if (!chkUseRadadad->isChecked()) {
        cboUSBDocks->hide();
        IpAddr->hide();
        cboNetDockList->hide();
        lblNetwrkDocks->hide();
        // Detaching the dock leaves the link on its serial port.
        PelkoLink1->SetNorvaleDock(nullptr);
        return;
    }
    PelkoLink1->SetNorvaleDock(NorvaleDock1);
    // The list as it is now: a dock plugged in after the program started counts.
    USBDevice1->RefreshDeviceList();
    // The list is read again just above, so an empty list really means no USB dock is present now.
    if (USBDevice1->DeviceList().isEmpty()) {
        Dialogs().ShowMessage(texts::NoUsbDocks, MsgKind::Information);
        NetworkMode();
        return;
    }
    if (Dialogs().AskYesNo(texts::UseUsbDock)) {
        NorvaleDock1->SetUSBDevice(USBDevice1);
        {
            // The blocker keeps the clear, the fill and the reset to -1 from calling
            // cboUSBDocksChange, so no device is chosen until the user picks one. Items are
            // numbered from 1, so item "k+1" is device list entry k.
            const QSignalBlocker quiet(cboUSBDocks);
            cboUSBDocks->clear();
            for (int k = 0; k < USBDevice1->DeviceList().size(); ++k)
                cboUSBDocks->addItem(texts::UsbDockItem + QString::number(k + 1));
            cboUSBDocks->setCurrentIndex(-1);
        }
        cboUSBDocks->show();
        platform::PumpOnce();
        Dialogs().ShowMessage(texts::PickUsbDock, MsgKind::Information);
        return;
    }
    NetworkMode();
    platform::PumpOnce();
    Dialogs().ShowMessage(texts::EnterNetworkDock, MsgKind::Information);
}

void TfrmMain::NetworkMode()
{
    IpAddr->show();
    cboNetDockList->show();
    lblNetwrkDocks->show();
    // The network dock takes its address from IpAddr on each Start, and the enumeration fills
    // cboNetDockList through DockEnumerator1ListChanged.
    NorvaleDock1->SetUSBDevice(nullptr);  // reached by TCP at its address
    DockEnumerator1->StartEnumeration();
}

void TfrmMain::cboUSBDocksChange()
{
    const int k = cboUSBDocks->currentIndex();
    // Index -1 (no choice), or an index past a list that has shrunk since the fill, chooses
    // nothing.
    if (k >= 0 && k < USBDevice1->DeviceList().size())
        USBDevice1->SetDeviceName(USBDevice1->DeviceList().at(k));
}

void TfrmMain::DockEnumerator1ListChanged(QObject*)
{
    const QSignalBlocker quiet(cboNetDockList);
    cboNetDockList->clear();
    // Item k of the combo is reply k, and cboNetDockListChange takes address k, so the two lists
    // must stay in the same order.
    cboNetDockList->addItems(DockEnumerator1->ReplyList());
    cboNetDockList->setCurrentIndex(-1);
}

void TfrmMain::cboNetDockListChange()
{
    const int k = cboNetDockList->currentIndex();
    // The address typed or picked here takes effect only at the next Start.
    if (k >= 0 && k < DockEnumerator1->AddressList().size())
        IpAddr->setText(DockEnumerator1->AddressList().at(k));
}

// --- start and connection ------------------------------------------------------------------------

void TfrmMain::cbStartClick()
{
    // Surrounding spaces are trimmed, so they do not count as a different address.
    const QString address = IpAddr->text().trimmed();
    if (NorvaleDock1->Enabled() && !NorvaleDock1->USBDevice() && NorvaleDock1->EthernetAddress() != address) {
        // Still connected to the dock of an earlier Start: the enabling below
        // must reach the dock chosen now.
        NorvaleDock1->SetEnabled(false);
    }
    NorvaleDock1->SetEthernetAddress(address);
    // These resets happen even when the warning below is cancelled.
    FFileAccepted = false;
    if (frmDebug)
        frmDebug->Debug->clear();
    FElapsedSeconds = 0;

    // On Cancel the controls stay enabled and nothing is started.
    if (!Dialogs().AskOkCancel(texts::EraseWarning, MsgKind::Warning))
        return;

    if (DockUsed()) {
        if (!NorvaleDock1->Enabled())
            NorvaleDock1->SetEnabled(true);
        if (TUSBDevice* usb = NorvaleDock1->USBDevice())
            usb->USBHaltedFlag = false;
        DockLines(2, texts::LcdInsertInstr, texts::LcdToFlash);
        // Installed again because Quilant1IsOnline cleared it during the previous connection.
        PelkoLink1->OnTimeOut = [this](QObject* S, uint16_t E) { PelkoLink1TimeOut(S, E); };
        SetStartControls(false);
        Quilant1->SetOnline(true);
        Dialogs().ShowMessage(texts::PlaceInDock, MsgKind::Information);
        // The attempt may already have ended (or the instrument come online)
        // while the message was up: the status then stays as that left it.
        if (ConnectionRunning())
            lblStatus->setText(texts::StatusConnecting);
    } else {
        // Over infrared the attempt starts only after this message is dismissed, so the status can
        // be set unconditionally.
        Dialogs().ShowMessage(texts::PlaceInFrontOfIrda, MsgKind::Information);
        lblStatus->setText(texts::StatusConnecting);
        PelkoLink1->OnTimeOut = [this](QObject* S, uint16_t E) { PelkoLink1TimeOut(S, E); };
        SetStartControls(false);
        Quilant1->SetOnline(true);
    }
    // The busy cursor is set only while still connecting. Quilant1IsOnline resets these widgets to
    // the arrow cursor.
    if (ConnectionRunning())
        SetCursorOn({this, panGauge, panLED, gbInstrInfo}, Qt::BusyCursor);
}

void TfrmMain::PelkoLink1TimeOut(QObject*, uint16_t)
{
    Dialogs().ShowMessage(texts::ConnectionTimeOut, MsgKind::Warning);
    // Enabling Start again ends the attempt as far as ConnectionRunning is concerned. The
    // instrument itself is not taken offline here.
    SetStartControls(true);
}

void TfrmMain::Quilant1IsOnline(QObject*, bool Status)
{
    if (!Status) {
        // All handling of a disconnection is deferred to tmrInstrDiscTimer after InstrDiscDelay.
        tmrInstrDisc->start(platform::Ms(InstrDiscDelay));
        return;
    }
    if (DockUsed())
        NorvaleDock1->SetPump(0, 0);
    // From here on link time-outs are not reported (the upload binds its own).
    PelkoLink1->OnTimeOut = nullptr;
    // The checks run from the timer after this callback has returned, not from inside the link's
    // callback.
    tmrInstrCon->start(platform::Ms(InstrConDelay));
    SetCursorOn({this, panGauge, panLED, gbInstrInfo}, Qt::ArrowCursor);
}

// --- checks, file choice and upload ------------------------------------------------------------

void TfrmMain::tmrInstrConTimer()
{
    tmrInstrCon->stop();
    lblStatus->setText(texts::StatusConnected);
    SetBusyCursors();
    SetStartControls(false);
    cbStop->setEnabled(true);

    // Type code 9 shows the single-gas name, and every other code shows the other name.
    lblInstrType->setText(Quilant1->InstrumentTypeCode() == flashformat::SingleGasType ? texts::TypeQuilant
                                                                                        : texts::TypeFerrind);
    // Shows the firmware text followed by the one-letter flash variant.
    lblInstFlashVer->setText(texts::FlashVersionPrefix + Quilant1->FirmwareText() + QLatin1Char(' ') +
                             QLatin1Char(Quilant1->FlashVariant()));
    platform::PumpOnce();

    const double version = flashformat::VersionNumber(Quilant1->FirmwareText());
    if (const std::optional<QString> refusal = flashformat::RefusalText(
            Quilant1->InstrumentTypeCode(), Quilant1->GXMode(), Quilant1->FlashVariant(), Quilant1->FirmwareText())) {
        Dialogs().ShowMessage(*refusal, MsgKind::Warning);
        OfflineAndRemove();
        return;
    }
    // Back online after an accepted file: the version of that file means the
    // upload took effect.
    if (FFileAccepted && FAcceptedVersion > 0 && flashformat::SameVersion(version, FAcceptedVersion)) {
        FAlreadyCurrent = true;
        OfflineAndRemove();
        return;
    }

    if (!SelectFlashFile()) {
        // A declined choice ends the connection as a plain close, not as an aborted upload.
        FUploading = false;
        FUploadCompleted = false;
        OfflineAndRemove();
        return;
    }
    if (!Quilant1->OnLine()) {
        // The instrument left while the file was chosen: the connection has
        // ended (the offline timer shows it), nothing is sent.
        FFileAccepted = false;
        lblNewFlash->setText(texts::UpgradingToLabel);
        lblFlashFileDate->setText(texts::FlashDateLabel);
        return;
    }
    if (DockUsed())
        DockLines(2, texts::LcdLoadingInstr, texts::LcdFlash);
    lblStatus->setText(texts::StatusUploading);
    FUploading = true;
    // The clock runs from here: through a dock the whole upload may run
    // inside StartFlash (each page's send waits in the event loop, and the
    // next page goes out from within that wait).
    tmrDockLCDUpd->start(platform::Ms(ClockTick));
    if (!Quilant1->StartFlash()) {
        // Nothing was sent (no image, or a GX instrument's loader is missing).
        tmrDockLCDUpd->stop();
        // The failure is passed through the same result handler an answer from the instrument
        // would use. FUploading is already true, so that handler does not return early.
        Quilant1ProgFlashSent(Quilant1, quilant::FlashNotAccepted);
    }
}

bool TfrmMain::SelectFlashFile()
{
    FFileAccepted = false;
    FAcceptedVersion = 0;
    // The chooser opens again after every rejected or declined file. An empty choice ends the
    // loop.
    for (;;) {
        const std::optional<QString> file = Dialogs().AskOpenFile(texts::OpenCaption, texts::BinaryFileFilter);
        if (!file)
            break;
        FFileAccepted = Quilant1->LoadFlashFile(*file);
        // A file that fails to load gets the error for the instrument's layout and type.
        if (!FFileAccepted) {
            Dialogs().ShowMessage(flashformat::InvalidFileText(Quilant1->GXMode(), Quilant1->InstrumentTypeCode()),
                                  MsgKind::Error);
            // Every continue leaves FFileAccepted false, so leaving through an empty choice
            // returns false.
            continue;
        }
        if (flashformat::FileTypeDiffers(Quilant1->FlashVariant(), Quilant1->FlashFileType()) &&
            !Dialogs().AskYesNo(flashformat::FileTypeDiffersText(Quilant1->FlashFileType()))) {
            FFileAccepted = false;
            continue;
        }
        if (!Dialogs().AskYesNo(texts::UpgradeToVersion + Quilant1->FlashFileVersionText())) {
            FFileAccepted = false;
            continue;
        }
        const double instrument = Quilant1->FirmwareVersion();
        const double file_ = Quilant1->FlashFileVersion();
        // The downgrade question is asked only when both versions are known. For example, an
        // instrument at 1.5 and a file at 1.2 ask, while an instrument at 0 skips the question.
        if (instrument > 0 && file_ > 0 && instrument > file_ && !Dialogs().AskYesNo(texts::OlderVersion)) {
            FFileAccepted = false;
            continue;
        }
        break;
    }
    if (FFileAccepted) {
        lblNewFlash->setText(texts::UpgradingToPrefix + Quilant1->FlashFileVersionText() + QLatin1Char(' ') +
                             QLatin1Char(Quilant1->FlashFileType()));
        lblFlashFileDate->setText(QLatin1Char('(') + Quilant1->FlashFileDateText() + QLatin1Char(')'));
        // Remembered for a reconnection of this instrument after the upload.
        FAcceptedVersion = Quilant1->FlashFileVersion();
    }
    return FFileAccepted;
}

void TfrmMain::Quilant1FlashProgress(QObject*, int Position, int Total)
{
    // For example, Position 4096 of 8192 on a GX instrument gives gauge 50, address "02100" and
    // page 32.
    gauProgress->setValue(flashformat::GaugePosition(Position, Total));
    lblFlashAdr->setText(flashformat::AddressText(Position));
    lblPageNum->setText(flashformat::PageText(Position, Quilant1->GXMode()));
}

void TfrmMain::tmrDockLCDUpdTimer()
{
    // FElapsedSeconds is reset only by Start, so the clock counts from 0 for each upload.
    ++FElapsedSeconds;
    lblFlashTime->setText(flashformat::ElapsedText(FElapsedSeconds));
}

void TfrmMain::Quilant1ProgFlashSent(QObject*, int Error)
{
    // A result after the window has seen the upload end (Stop, or the
    // instrument left and the abort was reported) has nothing to add.
    if (!FUploading)
        return;
    // The upload ended because the instrument left the link: the
    // disconnection's own timer reports the abort, once.
    if (Error == quilant::FlashStopped && !PelkoLink1->Connected())
        return;
    // A link that is already closing is not told again.
    if (PelkoLink1->Connected() && !PelkoLink1->Closing())
        PelkoLink1->Disconnect();
    // Zero or negative means the instrument accepted the upload. Both flags stay set until
    // tmrInstrDiscTimer shows the completion message.
    if (Error <= 0) {
        FUploadCompleted = true;
        FUploading = true;
    } else {
        // FUploading stays true here, so the later offline timer also reports an unexpected
        // disconnection.
        Dialogs().ShowMessage(texts::ProgramCommandFailed, MsgKind::Error);
    }
}

// --- the end of a connection -----------------------------------------------------------------------

void TfrmMain::tmrInstrDiscTimer()
{
    tmrInstrDisc->stop();
    RestoreCursors();
    lblStatus->setText(texts::StatusWaiting);
    // Stop is disabled and Start enabled, which makes ConnectionRunning false.
    SetStartControls(true);
    cbStop->setEnabled(false);
    tmrDockLCDUpd->stop();
    lblInstrType->setText(texts::TypeLabel);
    lblInstFlashVer->setText(texts::FlashVersionLabel);
    lblNewFlash->setText(texts::UpgradingToLabel);
    lblFlashFileDate->setText(texts::FlashDateLabel);

    // Completion takes priority over an abort, and an abort over a plain close. For example, a
    // refused instrument arrives here with neither flag set and gets the plain close message,
    // unless it was already current.
    if (FUploadCompleted) {
        FUploading = false;
        FUploadCompleted = false;
        if (DockUsed())
            DockLines(0, texts::LcdUploadDone0, texts::LcdUploadDone1);
        Dialogs().ShowMessage(flashformat::CompletedText(Quilant1->GXMode(), DockUsed()), MsgKind::Information);
    } else if (FUploading) {
        // Reported once: a later refusal or closed connection is not an abort.
        FUploading = false;
        Dialogs().ShowMessage(texts::UnexpectedDisconnect, MsgKind::Error);
    } else if (!FAlreadyCurrent) {
        Dialogs().ShowMessage(texts::ConnectionClosed, MsgKind::Information);
    }
    gauProgress->setValue(0);
    // FAlreadyCurrent only silences this one disconnection.
    FAlreadyCurrent = false;
}

void TfrmMain::cbStopClick()
{
    // The flags are cleared before going offline, so the disconnection reads as a plain close, and
    // a later program-flash result returns early.
    FUploading = false;
    FUploadCompleted = false;
    Quilant1->SetOnline(false);  // "STB"
    if (DockUsed())
        DockLines(0, texts::LcdPleaseRemove, texts::LcdInstrument);
}

// --- traffic -----------------------------------------------------------------------------------------

void TfrmMain::PelkoLink1DebugReceive(QObject*, const QByteArray& Data)
{
    // Latin-1 turns each byte into one character, so any traffic bytes can be shown.
    AddDebugLine(QStringLiteral("RCV#") + QString::fromLatin1(Data) + QLatin1Char('#'));
    FLedRX = !FLedRX;
    // Each traffic line toggles RX and sets TX to its opposite, so exactly one LED is red and the
    // two swap on every line.
    FLedTX = !FLedRX;
    PaintLeds();
}

void TfrmMain::PelkoLink1DebugSend(QObject*, const QByteArray& Data)
{
    AddDebugLine(QStringLiteral("SND#") + QString::fromLatin1(Data) + QLatin1Char('#'));
    // This matches the receive handler, so the LEDs alternate with every line whichever way the
    // data goes.
    FLedRX = !FLedRX;
    FLedTX = !FLedRX;
    PaintLeds();
}

}  // namespace flashtool
