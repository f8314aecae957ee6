#pragma once
// The settings object: the options record and the list of listening docks.
// Its single instance GlobalVars exists from the main window's creation until
// the shutdown frees it.
//
// Threads. The fields belong to the GUI thread: the main window, the dialogs
// and the frames' GUI-thread code read and write them there, directly. A task
// that runs on a worker thread (a frame's database or template task on
// worker channel B) never reads GlobalVars or its fields. The GUI-thread code
// that arms such a task takes a Snapshot() and hands it to the task by value;
// the task reads only its copy, so an options change on the GUI thread while
// the task runs neither races with it nor changes its settings halfway.
//
//     // GUI thread, arming channel B:
//     Task.Settings = GlobalVars->Snapshot();
//     Worker->SetOnThreadB([this](QObject*) { RunDatabaseTask(Task.Settings); });
//     Worker->SetEnabledB(true);
//
// A snapshot is a plain value (its strings are implicitly shared copies, whose
// sharing Qt makes safe across threads); copying it on and handing it to
// other threads needs no lock.

#include "shell/GlobalOptions.h"

#include <QObject>
#include <QStringList>

// What a worker task may know of the settings: the options and the listening
// docks as they stood when the GUI thread took the copy.
struct TGlobalSnapshot {
    TGlobalOptions Options;
    QStringList ListeningDocks;
};

class TGlobalVars : public QObject {
public:
    explicit TGlobalVars(QObject* AOwner);
    ~TGlobalVars() override;

    // IP addresses of the docks that the dock table marks "LISTENING".
    QStringList ListeningDocks;
    TGlobalOptions GlobalOptions;

    // A value copy of GlobalOptions and ListeningDocks as they are now. Only
    // on the thread that owns this object (the GUI thread): called on any
    // other thread it throws std::logic_error, because reading the live
    // fields there is the race that snapshots exist to avoid.
    TGlobalSnapshot Snapshot() const;
};

// The instance; nullptr before CreateGlobalVars and after DestroyGlobalVars
// (or after its owner released it).
extern TGlobalVars* GlobalVars;

// Creates the instance owned by AOwner (the main window) and makes it the
// global one; ListeningDockList then names its ListeningDocks.
TGlobalVars* CreateGlobalVars(QObject* AOwner);
// Frees the instance; nothing when there is none.
void DestroyGlobalVars();

// GlobalVars->Snapshot(), or the defaults when there is no settings object
// (GUI thread only, as Snapshot).
TGlobalSnapshot SnapshotGlobalVars();
