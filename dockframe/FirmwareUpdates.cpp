#include "dockframe/FirmwareUpdates.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "dockframe/SensorFormat.h"
#include "links/DockFlashFile.h"
#include "links/DockFrames.h"
#include "links/Events.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/BusyCursor.h"
#include "shell/GlobalVars.h"
#include "shell/ProgramFolder.h"
#include "shell/TrailingBackslash.h"
#include "ui_DockFrame.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

using platform::Dialogs;

namespace {

QString OverrideFolder;

// The question is asked once per program run, for all docks. Without a
// settings object (a frame on its own) the run's answer is kept here.
bool FallbackAskDockFlashUpgrade = true;

bool& AskDockFlashUpgrade()
{
    return GlobalVars ? GlobalVars->GlobalOptions.AskDockFlashUpgrade : FallbackAskDockFlashUpgrade;
}

const QString Gap = QStringLiteral("\r\n\r\n");

// The instrument upload shows pages of 62 data bytes.
constexpr int ProgressPageBytes = 62;
const QString StarLine(51, QLatin1Char('*'));

}  // namespace

// --- the dock firmware files -----------------------------------------------------------

namespace dockflashfiles {

QString Folder()
{
    if (!OverrideFolder.isEmpty())
        return AddTrailingBackslash(OverrideFolder);
    return ProgramFolder() + QStringLiteral("DockFlash") + QDir::separator();
}

void SetFolder(const QString& Folder) { OverrideFolder = Folder; }

ScopedFolder::ScopedFolder(const QString& Folder) : Previous(OverrideFolder) { SetFolder(Folder); }

ScopedFolder::~ScopedFolder() { SetFolder(Previous); }

QString VersionText(int Version) { return QString::asprintf("%d.%02d", Version / 100, Version % 100); }

bool UpgradeDue(int DockVersion, const QString& DockDate, int FileVersion, const QString& FileDate)
{
    if (FileVersion != DockVersion)
        return FileVersion > DockVersion;
    return QString::compare(FileDate, DockDate, Qt::CaseSensitive) > 0;
}

bool IsRegularFile(const QString& Path)
{
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}

std::optional<QByteArray> AcceptedImage(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than an image holds tells a longer file from a whole one.
    const QByteArray bytes = f.read(dockflash::FileSize + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() != dockflash::FileSize ||
        !dockflash::HasMarker(dockflash::AsBytes(bytes)).value_or(false))
        return std::nullopt;
    return bytes;
}

}  // namespace dockflashfiles

// --- the dock firmware check ---------------------------------------------------------------

void TFirmwareUpdates::FlashUploadTimer()
{
    if (!Frame.tmrFlashUpload.isActive())
        return;
    Frame.tmrFlashUpload.stop();
    CheckUpdateFlash();
}

QString TFirmwareUpdates::DockSerial() const { return FormatDockSerNum(Frame.F.DockSerialNumber); }

void TFirmwareUpdates::ShowDockPage()
{
    if (QTabWidget* pages = Frame.DockPageControl())
        pages->setCurrentIndex(Frame.F.DockPageIndex);
}

void TFirmwareUpdates::StopDock()
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    dock->SetPump(0, 0);
    bool busy = false;
    dock->SetSlaveMode(false, busy);
    dock->SetEnabled(false);
}

void TFirmwareUpdates::EndProgram()
{
    StopDock();
    TFrameState& F = Frame.F;
    F.FlashLinkLost = 1;
    // The main window's start-up waits while StartingUp is set; it must see
    // the lost link and end instead of waiting for good.
    F.StartingUp = 0;
    Raise(Frame.OnEndProgram, &Frame);
}

void TFirmwareUpdates::Reset()
{
    TFrameState& F = Frame.F;
    F.FlashUploading = 0;
    Frame.ui()->gDockFlashUpload->hide();
    F.DockIdle = 1;
    F.StartingUp = 0;
}

void TFirmwareUpdates::ShowUploadGroup()
{
    Ui::DockFrame* ui = Frame.ui();
    for (QWidget* w : {static_cast<QWidget*>(ui->gbDockMainInfo), static_cast<QWidget*>(ui->gbDockGasSetup),
                       static_cast<QWidget*>(ui->gbDockAdvanced), static_cast<QWidget*>(ui->gbLCDDisplay),
                       static_cast<QWidget*>(ui->gbAccessPin), static_cast<QWidget*>(ui->gbDockCalInterval),
                       static_cast<QWidget*>(ui->lblPumpSpeed), static_cast<QWidget*>(ui->tbrPumpSpeed),
                       static_cast<QWidget*>(ui->lblDockBumpDuration1), static_cast<QWidget*>(ui->tbrBumpDur1),
                       static_cast<QWidget*>(ui->gbDockActions)})
        w->hide();
    ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    ui->gDockFlashUpload->setGeometry(160, 128, 369, 161);
    ui->gDockFlashUpload->show();
}

void TFirmwareUpdates::CheckUpdateFlash()
{
    TBusyCursor cursor;
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    F.FlashUploading = 0;
    F.FlashUploadFailed = 0;
    F.FlashUploaded = 0;
    Frame.Status(QStringLiteral("Checking Dock Flash..."));
    platform::PumpOnce();

    dock->SetFlashFileName(dockflashfiles::Folder() + F.DockFlashFileName);
    // The file is read once: its version and date, the question and the
    // upload all come from these bytes, so a file replaced meanwhile is
    // never sent unchecked.
    const std::optional<QByteArray> image = CheckedFile();
    if (!image)
        return;

    const std::span<const uint8_t> bytes = dockflash::AsBytes(*image);
    const int dockVersion = dock->Config()->FirmwareVersion;
    const int fileVersion = dockflash::Version(bytes).value_or(0);
    const QString fileDate = dockflash::DateText(bytes).value_or(QString());
    ui->lblDockCurrentFlashValue->setText(dockflashfiles::VersionText(dockVersion));
    ui->lblDockNewFlashValue->setText(dockflashfiles::VersionText(fileVersion));
    ui->lblDockNewFlashDateValue->setText(fileDate);

    if (dockVersion <= dockflashfiles::LastUnsupportedVersion) {
        Frame.show();
        Dialogs().ShowMessage(QStringLiteral("The current Quilant Norvale Dock firmware is %1.")
                                  .arg(dockflashfiles::VersionText(dockVersion)) +
                              QStringLiteral("  The firmware must be upgraded to version %1.")
                                  .arg(dockflashfiles::VersionText(fileVersion)) +
                              Gap + QStringLiteral("Please use the Quilant Norvale Flash Upload Utility to upload "
                                                   "the new Flash!"));
        EndProgram();
        return;
    }

    QString dockDate;
    if (!dock->ReadFlashDate(dockDate))
        dockDate = QStringLiteral("N/A");
    if (dockflashfiles::UpgradeDue(dockVersion, dockDate, fileVersion, fileDate) &&
        !Upgrade(*image, dockVersion, dockDate, fileVersion, fileDate))
        return;  // the program ends

    Reset();
    Frame.Status(QStringLiteral("Dock Flash Version Checked..."));
    ShowDockPage();
}

std::optional<QByteArray> TFirmwareUpdates::CheckedFile()
{
    // The whole image is checked, not only its header: a file of the wrong
    // size or kind is refused before the question and before the kernel
    // goes out, as a missing one is, instead of leaving the dock in its
    // loader when the firmware stage refuses it.
    const TFrameState& F = Frame.F;
    const QString folder = dockflashfiles::Folder();
    const QString path = Frame.NorvaleDock1()->FlashFileName();
    if (!dockflashfiles::IsRegularFile(path)) {
        Frame.show();
        Dialogs().ShowMessage(
            QStringLiteral("The flash files for the Quilant Norvale dock (*.bin) have been removed from:") + Gap +
            folder + Gap +
            QStringLiteral("These files are required to check Dock firmware compatibility.  You must reinstall the "
                           "Quilant Norvale software or contact Kestrane Radizivurizoruv for these files."));
        EndProgram();
        return std::nullopt;
    }
    std::optional<QByteArray> image = dockflashfiles::AcceptedImage(path);
    if (!image) {
        Frame.show();
        Dialogs().ShowMessage(
            QStringLiteral("The latest flash file detected is NOT VAILD for use with an Quilant Norvale Dock.  The "
                           "detect file is:") +
            Gap + folder + F.DockFlashFileName + Gap +
            QStringLiteral("You must move this file for the v software to continue.  Contact Kestrane "
                           "Radizivurizoruv to find the latest flash file for the Quilant Norvale."));
        EndProgram();
        return std::nullopt;
    }
    return image;
}

bool TFirmwareUpdates::NetworkLinkLost(bool UploadStage) const
{
    const TNorvaleDock* dock = Frame.NorvaleDock1();
    if (dock->USBDevice())
        return false;
    // An upload stage knows whether the dock dropped off or was disabled to
    // restart; before them nothing closes the connection but the dock.
    return UploadStage ? dock->FlashDroppedOff() : !dock->Enabled();
}

bool TFirmwareUpdates::Upgrade(const QByteArray& Image, int DockVersion, const QString& DockDate, int FileVersion,
                               const QString& FileDate)
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const QString serial = DockSerial();

    Frame.show();
    F.FlashUploading = 1;
    ShowUploadGroup();
    ShowDockPage();

    bool& ask = AskDockFlashUpgrade();
    if (ask) {
        const QString question =
            QStringLiteral("The Dock %1 flash must be upgraded to %2 (%3) from %4 (%5) to function with this version "
                           "of Quilant Norvale!")
                .arg(serial, dockflashfiles::VersionText(FileVersion), FileDate,
                     dockflashfiles::VersionText(DockVersion), DockDate) +
            Gap + QStringLiteral("Do you want to upgrade the flash on all docks?");
        if (!Dialogs().AskYesNo(question, platform::MsgKind::Confirmation)) {
            EndProgram();
            return false;
        }
        // Yes counts for every further dock of this program run.
        ask = false;
    }

    ui->pgeDockInfo->setCurrentWidget(ui->tsNorvaleDock);
    Frame.Status(QStringLiteral("Updating Dock %1 Flash, Please Wait...").arg(serial));
    // It stays disabled: the program is restarted after an upload.
    ui->pgeDockInfo->setEnabled(false);

    // A network dock whose connection closed during the upload lost its
    // link: the program ends (as on a failed write, error 10057), instead of
    // going on with a partly written dock.
    auto linkLost = [&](bool UploadStage) {
        if (!NetworkLinkLost(UploadStage))
            return false;
        if (F.FlashLinkLost == 0)
            Frame.Seams().Network->TCPError(1, dockframes::WsaNotConnected, QStringLiteral("Socket is not connected"));
        F.FlashLinkLost = 1;
        Reset();
        F.FlashUploadFailed = 1;
        return true;
    };

    bool busy = false;
    if (!dock->GetBusyStatus(busy)) {
        if (linkLost(false))
            return false;
        Frame.show();
        Dialogs().ShowMessage(
            QStringLiteral("The GetIsDockBusy function Failed!  Please Restart the software and Try again!"));
        StopDock();
        Reset();
        F.FlashUploadFailed = 1;
        return true;
    }
    if (busy) {
        // An instrument is in the dock: the program ends. The main window's
        // start-up wait must end too, and it ends the start-up on the lost
        // flash link.
        Frame.show();
        Dialogs().ShowMessage(QStringLiteral("The Dock has detected an instrument and cannot be upgraded!  Please "
                                             "remove the instrument and restart Quilant Norvale Software."),
                              platform::MsgKind::Error);
        StopDock();
        F.FlashLinkLost = 1;
        F.StartingUp = 0;
        Raise(Frame.OnEndProgram, &Frame);
        return false;
    }

    // The file is checked again: it may have been removed or spoilt while
    // the question was open, and then nothing reaches the dock's loader. The
    // image sent is still the one checked and asked about, whatever the file
    // holds by now.
    if (!CheckedFile())
        return false;
    ShowDockPage();
    const QString loading = QStringLiteral("Loading Flash Kernel, Please Wait...");
    Frame.Status(loading);
    ui->lblDockFlashProgress->setText(loading);
    if (!dock->LoadKernel()) {
        if (linkLost(true))
            return false;
        Dialogs().ShowMessage(QStringLiteral("The uploading the software Kernel was Not Successful!") + Gap +
                              QStringLiteral("After Flash Upload is completed for all docks the software will "
                                             "close.  Please reboot Dock and restart the software to Try again!"));
        Reset();
        F.FlashUploadFailed = 1;
        return true;
    }

    Frame.Status(QStringLiteral("Writing Flash to Dock %1, Please Wait...").arg(serial));
    ui->lblDockFlashProgress->setText(QStringLiteral("Writing Flash to Dock, Please Wait..."));
    if (dock->ProgramFlash(Image)) {
        Frame.Status(QStringLiteral("Dock %1 Flash Upload Complete...").arg(serial));
        ui->lblDockFlashProgress->setText(QStringLiteral("Flash Upload Complete, Restarting Dock..."));
        F.FlashUploading = 0;
        F.FlashUploaded = 1;
    } else {
        if (linkLost(true))
            return false;
        Dialogs().ShowMessage(QStringLiteral("The Flash Upload to Dock %1 was Not Successful!  Please check Dock "
                                             "connections and try again!")
                                  .arg(serial),
                              platform::MsgKind::Error);
        Reset();
        F.FlashUploadFailed = 1;
    }
    return true;
}

bool TFirmwareUpdates::CheckForFlashUpdate(const QString& FileName)
{
    // Shows nothing: the file is checked whole and silently before the
    // component reads its fields (which would show boxes for a short file),
    // and a dock that is not enabled is not asked for its date.
    TNorvaleDock* dock = Frame.NorvaleDock1();
    dock->SetFlashFileName(dockflashfiles::Folder() + FileName);
    if (!dockflashfiles::IsRegularFile(dock->FlashFileName()))
        return false;
    const std::optional<QByteArray> image = dockflashfiles::AcceptedImage(dock->FlashFileName());
    if (!image)
        return false;
    const std::span<const uint8_t> bytes = dockflash::AsBytes(*image);
    const int fileVersion = dockflash::Version(bytes).value_or(0);
    const QString fileDate = dockflash::DateText(bytes).value_or(QString());
    QString dockDate;
    if (!dock->Enabled() || !dock->ReadFlashDate(dockDate))
        dockDate = QStringLiteral("N/A");
    return dockflashfiles::UpgradeDue(dock->Config()->FirmwareVersion, dockDate, fileVersion, fileDate);
}

void TFirmwareUpdates::NorvaleDock1FlashProgress(int Total, int Remaining)
{
    Ui::DockFrame* ui = Frame.ui();
    ui->gauDockFlashProgress->setMaximum(std::max(0, Total));
    // Network pieces report what is left after the next piece, which goes
    // below zero at the end: the gauge stays within its range.
    ui->gauDockFlashProgress->setValue(std::clamp(Total - Remaining, 0, std::max(0, Total)));
    if (Remaining == 0)
        ui->lblDockFlashProgress->setText(QStringLiteral("Verifying Flash Upload, Please Wait..."));
    platform::PumpOnce();
}

// --- the instrument upload of a session ----------------------------------------------------

bool TFirmwareUpdates::SessionEnding() const
{
    const uint8_t stored = Frame.F.DockStep;
    return Frame.StepQueue().SessionEndWaiting() || stored == dsDeviceRemoved || stored == dsIdle;
}

void TFirmwareUpdates::InstrumentUploadStarting()
{
    UploadArrivals = Frame.StepQueue().Arrivals();
    UploadOpen = true;
}

void TFirmwareUpdates::InstrumentRemoved()
{
    // The dock may report the removal without the lost link before it: the
    // page that waits is never answered. The upload ends at the removal, as
    // at a lost link, so that its failure lines are written for this
    // instrument (not lost when the next one arrives first) and no step
    // time-out or box follows. The removal's step is armed already: the end
    // arms nothing over it.
    TQuilant* q = Frame.Quilant1();
    if (UploadIsCurrent() && q->FlashUploading())
        q->StopFlash();
}

bool TFirmwareUpdates::UploadIsCurrent() const
{
    return UploadOpen && Frame.StepQueue().Arrivals() == UploadArrivals;
}

void TFirmwareUpdates::Quilant1FlashProgress(int Position, int Total)
{
    if (!UploadIsCurrent())
        return;  // the upload of an earlier session, or one that has ended
    Ui::DockFrame* ui = Frame.ui();
    QProgressBar* gauge = ui->gauDL;
    gauge->setMaximum(std::max(0, Total));
    gauge->setValue(std::clamp(Position, 0, gauge->maximum()));
    const int page = gauge->value() / ProgressPageBytes;
    const int pages = gauge->maximum() / ProgressPageBytes;
    ui->lbl_DLProgress->setText(QStringLiteral("%1/%2").arg(page).arg(pages));
    if (page != pages && !SessionEnding())
        Frame.ArmStep(dsFlashProgress);
}

void TFirmwareUpdates::Quilant1ProgFlashSent(int Error)
{
    // One end per upload, and only for the session that started it: the end
    // of an upload whose instrument has gone must not release, or write its
    // result lines into, the next instrument's session.
    const bool current = UploadIsCurrent();
    UploadOpen = false;
    if (!current)
        return;
    TFrameState& F = Frame.F;
    if (Error != quilant::FlashAccepted) {
        Frame.Memo(StarLine);
        Frame.Memo(QStringLiteral("Quilant UPGRADE failed..."));
        Frame.Memo(StarLine);
        if (!SessionEnding())
            Frame.ArmStep(dsRemoveInstrument);
    } else {
        // The instrument restarts and leaves the link: not a broken link.
        F.InstrumentOnline = 0;
        Frame.Memo(StarLine);
        Frame.Memo(QStringLiteral("Quilant UPGRADE completed!"));
        Frame.Memo(QStringLiteral("*** Instrument will RESTART ***"));
        if (Frame.RunMode() == RunMode::FlashOnly)
            Frame.Memo(QStringLiteral("Please Remove or instrument will reconnect!!!"));
        else
            Frame.Memo(QStringLiteral("The restart could take up to 3 mins, Please Wait..."));
        Frame.Memo(StarLine);
        // The instrument has left the link to program itself: the upload
        // ends the session's link. The release and the idle step still run
        // when the dock reports the dropped link before this step has run.
        if (!SessionEnding())
            Frame.ArmStep(dsFlashDone, TArmKind::LinkLoss);
    }
    Frame.tmr_ENQ.stop();
}
