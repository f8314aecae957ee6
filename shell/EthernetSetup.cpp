/*
 * Edits the network fields of one dock's configuration record through eighteen one-byte line edits
 * plus a DHCP check box and delay list. ShowFor sets the target dock and runs the dialog modally.
 * Each show the window system did not cause runs FormShow, which locks or unlocks the MAC edits by
 * run mode, then FormActivate, which fills the edits from the record. The event filter checks each
 * writable edit as the focus leaves it. OK parses all eighteen edits into a buffer before copying
 * anything into the record.
 */
#include "shell/EthernetSetup.h"

#include "ui_EthernetSetup.h"

#include "platform/Dialogs.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/RegistryStrings.h"

#include <QApplication>
#include <QFocusEvent>
#include <QRegularExpression>
#include <QShowEvent>

// Set by the constructor and cleared by the destructor of that same window.
TfrmEthernetSetup* frmEthernetSetup = nullptr;

namespace {

// Defaults of "Set Defaults...".
constexpr std::array<uint8_t, 4> DefaultIPAddress{192, 168, 10, 100};
constexpr std::array<uint8_t, 4> DefaultSubnetMask{255, 255, 255, 0};
constexpr std::array<uint8_t, 4> DefaultGateway{192, 168, 10, 1};
// A locally administered prefix: no maker's organisation prefix is built in.
constexpr std::array<uint8_t, 3> DefaultShopMacPrefix{0x02, 0x00, 0x00};
const QString ShopMacPrefixValue = QStringLiteral("ShopMACPrefix");

void Inform(const QString& Text) { platform::Dialogs().ShowMessage(Text, platform::MsgKind::Information); }

// Writes N bytes as decimal text into edits First to First+N-1; for example, First 6 with N 4
// fills edits 6-9, the IP address. First+N must not pass 18.
template <size_t N>
void ShowBytes(const std::array<QLineEdit*, 18>& Edits, size_t First, const std::array<uint8_t, N>& Bytes)
{
    for (size_t i = 0; i < N; ++i)
        Edits[First + i]->setText(QString::number(Bytes[i]));
}

// The reverse of ShowBytes: copies bytes First to First+N-1 of the parsed buffer into a record
// field.
template <size_t N>
void TakeBytes(const std::array<uint8_t, 18>& Bytes, size_t First, std::array<uint8_t, N>& Field)
{
    for (size_t i = 0; i < N; ++i)
        Field[i] = Bytes[First + i];
}

}  // namespace

TfrmEthernetSetup::TfrmEthernetSetup(QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TfrmEthernetSetup>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The list entries follow DhcpDelays in order, so a list index is also an index into
    // DhcpDelays; DelayIndexOf and OK rely on this.
    for (uint8_t seconds : DhcpDelays)
        ui->cbo_DHCPDelay->addItem(QString::number(seconds));
    // Lets eventFilter see the focus leaving every edit, including the read-only MAC edits, which
    // it then skips.
    for (QLineEdit* edit : Edits())
        edit->installEventFilter(this);

    connect(ui->cmd_OK, &QPushButton::clicked, this, [this] { cmd_OKClick(); });
    connect(ui->cmd_Cancel, &QPushButton::clicked, this, [this] { cmd_CancelClick(); });
    connect(ui->cmd_SetDefaults, &QPushButton::clicked, this, [this] { cmd_SetDefaultsClick(); });

    frmEthernetSetup = this;
}

TfrmEthernetSetup::~TfrmEthernetSetup()
{
    // Leaves the global alone when it already names another window.
    if (frmEthernetSetup == this)
        frmEthernetSetup = nullptr;
}

int TfrmEthernetSetup::ShowFor(TNorvaleDock* Dock)
{
    // The target must be set before exec, because the show handlers read it.
    SetTargetDock(Dock);
    return exec();
}

std::array<QLineEdit*, 18> TfrmEthernetSetup::Edits() const
{
    return {ui->edt_PhyAddress0,   ui->edt_PhyAddress1,   ui->edt_PhyAddress2,   ui->edt_PhyAddress3,
            ui->edt_PhyAddress4,   ui->edt_PhyAddress5,   ui->edt_IPAddress0,    ui->edt_IPAddress1,
            ui->edt_IPAddress2,    ui->edt_IPAddress3,    ui->edt_SubnetMask0,   ui->edt_SubnetMask1,
            ui->edt_SubnetMask2,   ui->edt_SubnetMask3,   ui->edtGateIPAddress0, ui->edtGateIPAddress1,
            ui->edtGateIPAddress2, ui->edtGateIPAddress3};
}

bool TfrmEthernetSetup::IsShopMode()
{
    // Without GlobalVars the mode counts as not shop, so the MAC stays read-only.
    if (!GlobalVars)
        return false;
    const uint16_t mode = GlobalVars->GlobalOptions.SoftwareType;
    return mode == RunMode::Shop || mode == RunMode::ShopBeta || mode == RunMode::ShopDebug;
}

// --- Pure helpers ------------------------------------------------------------

std::optional<uint8_t> TfrmEthernetSetup::OctetOf(const QString& Text)
{
    // The one-to-three-digit pattern keeps toInt within range. "256" passes it and is then refused
    // by the range check; " 7 " gives 7; "", "-1" and "1.0" give nullopt.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString text = Text.trimmed();
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value > 255)
        return std::nullopt;
    return uint8_t(value);
}

int TfrmEthernetSetup::DelayIndexOf(uint8_t Seconds)
{
    // For example, 60 gives 12 and 7 gives -1.
    for (size_t i = 0; i < DhcpDelays.size(); ++i)
        if (DhcpDelays[i] == Seconds)
            return int(i);
    return -1;
}

std::array<uint8_t, 3> TfrmEthernetSetup::ShopMacPrefix()
{
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})[-:]([0-9A-Fa-f]{2})$"));
    // Two-digit hex always fits a byte. "0A:1b-FF" gives 0A 1B FF, because the separators may be
    // mixed.
    const QRegularExpressionMatch m = form.match(ReadRegistryString(NorvaleRegKey, ShopMacPrefixValue).trimmed());
    if (!m.hasMatch())
        return DefaultShopMacPrefix;
    return {uint8_t(m.captured(1).toUInt(nullptr, 16)), uint8_t(m.captured(2).toUInt(nullptr, 16)),
            uint8_t(m.captured(3).toUInt(nullptr, 16))};
}

// --- Showing -----------------------------------------------------------------

void TfrmEthernetSetup::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // A spontaneous show, such as a restore from minimized, does not reload the record, so edits
    // in progress stay as they are.
    if (!Event->spontaneous()) {
        FormShow();
        FormActivate();
    }
}

void TfrmEthernetSetup::FormShow()
{
    // The MAC address can be seen by everyone, and its last three bytes be
    // changed in the shop run modes only.
    const bool shop = IsShopMode();
    const std::array<QLineEdit*, 18> edits = Edits();
    // Edits 0-5 are the MAC. The edit is made read-only as well as disabled so that eventFilter
    // never validates a locked edit.
    for (size_t i = 0; i < 6; ++i) {
        const bool writable = shop && i >= 3;
        edits[i]->setEnabled(writable);
        edits[i]->setReadOnly(!writable);
    }
}

void TfrmEthernetSetup::FormActivate()
{
    // FTargetDock is a QPointer, so a dock destroyed after SetTargetDock reads as null here; the
    // edits then keep their earlier text.
    if (!FTargetDock) {
        Inform(EthernetNoDockText);
        return;
    }
    const TDockConfigRecord& r = *FTargetDock->Config();
    const std::array<QLineEdit*, 18> edits = Edits();
    ShowBytes(edits, 0, r.MACAddress);
    ShowBytes(edits, 6, r.IPAddress);
    ShowBytes(edits, 10, r.SubnetMask);
    ShowBytes(edits, 14, r.Gateway);
    ui->chkUseDHCP->setChecked(r.OptionBit(dockconfig::UseDHCPIndex));
    // A stored delay that is not in the list shows no entry and stays as it
    // is unless the user picks one.
    ui->cbo_DHCPDelay->setCurrentIndex(DelayIndexOf(r.DhcpDelay));
}

// --- Leaving an edit ---------------------------------------------------------

bool TfrmEthernetSetup::eventFilter(QObject* Watched, QEvent* Event)
{
    // FValidating prevents re-entry: the message box and setFocus inside ValidateEthernetAddress
    // cause focus-out events that would otherwise start a second validation.
    if (Event->type() == QEvent::FocusOut && !FValidating) {
        const auto reason = static_cast<QFocusEvent*>(Event)->reason();
        // The focus moving to a message box or another window is no leaving.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            auto* edit = qobject_cast<QLineEdit*>(Watched);
            if (edit && !edit->isReadOnly())
                ValidateEthernetAddress(edit);
        }
    }
    // The filter never consumes the event, so the focus change itself goes ahead.
    return QDialog::eventFilter(Watched, Event);
}

bool TfrmEthernetSetup::ValidateEthernetAddress(QLineEdit* Edit)
{
    // A present optional counts as true even when its value is 0.
    if (OctetOf(Edit->text()))
        return true;
    FValidating = true;
    QApplication::beep();
    Inform(EthernetInvalidOctetText);
    Edit->setFocus(Qt::OtherFocusReason);
    FValidating = false;
    return false;
}

// --- Buttons -----------------------------------------------------------------

void TfrmEthernetSetup::cmd_SetDefaultsClick()
{
    const std::array<QLineEdit*, 18> edits = Edits();
    // Outside shop mode the MAC edits are left as they are.
    if (IsShopMode()) {
        ShowBytes(edits, 0, ShopMacPrefix());
        ShowBytes(edits, 3, std::array<uint8_t, 3>{0, 0, 0});
    }
    ShowBytes(edits, 6, DefaultIPAddress);
    ShowBytes(edits, 10, DefaultSubnetMask);
    ShowBytes(edits, 14, DefaultGateway);
    ui->chkUseDHCP->setChecked(true);
    // DefaultDelayIndex 12 selects 60 s.
    ui->cbo_DHCPDelay->setCurrentIndex(DefaultDelayIndex);
    Inform(EthernetDefaultsText);
}

void TfrmEthernetSetup::cmd_OKClick()
{
    // Answering no leaves the window open with its edits unchanged.
    if (!platform::Dialogs().AskYesNo(EthernetSaveQuestion, platform::MsgKind::Warning))
        return;
    if (FTargetDock) {
        // Every edit is checked before anything is copied: the record gets
        // all of the window's values or none of them.
        const std::array<QLineEdit*, 18> edits = Edits();
        // Parsed bytes in Edits() order: 0-5 MAC, 6-9 IP, 10-13 mask, 14-17 gateway.
        std::array<uint8_t, 18> bytes{};
        for (size_t i = 0; i < edits.size(); ++i) {
            const std::optional<uint8_t> octet = OctetOf(edits[i]->text());
            if (!octet) {
                // Returns with the window still open and the record untouched.
                Inform(EthernetNotNumericText);
                return;
            }
            bytes[i] = *octet;
        }
        TDockConfigRecord& r = *FTargetDock->Config();
        TakeBytes(bytes, 0, r.MACAddress);
        TakeBytes(bytes, 6, r.IPAddress);
        TakeBytes(bytes, 10, r.SubnetMask);
        TakeBytes(bytes, 14, r.Gateway);
        // The index is -1 when no entry is shown, that is, when the stored delay is not in the
        // list; the record's delay then stays as it was.
        const int delay = ui->cbo_DHCPDelay->currentIndex();
        if (delay >= 0 && delay < int(DhcpDelays.size()))
            r.DhcpDelay = DhcpDelays[size_t(delay)];
        r.SetOptionBit(dockconfig::UseDHCPIndex, ui->chkUseDHCP->isChecked());
    }
    // Shown even when there is no target dock and nothing was saved.
    Inform(EthernetClosingNote);
    accept();
}

void TfrmEthernetSetup::cmd_CancelClick() { reject(); }
