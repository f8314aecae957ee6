#include "dockhost/ListeningStartUp.h"

namespace {

class TListeningStandIn : public TListeningStartUpSeam {
public:
    bool Available() const override { return false; }
    void ListeningModeStartUp(TfraDockInfo&, QTabWidget*, QWidget*, int, TPanelStatusBar*, TfraDockStatus*,
                              const QString&) override
    {
    }
};

}  // namespace

std::unique_ptr<TListeningStartUpSeam> MakeListeningStandIn() { return std::make_unique<TListeningStandIn>(); }
