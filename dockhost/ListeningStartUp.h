#pragma once
// Where the main window hands the docks in listening mode to the one frame
// that serves them all. That frame's listening behaviour is built apart from
// the main window; until it is there the stand-in below makes the main
// window create no listening frame at all: the docks the dock table marks
// LISTENING are counted and named in the start-up texts, and nothing else
// happens to them.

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

// The stand-in: not available, does nothing.
std::unique_ptr<TListeningStartUpSeam> MakeListeningStandIn();
