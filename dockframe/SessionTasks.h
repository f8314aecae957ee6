#pragma once
// The frame's worker tasks on channel B: the template task before the dock's
// test, the stores of a log download into the datalog tables, and the
// database task after the instrument's release. Each takes a
// snapshot of the session on the GUI thread when it is armed, runs on the
// worker thread reading only that snapshot, and hands its results back in a
// completion on the GUI thread.
//
// One task runs at a time; a task armed while another runs waits for it,
// and none starts while a download of the dock's memory runs (it stores the
// same tests). A completion acts on the frame only for the session it
// belongs to: the template result continues only its own session, and the
// end of a database task marks the dock idle and clears the dock's copy of
// the test only when no instrument arrived since. Its failures are shown
// whichever session runs. A record the database task refuses stays in the
// dock for the next download of the dock's records, which stores every
// record it finds and saves in a file only what the server refuses too.

#include "dockframe/SessionSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class TfraDockInfo;

// Takes the snapshot of the frame's session (GUI thread).
TSessionSnapshot TakeSessionSnapshot(const TfraDockInfo& Frame);

class TSessionTasks {
public:
    explicit TSessionTasks(TfraDockInfo& Frame);
    ~TSessionTasks();

    // Template task (step dsCheckSensorEE); its completion arms dsWriteUnitEE.
    void StartTemplateTask();
    // Database task (dock state "disconnected").
    void StartDatabaseTask();
    // Starts the next task that waits (after a download of the dock's memory,
    // during which none starts).
    void Resume();
    // A step of an instrument's arrival (dsDeviceInRange,
    // dsInstrumentConnected) or its removal ran: failures of the session
    // before that its database task reported after this arrival are shown
    // again over the step's fresh memo and lamps.
    void ArrivalStepRan(uint8_t Step);
    // A store of the downloaded logs: Work runs on the worker thread and
    // reads only what it captured on the GUI thread; Done runs in the
    // completion on the GUI thread (and decides whether the session goes on).
    void StartStoreTask(std::function<void()> Work, std::function<void()> Done);
    // Adds a line to the process memo from either thread: on the worker
    // thread each line is handed to the GUI thread on its own.
    void SendMessageFromThread(const QString& Line);

    // A task runs or waits.
    bool Busy() const { return Running || !Waiting.empty(); }
    int TasksWaiting() const { return int(Waiting.size()); }

    struct TTaskRun;

private:
    void Enqueue(std::shared_ptr<TTaskRun> Task);
    void StartNext();
    void Completed(const std::shared_ptr<TTaskRun>& Task);
    void TemplateCompleted(TTaskRun& Task);
    void DatabaseCompleted(TTaskRun& Task);
    // Failures reported after the next arrival: the lamp's hint and the memo
    // line (naming the serial of the test); shown again by that arrival's
    // steps until its connected step.
    struct TLateFault {
        QString Hint;
        QString Line;
    };
    // Failures of a database task that ended after the next instrument
    // arrived: the memo and the fault lamp.
    void ReportLateFaults(const QList<TLateFault>& Faults);
    void ShowLateFaults();

    TfraDockInfo& Frame;
    std::deque<std::shared_ptr<TTaskRun>> Waiting;
    bool Running = false;
    QList<TLateFault> LateFaults;
    enum TLateFaultStage { LateFaultShown, LateFaultWaiting, LateFaultRepeated };
    TLateFaultStage LateFaultStage = LateFaultShown;
};
