/*
 * Shows or hides the instrument tab's configuration controls by instrument kind, sensor code and
 * generation. It also writes interval formats into their edits and passes control events straight
 * to the frame's Quilant1 and NorvaleDock1 objects. The constructor binds each box, the STEL list
 * and the function buttons once, so any later toggle writes to Quilant1 at that moment. The three
 * Format methods share Put, which applies the colour and weight of a format and returns its text.
 * Complete Test closes the configuration step by disabling the groups, logging a memo and sending
 * test command 1.
 */
#include "dockframe/InstrumentControls.h"

#include "dockframe/DockFrame.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Wait.h"
#include "ui_DockFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <initializer_list>

namespace {

void SetVisible(std::initializer_list<QWidget*> Widgets, bool Visible)
{
    for (QWidget* w : Widgets)
        w->setVisible(Visible);
}

// Black and Unchanged both map to plain black. Put calls this only when the colour is not
// Unchanged, so that case only serves as a fallback.
QColor ColourOf(TIntervalColour Colour)
{
    switch (Colour) {
    case TIntervalColour::Green: return QColor(0, 128, 0);
    case TIntervalColour::Blue: return QColor(0, 0, 255);
    case TIntervalColour::Black:
    case TIntervalColour::Unchanged: break;
    }
    return QColor(Qt::black);
}

}  // namespace

// Every handler dereferences Quilant1() or NorvaleDock1() without a null check, so these objects
// must exist whenever the bound controls can change.
TInstrumentControls::TInstrumentControls(TfraDockInfo& Frame) : Frame(Frame)
{
    Ui::DockFrame* ui = Frame.ui();
    // Setting a box from the page runs its handler as a click does and writes
    // the same value back; setting the STEL item from code runs nothing.
    connect(ui->chkQNMaxReadings, &QCheckBox::toggled, this, &TInstrumentControls::chkQNMaxReadingsClick);
    connect(ui->chkQNLatchAlm, &QCheckBox::toggled, this, &TInstrumentControls::chkQNLatchAlmClick);
    connect(ui->chkQNTWAAlm, &QCheckBox::toggled, this, &TInstrumentControls::chkQNTWAAlmClick);
    connect(ui->chkQNSTELAlm, &QCheckBox::toggled, this, &TInstrumentControls::chkQNSTELAlmClick);
    connect(ui->cboStelTime, &QComboBox::activated, this, &TInstrumentControls::cboStelTimeClick);
    connect(ui->cbQNSetConfig, &QPushButton::clicked, this, &TInstrumentControls::cbQNSetConfigClick);
    connect(ui->cbQNCompleteTest, &QPushButton::clicked, this, &TInstrumentControls::cbQNCompleteTestClick);
    connect(ui->cbInstrReadTime, &QPushButton::clicked, this, &TInstrumentControls::cbInstrReadTimeClick);
    connect(ui->cbInstrSetTime, &QPushButton::clicked, this, &TInstrumentControls::cbInstrSetTimeClick);
}

// Kind 9 shows the STEL and TWA edits and the options group, while Kind 10 hides both; other kinds
// leave the groups as they were. With sensor code 0 the toxic-only controls are hidden for any
// kind. Example: Kind 10, sensor 2, GX true shows the alarm and calibration groups and hides the
// STEL and TWA edits. It leaves the toxic-only controls untouched and keeps chkMaxSesRes visible.
void TInstrumentControls::ShowQNConfigControls(uint8_t Kind, uint8_t SensorCode, bool GX)
{
    Ui::DockFrame* ui = Frame.ui();
    const std::initializer_list<QWidget*> stelAndTwa{ui->lblQNSTELAlm, ui->edtQNSTELAlm, ui->lblQNTWAAlm,
                                                     ui->edtQNTWAAlm};
    // This runs first so that the sensor check below can still hide chkMaxSesRes when the
    // generation check showed it.
    SetVisible({ui->lblAlmTone, ui->edtAlmTone, ui->chkAlarmAckEnabled, ui->chkMaxSesRes}, GX);

    // The page shows the instrument's settings; a session writes the pages
    // without waiting for the user, so the alarm and option groups stay
    // disabled.
    if (Kind == 9 || Kind == 10) {
        ui->gbQNAlarms->setEnabled(false);
        ui->gbQNOptions->setEnabled(false);
        ui->gbQNMainInfo->show();
        SetVisible(stelAndTwa, Kind == 9);
        SetVisible({ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbTOX1CalGas}, true);
        ui->gbQNOptions->setVisible(Kind == 9);
    }

    const std::initializer_list<QWidget*> toxicOnly{ui->cboStelTime, ui->lblStelTime, ui->chkQNTWAAlm,
                                                    ui->chkQNSTELAlm, ui->chkQNLatchAlm, ui->gbTOX1CalGas};
    if (SensorCode == 0) {
        SetVisible(stelAndTwa, false);
        SetVisible(toxicOnly, false);
    } else {
        if (SensorCode != 2)
            ui->chkMaxSesRes->hide();
        if (Kind == 9) {
            SetVisible(stelAndTwa, true);
            SetVisible(toxicOnly, true);
        }
    }
    platform::PumpOnce();
}

// With no edit, only the text comes back. An Unchanged colour keeps the edit's current text colour
// and font, including bold. The disabled text colour is reset on every call.
QString TInstrumentControls::Put(QLineEdit* Edit, const TIntervalFormat& Format)
{
    if (!Edit)
        return Format.Text;
    QPalette pal = Edit->palette();
    if (Format.Colour != TIntervalColour::Unchanged) {
        // Only the enabled groups get the format's colour; the Disabled group is set below so
        // disabled edits don't show it.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::Text, ColourOf(Format.Colour));
        QFont font = Edit->font();
        font.setBold(Format.Bold);
        Edit->setFont(font);
    }
    // A disabled edit keeps the look of the other disabled controls.
    pal.setColor(QPalette::Disabled, QPalette::Text, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    Edit->setPalette(pal);
    Edit->setText(Format.Text);
    return Format.Text;
}

QString TInstrumentControls::FormatDLInterval(QLineEdit* Edit, int Seconds, bool DataloggerPresent)
{
    return Put(Edit, FormatDLIntervalFormat(Seconds, DataloggerPresent));
}

QString TInstrumentControls::FormatSecurityBeepInterval(QLineEdit* Edit, int Seconds)
{
    return Put(Edit, FormatSecurityBeepIntervalFormat(Seconds));
}

QString TInstrumentControls::FormatCalDueInterval(QLineEdit* Edit, int Days)
{
    return Put(Edit, FormatCalDueIntervalFormat(Days));
}

// --- option boxes: each writes its bit of the unit page at once ------------------------

void TInstrumentControls::chkQNMaxReadingsClick(bool Checked) { Frame.Quilant1()->SetPeakAlarmEnabled(Checked); }

void TInstrumentControls::chkQNLatchAlmClick(bool Checked) { Frame.Quilant1()->SetAlarmLatchEnabled(Checked); }

void TInstrumentControls::chkQNTWAAlmClick(bool Checked) { Frame.Quilant1()->SetTwaAlarmEnabled(Checked); }

void TInstrumentControls::chkQNSTELAlmClick(bool Checked) { Frame.Quilant1()->SetStelAlarmEnabled(Checked); }

void TInstrumentControls::cboStelTimeClick(int Index)
{
    // Items "5" to "30": the item index plus 5 is the STEL time in minutes.
    if (Index >= 0)
        Frame.Quilant1()->UnitPage.SetStelTime(uint8_t(Index + 5));
}

// --- the hidden function group ----------------------------------------------------------

void TInstrumentControls::cbQNSetConfigClick()
{
    // The group is hidden before WakeDispatcher is called, so the user can't press Set Config
    // again while the frame goes on.
    Frame.ui()->gbQuilantFunctions->hide();
    Frame.WakeDispatcher();
}

// The groups are disabled so no further edits can reach the unit page. TestCommandCode is set to 1
// in the session state before the same command goes to the dock.
void TInstrumentControls::cbQNCompleteTestClick()
{
    Ui::DockFrame* ui = Frame.ui();
    for (QWidget* w : {ui->gbQNMainInfo, ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbQNOptions})
        w->setEnabled(false);
    ui->gbTOX1CalGas->hide();
    ui->gbQuilantFunctions->hide();
    Frame.Memo(QStringLiteral("Configuration Unchanged By User!"));
    Frame.F.TestCommandCode = 1;
    Frame.NorvaleDock1()->SendTestCommand(1);
}

void TInstrumentControls::cbInstrReadTimeClick()
{
    // The clock request takes over the reply of the hand-shake; the frame's
    // clock handler shows the time.
    TQuilant* q = Frame.Quilant1();
    q->SetOnline(true);
    q->ReadClock();
}

// The instrument clock is set to the computer's current local time.
void TInstrumentControls::cbInstrSetTimeClick() { Frame.Quilant1()->SetClock(QDateTime::currentDateTime()); }
