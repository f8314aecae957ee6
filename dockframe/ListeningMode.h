#pragma once
// TListeningMode: the listening frame. Docks in LISTENING mode work on their
// own and keep their test records; one extra dock frame visits them in turn
// at a long interval (ListeningModeInterval in ListeningModeUnits), collects
// their stored records into the database through the dock memory download and
// clears them. One small panel per dock (TfraListenDockStatus) shows its
// lamps, record counts and history; the main window's status panel of the
// frame's tab shows the totals of a pass.
//
// A pass visits the docks from the last of ListeningDockList to the first,
// one at a time over the frame's single dock component: ping, enable, read
// the configuration, refresh the dock table, the firmware notice (first pass
// only), download, disable. Every path that leaves a dock disables it and
// waits (bounded) until it is disabled, so the next dock always gets its own
// connection. Passes never overlap: the timer is off while one runs. Waits
// longer than a QTimer can hold are waited out in pieces against a deadline.
// A pass still running when the program ends (or the frame goes) stops at
// its next step, touches nothing that was released and leaves its dock
// disabled.
//
// GUI thread only; the waits pump the event loop, so the other frames keep
// working while a pass runs.

#include "platform/Delays.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QTabWidget;
class QWidget;
class TfraDockInfo;
class TfraDockStatus;
class TfraListenDockStatus;
class TPanelStatusBar;

namespace listendelays {
// The units of ListeningModeUnits.
inline constexpr platform::NamedDelay Minute{"Listening.Minute", 60000};
inline constexpr platform::NamedDelay Hour{"Listening.Hour", 3600000};
inline constexpr platform::NamedDelay Day{"Listening.Day", 86400000};
// Waits for a dock to report enabled and disabled.
inline constexpr platform::NamedDelay EnableWait{"Listening.EnableWait", 10000};
inline constexpr platform::NamedDelay DisableWait{"Listening.DisableWait", 10000};
// The echo of a dock is waited for DockTimeout seconds and this much more.
inline constexpr platform::NamedDelay PingGrace{"Listening.PingGrace", 1000};
// The longest single run of tmr_ListeningMode; a longer period is waited out
// in runs of at most this length.
inline constexpr platform::NamedDelay TimerPiece{"Listening.TimerPiece", 3600000};
}  // namespace listendelays

// The period between two passes in milliseconds: Interval minutes (Units 1),
// hours (2) or days (3); any other unit gives ten minutes. 64-bit, so that
// periods of 25 days and more do not wrap.
qint64 ListenIntervalCal(int Interval, int Units);

class TListeningMode {
public:
    explicit TListeningMode(TfraDockInfo& Frame);
    ~TListeningMode();
    TListeningMode(const TListeningMode&) = delete;
    TListeningMode& operator=(const TListeningMode&) = delete;

    // Turns the frame into the listening frame: the dock page shows the
    // download group with one panel per listening dock, the tab's status
    // panel is relabelled. Called once by the main window; always true.
    bool ListeningModeStartUp(QTabWidget* PageControl, QWidget* TabSheet, int Index, TPanelStatusBar* MainStatusBar,
                              TfraDockStatus* StatusFrame, const QString& FlashFileName);
    // Tick of tmr_ListeningMode: a piece of the wait, or one pass.
    void tmr_ListeningModeTimer();
    // One pass over every listening dock; true (false when the program
    // ended meanwhile). The first-pass steps follow FirstListeningPass.
    bool ListeningModeDownload(bool FirstPass);
    // 0 a USB dock, 1 no reply, 2 a reply.
    uint8_t PingListenDock();
    // Creates the next panel (below the others).
    void CreateOneListenFrame();

    // The panels, one per entry of ListeningDockList, in its order.
    const std::vector<QPointer<TfraListenDockStatus>>& ListenFrames() const { return Panels; }
    int ListenFrameCount() const { return FrameCount; }
    TfraListenDockStatus* Panel(int Index) const;
    // 1 from the start-up to the end of the first pass.
    uint8_t FirstListeningPass() const { return FirstPass; }
    bool PassRunning() const { return Running; }
    // Milliseconds until the next pass is due; -1 while none is scheduled.
    qint64 NextPassDueInMs() const;

private:
    enum class TVisit { Done, Failed, Stopped };
    TVisit VisitDock(int Index, const QString& Address);
    // Disables the dock component and waits (bounded) until it reports so.
    void LeaveDock();
    // A failed visit: a memo line, the panel's fault lamp.
    void DockFault(TfraListenDockStatus* Panel, const QString& Text);
    void MemoLine(TfraListenDockStatus* Panel, const QString& Text);
    void FlashNotice(TfraListenDockStatus* Panel, const QString& Serial);
    void EndOfPass(int Faults);
    // Starts tmr_ListeningMode for the wait until the deadline (at most one piece).
    void ArmTimer();
    // The program ends.
    bool Stopping() const;
    void FramePanel(int Index, const QString& Text);

    TfraDockInfo& Frame;
    std::vector<QPointer<TfraListenDockStatus>> Panels;
    int FrameCount = 0;
    uint8_t FirstPass = 0;
    bool Running = false;
    // When the next pass is due; forever while none is scheduled (before the
    // first pass the timer's own period applies).
    QDeadlineTimer NextPass{QDeadlineTimer::Forever};
    bool Scheduled = false;
    qint64 Period = 0;
    // The serial of the visited dock's row in the dock table.
    QString RowSerial;
};
