#pragma once
// TInstrumentControls: the instrument tab's configuration controls. Shows,
// hides and disables them by instrument kind, sensor and generation
// (ShowQNConfigControls), writes the interval formats into their edits with
// their colours, copies the option boxes and the STEL time into the unit page
// that Quilant1 holds, and serves the buttons of the hidden function group
// (Set Config, Complete Test and the instrument clock).
//
// The frame's seam for these controls (FrameSeams.h); GUI thread only.

#include "dockframe/FrameSeams.h"
#include "dockframe/IntervalFormat.h"

#include <QObject>

class TfraDockInfo;

class TInstrumentControls : public QObject, public TInstrumentControlsSeam {
    Q_OBJECT
public:
    explicit TInstrumentControls(TfraDockInfo& Frame);

    void ShowQNConfigControls(uint8_t Kind, uint8_t SensorCode, bool GX) override;
    QString FormatDLInterval(QLineEdit* Edit, int Seconds, bool DataloggerPresent) override;
    QString FormatSecurityBeepInterval(QLineEdit* Edit, int Seconds) override;
    QString FormatCalDueInterval(QLineEdit* Edit, int Days) override;

    // Handlers of the controls (bound in the constructor).
    void chkQNMaxReadingsClick(bool Checked);
    void chkQNLatchAlmClick(bool Checked);
    void chkQNTWAAlmClick(bool Checked);
    void chkQNSTELAlmClick(bool Checked);
    void cboStelTimeClick(int Index);
    void cbQNSetConfigClick();
    void cbQNCompleteTestClick();
    void cbInstrReadTimeClick();
    void cbInstrSetTimeClick();

private:
    // Writes a format into Edit (when there is one) and returns its text.
    static QString Put(QLineEdit* Edit, const TIntervalFormat& Format);

    TfraDockInfo& Frame;
};
