/*
 * Edits the global options in a dialog. Each time the program shows it, LoadControls fills the
 * controls from GlobalVars->GlobalOptions; OK copies them back through UpdateGlobalOptions and
 * saves them with SaveRegistryDefaults, and Cancel only closes. FLoading mutes the sound list's
 * change handler while lists are refilled, but the check boxes' and radio buttons' toggled
 * handlers also run for changes made while loading. Lists map values to indexes by formula, and a
 * value that fits no item leaves its list unselected, so the stored value survives OK.
 */
#include "shell/Options.h"

#include "ui_Options.h"

#include "platform/Dialogs.h"
#include "shell/FilterPrintable.h"
#include "shell/GlobalVars.h"
#include "shell/PrinterInstalled.h"
#include "shell/ProgramFolder.h"
#include "shell/RegistryDefaults.h"
#include "shell/ShellGlobals.h"
#include "shell/TrailingBackslash.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QUrl>

// Points at the dialog while one exists; only the dialog it points at clears it on destruction, so
// a later dialog's registration is kept.
TfrmOptions1* frmOptions1 = nullptr;

namespace {

// Items of the lists: the dock time-out 1 to 10 s, the instrument command
// time-out 5 to 30 s in steps of 5, the calibration reminder 1 to 180 days.
constexpr int DockTimeoutItems = 10;
constexpr int CommandTimeoutItems = 6;
constexpr int CommandTimeoutStep = 5;
constexpr int ReminderItems = 180;

// The first schema version with the datalog and event tables.
constexpr int32_t VendalDbSchema = 24;

const QString SoundFolderName = QStringLiteral("Sounds");
const QString SoundHintPrefix = QStringLiteral("Sound Files Folder: ");
const QString BrowseCaption = QStringLiteral("Session Download Folder");

void Inform(const QString& Text) { platform::Dialogs().ShowMessage(Text, platform::MsgKind::Information); }

// An index outside the list leaves it without a selection.
void SelectIndex(QComboBox* Box, int Index) { Box->setCurrentIndex(Index >= 0 && Index < Box->count() ? Index : -1); }

// The value of a list: from the selected item, or the stored value when the
// list has no selection (the stored value lies outside the list and the user
// picked nothing).
int32_t ValueOf(const QComboBox* Box, int32_t Stored, const std::function<int32_t(int)>& FromIndex)
{
    const int index = Box->currentIndex();
    return index >= 0 ? FromIndex(index) : Stored;
}

// The wave files of Folder, each once, by name; the extension in any case.
QStringList WaveFiles(const QString& Folder)
{
    QDir dir(Folder);
    dir.setNameFilters({QStringLiteral("*.wav")});
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

}  // namespace

TfrmOptions1::TfrmOptions1(QWidget* Parent)
    : QDialog(Parent),
      ProgramFolderPath(ProgramFolder()),
      ui(std::make_unique<Ui::TfrmOptions1>()),
      FPlayer(std::make_unique<TStockAudioPlayer>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    for (int i = 1; i <= DockTimeoutItems; ++i)
        ui->cboNorvaleDockTimeout->addItem(QString::number(i));
    for (int i = 1; i <= CommandTimeoutItems; ++i)
        ui->cboQNCmdTimeout->addItem(QString::number(i * CommandTimeoutStep));

    connect(ui->cmbOK, &QPushButton::clicked, this, [this] { cmbOKClick(); });
    connect(ui->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
    connect(ui->cb_PlayWAV, &QPushButton::clicked, this, [this] { cb_PlayWAVClick(); });
    connect(ui->CB_Browse, &QPushButton::clicked, this, [this] { CB_BrowseClick(); });
    connect(ui->cmdShowData, &QPushButton::clicked, this, [this] { cmdShowDataClick(); });
    connect(ui->cbo_SoundList, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading)
            cbo_SoundListChange();
    });
    // A box checked by the program runs its handler as a click does.
    connect(ui->chk_CalibrateNow, &QCheckBox::toggled, this, [this](bool c) { chk_CalibrateNowClick(c); });
    connect(ui->chk_SkipCal, &QCheckBox::toggled, this, [this](bool c) { chk_SkipCalClick(c); });
    connect(ui->chk_UpgradeQuilant, &QCheckBox::toggled, this, [this](bool c) { chk_UpgradeQuilantClick(c); });
    connect(ui->rdPKIISupport, &QRadioButton::toggled, this, [this](bool c) { rdPKIISupportClick(c); });
    connect(ui->rdPKISupport, &QRadioButton::toggled, this, [this](bool c) { rdPKISupportClick(c); });

    frmOptions1 = this;
}

TfrmOptions1::~TfrmOptions1()
{
    if (frmOptions1 == this)
        frmOptions1 = nullptr;
}

void TfrmOptions1::SetAudioPlayer(std::unique_ptr<TStockAudioPlayer> Player)
{
    // A null player is ignored, so FPlayer, made in the constructor, is never left empty for
    // cb_PlayWAVClick.
    if (Player)
        FPlayer = std::move(Player);
}

void TfrmOptions1::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Only a show asked for by the program reloads the controls; a spontaneous show from the
    // window system, such as restoring the minimised dialog, keeps the user's unsaved edits.
    if (!Event->spontaneous())
        LoadControls();
}

// --- Loading -----------------------------------------------------------------

void TfrmOptions1::LoadControls()
{
    if (!GlobalVars)
        return;
    TGlobalOptions& O = GlobalVars->GlobalOptions;
    // Set before anything is filled, so the sound list's change handler ignores the selections
    // made below.
    FLoading = true;

    ui->pge_Options->setTabText(ui->pge_Options->indexOf(ui->tsOptInstr), QStringLiteral("Quilant"));
    ui->lblQNCmdTimeout->setText(QStringLiteral("Quilant Timeout (secs):"));
    ui->pge_Options->setCurrentIndex(0);

    // The reminder list is rebuilt on every load with items 1 to 180, where index i stands for i+1
    // days.
    ui->cboCalDueReminder->clear();
    for (int i = 1; i <= ReminderItems; ++i)
        ui->cboCalDueReminder->addItem(QString::number(i));
    LoadSoundList();

    // Example: a dock time-out of 3 selects index 2, item "3"; 0 or 11 selects nothing.
    SelectIndex(ui->cboNorvaleDockTimeout, O.DockTimeout - 1);
    ui->chk_SkipCal->setChecked(IsTextFlagSet(O.SkipCal));
    // Checking CalNow after SkipCal lets its toggled handler clear SkipCal, so when both are
    // stored set, only Calibrate Now shows checked.
    ui->chk_CalibrateNow->setChecked(IsTextFlagSet(O.CalNow));
    // The toggled handler runs here too: a stored upgrade flag while InstrFlashFound is false
    // brings up the message during loading and leaves the box clear.
    ui->chk_UpgradeQuilant->setChecked(IsTextFlagSet(O.FlashQuilant));
    ui->chkShowGasReadings->setChecked(IsTextFlagSet(O.DisplayGasReadings));
    // Integer division maps 15 and 17 both to index 2, item "15"; values under 5 give -1 and no
    // selection.
    SelectIndex(ui->cboQNCmdTimeout, O.QuilantCommandTimeout / CommandTimeoutStep - 1);
    ui->chkPrintCalCertificates->setChecked(IsTextFlagSet(O.PrintCalCertificate));
    ui->chkPrintBumpCertificates->setChecked(IsTextFlagSet(O.PrintBumpCertificate));
    ui->edt_CalGasLotNum->setText(O.CalGasLotNum);
    ui->edt_CalGasPONum->setText(O.CalGasPONum);
    SelectIndex(ui->cboCalDueReminder, O.CalDueReminderInterval - 1);
    // A sound file that vanished also turns the fault sound off.
    ui->chk_PlayInstrFaultTone->setChecked(IsTextFlagSet(O.PlaySoundOnFault) && !FSoundFileDropped);
    ui->cbo_SoundList->setCurrentIndex(ui->cbo_SoundList->findText(O.FaultSoundFile));
    ui->cb_PlayWAV->setEnabled(true);

    ui->edt_SesDLDir->setText(O.QuilantDataLocation);
    ui->edt_SesDLDir->setToolTip(O.QuilantDataLocation);

    const bool vendalDb = DatabaseVersion >= VendalDbSchema;
    ui->rdPKIISupport->setVisible(vendalDb);
    ui->rdPKISupport->setVisible(vendalDb);
    if (vendalDb) {
        if (IsTextFlagSet(O.DLToVendalDb))
            ui->rdPKIISupport->setChecked(true);
        else
            ui->rdPKISupport->setChecked(true);
        // Called directly because setChecked emits toggled only on a change; a radio button
        // already checked from the last showing would otherwise leave the controls as they were.
        SetupPellmarkIControls(!ui->rdPKIISupport->isChecked());
    } else {
        SetupPellmarkIControls(true);
    }
    FLoading = false;
}

bool TfrmOptions1::LoadSoundList()
{
    if (!GlobalVars)
        return false;
    TGlobalOptions& O = GlobalVars->GlobalOptions;
    FSoundFolder = AddTrailingBackslash(ProgramFolderPath) + SoundFolderName + QDir::separator();
    ui->cbo_SoundList->setToolTip(SoundHintPrefix + FSoundFolder);
    // The previous FLoading is restored, not cleared, because LoadControls calls this while it is
    // loading itself.
    const bool wasLoading = FLoading;
    FLoading = true;
    ui->cbo_SoundList->clear();
    const QStringList files = WaveFiles(FSoundFolder);
    ui->cbo_SoundList->addItems(files);
    ui->cbo_SoundList->setCurrentIndex(-1);
    FLoading = wasLoading;

    // A named sound file missing from the Sounds folder is dropped from the options in memory at
    // once, even if the dialog is later cancelled; a blank name becomes empty.
    FSoundFileDropped =
        !O.FaultSoundFile.trimmed().isEmpty() && !QFileInfo(FSoundFolder + O.FaultSoundFile).isFile();
    if (FSoundFileDropped) {
        O.FaultSoundFile.clear();
        ui->chk_PlayInstrFaultTone->setChecked(false);
    } else if (O.FaultSoundFile.trimmed().isEmpty()) {
        O.FaultSoundFile.clear();
    }
    FChosenSoundFile = O.FaultSoundFile;
    return !files.isEmpty();
}

// --- The controls' handlers --------------------------------------------------

void TfrmOptions1::cbo_SoundListChange()
{
    FChosenSoundFile = ui->cbo_SoundList->currentText();
    ui->cb_PlayWAV->setEnabled(true);
}

void TfrmOptions1::cb_PlayWAVClick()
{
    // Enabled again when another sound is chosen.
    ui->cb_PlayWAV->setEnabled(false);
    // A blank choice only shows the message; otherwise folder and name are joined, and a failed
    // Play reports the player's LastError.
    if (FChosenSoundFile.trimmed().isEmpty()) {
        Inform(NoWavSelectedText);
        return;
    }
    if (!FPlayer->Play(FSoundFolder + FChosenSoundFile))
        platform::Dialogs().ShowMessage(FPlayer->LastError(), platform::MsgKind::Error);
}

void TfrmOptions1::chk_CalibrateNowClick(bool Checked)
{
    if (Checked)
        ui->chk_SkipCal->setChecked(false);
}

void TfrmOptions1::chk_SkipCalClick(bool Checked)
{
    if (Checked)
        ui->chk_CalibrateNow->setChecked(false);
}

void TfrmOptions1::chk_UpgradeQuilantClick(bool Checked)
{
    // The upgrade needs an instrument flash file found earlier (InstrFlashFound); without
    // GlobalVars it is refused as well.
    if (Checked && !(GlobalVars && GlobalVars->GlobalOptions.InstrFlashFound)) {
        Inform(NoInstrFlashText);
        ui->chk_UpgradeQuilant->setChecked(false);
    }
}

void TfrmOptions1::CB_BrowseClick()
{
    const std::optional<QString> folder = platform::Dialogs().AskFolder(BrowseCaption, ui->edt_SesDLDir->text());
    if (!folder)
        return;
    ui->edt_SesDLDir->setText(*folder);
    ui->edt_SesDLDir->setToolTip(*folder);
}

void TfrmOptions1::cmdShowDataClick()
{
    if (!GlobalVars)
        return;
    // Opens the stored location, not the edit box, so a folder just picked with Browse is shown
    // only after OK. The OpenFolder hook, when set, takes the place of the desktop service.
    const QUrl folder = QUrl::fromLocalFile(GlobalVars->GlobalOptions.QuilantDataLocation);
    if (OpenFolder)
        OpenFolder(folder);
    else
        QDesktopServices::openUrl(folder);
}

void TfrmOptions1::rdPKIISupportClick(bool Checked)
{
    if (Checked)
        SetupPellmarkIControls(false);
}

void TfrmOptions1::rdPKISupportClick(bool Checked)
{
    if (Checked)
        SetupPellmarkIControls(true);
}

void TfrmOptions1::SetupPellmarkIControls(bool Enabled)
{
    ui->gbPellmarkI->setEnabled(Enabled);
    ui->edt_SesDLDir->setEnabled(Enabled);
    ui->cmdShowData->setEnabled(Enabled);
    ui->CB_Browse->setEnabled(Enabled);
}

// --- OK and Cancel -----------------------------------------------------------

void TfrmOptions1::cmbOKClick()
{
    // The options are updated before saving, so SaveRegistryDefaults writes the values just taken
    // from the controls.
    UpdateGlobalOptions();
    if (GlobalVars)
        SaveRegistryDefaults(GlobalVars->GlobalOptions);
    close();
}

void TfrmOptions1::cmdCancelClick() { close(); }

void TfrmOptions1::UpdateGlobalOptions()
{
    if (!GlobalVars)
        return;
    TGlobalOptions& O = GlobalVars->GlobalOptions;

    // An unselected list keeps the stored value: a command time-out of 3, which LoadControls could
    // not show, stays 3, while index 2 of that list gives 2*5+5 = 15.
    O.DockTimeout = ValueOf(ui->cboNorvaleDockTimeout, O.DockTimeout, [](int i) { return i + 1; });
    O.QuilantCommandTimeout = ValueOf(ui->cboQNCmdTimeout, O.QuilantCommandTimeout,
                                      [](int i) { return i * CommandTimeoutStep + CommandTimeoutStep; });

    O.SkipCal = TextFlag(ui->chk_SkipCal->isChecked());
    O.CalNow = TextFlag(ui->chk_CalibrateNow->isChecked());
    O.PrintCalCertificate = TextFlag(ui->chkPrintCalCertificates->isChecked());
    O.PrintBumpCertificate = TextFlag(ui->chkPrintBumpCertificates->isChecked());

    O.CalGasLotNum = FilterPrintable(ui->edt_CalGasLotNum->text(), QStringLiteral(" "));
    O.CalGasPONum = FilterPrintable(ui->edt_CalGasPONum->text(), QStringLiteral(" "));

    O.CalDueReminderInterval = ValueOf(ui->cboCalDueReminder, O.CalDueReminderInterval, [](int i) { return i + 1; });

    // Either certificate option needs a printer. PrinterInstalledCheck, when set, takes the place
    // of the system test, and without a printer both options are turned off after a message.
    if (IsTextFlagSet(O.PrintCalCertificate) || IsTextFlagSet(O.PrintBumpCertificate)) {
        const bool printer = PrinterInstalledCheck ? PrinterInstalledCheck() : PrinterInstalled();
        if (!printer) {
            Inform(NoPrinterText);
            O.PrintCalCertificate = TextFlagFalse;
            O.PrintBumpCertificate = TextFlagFalse;
        }
    }

    O.PlaySoundOnFault = TextFlag(ui->chk_PlayInstrFaultTone->isChecked());
    // Without a selected sound the stored file name stays, including an empty one left by
    // LoadSoundList.
    if (!ui->cbo_SoundList->currentText().trimmed().isEmpty())
        O.FaultSoundFile = ui->cbo_SoundList->currentText();

    // The handler runs after the calibration and certificate options are written but before
    // FlashQuilant, DisplayGasReadings and the download target, so it sees the new calibration
    // flags and the older values of those.
    if (OnSettingsChanged)
        OnSettingsChanged(this, O.CalNow, O.SkipCal);

    O.FlashQuilant = TextFlag(ui->chk_UpgradeQuilant->isChecked());
    O.DisplayGasReadings = TextFlag(ui->chkShowGasReadings->isChecked());

    // The Vendal database target is taken only when the schema has it and rdPKIISupport is
    // checked; otherwise the edit's folder is stored.
    if (DatabaseVersion >= VendalDbSchema && ui->rdPKIISupport->isChecked()) {
        O.DLToVendalDb = TextFlagTrue;  // the folder stays as it was
    } else {
        O.DLToVendalDb = TextFlagFalse;
        // The option holds its folder with a trailing separator, as the
        // loading at start gives it; a chosen folder comes without one.
        const QString folder = ui->edt_SesDLDir->text();
        O.QuilantDataLocation = folder.isEmpty() ? folder : AddTrailingBackslash(folder);
    }
}
