/*
 * Handles the diagnostics controls of the dock frame. These cover the pump buttons and speed, A/D
 * and audio peak reads, microphone calibration, the dock clock and the LCD read-out, plus the
 * audio, contrast and option controls that mark the configuration as changed. The constructor
 * wires each control and the frame's ADC timer to a handler, and installs an event filter for
 * clicks on the audio testing group. Handlers that talk to the dock hold a TDockBusy while they
 * run. Pump requests are merged in PumpWanted, so a change that arrives while a command is in
 * flight is sent by that same loop.
 */
#include "dockframe/DockDiagnostics.h"

#include "dockframe/DockFrame.h"
#include "links/NorvaleDock.h"
#include "platform/Dialogs.h"
#include "shell/DateText.h"
#include "shell/GlobalOptions.h"
#include "shell/PanelStatusBar.h"
#include "ui_DockFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <array>

using platform::Dialogs;
using platform::MsgKind;

namespace {

// The hourglass and a busy frame while a dock command of a diagnostics
// button runs; the flag gets its earlier value back at the end, so that the
// main window's shutdown waits for the command.
class TDockBusy {
public:
    // The idle flag is saved before being cleared, so nested guards unwind in order: the inner
    // guard restores 0, and only the outermost restores the original value.
    explicit TDockBusy(TfraDockInfo& Frame) : Frame(Frame), WasIdle(Frame.DockIdle())
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Frame.SetDockIdle(0);
    }
    // Undoes the constructor's steps in reverse order.
    ~TDockBusy()
    {
        Frame.SetDockIdle(WasIdle);
        QApplication::restoreOverrideCursor();
    }
    // A copy would restore the flag a second time.
    TDockBusy(const TDockBusy&) = delete;
    TDockBusy& operator=(const TDockBusy&) = delete;

private:
    TfraDockInfo& Frame;
    uint8_t WasIdle;
};

// Flips the text between green and black on each successful read, so even a repeated identical
// value shows that a new read arrived.
void ToggleTextColour(QLineEdit* Edit, bool& Green)
{
    Green = !Green;
    QPalette pal = Edit->palette();
    pal.setColor(QPalette::Text, Green ? QColor(0, 128, 0) : QColor(Qt::black));
    Edit->setPalette(pal);
}

const QString O2BumpWarning = QStringLiteral(
    "O2 Bump and Calibration Testing\r\n"
    "\r\n"
    "By disabling this testing, the Norvale Dock can not automatically verify that the sensor will respond "
    "according to specifications. The oxygen bump test challenges the oxygen sensor with a diminished level of "
    "oxygen to verify that the instrument is working properly. \r\n"
    "\r\n"
    "Please see your operators manual on how to perform a manual sensor test.  Click OK to continue.");

}  // namespace

TDockDiagnostics::TDockDiagnostics(TfraDockInfo& Frame) : Frame(Frame)
{
    Ui::DockFrame* ui = Frame.ui();
    // toggled fires both for the button turning off and for the one turning on; only the one
    // turning on sends a pump command.
    connect(ui->rbPumpOff, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            rbPumpOffClick();
    });
    connect(ui->rbPumpAir, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            rbPumpAirClick();
    });
    connect(ui->rbPumpGas, &QRadioButton::toggled, this, [this](bool On) {
        if (On)
            rbPumpGasClick();
    });
    connect(ui->tbrPumpSpeed, &QSlider::valueChanged, this, &TDockDiagnostics::tbrPumpSpeedChange);
    connect(ui->cbReadADCounts, &QPushButton::clicked, this, &TDockDiagnostics::cbReadADCountsClick);
    connect(ui->chkADCAuto, &QCheckBox::toggled, this, &TDockDiagnostics::chkADCAutoClick);
    // The timer belongs to the frame, and its timeout runs the same read as the button.
    connect(&Frame.tmr_ADC, &QTimer::timeout, this, &TDockDiagnostics::tmr_ADCTimer);
    connect(ui->cbAudioCal, &QPushButton::clicked, this, &TDockDiagnostics::cbAudioCalClick);
    connect(ui->cbGetDockTime, &QPushButton::clicked, this, &TDockDiagnostics::cbGetDockTimeClick);
    connect(ui->cbSetDockTime, &QPushButton::clicked, this, &TDockDiagnostics::cbSetDockTimeClick);
    connect(ui->cmd_GetLCDDisplay, &QPushButton::clicked, this, &TDockDiagnostics::cmd_GetLCDDisplayClick);
    // A list changed from code runs no handler; sliders and boxes set from
    // code (the configuration display, the defaults button) run theirs.
    connect(ui->cboAudioSensitivity, &QComboBox::activated, this, &TDockDiagnostics::cboAudioSensitivityChange);
    connect(ui->tbrAudioMin, &QSlider::valueChanged, this, &TDockDiagnostics::tbrAudioMinChange);
    ui->gbAudioTesting->installEventFilter(this);
    connect(ui->tbrLCDContrast, &QSlider::valueChanged, this, &TDockDiagnostics::tbrLCDContrastChange);
    connect(ui->chkSlow9600, &QCheckBox::toggled, this, &TDockDiagnostics::chkSlow9600Click);
    connect(ui->chkEnableO2BumpCal, &QCheckBox::toggled, this, &TDockDiagnostics::chkEnableO2BumpCalClick);
    // The dock's audio test callback is routed to NorvaleDock1AudioTest, and the sender argument
    // is ignored.
    Frame.NorvaleDock1()->OnAudioTest = [this](QObject*, int Low, int Peak) { NorvaleDock1AudioTest(Low, Peak); };
}

// Index selects a panel of the frame's status bar; here panel 0 carries pump status and panel 2
// the A/D counts.
void TDockDiagnostics::PanelText(int Index, const QString& Text) { Frame.ui()->stbAction->SetPanelText(Index, Text); }

// Called by every handler below that alters a value belonging to the configuration.
void TDockDiagnostics::MarkConfigChanged() { Frame.FSeams.DockConfig->DockConfigChanged(); }

// --- pump ----------------------------------------------------------------------------------

QString TDockDiagnostics::PumpOnText(bool Gas, int Speed)
{
    // Example: gas at speed 60 gives "Pump On(Gas)| Speed = 60 %".
    return QStringLiteral("Pump On(%1)| Speed = %2 %").arg(Gas ? QStringLiteral("Gas") : QStringLiteral("Fresh Air")).arg(Speed);
}

// Re-entrant calls can come from the event loop that dock commands pump; they only update
// PumpWanted and return.
void TDockDiagnostics::RequestPump(TPumpRequest Request)
{
    PumpWanted = Request;
    if (PumpSending)
        return;  // the command in flight sends this one when it ends
    PumpSending = true;
    TDockBusy busy(Frame);
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Loops until the request just sent is still the wanted one, so a fast slider drag sends the
    // latest speed but may skip intermediate ones.
    for (;;) {
        const TPumpRequest sent = PumpWanted;
        const bool gas = sent.Pump == TPump::Gas;
        // Off sends speed 0 and channel 0; on sends the speed with 1 for gas or 0 for fresh air.
        const bool ok = sent.Pump == TPump::Off ? dock->SetPump(0, 0) : dock->SetPump(sent.Speed, gas ? 1 : 0);
        // A refused or unanswered command says so; the dock's pump is not
        // what the buttons show.
        if (sent.Pump == TPump::Off)
            PanelText(0, ok ? QString() : QStringLiteral("ERROR: Pump Off Failed"));
        else if (ok)
            PanelText(0, PumpOnText(gas, sent.Speed));
        else
            PanelText(0, QStringLiteral("ERROR: Pump On(%1) Failed").arg(gas ? QStringLiteral("Gas") : QStringLiteral("Fresh Air")));
        // The whole request is compared, so a speed change for the same pump also goes round
        // again.
        if (PumpWanted == sent)
            break;
    }
    PumpSending = false;
}

void TDockDiagnostics::rbPumpOffClick() { RequestPump({TPump::Off, 0}); }

// Enables the dock if needed and switches it to slave mode before the first pump command.
void TDockDiagnostics::PumpOnClick(TPump Pump)
{
    TDockBusy busy(Frame);
    TNorvaleDock* dock = Frame.NorvaleDock1();
    if (!dock->Enabled())
        Frame.DockEnable();
    bool dockBusy = false;
    dock->SetSlaveMode(true, dockBusy);
    RequestPump({Pump, Frame.ui()->tbrPumpSpeed->value()});
}

void TDockDiagnostics::rbPumpAirClick() { PumpOnClick(TPump::Air); }

void TDockDiagnostics::rbPumpGasClick() { PumpOnClick(TPump::Gas); }

// Runs for every slider move, including moves made from code; when neither pump button is checked
// it only marks the change.
void TDockDiagnostics::tbrPumpSpeedChange(int Position)
{
    Ui::DockFrame* ui = Frame.ui();
    MarkConfigChanged();
    ui->tbrPumpSpeed->setToolTip(QString::number(Position) + QStringLiteral("%"));
    if (ui->rbPumpAir->isChecked())
        RequestPump({TPump::Air, Position});
    else if (ui->rbPumpGas->isChecked())
        RequestPump({TPump::Gas, Position});
}

// --- A/D counts and the microphone -----------------------------------------------------

void TDockDiagnostics::cbReadADCountsClick()
{
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Reads never overlap: the timer waits until this read has ended.
    Frame.tmr_ADC.stop();
    {
        TDockBusy busy(Frame);
        // In auto mode only the audio channel and the audio peak go to the two edits; a manual
        // read shows all four channels.
        if (ui->chkADCAuto->isChecked()) {
            if (dock->ReadADC()) {
                // Index 3 holds the audio channel, following the reversed order noted below.
                ui->ledADC->setText(QString::number(dock->ADCCounts()[3]));
                ToggleTextColour(ui->ledADC, ADCGreen);
            }
            if (dock->ReadAudioPeak()) {
                ui->ledADCMax->setText(QString::number(dock->AudioPeakCounts()[3]));
                ToggleTextColour(ui->ledADCMax, ADCMaxGreen);
            }
        } else if (dock->ReadADC()) {
            // The counts are kept reversed: pump, photo, battery, audio.
            const std::array<uint16_t, 4>& c = dock->ADCCounts();
            const QString text = QStringLiteral("CH0 (audio) = %1    CH1 (bat) = %2    CH2 (photo) = %3    CH3 (pump) = %4")
                                     .arg(c[3])
                                     .arg(c[2])
                                     .arg(c[1])
                                     .arg(c[0]);
            PanelText(2, text);
            Dialogs().ShowMessage(text);
        }
    }
    // The timer restarts only after the read and its busy guard have ended.
    if (ui->chkADCAuto->isChecked())
        Frame.tmr_ADC.start();
}

// If auto was cleared between ticks, the timer stops itself.
void TDockDiagnostics::tmr_ADCTimer()
{
    if (Frame.ui()->chkADCAuto->isChecked())
        cbReadADCountsClick();
    else
        Frame.tmr_ADC.stop();
}

void TDockDiagnostics::chkADCAutoClick(bool Checked)
{
    Ui::DockFrame* ui = Frame.ui();
    // Clearing auto brings back the calibration button; checking it resets the peak first and
    // hides the button only when the reset worked.
    if (!Checked) {
        ui->cbAudioCal->show();
        return;
    }
    if (Frame.NorvaleDock1()->ResetAudioPeak()) {
        ui->ledADCMax->setText(QStringLiteral("0"));
        ui->cbAudioCal->hide();
    } else {
        Dialogs().ShowMessage(QStringLiteral("ADC Peak Counts could not be reset."), MsgKind::Warning);
    }
}

void TDockDiagnostics::cbAudioCalClick()
{
    const std::optional<QString> answer =
        Dialogs().AskText(QStringLiteral("Reference Audio Level"), QStringLiteral("Enter Reference Audio Level"));
    // Cancel, a blank answer or a non-number returns silently; only numbers out of range get a
    // message.
    if (!answer || answer->trimmed().isEmpty())
        return;
    bool isNumber = false;
    const double level = answer->trimmed().toDouble(&isNumber);  // "." is the decimal point
    if (!isNumber)
        return;
    // The bounds are exclusive, so 90 and 130 themselves are refused; the negated comparisons also
    // refuse NaN.
    if (!(level > 90) || !(level < 130)) {
        Dialogs().ShowMessage(QStringLiteral("Please enter a Reference Audio Level between 90 and 130"), MsgKind::Error);
        return;
    }
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // On success, the new gain is read from the dock component's record and shown in the mic gain
    // edit.
    if (dock->CalibrateMicrophone(level)) {
        Dialogs().ShowMessage(QStringLiteral("Calibration Completed!"));
        Frame.ui()->edtMicGain->setText(QString::number(dock->Config()->MicrophoneGain));
    } else {
        Dialogs().ShowMessage(QStringLiteral("Calibration FAILED!!!"), MsgKind::Error);
    }
}

// --- dock clock and display --------------------------------------------------------------

void TDockDiagnostics::cbGetDockTimeClick()
{
    TDockBusy busy(Frame);
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Clears the pump panel text before the clock read.
    PanelText(0, QString());
    if (dock->ReadClock()) {
        // The dock's date is formatted with the frame's format settings.
        Dialogs().ShowMessage(FormatDateTimeText(dock->DateTime(), Frame.Options().FormatSettings));
        Frame.Status(QStringLiteral("Reading Dock Date/Time"));
    } else {
        Dialogs().ShowMessage(QStringLiteral("ERROR Reading Dock Date/Time"), MsgKind::Error);
        Frame.Status(QStringLiteral("ERROR Reading Dock Date/Time"));
    }
}

void TDockDiagnostics::cbSetDockTimeClick()
{
    TDockBusy busy(Frame);
    // Sends the computer's current local time.
    if (Frame.NorvaleDock1()->SetClock(QDateTime::currentDateTime())) {
        Frame.Status(QStringLiteral("Dock Time Updated at %1").arg(Frame.NowText()));
        Dialogs().ShowMessage(QStringLiteral("Dock time is updated."));
    } else {
        Frame.Status(QStringLiteral("ERROR Setting Date/Time"));
        Dialogs().ShowMessage(QStringLiteral("ERROR: Setting Dock Time/Date"), MsgKind::Error);
    }
}

void TDockDiagnostics::cmd_GetLCDDisplayClick()
{
    QPlainTextEdit* memo = Frame.ui()->memLCDDisplay;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Shows the two LCD lines the dock component returns, then a blank line and the time of this
    // read-out.
    memo->clear();
    memo->appendPlainText(dock->LCDLine0Text());
    memo->appendPlainText(dock->LCDLine1Text());
    memo->appendPlainText(QString());
    memo->appendPlainText(QStringLiteral(" * as of %1").arg(Frame.NowText()));
}

// --- audio settings, contrast and options ---------------------------------------------------

void TDockDiagnostics::cboAudioSensitivityChange(int Index)
{
    // The same span table as AudioSpanOfIndex. Example: index 2 gives span 7 and the tooltip
    // "Audio Peak dBAs must be 7 dBAs > Audio Min".
    static constexpr int Spans[] = {3, 5, 7, 9};
    const int span = Index >= 0 && Index < 4 ? Spans[Index] : 3;
    MarkConfigChanged();
    Frame.ui()->cboAudioSensitivity->setToolTip(
        QStringLiteral("Audio Peak dBAs must be %1 dBAs > Audio Min").arg(span));
}

// Example: position 90 gives the tooltip "Peak must be > 90 dBA".
void TDockDiagnostics::tbrAudioMinChange(int Position)
{
    MarkConfigChanged();
    Frame.ui()->tbrAudioMin->setToolTip(QStringLiteral("Peak must be > %1 dBA").arg(Position));
}

void TDockDiagnostics::gbAudioTestingClick() { MarkConfigChanged(); }

void TDockDiagnostics::tbrLCDContrastChange() { MarkConfigChanged(); }

void TDockDiagnostics::chkSlow9600Click(bool Checked)
{
    // The bit changes in the record held in memory and goes to the dock with
    // the next Set Config; the mark lets the user know it is not sent yet.
    Frame.NorvaleDock1()->SetSlow9600(Checked);
    MarkConfigChanged();
}

// The warning shows only when the box is cleared, including clears made from code, since toggled
// fires for those too.
void TDockDiagnostics::chkEnableO2BumpCalClick(bool Checked)
{
    if (!Checked)
        Dialogs().ShowMessage(O2BumpWarning, MsgKind::Warning);
    MarkConfigChanged();
}

// Stores the dock's reported low and peak levels on the frame; nothing is shown here.
void TDockDiagnostics::NorvaleDock1AudioTest(int LowAudioDB, int PeakAudioDB)
{
    Frame.F.AudioPeakDB = PeakAudioDB;
    Frame.F.AudioLowDB = LowAudioDB;
}

// Only a left-button release on the group counts as a click. The event is then passed on
// unchanged, so the group box still receives it.
bool TDockDiagnostics::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == Frame.ui()->gbAudioTesting && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
        gbAudioTestingClick();
    return QObject::eventFilter(Watched, Event);
}
