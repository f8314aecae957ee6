#pragma once
// Where the main window hands the docks in listening mode to the one frame
// that serves them all. The program's own seam (MakeListeningStartUp) makes
// that frame the listening frame (TfraDockInfo::ListeningModeStartUp: one
// panel per listening dock, passes on the ticks of tmr_ListeningMode); tests
// install seams of their own.

#include <QString>

#include <memory>

class QTabWidget;
class QWidget;
class TfraDockInfo;
class TfraDockStatus;
class TPanelStatusBar;

class TListeningStartUpSeam {
public:
    virtual ~TListeningStartUpSeam() = default;
    // Whether the main window creates the listening frame (at index
    // LiveDockCount, with its tab sheet and status panel) when the dock table
    // names listening docks.
    virtual bool Available() const = 0;
    // The frame's listening start-up, called once the live docks were
    // started. The main window enables the frame's tmr_ListeningMode at the
    // end of the start-up.
    virtual void ListeningModeStartUp(TfraDockInfo& Frame, QTabWidget* PageControl, QWidget* TabSheet, int Index,
                                      TPanelStatusBar* MainStatusBar, TfraDockStatus* StatusFrame,
                                      const QString& LatestDockFlashFile) = 0;
};

// The program's seam: available; the frame's own listening start-up.
std::unique_ptr<TListeningStartUpSeam> MakeListeningStartUp();
