#pragma once
// The dock's start-up: DockEnable and DockStartUp of the frame. Both run on
// the GUI thread and wait in the event loop (dock replies, countdowns), so
// dock events and timers of this and other frames run while they wait.

#include "platform/Delays.h"

#include <QString>

class QTabWidget;
class QWidget;
class TfraDockInfo;
class TfraDockStatus;
class TPanelStatusBar;

namespace startupdelays {
// One second of the start-up countdowns (the 40 s busy wait and the 30 s wait
// for slave mode count in these).
inline constexpr platform::NamedDelay CountdownSecond{"DockStartUp.Second", 1000};
// Pause before the second attempt to read the configuration.
inline constexpr platform::NamedDelay RetryPause{"DockStartUp.RetryPause", 1000};
inline constexpr int BusyWaitSeconds = 40;
inline constexpr int SlaveWaitSeconds = 30;
inline constexpr int Attempts = 2;
}  // namespace startupdelays

// The address shown in the protocol-mismatch box.
inline const QString DownloadWebAddress = QStringLiteral("https://www.example.com/downloads");

class TFrameStartUp {
public:
    explicit TFrameStartUp(TfraDockInfo& Frame) : Frame(Frame) {}

    bool DockEnable();
    bool DockStartUp(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow, const QString& FlashFileName,
                     TfraDockStatus* StatusFrame, TPanelStatusBar* MainStatusBar, int Index);

private:
    enum class TAttempt { Failed, Refused, Started, StillBusy };
    // DockStartUp without what a start-up that fails does for a held arrival.
    bool StartDock(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow, const QString& FlashFileName,
                   TfraDockStatus* StatusFrame, TPanelStatusBar* MainStatusBar, int Index);
    void Place(QTabWidget* PageControl, QWidget* TabSheet, const QString& FlashFileName, TfraDockStatus* StatusFrame,
               TPanelStatusBar* MainStatusBar, int Index);
    // Waits while the dock reports busy, asking again at the given seconds
    // left; true when it answered "not busy" in time. The countdown text goes
    // to panel 1 of the main status bar and is cleared when the wait ends;
    // Bar turns red with Panel raised meanwhile.
    bool WaitWhileBusy(int Seconds, const QList<int>& AskAt, bool SlaveMode, TPanelStatusBar* Bar, int Panel,
                       const QString& CountdownText);
    bool AskBusy(bool SlaveMode);
    TAttempt Attempt(int Number);
    void ShowAdvancedLayout();
    void WriteEmailSettings();
    void ShowPowerLamp();
    void CheckDockSerial();
    void ReconcileDockName();
    void SetDockClock();
    void MainPanel(int Index, const QString& Text);

    TfraDockInfo& Frame;
};
