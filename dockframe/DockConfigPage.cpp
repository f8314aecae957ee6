/*
 * Fills the dock tab from the dock's configuration record and the gas setup file, applies a newly
 * chosen gas setup to the record, and keeps the page's change markers. ShowDockConfiguration opens
 * the file and runs the fill steps in a fixed order: the setup list, then the identity (which
 * selects a setup in that list), then the reset and filling of the four gas slots from that setup,
 * then the settings and battery. When the O2 slot was filled in from the file, it writes the
 * record back at once. After filling, NoteShownValues remembers which controls could not show
 * their stored value. NoteWriteFailed and RecordUnsent together tell the page whether the record
 * in memory still has to reach the dock.
 */
#include "dockframe/DockConfigPage.h"

#include "dockframe/CalGasRanges.h"
#include "dockframe/DockConfigWrite.h"
#include "dockframe/DockFrame.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DBLogin.h"
#include "shell/MyINISetupFile.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramFolder.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QApplication>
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

// Instrument type whose span limits the page shows.
constexpr int QuilantType = 9;
// Limits of a gas whose automatic span limits are unknown: the whole field.
constexpr int UnknownLimitMax = dockconfig::EmptyConcentration;

// Applies one gas's spin settings. The value is set last, so Qt clamps it only into the new gas's
// limits and not into the previous ones.
void ApplySpin(QDoubleSpinBox* Spin, const TGasValueSpinSettings& S)
{
    // Decimals first, so that the limits and the value are not rounded to
    // the decimals of the previous gas.
    Spin->setDecimals(S.Decimals);
    // Widening first stops setMinimum from running into the previous gas's maximum, so each bound
    // is set as given.
    Spin->setRange(-GasSpinWideLimit, GasSpinWideLimit);
    Spin->setMinimum(S.Minimum);
    Spin->setMaximum(S.Maximum);
    Spin->setSingleStep(S.Increment);
    Spin->setSuffix(S.Suffix);
    Spin->setValue(S.Value);
}

// Default for ShowSecurityLogin. It runs the program's login window modally and leaves the verdict
// in the globals.
void ShowProgramLogin()
{
    if (frmDBLogin) {
        frmDBLogin->exec();
        return;
    }
    // Without the login window nobody can log in.
    LoginResult = LoginVerdict::NotChecked;
    AccessLevel = AccessLevels::User;
}

}  // namespace

// Scoped hourglass. The destructor restores the cursor on every way out of the function that holds
// it, early returns included.
TDockConfigPage::TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TDockConfigPage::TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }

void TDockConfigPage::SetTextColour(QWidget* Widget, const QColor& Colour)
{
    // Only the Text role changes; the widget's other palette colours are kept.
    QPalette pal = Widget->palette();
    pal.setColor(QPalette::Text, Colour);
    Widget->setPalette(pal);
}

// The services are assigned here so that tests can replace them after construction; Connect runs
// last, once every member is set.
TDockConfigPage::TDockConfigPage(TfraDockInfo& Frame)
    : ShowSecurityLogin(ShowProgramLogin),
      CalGasRanges([](int InstrumentType, const QString& GasName, int& Minimum, int& Maximum) {
          // Both start at 0, so a gas for which Limits leaves them unchanged reads as unknown (0,
          // 0) to FillSlots.
          int32_t min = 0;
          int32_t max = 0;
          SharedCalGasRangeRow(InstrumentType).Limits(GasName, min, max);
          Minimum = min;
          Maximum = max;
      }),
      GasSetupFileName(ProgramFolder() + GasSetupIniName),
      Frame(Frame)
{
    Connect();
}

TDockConfigPage::~TDockConfigPage() = default;

// Maps a 0-based slot to its four widgets. Any index other than 0-2 gives the fourth slot, so a
// wrong index returns real widgets rather than nulls.
TDockConfigPage::TSlot TDockConfigPage::Slot(int Index) const
{
    Ui::DockFrame* ui = Frame.ui();
    switch (Index) {
    case 0: return {ui->lblDockGasCont1, ui->pbsDockGasCont1, ui->tbrBumpDur1, ui->lblDockBumpDuration1};
    case 1: return {ui->lblDockGasCont2, ui->pbsDockGasCont2, ui->tbrBumpDur2, ui->lblDockBumpDuration2};
    case 2: return {ui->lblDockGasCont3, ui->pbsDockGasCont3, ui->tbrBumpDur3, ui->lblDockBumpDuration3};
    default: return {ui->lblDockGasCont4, ui->pbsDockGasCont4, ui->tbrBumpDur4, ui->lblDockBumpDuration4};
    }
}

// The gas code is the position in this table, which has 13 entries for codes 0-12; any other code
// gives nullptr.
QCheckBox* TDockConfigPage::GasBox(int GasCode) const
{
    Ui::DockFrame* ui = Frame.ui();
    QCheckBox* const boxes[] = {ui->chkDockO2Supported,  ui->chkDockCOSupported,      ui->chkDockH2SSupported,
                                ui->chkDockSO2Supported, ui->chkDockCOMinusSupported, ui->chkDockCl2Supported,
                                ui->chkDockClO2Supported, ui->chkDockNH3Supported,    ui->chkDockNO2Supported,
                                ui->chkDockPH3Supported, ui->chkDockHCNSupported,     ui->chkDockCOPlusSupported,
                                ui->chkDockSO2HiSupported};
    return GasCode >= 0 && GasCode < int(std::size(boxes)) ? boxes[GasCode] : nullptr;
}

std::pair<int, int> TDockConfigPage::GasLimits(int Slot) const
{
    // Slot is 1-based here. Outside 1-4 it gives {0, 0}, the same as a slot that FillSlots did not
    // fill.
    return Slot >= 1 && Slot <= 4 ? FLimits[size_t(Slot - 1)] : std::pair<int, int>{0, 0};
}

// --- ShowDockConfiguration -------------------------------------------------------------------

void TDockConfigPage::ShowDockConfiguration()
{
    // Filling the controls runs their change handlers, and these can start a nested display; the
    // nested call returns at once.
    if (FShowingConfig)
        return;
    FShowingConfig = true;
    TBusyCursor cursor;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();

    // The file must be open before FillGasSetupList and FillSlots read its sections.
    Frame.INIConfig()->OpenFile(GasSetupFileName);
    FillGasSetupList();
    FillIdentity();
    ResetSlots();
    // This must follow FillIdentity, because FillSlots reads the setup that FillIdentity selected
    // in cboDockGasType. ResetSlots comes first, so slots beyond the setup's count keep the reset
    // state.
    const bool o2FilledIn = FillSlots();
    FillSettings();
    FillBattery();

    if (o2FilledIn) {
        // A write is attempted only when the file supplied an O2 bump duration or T63 that
        // differed from the empty marker.
        if (WriteConfigKeepingRecords(*dock, Frame.FDockHoldings) == TConfigWrite::Written) {
            DockConfigUpdated();
        } else {
            // The filled-in values stay in memory for the next Set Config.
            ui->stbAction->SetPanelText(2, QStringLiteral("Dock Configuration Failed at %1").arg(Frame.NowText()));
            // Snapshots the wire image so that RecordUnsent still reports the record as unsent.
            NoteWriteFailed();
        }
    }
    // NoteShownValues comes after every fill step because it reads the values the widgets ended up
    // with.
    EnableByRunMode();
    NoteShownValues();

    // Enters the editing state: Set Config on, Change Config off.
    ui->cbSetConfig->setEnabled(true);
    ui->cbGetConfig->setEnabled(false);
    // Clears the change mark that the handlers left while the controls were filled; RecordUnsent
    // below sets it again when needed.
    ShowUpdated();
    Frame.Status(QStringLiteral("Dock Configuration Received and Displayed..."));
    // Changes held only in memory (a replaced audio value, a serial typed at
    // a prompt, a supported gas ticked, a failed write) still have to reach
    // the dock.
    if (RecordUnsent())
        ShowChanged();
    // Pending events run while FShowingConfig is still true, so the handlers they reach are still
    // treated as part of the display.
    platform::PumpOnce();
    FShowingConfig = false;
}

// Lists the keys of [SupportedGases] after filtering them against the dock's supported gases. The
// combo is cleared first, so no entry remains from an earlier display.
void TDockConfigPage::FillGasSetupList()
{
    Ui::DockFrame* ui = Frame.ui();
    const TMemIniFile* ini = Frame.INIConfig()->IniFile();
    const QStringList items = dockpage::FilterGasSetups(ini->ReadSection(QStringLiteral("SupportedGases")),
                                                        Frame.NorvaleDock1()->Config()->SupportedGases);
    ui->cboDockGasType->clear();
    ui->cboDockGasType->addItems(items);
}

void TDockConfigPage::FillIdentity()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    const TDockConfigRecord* c = dock->Config();
    const bool shop = dockpage::ShowsAdvanced(Frame.RunMode());

    // The formatted serial is kept in the frame state as well as shown.
    F.DockSerialText = FormatDockSerNum(c->DockSerial);
    ui->edtDockSerialNum->setText(F.DockSerialText);
    ui->edtPIN->setText(QString::number(c->AccessPIN));
    ui->chkWritePIN->setChecked(dock->WritePIN());
    ui->chkCheckPIN->setChecked(dock->CheckPIN());
    // The PIN status reads the two checkboxes just set, so it matches the dock's flags.
    ui->lblPINStatus->setText(dockpage::PINStatusText(ui->chkCheckPIN->isChecked(), ui->chkWritePIN->isChecked()));
    // The serial number can be edited only in the advanced run modes.
    ui->edtDockSerialNum->setReadOnly(!shop);

    F.DockFirmwareText = dockpage::DockFirmwareText(c->FirmwareVersion);
    ui->edtDockSoftVer->setText(F.DockFirmwareText);
    ui->edtDockSoftVer->setToolTip(QStringLiteral("Protocol Version:") + QLatin1Char(' ') +
                                   QString::number(c->ProtocolVersion));
    ui->chkCheckInstrRemoved->setChecked(dock->CheckForInstRemoved());

    // The record's setup name must match exactly, with case. If it is not listed, the first setup
    // is selected.
    const int index = ui->cboDockGasType->findText(dockconfig::FieldText(c->GasSetupName),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive);
    ui->cboDockGasType->setCurrentIndex(index >= 0 ? index : 0);
}

// Puts all four slots into a neutral state: a generic label, 0 decimals, range 0-1, value 0 and
// red text, until FillSlots or cboDockGasTypeChange sets them up.
void TDockConfigPage::ResetSlots()
{
    for (int k = 0; k < 4; ++k) {
        const TSlot s = Slot(k);
        s.Label->setText(QStringLiteral("Gas[%1] Value").arg(k + 1));
        s.Spin->setDecimals(0);
        s.Spin->setRange(0, 1);
        s.Spin->setValue(0);
        s.Spin->setSuffix(QString());
        SetTextColour(s.Spin, Qt::red);
    }
}

// Shows up to four calibration slots for the selected setup. It also fills empty O2 bump and T63
// entries of the record from the file, and reports whether any such entry changed.
bool TDockConfigPage::FillSlots()
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TDockConfigRecord* c = dock->Config();
    const TMemIniFile* ini = Frame.INIConfig()->IniFile();
    const QString setup = Frame.ui()->cboDockGasType->currentText();
    const bool shop = dockpage::ShowsAdvanced(Frame.RunMode());

    // The names are the keys of the "<setup>Gas" section, in file order, and slot k takes name k.
    F.CalGasNames = ini->ReadSection(setup + QStringLiteral("Gas"));
    // Every slot shown needs a name: a count above the names listed shows
    // only the named slots.
    const int n = std::min({ini->ReadInteger(QStringLiteral("SupportedGases"), setup, 0), 4,
                            int(F.CalGasNames.size())});
    // Slot 0 gets a gas label even when n is 0, because it is never hidden.
    if (!F.CalGasNames.isEmpty())
        Slot(0).Label->setText(F.CalGasNames[0] + QStringLiteral(" Gas Value"));

    bool o2FilledIn = false;
    FLimits.fill({0, 0});
    for (int k = 0; k < n; ++k) {
        const QString name = F.CalGasNames[k];
        const TSlot s = Slot(k);
        s.Label->setText(name + QStringLiteral(" Gas Value"));
        if (k >= 1) {
            s.Label->show();
            s.Spin->show();
        }
        s.Spin->setEnabled(true);
        s.Slider->setEnabled(true);
        // A CO-type slot is shown but locked when the dock lacks that sensor variant.
        if ((name == QLatin1String("CO") && !dock->CO_Supported()) ||
            (name == QLatin1String("CO+") && !dock->CO_Plus_Supported()) ||
            (name == QLatin1String("CO-") && !dock->CO_Minus_Supported())) {
            s.Spin->setEnabled(false);
            s.Slider->setEnabled(false);
        }
        if (shop) {
            s.Slider->show();
            s.SliderLabel->show();
        }

        // Both limits start at 0, so a CalGasRanges that sets nothing leaves the gas as unknown.
        int lower = 0;
        int upper = 0;
        CalGasRanges(QuilantType, name, lower, upper);
        // For O2 the limits are fixed at 0-209, and any limits from CalGasRanges are replaced.
        if (name == QLatin1String("O2")) {
            lower = 0;
            upper = 209;
            F.DockO2CalGasValue = c->CalConcentration[size_t(k)];
            // Only an empty value is filled in, and only from an entry of the file.
            const QString bump = QStringLiteral("BumpDuration");
            const QString t63 = QStringLiteral("T63");
            if (c->BumpDuration[size_t(k)] == dockconfig::EmptySlot && ini->ValueExists(bump, name)) {
                // ValueExists was checked first, so the -99 fallback is not reached.
                const uint8_t v = uint8_t(ini->ReadInteger(bump, name, -99));
                // o2FilledIn becomes true only when the file value differs from the empty marker
                // it replaces.
                o2FilledIn = o2FilledIn || v != c->BumpDuration[size_t(k)];
                c->BumpDuration[size_t(k)] = v;
            }
            if (c->T63[size_t(k)] == dockconfig::EmptySlot && ini->ValueExists(t63, name)) {
                const uint8_t v = uint8_t(ini->ReadInteger(t63, name, dockconfig::EmptySlot));
                o2FilledIn = o2FilledIn || v != c->T63[size_t(k)];
                c->T63[size_t(k)] = v;
            }
        } else if (lower == 0 && upper == 0) {
            // Unknown limits must not force the stored value to 0.
            upper = UnknownLimitMax;
        }
        // Stored for GasLimits before the spin is set, so a reader sees the limits that this slot
        // is now using.
        FLimits[size_t(k)] = {lower, upper};
        ApplySpin(s.Spin, InitializeGasValueLevel(c->CalConcentration[size_t(k)], lower, upper,
                                                  uint8_t(GetSensorIDFromName(name))));
    }
    // Hides the unused slots. The loop starts at 1 at the least, so slot 0 stays visible even when
    // n is 0.
    for (int k = std::max(n, 1); k < 4; ++k) {
        const TSlot s = Slot(k);
        for (QWidget* w : {static_cast<QWidget*>(s.Label), static_cast<QWidget*>(s.Spin),
                           static_cast<QWidget*>(s.Slider), static_cast<QWidget*>(s.SliderLabel)})
            w->hide();
    }
    // All four sliders follow the record's bump durations, hidden slots included.
    for (int k = 0; k < 4; ++k)
        Slot(k).Slider->setValue(
            dockpage::SliderPosition(c->BumpDuration[size_t(k)], dockpage::BumpSliderMin, dockpage::BumpSliderMax));
    return o2FilledIn;
}

void TDockConfigPage::FillSettings()
{
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TDockConfigRecord* c = dock->Config();

    ui->chkEnableO2BumpCal->setChecked(dock->Enable_O2Bump());
    ui->edtDockPumpFlow->setText(QString::number(c->PumpFlow));
    ui->edtDockVisualSpan->setText(QString::number(c->VisualSpan));

    // An out-of-range audio span is reported and replaced in memory only. The replacement is an
    // unsent change that ShowDockConfiguration later marks.
    if (c->AudioSpan > dockpage::AudioLimit) {
        Dialogs().ShowMessage(dockpage::AudioSpanRangeText(c->AudioSpan), platform::MsgKind::Error);
        c->AudioSpan = dockpage::AudioSpanReplacement;
    }
    ui->edtDockAudioSpan->setText(QString::number(c->AudioSpan));
    const int sensitivity = dockpage::AudioSensitivityIndex(c->AudioSpan);
    // A span with no sensitivity entry shows entry 0 and keeps the previous tooltip.
    ui->cboAudioSensitivity->setCurrentIndex(std::max(sensitivity, 0));
    if (sensitivity >= 0)
        ui->cboAudioSensitivity->setToolTip(
            QStringLiteral("Audio Peak dBAs must be %1 dBAs > the Audio Min").arg(c->AudioSpan));

    if (c->AudioMinimum > dockpage::AudioLimit) {
        Dialogs().ShowMessage(dockpage::AudioMinRangeText(c->AudioMinimum), platform::MsgKind::Error);
        c->AudioMinimum = dockpage::AudioMinimumReplacement;
    }
    ui->edtDockAudioMin->setText(QString::number(c->AudioMinimum));
    ui->tbrAudioMin->setMinimum(dockpage::AudioMinSliderMin);
    ui->tbrAudioMin->setMaximum(dockpage::AudioMinSliderMax);
    ui->tbrAudioMin->setValue(dockpage::AudioMinSliderStart);
    // The slider is first set to its start position and then to the record's position.
    ui->tbrAudioMin->setValue(
        dockpage::SliderPosition(c->AudioMinimum, dockpage::AudioMinSliderMin, dockpage::AudioMinSliderMax));
    ui->tbrAudioMin->setToolTip(QStringLiteral("Audio Peak must be > %1 dBAs").arg(ui->tbrAudioMin->value()));

    ui->edtMicGain->setText(QString::number(c->MicrophoneGain));
    ui->edtDockBumpLow->setText(QString::number(c->BumpLow));
    ui->edtDockBumpHigh->setText(QString::number(c->BumpHigh));
    ui->tbrLCDContrast->setValue(dockpage::SliderPosition(c->LCDContrast, 0, dockpage::ContrastMax));

    ui->edtProtoVer->setText(QString::number(c->ProtocolVersion));
    ui->edtDockRecordCtr->setText(QString::number(c->RecordCount));
    ui->edtDockFirstRec->setText(QString::number(c->FirstRecord));
    ui->edtDockNextRec->setText(QString::number(c->NextRecord));
    ui->cbo_PumpLowFlow->setCurrentIndex(dockpage::LowFlowIndex(c->PumpLowFlow));

    ui->chkUseDockCalInterval->setChecked(dock->UseCal_Interval());
    ui->cboDockCalInterval->setCurrentIndex(dockpage::CalIntervalIndex(c->DockCalInterval));
    ui->cboDockCalInterval->setEnabled(ui->chkUseDockCalInterval->isChecked());

    // One checkbox for each gas code 0-12, ticked from the record's gas bits.
    for (int code = 0; code < 13; ++code)
        GasBox(code)->setChecked(c->GasBit(code));

    // The Ethernet, IP test and email buttons work only on a dock with Ethernet installed.
    for (QWidget* w : {ui->cmd_Ethernet, ui->cmd_TestIPAddress, ui->cmd_Email})
        w->setEnabled(dock->EthernetInstalled());
    ui->stbAction->SetPanelText(1, Frame.IsNetworkDockComponent() ? QStringLiteral("ETHERNET") : QStringLiteral("USB"));
    ui->chkSlow9600->setChecked(dock->Slow9600());
}

void TDockConfigPage::FillBattery()
{
    QLineEdit* edit = Frame.ui()->edtBattery;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    edit->setText(dockpage::BatteryText(dock->BatteryVoltage()));
    // The second reading decides the warning; a good one clears an earlier warning.
    const bool low = dockpage::BatteryLow(dock->BatteryVoltage());
    // A good reading restores the palette's normal text colour, which undoes the red of an earlier
    // low reading.
    SetTextColour(edit, low ? QColor(Qt::red) : QApplication::palette(edit).color(QPalette::Text));
    edit->setToolTip(low ? dockpage::BatteryLowHint : QString());
}

// Enables the page's groups by run mode. LCD, PIN and cal interval are enabled only outside the
// advanced modes, and the advanced group only inside them.
void TDockConfigPage::EnableByRunMode()
{
    Ui::DockFrame* ui = Frame.ui();
    const uint16_t mode = Frame.RunMode();
    const bool shop = dockpage::ShowsAdvanced(mode);
    ui->gbDockMainInfo->setEnabled(true);
    ui->gbDockGasSetup->setEnabled(true);
    ui->gbLCDDisplay->setEnabled(!shop);
    ui->gbAccessPin->setEnabled(!shop);
    ui->gbDockCalInterval->setEnabled(!shop);
    ui->gbDockAdvanced->setEnabled(shop);
    // The advanced values are written back only in the shop modes: elsewhere
    // (QC mode) they are shown read-only.
    const bool editable = dockpage::WritesAdvanced(mode);
    // These fields take edits only where WritesAdvanced holds; elsewhere they stay visible but
    // read-only.
    for (QLineEdit* e : {ui->edtDockVisualSpan, ui->edtDockAudioSpan, ui->edtDockAudioMin, ui->edtDockBumpLow,
                         ui->edtDockBumpHigh, ui->edtDockRecordCtr, ui->edtDockFirstRec, ui->edtDockNextRec,
                         ui->edtMicGain, ui->edtProtoVer})
        e->setReadOnly(!editable);
    ui->cbo_PumpLowFlow->setEnabled(editable);
}

// --- what the display could not show ----------------------------------------------------------

QVariant TDockConfigPage::ShownValue(TShownControl Control) const
{
    Ui::DockFrame* ui = Frame.ui();
    const int c = int(Control);
    if (c >= int(TShownControl::Gas1) && c <= int(TShownControl::Gas4))
        return Slot(c - int(TShownControl::Gas1)).Spin->value();
    if (c >= int(TShownControl::Bump1) && c <= int(TShownControl::Bump4))
        return Slot(c - int(TShownControl::Bump1)).Slider->value();
    switch (Control) {
    case TShownControl::CalInterval: return ui->cboDockCalInterval->currentIndex();
    case TShownControl::PIN: return ui->edtPIN->text();
    case TShownControl::AudioSensitivity: return ui->cboAudioSensitivity->currentIndex();
    case TShownControl::AudioMinimum: return ui->tbrAudioMin->value();
    case TShownControl::LCDContrast: return ui->tbrLCDContrast->value();
    case TShownControl::PumpLowFlow: return ui->cbo_PumpLowFlow->currentIndex();
    default: return QVariant();
    }
}

// For each tracked control, sets its bit in FCannotShow when the record's value lies outside what
// the control can display, and stores the control's current value in FShown.
void TDockConfigPage::NoteShownValues()
{
    const TDockConfigRecord* c = Frame.NorvaleDock1()->Config();
    const QStringList& names = Frame.F.CalGasNames;
    // Cleared first, so a bit left from an earlier display cannot survive.
    FCannotShow.reset();
    const auto note = [&](TShownControl Control, bool Shown) {
        FCannotShow.set(size_t(Control), !Shown);
        FShown[size_t(Control)] = ShownValue(Control);
    };
    const auto inRange = [](int V, int Min, int Max) { return V >= Min && V <= Max; };
    note(TShownControl::CalInterval, inRange(c->DockCalInterval, 1, dockpage::CalIntervalDays));
    for (int k = 0; k < 4; ++k) {
        // A slot with no gas name is converted with sensor code 1.
        const uint8_t code = k < names.size() ? uint8_t(GetSensorIDFromName(names[k])) : uint8_t(1);
        note(TShownControl(int(TShownControl::Gas1) + k),
             FinalizeGasValueLevel(Slot(k).Spin->value(), code) == c->CalConcentration[size_t(k)]);
        note(TShownControl(int(TShownControl::Bump1) + k),
             inRange(c->BumpDuration[size_t(k)], dockpage::BumpSliderMin, dockpage::BumpSliderMax));
    }
    // The PIN field can show four digits at most, so only 0-9999 count as shown.
    note(TShownControl::PIN, c->AccessPIN <= 9999);
    note(TShownControl::AudioSensitivity, dockpage::AudioSensitivityIndex(c->AudioSpan) >= 0);
    note(TShownControl::AudioMinimum,
         inRange(c->AudioMinimum, dockpage::AudioMinSliderMin, dockpage::AudioMinSliderMax));
    note(TShownControl::LCDContrast, c->LCDContrast <= dockpage::ContrastMax);
    note(TShownControl::PumpLowFlow, dockpage::LowFlowIndex(c->PumpLowFlow) >= 0);
}

// --- cboDockGasTypeChange -------------------------------------------------------------------------

void TDockConfigPage::cboDockGasTypeChange()
{
    // Rewrites the record's six calibration slots and setup name from the chosen setup, then
    // redisplays the page and marks it changed. Nothing happens when no gas setup file is loaded.
    Ui::DockFrame* ui = Frame.ui();
    const TMemIniFile* ini = Frame.INIConfig()->IniFile();
    if (!ini)
        return;
    TBusyCursor cursor;
    TDockConfigRecord* c = Frame.NorvaleDock1()->Config();
    const QString setup = ui->cboDockGasType->currentText();
    // The name array includes the terminating zero, so a name must be shorter than the array. On
    // rejection the combo returns to the record's setup, or to the first entry.
    if (setup.size() >= int(c->GasSetupName.size())) {
        // The record holds six characters and a zero.
        Dialogs().ShowMessage(QStringLiteral("The gas setup name \"%1\" is longer than 6 characters and cannot be "
                                             "stored in the dock configuration.")
                                  .arg(setup),
                              platform::MsgKind::Error);
        const int index = ui->cboDockGasType->findText(dockconfig::FieldText(c->GasSetupName),
                                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
        ui->cboDockGasType->setCurrentIndex(std::max(index, 0));
        return;
    }
    // The combo is locked while the record is rebuilt and unlocked at the end of this function.
    ui->cboDockGasType->setEnabled(false);
    const bool shop = dockpage::ShowsAdvanced(Frame.RunMode());

    // All six slots are emptied first, so a slot that gets no line of the section stays empty.
    c->GasCode.fill(dockconfig::EmptySlot);
    c->CalConcentration.fill(dockconfig::EmptyConcentration);
    c->BumpDuration.fill(dockconfig::EmptySlot);
    c->T63.fill(dockconfig::EmptySlot);
    TfraDockInfo::StrToArray(c->GasSetupName, setup);
    const QStringList lines = ini->ReadSectionValues(setup + QStringLiteral("Gas"));

    ResetSlots();
    for (int k = 1; k < 4; ++k) {
        const TSlot s = Slot(k);
        for (QWidget* w : {static_cast<QWidget*>(s.Label), static_cast<QWidget*>(s.Spin),
                           static_cast<QWidget*>(s.Slider), static_cast<QWidget*>(s.SliderLabel)})
            w->hide();
    }
    // The record has six slots: lines beyond the sixth are not used.
    for (int i = 0; i < std::min<int>(lines.size(), dockconfig::SlotCount); ++i) {
        // A line has the form name=code. Without '=', the name is empty and the whole line is
        // parsed as the code.
        const int eq = lines[i].indexOf(QLatin1Char('='));
        const QString name = eq >= 0 ? lines[i].left(eq) : QString();
        const std::optional<qint64> code = dockpage::WholeNumber(eq >= 0 ? lines[i].mid(eq + 1) : lines[i]);
        if (!code)
            continue;  // a gas code that is not a number leaves the slot empty
        const size_t slot = size_t(i);
        c->GasCode[slot] = uint8_t(*code);
        // The setup's own "<setup>DefGasValues" entry overrides the general DefaultGasValue.
        // Example: general 50 and own 100 give 100; a missing own entry leaves 50.
        int conc = ini->ReadInteger(QStringLiteral("DefaultGasValue"), name + QStringLiteral("Gas"),
                                    dockconfig::EmptyConcentration);
        const int own = ini->ReadInteger(setup + QStringLiteral("DefGasValues"), name + QStringLiteral("Gas"),
                                         dockconfig::EmptyConcentration);
        if (own != dockconfig::EmptyConcentration)
            conc = own;
        c->CalConcentration[slot] = uint16_t(conc);
        c->BumpDuration[slot] = uint8_t(ini->ReadInteger(QStringLiteral("BumpDuration"), name, -99));
        c->T63[slot] = uint8_t(ini->ReadInteger(QStringLiteral("T63"), name, dockconfig::EmptySlot));
        // Slots 5 and 6 exist only in the record; they have no widgets.
        if (i >= 4)
            continue;
        const TSlot s = Slot(i);
        s.Label->setText(QStringLiteral("%1 Gas Value").arg(name));
        // Widened first, so the value is not clamped to the 0-1 range left by ResetSlots.
        s.Spin->setRange(-GasSpinWideLimit, GasSpinWideLimit);
        s.Spin->setValue(c->CalConcentration[slot]);
        s.Spin->show();
        s.Slider->setEnabled(false);
        s.Slider->hide();
        // Slot 0's label is never hidden, so only the later labels are shown here.
        if (i >= 1)
            s.Label->show();
        if (shop) {
            s.Slider->setEnabled(true);
            s.Slider->show();
            s.SliderLabel->show();
        }
        s.Slider->setValue(
            dockpage::SliderPosition(c->BumpDuration[slot], dockpage::BumpSliderMin, dockpage::BumpSliderMax));
    }

    // The new slots are in memory only until Set Config: the display ends
    // with the page marked changed.
    ShowDockConfiguration();
    // This runs after the redisplay, which ends with ShowUpdated, so this status and the change
    // mark from DockConfigChanged are what the user sees last.
    ui->stbAction->SetPanelText(2, QStringLiteral("Gas Type Changed..."));
    DockConfigChanged();
    ui->cboDockGasType->setEnabled(true);
}

// --- change markers -----------------------------------------------------------------------------------

void TDockConfigPage::DockConfigChanged()
{
    // Edits are marked only while DockActive is exactly 1; otherwise the call does nothing.
    if (Frame.F.DockActive == 1)
        ShowChanged();
}

void TDockConfigPage::DockConfigUpdated()
{
    // A successful write clears the failure, so from here on RecordUnsent only compares the record
    // with the wire image.
    FWriteFailed = false;
    ShowUpdated();
}

void TDockConfigPage::ShowChanged()
{
    TPanelStatusBar* bar = Frame.ui()->stbAction;
    // Sets the frame's changed flag and the status bar alert; ShowUpdated undoes both.
    Frame.F.ConfigChanged = 1;
    bar->SetAlert(true);
    Frame.Status(QStringLiteral("Configuration Edited [Not Saved]"));
}

void TDockConfigPage::ShowUpdated()
{
    TPanelStatusBar* bar = Frame.ui()->stbAction;
    // Clears the frame's changed flag and the alert, and makes the status bar font bold.
    Frame.F.ConfigChanged = 0;
    bar->SetAlert(false);
    QFont font = bar->font();
    font.setBold(true);
    bar->setFont(font);
    Frame.Status(QStringLiteral("Configuration Updated"));
}

void TDockConfigPage::NoteWriteFailed()
{
    // The failed write left the record in the wire image as if sent.
    FWriteFailed = true;
    // A copy of the wire image as the failure left it. Any exchange that changes the image ends
    // the failed state in RecordUnsent.
    FFailedImage = Frame.NorvaleDock1()->ConfigImage();
}

// Two tests. First, a failed write whose image is still unchanged counts as unsent. Otherwise the
// image is decoded and compared with the record in memory; an image that does not decode also
// counts as unsent.
bool TDockConfigPage::RecordUnsent() const
{
    const auto& image = Frame.NorvaleDock1()->ConfigImage();
    if (FWriteFailed && image == FFailedImage)
        return true;
    const std::optional<TDockConfigRecord> onWire = dockconfig::DecodeConfigImage(image);
    return !onWire || !(*onWire == *Frame.NorvaleDock1()->Config());
}

// Switches all six groups together. Unlike EnableByRunMode, it ignores the run mode.
void TDockConfigPage::SetGroupsEnabled(bool Enabled)
{
    Ui::DockFrame* ui = Frame.ui();
    for (QGroupBox* g : {ui->gbDockMainInfo, ui->gbDockGasSetup, ui->gbDockAdvanced, ui->gbLCDDisplay,
                         ui->gbAccessPin, ui->gbDockCalInterval})
        g->setEnabled(Enabled);
}
