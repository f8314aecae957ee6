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
// whichever session runs.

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
    // The instrument left (removal, broken link, the next arrival) after the
    // dock reported the end of this session's test but before the dock's
    // "disconnected" state armed the database task: the test exists only in
    // the dock's memory, which then stays uncleared until a download of the
    // dock's records stores it.
    void KeepUnstoredTest();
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
    // Failures of a database task that ended after the next instrument
    // arrived: the memo (with the serial of the test) and the fault lamp.
    void ReportLateFaults(const QStringList& Faults, const QString& SerialText);
    void ShowLateFaults();

    TfraDockInfo& Frame;
    std::deque<std::shared_ptr<TTaskRun>> Waiting;
    bool Running = false;
    // Arrivals of the step queue when the last database task was armed.
    std::optional<uint64_t> DatabaseArmedAt;
    // Failures reported after the next arrival: the lamp's hint and the memo
    // line; shown again by that arrival's steps until its connected step.
    struct TLateFault {
        QString Hint;
        QString Line;
    };
    QList<TLateFault> LateFaults;
    enum TLateFaultStage { LateFaultShown, LateFaultWaiting, LateFaultRepeated };
    TLateFaultStage LateFaultStage = LateFaultShown;
};
