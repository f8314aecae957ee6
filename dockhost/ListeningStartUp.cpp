#include "dockhost/ListeningStartUp.h"

#include "dockframe/DockFrame.h"

namespace {

class TFrameListeningStartUp : public TListeningStartUpSeam {
public:
    bool Available() const override { return true; }
    void ListeningModeStartUp(TfraDockInfo& Frame, QTabWidget* PageControl, QWidget* TabSheet, int Index,
                              TPanelStatusBar* MainStatusBar, TfraDockStatus* StatusFrame,
                              const QString& LatestDockFlashFile) override
    {
        Frame.ListeningModeStartUp(PageControl, TabSheet, Index, MainStatusBar, StatusFrame, LatestDockFlashFile);
    }
};

}  // namespace

std::unique_ptr<TListeningStartUpSeam> MakeListeningStartUp() { return std::make_unique<TFrameListeningStartUp>(); }
