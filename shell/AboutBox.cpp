/*
 * Fills and runs the about dialog, and supplies the free helpers it uses for the product suffix
 * and the system facts. Every show made by the program calls FormCreate. FormCreate sets the
 * pictures, titles and web labels, then runs LoadSoftwareInfo, LoadSystemInfo and
 * LoadFlashFileInfo in turn; all of them read the shared GlobalVars options when those exist. A
 * right click on the instrument picture pops up a menu of checkable run-mode actions.
 * ChooseRunMode confirms a choice and writes it into the options' SoftwareType, while CheckOnly
 * keeps at most one action checked. Left-button releases on the three web labels are caught by the
 * dialog's event filter and open their pages.
 */
#include "shell/AboutBox.h"

#include "ui_AboutBox.h"

#include "platform/Dialogs.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/Pictures.h"
#include "shell/WebPages.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

TAboutBox* AboutBox = nullptr;

namespace {

// Shown in the window title, the first tab's text, the product name label (before the run-mode
// suffix) and the comments label.
const QString ProductText = QStringLiteral("Quilant Norvale");

// Prefixes of the ten firmware labels, in the order of FlashLabels().
const char* const FlashPrefixes[] = {"A:  ",    "B:  ",    "C:  ",    "U:  ",    "V:  ",
                                     "P:  ",    "GX A:  ", "GX B:  ", "GX S:  ", "GX D (Fer):  "};
// Takes the place of a firmware file name that is empty or only white space.
const QString NotFoundText = QStringLiteral("Not Found");

// Null while GlobalVars is not set. Callers then fall back to Normal mode and blank file names,
// and ChooseRunMode changes nothing but the check marks.
TGlobalOptions* Options() { return GlobalVars ? &GlobalVars->GlobalOptions : nullptr; }

// One run-mode menu choice: the mode written to SoftwareType, the confirmation asked before it,
// and whether FlashQuilant is set to TextFlagFalse with it.
struct TRunModeItem {
    uint16_t Mode;
    const char* Question;  // none for "Normal"
    bool ClearFlashQuilant;
};

}  // namespace

// Modes not listed, Normal and Beta among them, give an empty tag; Beta and ShopBeta then gain the
// beta tag. So ShopBeta yields " (SHOP) (BETA)" and Beta alone yields " (BETA)".
QString AboutProductSuffix(uint16_t SoftwareType)
{
    QString suffix;
    switch (SoftwareType) {
    case RunMode::Debug: suffix = QStringLiteral(" (DEBUG)"); break;
    case RunMode::Shop:
    case RunMode::ShopBeta: suffix = QStringLiteral(" (SHOP)"); break;
    case RunMode::ShopDebug: suffix = QStringLiteral(" (SHOP)(DEBUG)"); break;
    case RunMode::FlashOnly: suffix = QStringLiteral(" (Flash Only)"); break;
    case RunMode::DownloadAndFlashOnly: suffix = QStringLiteral(" (DL and FLASH Only)"); break;
    case RunMode::FlashAndCalOnly: suffix = QStringLiteral(" (FLASH and CAL Only)"); break;
    case RunMode::SerialNumberUpdate: suffix = QStringLiteral(" (Serial # Update)"); break;
    case RunMode::QC: suffix = QStringLiteral(" (QC)"); break;
    default: break;
    }
    if (SoftwareType == RunMode::Beta || SoftwareType == RunMode::ShopBeta)
        suffix += QStringLiteral(" (BETA)");
    return suffix;
}

// Each label is padded with spaces to its own width, then followed by one space and the value, so
// "OS" becomes 28 characters plus a space. The third line is a lone space that separates the OS
// lines from the computer lines.
QStringList SystemInfoLines(const QString& OSName, const QString& OSVersion, const QString& ComputerName,
                            const QString& UserName)
{
    return {QStringLiteral("OS").leftJustified(28) + QLatin1Char(' ') + OSName,
            QStringLiteral("OS Version").leftJustified(23) + QLatin1Char(' ') + OSVersion,
            QStringLiteral(" "),
            QStringLiteral("Computer Name").leftJustified(18) + QLatin1Char(' ') + ComputerName,
            QStringLiteral("User Name").leftJustified(22) + QLatin1Char(' ') + UserName};
}

QString SystemOSName() { return QSysInfo::prettyProductName(); }

QString SystemOSVersion()
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?")).match(QSysInfo::kernelVersion());
    if (!m.hasMatch())
        return QSysInfo::kernelVersion();
    const QString build = m.captured(3).isEmpty() ? QStringLiteral("0") : m.captured(3);
    return m.captured(1) + QLatin1Char('.') + m.captured(2) + QLatin1Char('.') + build;
}

QString SystemComputerName() { return QSysInfo::machineHostName(); }

// Takes the account name of the effective user id from the password database. Only when no entry
// is found does it fall back to the USER environment variable, which may be empty.
QString SystemUserName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

TAboutBox::TAboutBox(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    connect(ui->OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    // The menu is parented to the dialog, so Qt deletes it and its actions together with the
    // dialog.
    FSpecialModes = new QMenu(this);
    FSpecialModes->setObjectName(QStringLiteral("pm_SpecialModes"));
    // Each action's triggered signal reaches ChooseRunMode with that action, after Qt has already
    // flipped its check mark.
    auto item = [this](const char* Name, const QString& Text) {
        QAction* a = FSpecialModes->addAction(Text);
        a->setObjectName(QLatin1String(Name));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { ChooseRunMode(a); });
        return a;
    };
    FNormal = item("mnuNormal1", QStringLiteral("Normal"));
    FSpecialModes->addSeparator();
    FFlashOnly = item("mnuFlashInstruments1", QStringLiteral("Flash Instruments Only"));
    FDownloadFlash = item("mnuDL_FlashInstr1", QStringLiteral("Download and Flash Instruments"));
    FFlashCal = item("mnu_FlashCalInstr1", QStringLiteral("Flash and Cal Instruments"));
    FSpecialModes->addSeparator();
    FSerialUpdate = item("mnuInstrumentSerialNumberUpdate1", QStringLiteral("Serial Number Update"));
    // Normal starts checked; LoadSoftwareInfo moves the mark to the current mode at each showing.
    CheckOnly(FNormal);

    // The menu appears at the click point, mapped from picture to screen coordinates. Qt emits
    // this signal only when the picture's context menu policy is custom.
    connect(ui->imgQuilant, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { FSpecialModes->popup(ui->imgQuilant->mapToGlobal(At)); });
    // Watching the three labels lets eventFilter turn a left click on one of them into opening its
    // page.
    for (QLabel* web : {ui->lblUpdateWebsite, ui->lblCompWebsite, ui->lblCorpWebsite})
        web->installEventFilter(this);
}

TAboutBox::~TAboutBox()
{
    // Clears the global only when it names this dialog, so deleting another instance leaves the
    // global alone.
    if (AboutBox == this)
        AboutBox = nullptr;
}

QTabWidget* TAboutBox::pge_AboutInfo() const { return ui->pge_AboutInfo; }
QLabel* TAboutBox::lblProductName() const { return ui->lblProductName; }
QLabel* TAboutBox::lblVersion() const { return ui->lblVersion; }
QLabel* TAboutBox::lblExeDateTime() const { return ui->lblExeDateTime; }
QLabel* TAboutBox::lblCopyright() const { return ui->lblCopyright; }
QLabel* TAboutBox::lblComments() const { return ui->lblComments; }
QLabel* TAboutBox::lblUpdateWebsite() const { return ui->lblUpdateWebsite; }
QLabel* TAboutBox::lblCompWebsite() const { return ui->lblCompWebsite; }
QLabel* TAboutBox::lblCorpWebsite() const { return ui->lblCorpWebsite; }
QPlainTextEdit* TAboutBox::memSysInfo() const { return ui->memSysInfo; }
QLabel* TAboutBox::imgQuilant() const { return ui->imgQuilant; }

// Same order as FlashPrefixes and as the names in LoadFlashFileInfo; reordering one list without
// the others mislabels the firmware files.
QList<QLabel*> TAboutBox::FlashLabels() const
{
    return {ui->lblFlashA, ui->lblFlashB,   ui->lblFlashC,   ui->lblFlashU,   ui->lblFlashV,
            ui->lblFlashP, ui->lblFlashGXA, ui->lblFlashGXB, ui->lblFlashGXS, ui->lblFlashGXD};
}

void TAboutBox::showEvent(QShowEvent* Event)
{
    // Spontaneous shows come from the window system, such as restoring a minimized window. Only
    // shows made by the program refill the contents, so each show() or exec() reloads everything.
    if (!Event->spontaneous())
        FormCreate();
    QDialog::showEvent(Event);
}

bool TAboutBox::eventFilter(QObject* Watched, QEvent* Event)
{
    // Every event, handled or not, still goes on to the base filter, so nothing is swallowed.
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        if (Watched == ui->lblUpdateWebsite)
            OpenWebPage(QUrl(UpdateWebPage));
        else if (Watched == ui->lblCompWebsite)
            OpenWebPage(QUrl(CompanyWebPage));
        else if (Watched == ui->lblCorpWebsite)
            OpenWebPage(QUrl(CorporateWebPage));
    }
    return QDialog::eventFilter(Watched, Event);
}

void TAboutBox::FormCreate()
{
    // Paired with restoreOverrideCursor at the end of this method; the two calls must stay
    // balanced, since override cursors stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui->imgCompany->setPixmap(CompanyLogoPicture());
    ui->imgNorvale->setPixmap(DockPicture());
    ui->imgQuilant->setPixmap(InstrumentPicture());
    ui->imgCompany->setVisible(true);
    ui->imgNorvale->setVisible(true);
    ui->imgQuilant->setVisible(true);
    setWindowTitle(QStringLiteral("About ") + ProductText);
    ui->pge_AboutInfo->setCurrentIndex(0);
    ui->pge_AboutInfo->setTabText(0, ProductText);
    // Only tabs 0 and 2 get new text here; tab 1 keeps the text from the layout.
    ui->pge_AboutInfo->setTabText(2, QStringLiteral("Quilant Files"));

    ui->lblUpdateWebsite->setText(QStringLiteral("Product Updates:    ") + UpdateWebPage);
    ui->lblCompWebsite->setText(QStringLiteral("Company:    ") + CompanyWebPage);
    ui->lblCorpWebsite->setText(QStringLiteral("Corporate:    ") + CorporateWebPage);

    LoadSoftwareInfo();
    LoadSystemInfo();
    LoadFlashFileInfo();
    QApplication::restoreOverrideCursor();
}

void TAboutBox::LoadSoftwareInfo()
{
    AppInfo.SetExeName(QCoreApplication::applicationFilePath());
    AppInfo.ReadVersionInfo();
    ui->lblProductName->setText(ProductText);
    ui->lblVersion->setText(LongVersionText(AppInfo));
    // The date is the executable's last modification time, in the default locale's short format.
    ui->lblExeDateTime->setText(
        QLocale().toString(QFileInfo(QCoreApplication::applicationFilePath()).lastModified(), QLocale::ShortFormat));
    ui->lblCopyright->setText(AppInfo.LegalCopyright());
    ui->lblComments->setText(QStringLiteral("Software for ") + ProductText);

    // Resets the marks to Normal first. A mode without a menu entry (Debug, Shop, QC and the like)
    // then leaves Normal checked, while the name label still shows its suffix.
    CheckOnly(FNormal);
    const uint16_t mode = Options() ? Options()->SoftwareType : RunMode::Normal;
    ui->lblProductName->setText(ProductText + AboutProductSuffix(mode));
    switch (mode) {
    case RunMode::FlashOnly: CheckOnly(FFlashOnly); break;
    case RunMode::DownloadAndFlashOnly: CheckOnly(FDownloadFlash); break;
    case RunMode::FlashAndCalOnly: CheckOnly(FFlashCal); break;
    case RunMode::SerialNumberUpdate: CheckOnly(FSerialUpdate); break;
    default: break;
    }
}

void TAboutBox::LoadSystemInfo()
{
    // Cleared first, since each showing appends all lines again.
    ui->memSysInfo->clear();
    for (const QString& line :
         SystemInfoLines(SystemOSName(), SystemOSVersion(), SystemComputerName(), SystemUserName()))
        ui->memSysInfo->appendPlainText(line);
}

void TAboutBox::LoadFlashFileInfo()
{
    const TGlobalOptions* o = Options();
    // Index 0 is A through index 9, GX D, matching FlashPrefixes and FlashLabels; without options
    // every name is blank.
    const QString names[] = {
        o ? o->FlashFileNameA : QString(),   o ? o->FlashFileNameB : QString(),   o ? o->FlashFileNameC : QString(),
        o ? o->FlashFileNameU : QString(),   o ? o->FlashFileNameV : QString(),   o ? o->FlashFileNameP : QString(),
        o ? o->FlashFileNameGXA : QString(), o ? o->FlashFileNameGXB : QString(), o ? o->FlashFileNameGXS : QString(),
        o ? o->FlashFileNameGXD : QString(),
    };
    const QList<QLabel*> labels = FlashLabels();
    for (int i = 0; i < labels.size(); ++i) {
        const QString prefix = QString::fromLatin1(FlashPrefixes[i]);
        // A name of only spaces counts as missing, so the label shows e.g. "C:  Not Found". The
        // tool tip is emptied so that one from an earlier showing does not linger.
        if (names[i].trimmed().isEmpty()) {
            labels[i]->setText(prefix + NotFoundText);
            labels[i]->setToolTip(QString());
        } else {
            labels[i]->setText(prefix + names[i]);
            labels[i]->setToolTip(prefix + names[i]);
        }
    }
}

void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::CheckOnly(QAction* Item)
{
    // Checks Item and unchecks the other four; a null Item unchecks all five.
    for (QAction* a : {FNormal, FFlashOnly, FDownloadFlash, FFlashCal, FSerialUpdate})
        a->setChecked(a == Item);
}

void TAboutBox::ChooseRunMode(QAction* Item)
{
    // The menu's own toggling is undone first: only the outcome decides the
    // check marks.
    QAction* previous = nullptr;
    // By now Qt has toggled only Item, so any other checked action is the one that was checked
    // before this click.
    for (QAction* a : {FNormal, FFlashOnly, FDownloadFlash, FFlashCal, FSerialUpdate}) {
        if (a != Item && a->isChecked())
            previous = a;
    }
    // If no other action is checked and Item is now unchecked, Item was the checked one, and
    // checking it again undoes the click. If Item is checked and no other is, previous stays null
    // and all marks are cleared.
    if (!previous && Item->isChecked() == false)
        previous = Item;  // the item was the checked one and got unchecked
    CheckOnly(previous);

    TGlobalOptions* o = Options();
    // Without options only the restored marks remain.
    if (!o)
        return;
    // Normal is set at once without confirmation, even when it is already the mode.
    if (Item == FNormal) {
        o->SoftwareType = RunMode::Normal;
        CheckOnly(FNormal);
        platform::Dialogs().ShowMessage(QStringLiteral("Normal Mode Enabled"));
        return;
    }
    // An action outside the four special ones returns with the marks as restored.
    TRunModeItem choice{};
    if (Item == FFlashOnly)
        choice = {RunMode::FlashOnly, "Are you sure enable the special mode to only Flash the instruments?", true};
    else if (Item == FDownloadFlash)
        choice = {RunMode::DownloadAndFlashOnly,
                  "Are you sure enable the special mode to download session data and flash the instruments only?", true};
    else if (Item == FFlashCal)
        choice = {RunMode::FlashAndCalOnly,
                  "Are you sure enable the special mode to flash and calibrate the instruments only?", true};
    else if (Item == FSerialUpdate)
        choice = {RunMode::SerialNumberUpdate,
                  "Are you sure enable the special mode to prompt for serial number of the instrument every time?",
                  false};
    else
        return;
    // The question is followed by a blank line and the restart note. Declining leaves the mode,
    // FlashQuilant and the restored marks unchanged.
    if (!platform::Dialogs().AskYesNo(QString::fromLatin1(choice.Question) + QStringLiteral("\n\n") +
                                      RunModeRestartNote))
        return;
    // Written to the options in memory only. The three flash modes also set FlashQuilant to
    // TextFlagFalse; Serial Number Update leaves it.
    o->SoftwareType = choice.Mode;
    if (choice.ClearFlashQuilant)
        o->FlashQuilant = TextFlagFalse;
    CheckOnly(Item);
}
