#include "links/USB.h"
#include "links/Events.h"

#include "platform/Dialogs.h"
#include "platform/ThreadGuard.h"
#include "platform/UsbBus.h"
#include "platform/Wait.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------------------
// Free functions

QString DeviceTypeGuid(TDeviceType Type)
{
    switch (Type) {
    case tpNorvale:
        return QStringLiteral("{6EE29A82-690F-11D8-A041-0030BD035F12}");
    case tpDVNorvale:
        return QStringLiteral("{0F690300-54BE-11D9-A041-0030BD035F12}");
    case tpTravick:
        return QStringLiteral("{17C13E00-54BE-11D8-A041-0030BD035F12}");
    case tpHalvornVendal6:
        return QStringLiteral("{D9A037FA-4214-4A73-8055-CD99EDDED50D}");
    }
    return QString();
}

int PacketSizeBytes(TPacketSize Size)
{
    switch (Size) {
    case sz64:
        return 64;
    case sz128:
        return 128;
    case sz256:
        return 256;
    case sz512:
        return 512;
    case sz1024:
        return 1024;
    case szAuto:
        break;
    }
    return 0;
}

namespace {

// Offsets inside a USB descriptor.
constexpr int DescLength = 0;
constexpr int ConfigTotalLength = 2;   // 16 bits, little-endian
constexpr int InterfaceNumEndpoints = 4;

}  // namespace

void WalkConfigDescriptor(const std::array<uint8_t, 256>& Buffer, TDescriptorTable& Table)
{
    Table = TDescriptorTable{};
    Table.Interfaces.fill(-1);
    Table.Endpoints.fill(-1);
    const int size = int(Buffer.size());
    if (Buffer[DescLength] == 0)
        return;
    Table.Configuration = 0;
    const int total = Buffer[ConfigTotalLength] | Buffer[ConfigTotalLength + 1] << 8;
    int pos = Buffer[DescLength];
    bool stop = false;
    do {
        if (pos >= size || Buffer[pos] == 0)
            break;
        const int ifc = pos;
        const bool first = Table.InterfaceCount == 0;
        Table.Interfaces[Table.InterfaceCount++] = ifc;
        const int endpoints = ifc + InterfaceNumEndpoints < size ? Buffer[ifc + InterfaceNumEndpoints] : 0;
        if (first)
            Table.FirstInterfaceEndpoints = endpoints;
        pos += Buffer[ifc];
        for (int k = 0; k < endpoints; ++k) {
            if (pos >= size || Buffer[pos] == 0) {
                stop = true;
                break;
            }
            // The pipes are the first interface's endpoints: later interfaces
            // are walked over but do not take their table slots.
            if (first && k < MaxPipes) {
                Table.Endpoints[k] = pos;
                Table.FirstInterfaceEndpointsFound = k + 1;
            }
            pos += Buffer[pos];
        }
    } while (!stop && pos < total && Table.InterfaceCount < MaxInterfaces);
}

bool ReadConfigDescriptor(const QString& Path, std::array<uint8_t, 256>& Buffer, TDescriptorTable& Table)
{
    Table = TDescriptorTable{};
    Table.Interfaces.fill(-1);
    Table.Endpoints.fill(-1);
    Buffer.fill(0);
    switch (platform::Usb().ReadConfigDescriptor(Path, Buffer)) {
    case platform::UsbBus::DescriptorStatus::OpenFailed:
        platform::Dialogs().ShowMessage(QStringLiteral("Failed to open device"));
        return false;
    case platform::UsbBus::DescriptorStatus::RequestFailed:
        return false;
    case platform::UsbBus::DescriptorStatus::Ok:
        break;
    }
    WalkConfigDescriptor(Buffer, Table);
    return true;
}

int ListDevicePaths(const QString& Guid, QStringList& List)
{
    List.clear();
    std::optional<QStringList> paths = platform::Usb().ListDevicePaths(Guid);
    if (!paths)
        return -1;
    List = *paths;
    return 0;
}

void TUSBHaltedFlag::store(bool NewValue)
{
    Value.store(NewValue);
    if (!NewValue)
        platform::Usb().Wake();
}

bool TUSBHaltedFlag::exchange(bool NewValue)
{
    const bool old = Value.exchange(NewValue);
    if (!NewValue)
        platform::Usb().Wake();
    return old;
}

// Reaches the pipes' private pass for the device's polling thread.
class TUSBDevicePrivate {
public:
    static bool ServicePass(TUSBPipe* Pipe) { return Pipe->ServicePass(); }
};

// ---------------------------------------------------------------------------
// The polling thread

// One per device, started by the constructor and joined by the destructor.
// A plain std::thread: its join is a synchronisation that thread checkers
// can see, so everything the thread did is known to be over when the device
// goes away.
class TUSBDevThread {
public:
    explicit TUSBDevThread(TUSBDevice* Owner) : Device(Owner) {}
    ~TUSBDevThread() { Wait(); }
    void Start()
    {
        Worker = std::thread([this] { platform::RunThreadBody([this] { Execute(); }); });
    }
    void Wait()
    {
        if (Worker.joinable())
            Worker.join();
    }

private:
    void Execute();

    TUSBDevice* Device;
    std::thread Worker;
};

// ---------------------------------------------------------------------------
// Device state

namespace {

// Posted calls to the GUI thread are made under this lock and take it first
// when they run: the hand-over is then ordered for thread checkers too (the
// event queue's own lock is invisible to them).
std::mutex PostOrder;

// What a polling pass found for the GUI thread; delivered after the pass,
// with no lock held.
struct TNotice {
    enum Kind { Data, Error, Removed, OpenError, List } What;
    int Pipe = 0;
    int Value = 0;            // byte count or error code
    QString Path;             // pipe path of an open error
    QStringList Paths;        // the device list as refreshed
};

// A blocking hand-over to the GUI thread in progress. The device's
// destructor abandons it so that the polling thread never waits on a GUI
// thread that is busy destroying the device.
struct TSyncCall {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Done = false;
    bool Abandoned = false;
};

struct TPassResult {
    std::vector<TNotice> Notices;
    bool More = false;      // a pipe has more to do at once
    bool Failed = false;    // a read or write failed during the pass
    bool Active = false;    // the pipes were serviced
};

}  // namespace

struct TUSBDevice::Impl {
    TUSBDevice* Self = nullptr;

    // GUI-thread state.
    TDeviceType Type = tpNorvale;
    int RxBytes = 0;
    QStringList List;
    std::array<uint8_t, 256> Descriptor{};
    TDescriptorTable Table;
    std::atomic<bool> UseMsgs{false};

    // The polling thread holds PassLock for the whole of a pass over the
    // pipes; the GUI thread holds it to open, close, build or free pipes and
    // to change the path or class the thread reads. So no pipe is closed or
    // freed under the thread, and the thread never sees half a change.
    std::mutex PassLock;
    QString Name;
    QString Guid;
    std::vector<TUSBPipe*> PipeList;
    std::vector<TNotice> Notices;
    bool PassFailed = false;

    std::atomic<bool> Connected{false};
    std::atomic<bool> CloseRequest{false};
    std::atomic<bool> Stopping{false};
    std::atomic<bool> RemovalReported{false};
    std::atomic<bool> InHandOver{false};

    // Hand-over of arrivals with posted calls: one pipe number and count; a
    // later arrival before the GUI thread runs replaces them. A pipe whose
    // notice was replaced is marked Lost and told again on the next pass.
    std::mutex SlotLock;
    bool SlotFull = false;
    int SlotPipe = 0;
    int SlotCount = 0;
    std::array<std::atomic<bool>, MaxPipes> Lost{};
    std::shared_ptr<TSyncCall> CurrentSync;   // under SlotLock

    std::unique_ptr<QObject> HandOver;         // lives on the GUI thread
    std::unique_ptr<TUSBDevThread> Thread;
    // The bus the thread sleeps on, so that teardown wakes that one even if
    // another bus was installed meanwhile.
    std::atomic<platform::UsbBus*> WaitBus{nullptr};

    // --- under PassLock ---
    void ClosePipesLocked()
    {
        Connected = false;
        for (TUSBPipe* p : PipeList)
            p->Close();
        platform::WakeWaiters();
    }

    void FreePipesLocked()
    {
        for (TUSBPipe* p : PipeList)
            delete p;
        PipeList.clear();
        for (auto& l : Lost)
            l = false;
    }

    void ServeCloseLocked()
    {
        ClosePipesLocked();
        CloseRequest = false;
        Self->USBHaltedFlag.store(true);
        platform::WakeWaiters();
    }

    // Pipe callbacks, raised inside a pass (polling thread) or inside
    // Connect's opening of the pipes (GUI thread), both under PassLock.
    void PipeDataArrived(int Pipe, int Count) { Notices.push_back({TNotice::Data, Pipe, Count, {}, {}}); }

    void PipeErrorArrived(int Pipe, int Error)
    {
        PassFailed = true;
        std::optional<QStringList> paths = platform::Usb().ListDevicePaths(Guid);
        if (!paths) {
            Notices.push_back({TNotice::Error, Pipe, Error, {}, {}});
            return;
        }
        if (!paths->contains(Name) && !RemovalReported.exchange(true)) {
            // The device is gone: close at the end of this pass, report once.
            CloseRequest = true;
            Self->USBHaltedFlag.store(false);
            Notices.push_back({TNotice::Removed, Pipe, Error, {}, *paths});
            return;
        }
        Notices.push_back({TNotice::List, Pipe, Error, {}, *paths});
    }

    void OpenErrorArrived(int Pipe, int Error, const QString& Path)
    {
        Notices.push_back({TNotice::OpenError, Pipe, Error, Path, {}});
    }

    // --- polling thread ---
    TPassResult PollOnce()
    {
        TPassResult r;
        std::lock_guard g(PassLock);
        PassFailed = false;
        if (!CloseRequest && Connected && !Self->USBHaltedFlag) {
            r.Active = true;
            for (TUSBPipe* p : PipeList) {
                if (CloseRequest)
                    break;
                if (TUSBDevicePrivate::ServicePass(p))
                    r.More = true;
            }
            // Tell again about input whose notice was replaced before the GUI
            // thread saw it.
            for (TUSBPipe* p : PipeList) {
                const int n = p->PipeNumber();
                if (!CloseRequest && p->IsInput() && n < MaxPipes && Lost[n].exchange(false)) {
                    const int waiting = p->InputBufferCount();
                    if (waiting > 0 && waiting >= p->InputTrigger())
                        PipeDataArrived(n, waiting);
                }
            }
        }
        if (CloseRequest)
            ServeCloseLocked();
        r.Failed = PassFailed;
        r.Notices.swap(Notices);
        return r;
    }

    void Deliver(std::vector<TNotice>& Notices)
    {
        for (TNotice& n : Notices) {
            if (Stopping)
                return;
            switch (n.What) {
            case TNotice::Data:
                if (UseMsgs)
                    PostData(n.Pipe, n.Value);
                else
                    Synchronize([this, n] { Self->FirePipeData(n.Pipe, n.Value); });
                break;
            case TNotice::Error:
                Synchronize([this, n] {
                    List = n.Paths;
                    if (Self->OnPipeError)
                        Self->OnPipeError(Self, n.Pipe, n.Value);
                });
                break;
            case TNotice::Removed:
                Synchronize([this, n] {
                    List = n.Paths;
                    if (Self->OnDeviceRemoved)
                        Self->OnDeviceRemoved(Self);
                });
                break;
            case TNotice::OpenError:
                Synchronize([this, n] {
                    if (Self->OnOpenPipeError)
                        Self->OnOpenPipeError(Self, n.Pipe, n.Value, n.Path);
                });
                break;
            case TNotice::List:
                PostToGui([this, paths = n.Paths] { List = paths; });
                break;
            }
        }
    }

    // Queues Fn for the GUI thread. Fn must be the last thing that touches
    // the device (a handler it raises may destroy it).
    void PostToGui(std::function<void()> Fn)
    {
        std::lock_guard g(PostOrder);
        QMetaObject::invokeMethod(
            HandOver.get(),
            [Fn = std::move(Fn)] {
                { std::lock_guard ordered(PostOrder); }
                Fn();
            },
            Qt::QueuedConnection);
    }

    // Runs Fn on the GUI thread and waits until it has run (or the device is
    // being destroyed).
    void Synchronize(std::function<void()> Fn)
    {
        auto call = std::make_shared<TSyncCall>();
        {
            std::lock_guard g(SlotLock);
            if (Stopping)
                return;
            CurrentSync = call;
        }
        InHandOver = true;
        platform::WakeWaiters();
        PostToGui(
            [call, Fn = std::move(Fn)] {
                {
                    std::lock_guard g(call->Lock);
                    if (call->Abandoned)
                        return;
                }
                try {
                    Fn();
                } catch (const std::exception& e) {
                    qCritical("USB device event handler failed: %s", e.what());
                } catch (...) {
                    qCritical("USB device event handler failed");
                }
                // Fn may have destroyed the device: touch only the call.
                {
                    std::lock_guard g(call->Lock);
                    call->Done = true;
                }
                call->Changed.notify_all();
            });
        {
            std::unique_lock g(call->Lock);
            call->Changed.wait(g, [&] { return call->Done || call->Abandoned; });
        }
        InHandOver = false;
        std::lock_guard g(SlotLock);
        if (CurrentSync == call)
            CurrentSync.reset();
    }

    void PostData(int Pipe, int Count)
    {
        bool post;
        {
            std::lock_guard g(SlotLock);
            if (Stopping)
                return;
            if (SlotFull && SlotPipe != Pipe && SlotPipe >= 0 && SlotPipe < MaxPipes)
                Lost[SlotPipe] = true;
            post = !SlotFull;
            SlotFull = true;
            SlotPipe = Pipe;
            SlotCount = Count;
            if (Pipe >= 0 && Pipe < MaxPipes)
                Lost[Pipe] = false;
        }
        if (post)
            PostToGui([this] { DeliverSlot(); });
    }

    // --- GUI thread ---
    void DeliverSlot()
    {
        int pipe, count;
        bool lost = false;
        {
            std::lock_guard g(SlotLock);
            if (!SlotFull)
                return;
            SlotFull = false;
            pipe = SlotPipe;
            count = SlotCount;
            for (auto& l : Lost)
                lost = lost || l.load();
        }
        if (lost)
            platform::Usb().Wake();  // the next pass tells about the replaced pipe
        try {
            Self->FirePipeData(pipe, count);
        } catch (const std::exception& e) {
            qCritical("USB pipe data handler failed: %s", e.what());
        } catch (...) {
            qCritical("USB pipe data handler failed");
        }
    }

    // Raises notices gathered on the GUI thread itself (open errors).
    void FireNow(std::vector<TNotice>& Notices)
    {
        for (TNotice& n : Notices)
            if (n.What == TNotice::OpenError && Self->OnOpenPipeError)
                Self->OnOpenPipeError(Self, n.Pipe, n.Value, n.Path);
    }

    void BuildPipes()
    {
        std::lock_guard g(PassLock);
        ClosePipesLocked();
        FreePipesLocked();
        const int count = std::min(Table.FirstInterfaceEndpoints, Table.FirstInterfaceEndpointsFound);
        for (int k = 0; k < count; ++k) {
            std::array<uint8_t, 8> endpoint{};
            const int at = Table.Endpoints[size_t(k)];
            const int n = std::min<int>(8, int(Descriptor.size()) - at);
            std::memcpy(endpoint.data(), Descriptor.data() + at, size_t(n));
            const int maxPacket = endpoint[4] | endpoint[5] << 8;
            auto* pipe = new TUSBPipe(Self, Name, endpoint, k, RxBytes ? RxBytes : maxPacket);
            pipe->OnData = [this](QObject*, int Pipe, int Count) { PipeDataArrived(Pipe, Count); };
            pipe->OnError = [this](QObject*, int Pipe, int Error) { PipeErrorArrived(Pipe, Error); };
            pipe->OnOpenError = [this](QObject*, int Pipe, int Error, const QString& Path) {
                OpenErrorArrived(Pipe, Error, Path);
            };
            PipeList.push_back(pipe);
        }
    }
};

void TUSBDevThread::Execute()
{
    TUSBDevice::Impl& d = *Device->D;
    try {
        while (!d.Stopping) {
            platform::UsbBus& bus = platform::Usb();
            d.WaitBus = &bus;
            const uint64_t seen = bus.Activity();
            TPassResult r = d.PollOnce();
            d.Deliver(r.Notices);
            if (d.Stopping)
                break;
            if (r.More)
                continue;
            if (r.Failed) {
                bus.WaitForActivity(seen, platform::Ms(USBErrorRetry));
                continue;
            }
            if (r.Active && bus.PipeReadsWait())
                continue;  // the pipe reads themselves wait for input
            // Nothing to do: sleep until input arrives, a device leaves, or
            // the GUI thread queues output, asks to close or clears the halt.
            bus.WaitForActivity(seen, -1);
        }
    } catch (const std::exception& e) {
        qCritical("USB polling thread failed: %s", e.what());
    } catch (...) {
        qCritical("USB polling thread failed");
    }
}

// ---------------------------------------------------------------------------
// TUSBDevice

TUSBDevice::TUSBDevice(QObject* Owner) : QObject(Owner), D(std::make_unique<Impl>())
{
    D->Self = this;
    D->Guid = DeviceTypeGuid(tpNorvale);
    D->Table.Interfaces.fill(-1);
    D->Table.Endpoints.fill(-1);
    D->HandOver = std::make_unique<QObject>();
    D->Thread = std::make_unique<TUSBDevThread>(this);
    D->Thread->Start();
}

TUSBDevice::~TUSBDevice()
{
    {
        std::lock_guard g(D->SlotLock);
        D->Stopping = true;
        if (D->CurrentSync) {
            std::lock_guard cg(D->CurrentSync->Lock);
            D->CurrentSync->Abandoned = true;
            D->CurrentSync->Changed.notify_all();
        }
    }
    platform::Usb().Wake();
    if (platform::UsbBus* bus = D->WaitBus.load(); bus && bus != &platform::Usb())
        bus->Wake();
    D->Thread->Wait();
    D->Thread.reset();
    {
        std::lock_guard g(D->PassLock);
        D->ClosePipesLocked();
        D->FreePipesLocked();
    }
    D->HandOver.reset();  // drops hand-overs still queued for the GUI thread
    D.reset();
}

QString TUSBDevice::DeviceName() const { return D->Name; }

void TUSBDevice::SetDeviceName(const QString& Value)
{
    {
        std::lock_guard g(D->PassLock);
        D->Name = Value;
    }
    if (!ReadConfigDescriptor(Value, D->Descriptor, D->Table)) {
        platform::Dialogs().ShowMessage(QStringLiteral("Device Info not found!"));
    } else if (D->Table.FirstInterfaceEndpoints >= MaxPipes) {
        platform::Dialogs().ShowMessage(QStringLiteral("Error too many pipes!"));
    } else {
        D->BuildPipes();
        return;
    }
    // The pipes of the previous device must not stay in use under the new name.
    std::lock_guard g(D->PassLock);
    D->ClosePipesLocked();
    D->FreePipesLocked();
}

TPacketSize TUSBDevice::ReceiveBufferSize() const
{
    for (TPacketSize s : {sz64, sz128, sz256, sz512, sz1024})
        if (PacketSizeBytes(s) == D->RxBytes)
            return s;
    return szAuto;
}

void TUSBDevice::SetReceiveBufferSize(TPacketSize Value)
{
    D->RxBytes = PacketSizeBytes(Value);
    for (TUSBPipe* p : D->PipeList)
        p->SetNominalReadSize(D->RxBytes ? D->RxBytes : p->MaxPacketSize());
}

const QStringList& TUSBDevice::DeviceList() const { return D->List; }
bool TUSBDevice::IsConnected() const { return D->Connected; }
TDeviceType TUSBDevice::DeviceType() const { return D->Type; }

void TUSBDevice::SetDeviceType(TDeviceType Value)
{
    D->Type = Value;
    {
        std::lock_guard g(D->PassLock);
        D->Guid = DeviceTypeGuid(Value);
    }
    RefreshDeviceList();
}

bool TUSBDevice::UseWindowsMsgs() const { return D->UseMsgs; }
void TUSBDevice::SetUseWindowsMsgs(bool Value) { D->UseMsgs = Value; }

bool TUSBDevice::RefreshDeviceList()
{
    QStringList paths;
    const bool ok = ListDevicePaths(D->Guid, paths) == 0;
    D->List = paths;
    return ok;
}

bool TUSBDevice::Connect()
{
    if (D->Connected) {
        platform::Dialogs().ShowMessage(QStringLiteral("UsBDevice already Connected!"));
        return true;
    }
    if (D->PipeList.empty()) {
        platform::Dialogs().ShowMessage(QStringLiteral("Device has no pipes!"));
        return false;
    }
    USBHaltedFlag = true;
    bool all = true;
    std::vector<TNotice> errors;
    {
        std::lock_guard g(D->PassLock);
        for (TUSBPipe* p : D->PipeList)
            if (!p->Open())
                all = false;
        errors.swap(D->Notices);
    }
    D->FireNow(errors);
    if (all) {
        D->RemovalReported = false;
        platform::PumpOnce();
        platform::PumpFor(platform::Ms(USBConnectSettle));
        D->Connected = true;
    }
    return D->Connected;
}

bool TUSBDevice::Disconnect()
{
    if (!D->Connected || D->CloseRequest)
        return D->CloseRequest;
    D->CloseRequest = true;
    USBHaltedFlag = false;  // so that the thread runs and serves the request
    return platform::PumpUntil(
        [this] {
            // A thread waiting for this GUI thread to run an event handler
            // cannot serve the request: close here instead.
            if (D->InHandOver && D->CloseRequest) {
                std::lock_guard g(D->PassLock);
                if (D->CloseRequest)
                    D->ServeCloseLocked();
            }
            return !D->CloseRequest;
        },
        platform::Ms(USBDisconnectWait));
}

int TUSBDevice::PipeCount() const { return int(D->PipeList.size()); }

TUSBPipe* TUSBDevice::Pipes(int Index) const
{
    return Index >= 0 && Index < PipeCount() ? D->PipeList[size_t(Index)] : nullptr;
}

QString TUSBDevice::InterfaceGuid() const { return D->Guid; }

void TUSBDevice::FirePipeData(int Pipe, int Count)
{
    Raise(DebugOnPipeData, this, Pipe, Count);
    Raise(OnPipeData, this, Pipe, Count);
}
