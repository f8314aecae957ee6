#pragma once
// TDockDiagnostics: the direct diagnostics of the dock page and the settings
// that act at once or only mark the configuration as edited: pump control
// with speed, the A/D channel counts (with the automatic re-read behind the
// hidden "ADC Auto Measure" box), the microphone calibration, the dock clock,
// the dock's two LCD lines, the audio-test limits, the LCD contrast, the
// 9600-baud option and the O2 bump option; and the dock's audio-test event,
// whose values the result display and the database read.
//
// Change marks go through the configuration page's seam (DockConfigChanged);
// the 9600 option changes the record held in memory at once and marks it too,
// so that leaving the program offers to review the unsent change.
//
// GUI thread only. Dock commands wait in the event loop (TNorvaleDock).

#include <QObject>
#include <QString>

class QEvent;
class TfraDockInfo;

class TDockDiagnostics : public QObject {
    Q_OBJECT
public:
    explicit TDockDiagnostics(TfraDockInfo& Frame);

    // Pump.
    void rbPumpOffClick();
    void rbPumpAirClick();
    void rbPumpGasClick();
    void tbrPumpSpeedChange(int Position);
    // A/D counts and the microphone.
    void cbReadADCountsClick();
    void chkADCAutoClick(bool Checked);
    void tmr_ADCTimer();
    void cbAudioCalClick();
    // Dock clock and display.
    void cbGetDockTimeClick();
    void cbSetDockTimeClick();
    void cmd_GetLCDDisplayClick();
    // Audio settings, contrast and options.
    void cboAudioSensitivityChange(int Index);
    void tbrAudioMinChange(int Position);
    void gbAudioTestingClick();
    void tbrLCDContrastChange();
    void chkSlow9600Click(bool Checked);
    void chkEnableO2BumpCalClick(bool Checked);
    // The dock's audio test event.
    void NorvaleDock1AudioTest(int LowAudioDB, int PeakAudioDB);

    // The status texts of the pump ("Pump On(Fresh Air)| Speed = 75 %").
    static QString PumpOnText(bool Gas, int Speed);

protected:
    // A click on the audio group box itself.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void PanelText(int Index, const QString& Text);
    void MarkConfigChanged();

    TfraDockInfo& Frame;
    // The pump state last asked for. A request made while a pump command
    // waits for its reply (the slider moves on meanwhile) is sent when that
    // command has ended, so the dock ends at the state the controls show.
    enum class TPump { Off, Air, Gas };
    struct TPumpRequest {
        TPump Pump = TPump::Off;
        int Speed = 0;
        bool operator==(const TPumpRequest&) const = default;
    };
    void RequestPump(TPumpRequest Request);
    // Pump Air and Pump Gas: the dock enabled and in slave mode, then the
    // pump at the slider's speed.
    void PumpOnClick(TPump Pump);
    TPumpRequest PumpWanted;
    bool PumpSending = false;
    // Colours of the automatic A/D read, toggled on each read.
    bool ADCGreen = false;
    bool ADCMaxGreen = false;
};
