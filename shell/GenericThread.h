#pragma once
// The two-channel worker thread that every dock frame owns.
//
// Each channel (A and B) has an enable flag, a handler that runs on the
// worker thread (OnThreadA/B) and a handler that runs on the GUI thread while
// the worker waits for it (OnSyncA/B). On every pass the worker runs, for
// each enabled channel in turn, its worker part and then its GUI part:
// A-worker, A-GUI, B-worker, B-GUI. The flags and handlers are read afresh on
// every pass; a channel whose flag stays set runs again on the next pass, so
// a handler pair that wants to run once clears its own flag. Several arms of a
// channel before it runs therefore give one run.
//
// The GUI parts are posted to the thread that created the object (the GUI
// thread) and run wherever it handles events, including the nested loops of
// waits that pump. An idle worker sleeps on a condition until a flag or
// handler is set; it does not poll.
//
// Only the GUI thread sets the fields. Destroying the object requests
// termination, drops a GUI part that has not started yet, lets a worker part
// that is running finish (its SyncMethod calls then return without running)
// and waits for the worker to leave: a handler never runs after its owner's
// destructor has passed the thread's destruction. Destroying it from inside
// one of its own GUI parts is safe as well.
//
// Anything a handler throws, of any type, is caught and logged (a warning in
// the program's log); the worker goes on with the next part as if the
// handler had returned.
//
// The worker keeps one database connection for its handlers (see
// TKeptDBConnection in shell/DBConnection.h): a task on the worker thread
// takes it over from the task before, instead of opening one of its own.

#include "links/Events.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A QObject (it is the Sender of its events) that owns one worker thread.
class TGenericThread : public QObject {
public:
    // Created idle, like a suspended thread: nothing runs until Start().
    explicit TGenericThread(QObject* Owner = nullptr);
    ~TGenericThread() override;

    // Starts the worker loop (the resume of a suspended thread).
    void Start();
    // Requests termination without waiting: the loop ends at its next test.
    void Terminate();
    bool TerminateRequested() const;

    TNotifyEvent OnThreadA() const;
    void SetOnThreadA(TNotifyEvent Handler);
    TNotifyEvent OnSyncA() const;
    void SetOnSyncA(TNotifyEvent Handler);
    TNotifyEvent OnThreadB() const;
    void SetOnThreadB(TNotifyEvent Handler);
    TNotifyEvent OnSyncB() const;
    void SetOnSyncB(TNotifyEvent Handler);
    bool EnabledA() const;
    void SetEnabledA(bool Value);
    bool EnabledB() const;
    void SetEnabledB(bool Value);

    // GUI-thread parts: call OnSyncA / OnSyncB with this thread as Sender
    // when assigned.
    void DoSyncA();
    void DoSyncB();

    // Runs Method on the GUI thread and waits until it has run. Called on the
    // GUI thread it runs Method at once. Returns false (Method not run) when
    // termination was requested before Method started.
    bool SyncMethod(const std::function<void()>& Method);

private:
    struct Shared;
    class HandOver;
    void Execute();  // the thread body
    bool RunChannel(bool TheA);
    bool RunOnGui(const std::function<void()>& Method);

    std::shared_ptr<Shared> State;
    QObject* GuiContext;  // lives on the GUI thread; target of the posted GUI parts
    std::thread Worker;
};
