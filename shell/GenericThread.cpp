#include "shell/GenericThread.h"

#include "platform/ThreadGuard.h"
#include "platform/Wait.h"
#include "shell/DBConnection.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <exception>

// Qt's event queue synchronises through futexes, which the thread sanitizer
// does not see; the hand-over of a posted GUI part is declared to it here.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* Addr);
extern "C" void __tsan_release(void* Addr);
namespace {
char HandOverToken;
}
#define DH_HANDOVER_RELEASE() __tsan_release(&HandOverToken)
#define DH_HANDOVER_ACQUIRE() __tsan_acquire(&HandOverToken)
#else
#define DH_HANDOVER_RELEASE() ((void)0)
#define DH_HANDOVER_ACQUIRE() ((void)0)
#endif

// Everything the worker and the GUI thread share. Posted GUI parts hold it
// by shared pointer, so a part delivered late never touches a destroyed
// thread object.
struct TGenericThread::Shared {
    mutable std::mutex Lock;
    std::condition_variable Wake;  // the idle worker and waits for GUI parts
    bool Terminated = false;
    bool EnabledA = false;
    bool EnabledB = false;
    TNotifyEvent ThreadA, SyncA, ThreadB, SyncB;
    std::function<void()> Pending;  // the GUI part handed over, and its number
    quint64 PendingTicket = 0;
    quint64 CallsStarted = 0;  // GUI parts, counted by the GUI thread
    quint64 CallsDone = 0;

    bool Runnable() const  // with Lock held
    {
        return (EnabledA && (ThreadA || SyncA)) || (EnabledB && (ThreadB || SyncB));
    }
};

namespace {

const QEvent::Type HandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs one handler; whatever it throws (a standard exception or anything
// else) is logged and handed to the program's error handler (the error log,
// see platform/ThreadGuard.h), and the worker goes on with its next step.
void RunLogged(const char* Part, const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& e) {
        qWarning().noquote() << Part << "raised:" << e.what();
        platform::ReportThreadFault(platform::CurrentExceptionMessage());
    } catch (...) {
        qWarning().noquote() << Part << "raised an exception of unknown type";
        platform::ReportThreadFault(platform::CurrentExceptionMessage());
    }
}

}  // namespace

// Lives on the GUI thread and runs the GUI part that the worker handed over
// whenever the GUI thread handles its events. A part that finds termination
// requested before it starts does nothing.
class TGenericThread::HandOver : public QObject {
public:
    explicit HandOver(std::shared_ptr<Shared> S) : State(std::move(S)) {}

    bool event(QEvent* E) override
    {
        DH_HANDOVER_ACQUIRE();
        if (E->type() != HandOverEvent)
            return QObject::event(E);
        // The part (a step that may wait itself) delivered inside waits that
        // already run inside each other runs once they have returned, rather
        // than holding them.
        QPointer<HandOver> self(this);
        platform::RunShallow(this, [self] {
            if (self)
                self->RunPart();
        });
        return true;
    }

private:
    void RunPart()
    {
        std::function<void()> method;
        quint64 ticket;
        {
            std::lock_guard g(State->Lock);
            ticket = State->PendingTicket;
            if (ticket <= State->CallsDone)
                return;  // already given up
            if (State->Terminated) {
                State->CallsDone = ticket;
                State->Wake.notify_all();
                return;
            }
            method = State->Pending;
            State->CallsStarted = ticket;
        }
        std::shared_ptr<Shared> keep = State;  // the owner may be destroyed inside the part
        if (method)
            RunLogged("worker GUI part", method);
        {
            std::lock_guard g(keep->Lock);
            keep->CallsDone = ticket;
        }
        keep->Wake.notify_all();
    }

    std::shared_ptr<Shared> State;
};

TGenericThread::TGenericThread(QObject* Owner) : QObject(Owner), State(std::make_shared<Shared>()),
    GuiContext(new HandOver(State))
{
}

TGenericThread::~TGenericThread()
{
    Terminate();
    if (Worker.joinable())
        Worker.join();
    bool insideGuiPart;
    {
        std::lock_guard g(State->Lock);
        insideGuiPart = State->CallsStarted > State->CallsDone;
    }
    // Posted GUI parts still queued find termination requested and do
    // nothing. When this destructor runs inside one of them, the context is
    // still delivering that call and is released afterwards.
    if (insideGuiPart)
        GuiContext->deleteLater();
    else
        delete GuiContext;
}

void TGenericThread::Start()
{
    if (!Worker.joinable())
        Worker = std::thread([this] { platform::RunThreadBody([this] { Execute(); }); });
}

void TGenericThread::Terminate()
{
    {
        std::lock_guard g(State->Lock);
        State->Terminated = true;
    }
    State->Wake.notify_all();
}

bool TGenericThread::TerminateRequested() const
{
    std::lock_guard g(State->Lock);
    return State->Terminated;
}

#define DH_HANDLER_ACCESS(Name, Field)                                  \
    TNotifyEvent TGenericThread::Name() const                           \
    {                                                                   \
        std::lock_guard g(State->Lock);                                 \
        return State->Field;                                            \
    }                                                                   \
    void TGenericThread::Set##Name(TNotifyEvent Handler)                \
    {                                                                   \
        {                                                               \
            std::lock_guard g(State->Lock);                             \
            State->Field = std::move(Handler);                          \
        }                                                               \
        State->Wake.notify_all();                                       \
    }
DH_HANDLER_ACCESS(OnThreadA, ThreadA)
DH_HANDLER_ACCESS(OnSyncA, SyncA)
DH_HANDLER_ACCESS(OnThreadB, ThreadB)
DH_HANDLER_ACCESS(OnSyncB, SyncB)
#undef DH_HANDLER_ACCESS

bool TGenericThread::EnabledA() const
{
    std::lock_guard g(State->Lock);
    return State->EnabledA;
}

void TGenericThread::SetEnabledA(bool Value)
{
    {
        std::lock_guard g(State->Lock);
        State->EnabledA = Value;
    }
    State->Wake.notify_all();
}

bool TGenericThread::EnabledB() const
{
    std::lock_guard g(State->Lock);
    return State->EnabledB;
}

void TGenericThread::SetEnabledB(bool Value)
{
    {
        std::lock_guard g(State->Lock);
        State->EnabledB = Value;
    }
    State->Wake.notify_all();
}

void TGenericThread::DoSyncA()
{
    const TNotifyEvent handler = OnSyncA();
    if (handler)
        handler(this);
}

void TGenericThread::DoSyncB()
{
    const TNotifyEvent handler = OnSyncB();
    if (handler)
        handler(this);
}

bool TGenericThread::SyncMethod(const std::function<void()>& Method) { return RunOnGui(Method); }

bool TGenericThread::RunOnGui(const std::function<void()>& Method)
{
    if (QThread::currentThread() == GuiContext->thread()) {
        Method();
        return true;
    }
    quint64 ticket;
    {
        std::lock_guard g(State->Lock);
        if (State->Terminated)
            return false;
        // The worker hands over one GUI part at a time.
        ticket = State->CallsDone + 1;
        State->Pending = Method;
        State->PendingTicket = ticket;
    }
    auto* wake = new QEvent(HandOverEvent);
    DH_HANDOVER_RELEASE();
    QCoreApplication::postEvent(GuiContext, wake);

    std::unique_lock g(State->Lock);
    // Termination ends the wait too: if the GUI part is running, the thread
    // is being destroyed from inside it, and the GUI thread will not return
    // to it before this worker has left.
    State->Wake.wait(g, [&] { return State->CallsDone >= ticket || State->Terminated; });
    State->Pending = nullptr;
    return State->CallsStarted >= ticket;
}

bool TGenericThread::RunChannel(bool TheA)
{
    TNotifyEvent worker;
    {
        std::lock_guard g(State->Lock);
        if (State->Terminated || !(TheA ? State->EnabledA : State->EnabledB))
            return false;
        worker = TheA ? State->ThreadA : State->ThreadB;
    }
    bool ran = false;
    if (worker) {
        ran = true;
        RunLogged("worker handler", [&] { worker(this); });
    }
    bool hasSync;
    {
        std::lock_guard g(State->Lock);
        if (State->Terminated)
            return ran;
        hasSync = static_cast<bool>(TheA ? State->SyncA : State->SyncB);
    }
    if (hasSync) {
        ran = true;
        RunOnGui([this, TheA] { TheA ? DoSyncA() : DoSyncB(); });
    }
    return ran;
}

void TGenericThread::Execute()
{
    // The database tasks of the worker share one connection, kept open
    // between them and closed when the worker ends.
    TKeptDBConnection kept;
    for (;;) {
        {
            std::lock_guard g(State->Lock);
            if (State->Terminated)
                return;
        }
        const bool ranA = RunChannel(true);
        const bool ranB = RunChannel(false);
        if (ranA || ranB)
            continue;
        // Nothing to do: sleep until a flag or handler changes or
        // termination is requested.
        std::unique_lock g(State->Lock);
        State->Wake.wait(g, [this] { return State->Terminated || State->Runnable(); });
    }
}
