#pragma once
// The settings object: the options record and the list of listening docks.
// Its single instance GlobalVars exists from the main window's creation until
// the shutdown frees it.

#include "shell/GlobalOptions.h"

#include <QObject>
#include <QStringList>

class TGlobalVars : public QObject {
public:
    explicit TGlobalVars(QObject* AOwner);
    ~TGlobalVars() override;

    // IP addresses of the docks that the dock table marks "LISTENING".
    QStringList ListeningDocks;
    TGlobalOptions GlobalOptions;
};

// The instance; nullptr before CreateGlobalVars and after DestroyGlobalVars
// (or after its owner released it).
extern TGlobalVars* GlobalVars;

// Creates the instance owned by AOwner (the main window) and makes it the
// global one; ListeningDockList then names its ListeningDocks.
TGlobalVars* CreateGlobalVars(QObject* AOwner);
// Frees the instance; nothing when there is none.
void DestroyGlobalVars();
