#include "shell/GlobalVars.h"

#include "shell/ShellGlobals.h"

TGlobalVars* GlobalVars = nullptr;

TGlobalVars::TGlobalVars(QObject* AOwner) : QObject(AOwner)
{
    ListeningDockList = &ListeningDocks;
}

TGlobalVars::~TGlobalVars()
{
    // Whoever frees the object (DestroyGlobalVars or its owner), no global
    // may keep pointing at it.
    if (ListeningDockList == &ListeningDocks)
        ListeningDockList = nullptr;
    if (GlobalVars == this)
        GlobalVars = nullptr;
}

TGlobalVars* CreateGlobalVars(QObject* AOwner)
{
    delete GlobalVars;
    GlobalVars = new TGlobalVars(AOwner);
    return GlobalVars;
}

void DestroyGlobalVars()
{
    delete GlobalVars;
    GlobalVars = nullptr;
}
