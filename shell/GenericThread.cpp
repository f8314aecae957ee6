#include "shell/GenericThread.h"

#include <QDebug>
#include <QMetaObject>

#include <exception>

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
    quint64 CallsStarted = 0;  // GUI parts, counted by the GUI thread
    quint64 CallsDone = 0;

    bool Runnable() const  // with Lock held
    {
        return (EnabledA && (ThreadA || SyncA)) || (EnabledB && (ThreadB || SyncB));
    }
};

TGenericThread::TGenericThread(QObject* Owner) : QThread(Owner), State(std::make_shared<Shared>()),
    GuiContext(new QObject)
{
}

TGenericThread::~TGenericThread()
{
    Terminate();
    wait();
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

void TGenericThread::Start() { start(); }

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
    std::shared_ptr<Shared> state = State;
    quint64 ticket;
    {
        std::lock_guard g(state->Lock);
        if (state->Terminated)
            return false;
        ticket = state->CallsDone + 1;
    }
    // The worker waits for one GUI part at a time, so the ticket is the
    // number of the call just posted. A call that finds termination requested
    // before it starts does nothing.
    QMetaObject::invokeMethod(GuiContext, [state, Method, ticket] {
        {
            std::lock_guard g(state->Lock);
            if (state->Terminated) {
                state->CallsDone = ticket;
                state->Wake.notify_all();
                return;
            }
            state->CallsStarted = ticket;
        }
        try {
            Method();
        } catch (const std::exception& e) {
            qWarning().noquote() << "worker GUI part raised:" << e.what();
        }
        {
            std::lock_guard g(state->Lock);
            state->CallsDone = ticket;
        }
        state->Wake.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock g(state->Lock);
    // Termination ends the wait too: if the GUI part is running, the thread
    // is being destroyed from inside it, and the GUI thread will not return
    // to it before this worker has left.
    state->Wake.wait(g, [&] { return state->CallsDone >= ticket || state->Terminated; });
    return state->CallsStarted >= ticket;
}

void TGenericThread::run() { Execute(); }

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
        try {
            worker(this);
        } catch (const std::exception& e) {
            qWarning().noquote() << "worker handler raised:" << e.what();
        }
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
