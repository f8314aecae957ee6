#include "dockhost/MainWindow.h"

#include "dockhost/FlashScans.h"
#include "dockhost/MainTexts.h"
#include "dockframe/DockFrame.h"
#include "dockframe/FirmwareUpdates.h"
#include "links/NorvaleDock.h"
#include "links/Ping.h"
#include "links/USB.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "shell/DBChecks.h"
#include "shell/DBSettings.h"
#include "shell/DockStatus.h"
#include "shell/ErrorLog.h"
#include "shell/GlobalVars.h"
#include "shell/LaunchProgram.h"
#include "shell/Options.h"
#include "shell/Pictures.h"
#include "shell/PrinterInstalled.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/RegistryDefaults.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "shell/StartUp.h"
#include "shell/TempSel.h"
#include "shell/TrailingBackslash.h"
#include "ui_Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTabWidget>

#include <cstdio>

using platform::Dialogs;
using platform::MsgKind;

TfrmMain* frmMain = nullptr;

namespace {

// Why the program cannot start, on the standard error as well ("dockhost: "
// and the text with plain line ends).
void SayOnTerminal(const QString& Text)
{
    std::fprintf(stderr, "dockhost: %s\n",
                 qUtf8Printable(QString(Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    std::fflush(stderr);
}

}  // namespace

TfrmMain::TfrmMain(TMainSetup Setup, QWidget* Parent)
    : QMainWindow(Parent), ui(std::make_unique<Ui::TfrmMain>()), FSetup(std::move(Setup))
{
    ui->setupUi(this);
    frmMain = this;
    FProgramFolder = ProgramFolder();
    if (!FSetup.Listening)
        FSetup.Listening = MakeListeningStartUp();

    ui->stbAction->SetPanelCount(2);
    ui->stbAction->Panel(0)->setMinimumWidth(500);
    ui->stbAction->Panel(1)->setMinimumWidth(50);
    ui->imgNorvale->setPixmap(DockPicture());
    // With more than five docks the status box grows over the picture.
    ui->DockStatusBox->raise();

    // The popup menu: "Close Now" (F12, also while the popup is not shown)
    // and an "Exit" without action.
    FPopupMenu = new QMenu(this);
    FPopupMenu->addAction(ui->CloseNow1);
    FPopupMenu->addAction(ui->PopupExit1);
    addAction(ui->CloseNow1);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { FPopupMenu->popup(mapToGlobal(At)); });

    connect(ui->TLVLaunch, &QAction::triggered, this, [this] { TLVLaunchClick(); });
    connect(ui->PrintSetup1, &QAction::triggered, this, [this] { PrintSetup1Click(); });
    connect(ui->Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(ui->mnuNetworkDockSetup1, &QAction::triggered, this, [this] { mnuNetworkDockSetup1Click(); });
    connect(ui->Options1, &QAction::triggered, this, [this] { Options1Click(); });
    connect(ui->CheckForUpdate1, &QAction::triggered, this, [this] { CheckForUpdate1Click(); });
    connect(ui->About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(ui->CloseNow1, &QAction::triggered, this, [this] { CloseNow1Click(); });

    // Components with their layout settings.
    FUSBDevice1 = std::make_unique<TUSBDevice>();
    FUSBDevice1->SetUseWindowsMsgs(true);
    FUSBDevice1->SetDeviceType(tpNorvale);  // lists the USB docks' device paths
    FNorvaleDock1 = std::make_unique<TNorvaleDock>();
    FNorvaleDock1->SetUSBDevice(nullptr);   // only a reader of dock flash files
    FNorvaleDock1->SetCommandTimeOut(3000);
    FPing1 = std::make_unique<TPing>();
    FPing1->SetSize(56);
    FPing1->SetTimeout(4000);
    FPing1->SetTTL(64);
    FPing1->OnEchoReply = [this](QObject* Sender, TICMP* Icmp, int Status) { Ping1EchoReply(Sender, Icmp, Status); };

    tmrFormUpload.setSingleShot(true);
    tmrFormUpload.setInterval(platform::Ms(maindelays::FormUpload));
    connect(&tmrFormUpload, &QTimer::timeout, this, [this] { tmrFormUploadTimer(); });
    tmrShutdown.setSingleShot(false);
    tmrShutdown.setInterval(platform::Ms(maindelays::ShutdownTick));
    connect(&tmrShutdown, &QTimer::timeout, this, [this] { tmrShutdownTimer(); });

    // Esc presses anywhere in the program are noted (CheckCancelState).
    qApp->installEventFilter(this);

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    qApp->removeEventFilter(this);
    ReleaseDocks();
    SetHourglass(false);
    if (OnErrorCloseMainWindow && frmMain == this)
        OnErrorCloseMainWindow = nullptr;
    if (frmMain == this)
        frmMain = nullptr;
}

QTabWidget* TfrmMain::pgNorvaleDocks() const { return ui->pgNorvaleDocks; }
TPanelStatusBar* TfrmMain::stbAction() const { return ui->stbAction; }
QScrollArea* TfrmMain::DockStatusBox() const { return ui->DockStatusBox; }
QLabel* TfrmMain::imgNorvale() const { return ui->imgNorvale; }
QAction* TfrmMain::TLVLaunch() const { return ui->TLVLaunch; }
QAction* TfrmMain::PrintSetup1() const { return ui->PrintSetup1; }
QAction* TfrmMain::Exit1() const { return ui->Exit1; }
QAction* TfrmMain::mnuNetworkDockSetup1() const { return ui->mnuNetworkDockSetup1; }
QAction* TfrmMain::Options1() const { return ui->Options1; }
QAction* TfrmMain::CheckForUpdate1() const { return ui->CheckForUpdate1; }
QAction* TfrmMain::About1() const { return ui->About1; }
QAction* TfrmMain::CloseNow1() const { return ui->CloseNow1; }

TfraDockInfo* TfrmMain::DockFrame(int Index) const
{
    return Index >= 0 && size_t(Index) < FDockFrames.size() ? FDockFrames[size_t(Index)].data() : nullptr;
}

TfraDockStatus* TfrmMain::DockStatusFrame(int Index) const
{
    return Index >= 0 && size_t(Index) < FDockStatusFrames.size() ? FDockStatusFrames[size_t(Index)].data()
                                                                   : nullptr;
}

QWidget* TfrmMain::DockTabSheet(int Index) const
{
    return Index >= 0 && size_t(Index) < FDockTabSheets.size() ? FDockTabSheets[size_t(Index)].data() : nullptr;
}

TfraDockInfo* TfrmMain::ListeningFrame() const { return FListeningDockCount > 0 ? DockFrame(FLiveDockCount) : nullptr; }

// --- creation -----------------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    // An error that escapes a handler closes this window through the
    // normal shutdown (after the log and the box).
    OnErrorCloseMainWindow = [this] { close(); };
    FDockCount = 0;
    SetHourglass(true);
    ui->TLVLaunch->setText(maintexts::LaunchCaption);
    ui->About1->setText(maintexts::AboutCaption);
    setWindowTitle(maintexts::WindowCaption);
    FShutdownConfirmed = false;
    setEnabled(false);
    SQLServerAvailable = false;
    FLaunchAdministrator = false;

    AppInfo.SetExeName(QCoreApplication::applicationFilePath());
    AppInfo.ReadVersionInfo();
    const QLocale locale = QLocale::system();
    bool ok = false;
    FProgramVersion = locale.toDouble(AppInfo.MajorVersion() + locale.decimalPoint() + AppInfo.MinorVersion(), &ok);
    if (!ok)
        FProgramVersion = 0;

    BadSerialDockIndex = 0;
    SoundFolder = FProgramFolder + QStringLiteral("Sounds") + QDir::separator();

    CreateGlobalVars(this);
    TGlobalOptions& o = GlobalVars->GlobalOptions;
    o.FormatSettings = QLocale::system();
    o.TLVProLocation = ReadRegistryString(VendalRegKey, QStringLiteral("TLVProLocation"));
    ui->TLVLaunch->setEnabled(ProgramFileExists(o.TLVProLocation, maintexts::DatabaseManagerFile));

    StartupChecks();
}

void TfrmMain::StartupChecks()
{
    TGlobalOptions& o = GlobalVars->GlobalOptions;
    if (LoadDBSettings(OrvikCryptor1)) {
        QString failure;
        if (!CheckDBConnection(false, &failure)) {
            // Said on the terminal too (under xvfb-run nobody sees the box),
            // before the box waits; the start failed.
            SayOnTerminal(failure);
            Dialogs().ShowMessage(failure, MsgKind::Error);
            SetProgramExitCode(1);
            EndProgram();
            return;
        }
        SQLServerAvailable = true;
    }

    // Settings that are there but cannot be read all read as missing: say
    // so, instead of sending the user to write settings anew, and end as a
    // failed start.
    const platform::Registry settings = platform::Registry::Machine();
    if (const QString problem = SQLServerAvailable ? QString() : settings.ReadProblem(); !problem.isEmpty()) {
        const QString text = maintexts::UnreadableSettingsText.arg(settings.FilePath(), problem, ProductName);
        SayOnTerminal(text);
        Dialogs().ShowMessage(text, MsgKind::Error);
        SetProgramExitCode(1);
        EndProgram();
        return;
    }

    if (SQLServerAvailable) {
        GetEmailSettings(o.EmailEnabled, o.EmailRecipient, o.SMTPAddress, o.EmailAddedText);
        if (!CheckStartupVersions(FProgramVersion)) {
            EndProgram();
            return;
        }
        FLatestDockFlashFile = GetLatestFlashVersion(dockflashfiles::Folder(), *FNorvaleDock1);
        tmrFormUpload.setInterval(platform::Ms(maindelays::FormUpload));
        tmrFormUpload.start();
    } else if (ProgramFileExists(o.TLVProLocation, maintexts::AdministratorFile)) {
        if (!Dialogs().AskYesNo(maintexts::LaunchAdministratorQuestion.arg(DBSettings.DatabaseName, ProductName))) {
            EndProgram();
            return;
        }
        FLaunchAdministrator = true;
    } else {
        // The administration program is a Windows program: say where the
        // settings live here and how to write them, on the terminal too, and
        // end as a failed start.
        const QString text = maintexts::NoDatabaseSettingsText.arg(DBSettings.DatabaseName, ProductName,
                                                                   platform::Registry::DefaultPath());
        SayOnTerminal(text);
        Dialogs().ShowMessage(text);
        SetProgramExitCode(1);
        EndProgram();
        return;
    }

    ui->PrintSetup1->setEnabled(FSetup.PrinterInstalled ? FSetup.PrinterInstalled() : PrinterInstalled());
    if (FLaunchAdministrator) {
        tmrFormUpload.setInterval(platform::Ms(maindelays::FormUpload));
        tmrFormUpload.start();
        Status(maintexts::LoadingAdministratorText);
        setEnabled(true);
    }
}

// --- the continuation ------------------------------------------------------------------------

void TfrmMain::tmrFormUploadTimer()
{
    tmrFormUpload.stop();
    if (ProgramEnding())
        return;
    if (FLaunchAdministrator) {
        LaunchProgram(maintexts::AdministratorFile, GlobalVars->GlobalOptions.TLVProLocation);
        close();
        return;
    }
    if (frmOptions1)
        frmOptions1->OnSettingsChanged = [this](QObject* Sender, const QString& CalNow, const QString& SkipCal) {
            GlobalDockUpdate(Sender, CalNow, SkipCal);
        };
    if (frmStartUp1)
        frmStartUp1->show();

    if (!LoadRegistryDefaults())
        return;

    TGlobalOptions& o = GlobalVars->GlobalOptions;
    if (o.SoftwareType == RunMode::QC) {
        if (frmTempSel)
            frmTempSel->exec();
        if (!GlobalVars || ProgramEnding())
            return;
        if (o.TemplateName == maintexts::CancelTemplateName) {
            close();
            return;
        }
        QString caption = windowTitle() + QStringLiteral(" - [ Template: ") + o.TemplateName + QStringLiteral(" ]");
        if (o.AlwaysEnterSerialNumber)
            caption += maintexts::SerialPromptCaption;
        setWindowTitle(caption);
    }
    LoadAllDocks();
}

bool TfrmMain::LoadRegistryDefaults()
{
    TRegistryDefaultsHooks hooks;
    hooks.ProgramFolder = FProgramFolder;
    hooks.GetLatestQuilantFlash = [](TGlobalOptions& O) { return ::GetLatestQuilantFlash(O); };
    hooks.PrinterInstalled = FSetup.PrinterInstalled;
    hooks.AppendCaption = [this](const QString& Suffix) { setWindowTitle(windowTitle() + Suffix); };
    hooks.EndProgram = [this] { EndProgram(); };
    bool loaded = false;
    try {
        loaded = ::LoadRegistryDefaults(GlobalVars->GlobalOptions, hooks);
    } catch (const ESessionFolderError& E) {
        // The error log, the box and the closing (which then saves nothing).
        AppException(E.Message());
        return false;
    }
    FSettingsLoaded = loaded;
    return loaded;
}

void TfrmMain::SaveRegistryDefaults()
{
    if (GlobalVars)
        ::SaveRegistryDefaults(GlobalVars->GlobalOptions);
}

// --- window events ---------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    if (FormClose())
        Event->accept();
    else
        Event->ignore();
}

void TfrmMain::resizeEvent(QResizeEvent* Event)
{
    QMainWindow::resizeEvent(Event);
    FormResize();
}

bool TfrmMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Seen at the widget it goes to (the window system's window gets it
        // first, then hands it on). A press that is not taken reaches each
        // widget up the parent chain (as copies with the same time stamp):
        // it counts once.
        auto* widget = qobject_cast<QWidget*>(Watched);
        if (widget && key->key() == Qt::Key_Escape && !key->isAutoRepeat() &&
            !(FEscCounted && key->timestamp() == FLastEscStamp)) {
            FEscCounted = true;
            FLastEscStamp = key->timestamp();
            // Esc that closes a message box, a dialog or a popup menu is
            // that window's: it does not abandon the start-up.
            if (!qobject_cast<QDialog*>(widget->window()) && !QApplication::activePopupWidget()) {
                ++FEscPresses;
                platform::WakeWaiters();
            }
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmMain::FormResize()
{
    const int docks = FLiveDockCount + FListeningDockCount;
    ui->pgNorvaleDocks->resize(width() - ui->DockStatusBox->width() - 10,
                               height() - ui->stbAction->height() - 55);
    ui->DockStatusBox->resize(ui->DockStatusBox->width(), docks > 5 ? height() - 83 : 337);
}

// --- small helpers ------------------------------------------------------------------------------

void TfrmMain::Status(const QString& Text) { ui->stbAction->SetPanelText(0, Text); }

void TfrmMain::SetHourglass(bool On)
{
    if (On == FHourglass)
        return;
    FHourglass = On;
    if (On)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmMain::SetStatusColour(bool Red)
{
    ui->stbAction->SetAlert(Red);
    QFont f = ui->stbAction->font();
    f.setBold(true);
    ui->stbAction->setFont(f);
}

void TfrmMain::ShowMainStatusMessage() { ui->stbAction->SetPanelText(1, maintexts::DetectionFailedText); }

void TfrmMain::BadInstrSerialDock(QObject*) { ui->pgNorvaleDocks->setCurrentIndex(BadSerialDockIndex); }

void TfrmMain::ShowDockPage(int Index)
{
    // The sheet itself: its tab is shown even where tab and dock indexes
    // differ.
    if (QWidget* sheet = DockTabSheet(Index); sheet && ui->pgNorvaleDocks->indexOf(sheet) >= 0)
        ui->pgNorvaleDocks->setCurrentWidget(sheet);
}

void TfrmMain::EndProgram() { RequestProgramEnd(); }
