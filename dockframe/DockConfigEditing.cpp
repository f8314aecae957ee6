// Editing the dock page: Change Config, Set Config with its login, the
// write-back of the controls, the Advanced toggle, the dock-type presets and
// the handlers of the page's controls.

#include "dockframe/DockConfigPage.h"

#include "dockframe/DockConfigWrite.h"
#include "dockframe/DockFrame.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "platform/Dialogs.h"
#include "shell/PanelStatusBar.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

using dockpage::TShownControl;
using platform::Dialogs;

namespace {

// The dock-type presets set the boxes in this order.
constexpr int PresetOrder[] = {0, 1, 4, 11, 2, 3, 12, 8, 5, 6, 7, 10, 9};

// Tells whether a dock-type preset ticks the box of gas code GasCode. Enhanced ticks twelve of the
// thirteen codes, and any other type ticks only codes 0, 1, 4, 11 and 2. Example: code 8 is ticked
// for Enhanced and cleared otherwise, and code 6 is cleared for both.
bool PresetChecks(bool Enhanced, int GasCode)
{
    if (Enhanced)
        return GasCode != 6;  // every gas but ClO2
    // These five codes are the first five of PresetOrder, so a non-Enhanced preset ticks a leading
    // run of that order and clears the rest.
    return GasCode == 0 || GasCode == 1 || GasCode == 4 || GasCode == 11 || GasCode == 2;
}

// The widget's own enabled state, whatever its parents' is.
bool OwnEnabled(const QWidget* W) { return !W->testAttribute(Qt::WA_ForceDisabled); }

}  // namespace

// Wires the page's controls to their handlers, with FContext as the receiver context, so the
// connections end when that object is destroyed. Each call adds another full set of connections,
// so a second call would run every handler twice.
void TDockConfigPage::Connect()
{
    Ui::DockFrame* ui = Frame.ui();
    QObject* ctx = &FContext;
    // Lists react to the user's choice only; setting an item index runs no handler.
    QObject::connect(ui->cboDockGasType, &QComboBox::activated, ctx, [this](int) { cboDockGasTypeChange(); });
    QObject::connect(ui->cboDockType, &QComboBox::activated, ctx, [this](int) { cboDockTypeSelect(); });
    QObject::connect(ui->cboDockCalInterval, &QComboBox::activated, ctx, [this](int) { cboDockCalIntervalChange(); });
    QObject::connect(ui->cbGetConfig, &QPushButton::clicked, ctx, [this] { cbGetConfigClick(); });
    QObject::connect(ui->cbSetConfig, &QPushButton::clicked, ctx, [this] { cbSetConfigClick(); });
    QObject::connect(ui->cmd_Advanced, &QPushButton::clicked, ctx, [this] { cmd_AdvancedClick(); });
    // Boxes, spin edits and sliders react to every change, as a user's edit.
    for (int code = 0; code < 13; ++code)
        QObject::connect(GasBox(code), &QCheckBox::toggled, ctx, [this, code](bool) { SupportedGasClick(code); });
    // The toggled signal fires on setChecked as well as on a click, so these handlers run whenever
    // a box's state changes, by any route.
    QObject::connect(ui->chkCheckPIN, &QCheckBox::toggled, ctx, [this](bool) { chkCheckPINClick(); });
    QObject::connect(ui->chkUseDockCalInterval, &QCheckBox::toggled, ctx,
                     [this](bool) { chkUseDockCalIntervalClick(); });
    QObject::connect(ui->chkCheckInstrRemoved, &QCheckBox::toggled, ctx,
                     [this](bool) { chkCheckInstrRemovedClick(); });
    // Slot k passes its one-based number k + 1 to both handlers, and they subtract one again to
    // find the slot.
    for (int k = 0; k < 4; ++k) {
        const TSlot s = Slot(k);
        QObject::connect(s.Spin, &QDoubleSpinBox::valueChanged, ctx, [this, k](double) { pbsDockGasContChange(k + 1); });
        QObject::connect(s.Slider, &QSlider::valueChanged, ctx, [this, k](int) { tbrBumpDurChange(k + 1); });
    }
}

// --- Change Config ------------------------------------------------------------------------------

void TDockConfigPage::cbGetConfigClick()
{
    // The busy cursor and the cleared DockIdle cover the whole read and the serial prompt.
    // DockIdle is set back to 1 at the end on both branches.
    TBusyCursor cursor;
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    F.DockIdle = 0;
    Frame.DockEnable();
    bool busy = false;
    dock->SetSlaveMode(true, busy);
    // A successful read clears FWriteFailed before the configuration is shown. A failed read
    // disables the groups and reports the failure both in the status bar and in a dialog.
    if (dock->ReadConfig()) {
        FWriteFailed = false;
        TDockConfigRecord* c = dock->Config();
        // The prompt appears only when SerialNeedsPrompt accepts the serial read from the dock. An
        // accepted answer changes only the record in memory, an invalid one shows an error and
        // keeps the serial, and any other answer keeps it too.
        if (dockpage::SerialNeedsPrompt(c->DockSerial)) {
            F.DockSerialText = FormatDockSerNum(c->DockSerial);
            const dockpage::TSerialAnswer answer = dockpage::SerialPromptAnswer(Dialogs().AskText(
                dockpage::SerialPromptCaption, dockpage::SerialPromptText, dockpage::SerialPromptDefault));
            if (answer.What == dockpage::TSerialAnswer::Accepted) {
                // Reaches the dock with the next Set Config; the display
                // marks the page changed.
                c->DockSerial = answer.Serial;
            } else if (answer.What == dockpage::TSerialAnswer::Invalid) {
                Dialogs().ShowMessage(dockpage::InvalidSerialText, platform::MsgKind::Error);
            }
        }
        // Shown after the prompt, so a serial accepted there is already in the record being
        // displayed.
        ShowDockConfiguration();
    } else {
        SetGroupsEnabled(false);
        Frame.Status(QStringLiteral("ERROR Reading Dock Configuration"));
        Dialogs().ShowMessage(QStringLiteral("ERROR Reading Dock Configuration."), platform::MsgKind::Error);
    }
    F.DockIdle = 1;
}

// --- Set Config ---------------------------------------------------------------------------------

void TDockConfigPage::cbSetConfigClick()
{
    Ui::DockFrame* ui = Frame.ui();
    // In a run mode that WritesAdvanced, the login is skipped and the page acts as an
    // administrator with an accepted login. Otherwise ShowSecurityLogin sets LoginResult and
    // AccessLevel, which LoginAction then reads.
    if (dockpage::WritesAdvanced(Frame.RunMode())) {
        AccessLevel = AccessLevels::Administrator;
        LoginResult = LoginVerdict::Accepted;
    } else {
        ShowSecurityLogin();
    }
    switch (dockpage::LoginAction(LoginResult, AccessLevel)) {
    case dockpage::TLoginAction::Proceed:
        // Only Proceed writes. After it, the PIN group is hidden and the button is reset, whatever
        // the write did, since UpdateDockConfig returns true on every path.
        UpdateDockConfig();
        ui->gbAccessPin->hide();
        ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        break;
    case dockpage::TLoginAction::NoRights:
        Dialogs().ShowMessage(dockpage::NoRightsText, platform::MsgKind::Error);
        break;
    case dockpage::TLoginAction::NotValid:
        Dialogs().ShowMessage(dockpage::NotValidText, platform::MsgKind::Error);
        break;
    case dockpage::TLoginAction::Nothing: break;
    }
}

// Gathers the controls into a TDockPageControls and lets WriteBackDockPage build a new record from
// them and the current one. The new record replaces the dock's record only when nothing is
// refused. It is then sent to the dock and the outcome is reported.
bool TDockConfigPage::UpdateDockConfig()
{
    TBusyCursor cursor;
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TDockConfigRecord* c = dock->Config();
    F.DockIdle = 0;

    dockpage::TDockPageControls page;
    // OwnEnabled reads the control's own flag, so a control disabled only through a disabled
    // parent group still counts as enabled.
    page.CalIntervalEnabled = OwnEnabled(ui->cboDockCalInterval);
    page.CalIntervalIndex = ui->cboDockCalInterval->currentIndex();
    for (int k = 0; k < 4; ++k) {
        const TSlot s = Slot(k);
        // Slots with no name in CalGasNames get gas code 1 and never count. Slot 0 counts whenever
        // it is named; the others count only when their spin edit is enabled by itself and not
        // hidden. Example: with two names, slots 0 and 1 may count, while slots 2 and 3 get code 1
        // and do not.
        const bool named = k < F.CalGasNames.size();
        page.GasValue[size_t(k)] = s.Spin->value();
        page.GasCode[size_t(k)] = named ? uint8_t(GetSensorIDFromName(F.CalGasNames[k])) : uint8_t(1);
        page.GasCounts[size_t(k)] = named && (k == 0 || (OwnEnabled(s.Spin) && !s.Spin->isHidden()));
        page.BumpDuration[size_t(k)] = s.Slider->value();
    }
    page.EnableO2Bump = ui->chkEnableO2BumpCal->isChecked();
    page.SerialText = ui->edtDockSerialNum->text();
    page.PINText = ui->edtPIN->text();
    page.WritePIN = ui->chkWritePIN->isChecked();
    page.CheckPIN = ui->chkCheckPIN->isChecked();
    page.CheckInstrRemoved = ui->chkCheckInstrRemoved->isChecked();
    page.PumpFlowText = ui->edtDockPumpFlow->text();
    page.LCDContrast = ui->tbrLCDContrast->value();
    page.AudioSensitivityIndex = ui->cboAudioSensitivity->currentIndex();
    page.AudioMinimum = ui->tbrAudioMin->value();
    page.VisualSpanText = ui->edtDockVisualSpan->text();
    page.AudioSpanText = ui->edtDockAudioSpan->text();
    page.AudioMinText = ui->edtDockAudioMin->text();
    page.BumpLowText = ui->edtDockBumpLow->text();
    page.BumpHighText = ui->edtDockBumpHigh->text();
    page.RecordCountText = ui->edtDockRecordCtr->text();
    page.FirstRecordText = ui->edtDockFirstRec->text();
    page.NextRecordText = ui->edtDockNextRec->text();
    page.MicGainText = ui->edtMicGain->text();
    page.ProtoVerText = ui->edtProtoVer->text();
    page.PumpLowFlowIndex = ui->cbo_PumpLowFlow->currentIndex();
    for (int code = 0; code < 13; ++code)
        page.SupportedGas[size_t(code)] = GasBox(code)->isChecked();
    // KeepStored marks each control that FCannotShow flags and whose current value still equals
    // its FShown entry.
    for (size_t k = 0; k < size_t(TShownControl::Count); ++k)
        page.KeepStored.set(k, FCannotShow.test(k) && ShownValue(TShownControl(k)) == FShown[k]);

    const dockpage::TWriteBackResult result = dockpage::WriteBackDockPage(*c, page, Frame.RunMode());
    // The record words go to the dock as typed only when the operator
    // changed them, and only while every record in the dock's memory is
    // stored: otherwise they would count records out that are stored
    // nowhere else. Untouched, they are taken from the dock right before
    // the write, as the dock moves them with every test it records.
    const bool recordWordsTyped = dockpage::WritesAdvanced(Frame.RunMode()) &&
                                  (ui->edtDockRecordCtr->isModified() || ui->edtDockFirstRec->isModified() ||
                                   ui->edtDockNextRec->isModified());
    // WriteBackDockPage's own refusal takes precedence. Otherwise, typed record words are refused
    // while FDockHoldings reports that the dock may not be cleared.
    const QString refused = !result.Refused.isEmpty() ? result.Refused
                            : recordWordsTyped && !Frame.FDockHoldings.MayClear()
                                ? QStringLiteral("The dock keeps test records that are not stored in the database "
                                                 "yet: its Record Count, First Record and Next Record cannot be "
                                                 "changed now. The configuration was not sent to the dock.")
                                : QString();
    // A refusal still returns true, with DockIdle restored and the dock's record untouched.
    if (!refused.isEmpty()) {
        // Nothing was copied and nothing is sent; the page stays editing.
        Dialogs().ShowMessage(refused, platform::MsgKind::Error);
        F.DockIdle = 1;
        return true;
    }
    *c = result.Record;
    ui->lblPINStatus->setText(dockpage::PINStatusText(dock->CheckPIN(), dock->WritePIN()));
    // The O2 gas value is updated only when the write-back produced one.
    if (result.O2Concentration)
        F.DockO2CalGasValue = *result.O2Concentration;
    ui->cboAudioSensitivity->setToolTip(QStringLiteral("Peak dBAs must be >") + QString::number(c->AudioSpan) +
                                        QStringLiteral(" dBAs than Min"));

    Frame.DockEnable();
    // Typed record words are sent as they stand by WriteConfig, which can only succeed or fail.
    // Otherwise WriteConfigKeepingRecords sends the record and can also report WordsMoving.
    const TConfigWrite written = recordWordsTyped
                                     ? (dock->WriteConfig() ? TConfigWrite::Written : TConfigWrite::NotWritten)
                                     : WriteConfigKeepingRecords(*dock, Frame.FDockHoldings);
    if (written == TConfigWrite::Written) {
        // Clearing the modified flags means the next Set Config takes the record words from the
        // dock again, unless the operator types them anew.
        for (QLineEdit* e : {ui->edtDockRecordCtr, ui->edtDockFirstRec, ui->edtDockNextRec})
            e->setModified(false);
        SetGroupsEnabled(false);
        ui->stbAction->SetPanelText(0, QStringLiteral("Dock Configuration Updated at %1").arg(Frame.NowText()));
        Dialogs().ShowMessage(QStringLiteral("Dock Configuration Updated!"));
        for (QWidget* w : {ui->cbSetConfig, ui->cmd_Ethernet, ui->cmd_TestIPAddress, ui->cmd_Email})
            w->setEnabled(false);
        ui->cbGetConfig->setEnabled(true);
        QString alias;
        bool changed = false;
        // Records the dock's formatted serial, its Ethernet address and whether it is a network
        // dock in the dock table.
        Frame.FSeams.DockTable->UpdateDockInfo(FormatDockSerNum(c->DockSerial), dock->EthernetAddress(),
                                               F.IsNetworkDock == 1, alias, changed, true);
        DockConfigUpdated();
    } else {
        ui->stbAction->SetPanelText(0, QStringLiteral("Dock Configuration Failed at %1").arg(Frame.NowText()));
        // Words that moved during every read would set the dock back over
        // the tests it is recording: nothing was sent, and the cables are
        // not the cause.
        Dialogs().ShowMessage(written == TConfigWrite::WordsMoving
                                  ? QStringLiteral("ERROR:  Configuration was NOT uploaded.  The dock recorded test "
                                                   "results while its record counters were being read.  Try again "
                                                   "when the dock is not testing.")
                                  : QStringLiteral("ERROR:  Configuration was NOT uploaded successfully.  Check cable "
                                                   "connections and try again."),
                              platform::MsgKind::Error);
        // The edits are in memory only: keep them marked.
        NoteWriteFailed();
        // ConfigChanged and the status-bar alert keep the page marked as holding unsent changes.
        F.ConfigChanged = 1;
        ui->stbAction->SetAlert(true);
    }
    // Both outcomes reset the slot spin edits' text to black, the colour pbsDockGasContChange
    // turned red.
    for (int k = 0; k < 4; ++k)
        SetTextColour(Slot(k).Spin, Qt::black);
    F.DockIdle = 1;
    return true;
}

// --- Advanced -----------------------------------------------------------------------------------

void TDockConfigPage::cmd_AdvancedClick()
{
    Ui::DockFrame* ui = Frame.ui();
    // When the PIN group is visible, the click simply returns to the simple view with no login.
    // Showing the group needs a successful login every time.
    if (!ui->gbAccessPin->isHidden()) {
        ui->cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        ui->gbAccessPin->hide();
        return;
    }
    ShowSecurityLogin();
    switch (dockpage::LoginAction(LoginResult, AccessLevel)) {
    case dockpage::TLoginAction::Proceed:
        ui->gbAccessPin->show();
        ui->cmd_Advanced->setText(QStringLiteral("<< Simple"));
        break;
    // Unlike the Set Config messages, these two use the default message kind.
    case dockpage::TLoginAction::NoRights: Dialogs().ShowMessage(dockpage::NoRightsText); break;
    case dockpage::TLoginAction::NotValid: Dialogs().ShowMessage(dockpage::NotValidText); break;
    case dockpage::TLoginAction::Nothing: break;
    }
}

// --- supported gases and presets ------------------------------------------------------------------

void TDockConfigPage::SupportedGasClick(int GasCode)
{
    // The bit goes into the dock's record on every toggle, including those made by
    // cboDockTypeSelect and those made during a display.
    Frame.NorvaleDock1()->Config()->SetGasBit(GasCode, GasBox(GasCode)->isChecked());
    if (FShowingConfig)
        return;  // a display fills the boxes; it shows the page itself
    // The new bit is in memory only until Set Config: the display ends
    // with the page marked changed.
    ShowDockConfiguration();
}

void TDockConfigPage::cboDockTypeSelect()
{
    // The shown text is compared exactly, and any other type gets the non-Enhanced preset. Each
    // setChecked that changes a box fires toggled, so SupportedGasClick sets its bit and, outside
    // a display, reshows the page once per changed box, in PresetOrder.
    const bool enhanced = Frame.ui()->cboDockType->currentText() == QLatin1String("Enhanced");
    for (int code : PresetOrder)
        GasBox(code)->setChecked(PresetChecks(enhanced, code));
}

// --- the other controls ---------------------------------------------------------------------------

void TDockConfigPage::chkCheckPINClick()
{
    Ui::DockFrame* ui = Frame.ui();
    // Checking Check PIN clears and locks Write PIN. Unchecking it only unlocks Write PIN, which
    // stays cleared until the user ticks it.
    if (ui->chkCheckPIN->isChecked()) {
        ui->chkWritePIN->setChecked(false);
        ui->chkWritePIN->setEnabled(false);
    } else {
        ui->chkWritePIN->setEnabled(true);
    }
}

void TDockConfigPage::chkUseDockCalIntervalClick()
{
    DockConfigChanged();
    // The interval list is usable only while the box is ticked. UpdateDockConfig reads that own
    // enabled state as CalIntervalEnabled.
    Frame.ui()->cboDockCalInterval->setEnabled(Frame.ui()->chkUseDockCalInterval->isChecked());
}

void TDockConfigPage::cboDockCalIntervalChange() { DockConfigChanged(); }

void TDockConfigPage::chkCheckInstrRemovedClick() { DockConfigChanged(); }

// SlotNumber runs from 1 to 4.
void TDockConfigPage::pbsDockGasContChange(int SlotNumber)
{
    // The spin edit's changed colour.
    SetTextColour(Slot(SlotNumber - 1).Spin, Qt::red);
    DockConfigChanged();
}

// Only the tooltip follows the slider. Unlike a spin edit, a slider move does not call
// DockConfigChanged.
void TDockConfigPage::tbrBumpDurChange(int SlotNumber)
{
    QSlider* slider = Slot(SlotNumber - 1).Slider;
    slider->setToolTip(QStringLiteral("%1 secs").arg(slider->value()));
}
