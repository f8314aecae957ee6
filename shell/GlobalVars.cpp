/*
 * Keeps the single settings object behind GlobalVars: creating one replaces any previous instance,
 * the destructor unhooks both globals that point into it, and snapshots copy its fields on the GUI
 * thread.
 */
#include "shell/GlobalVars.h"

#include "shell/ShellGlobals.h"

#include <QThread>

#include <stdexcept>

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

TGlobalSnapshot TGlobalVars::Snapshot() const
{
    if (QThread::currentThread() != thread())
        throw std::logic_error("settings snapshot taken outside the GUI thread");
    return TGlobalSnapshot{GlobalOptions, ListeningDocks};
}

TGlobalSnapshot SnapshotGlobalVars()
{
    if (GlobalVars)
        return GlobalVars->Snapshot();
    // With no instance, the options keep their in-class defaults and the dock list is empty.
    return TGlobalSnapshot{};
}

TGlobalVars* CreateGlobalVars(QObject* AOwner)
{
    // Replacing an existing instance frees it first, and deleting a nullptr does nothing.
    delete GlobalVars;
    GlobalVars = new TGlobalVars(AOwner);
    return GlobalVars;
}

void DestroyGlobalVars()
{
    delete GlobalVars;
    GlobalVars = nullptr;
}
