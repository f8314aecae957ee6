#include "links/USBPipe.h"
#include "links/Events.h"

#include "platform/Dialogs.h"
#include "platform/UsbBus.h"
#include "platform/Wait.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Limits of one input pass: at most this many reads, and no further read once
// a little over ReadPassBytes have arrived, so that one pipe cannot starve
// the others.
constexpr int ReadPassReads = 11;
constexpr int ReadPassBytes = 512;
constexpr int ReadBufferSize = 4096;
// Output goes out at most this many bytes per pass per pipe.
constexpr int WritePassBytes = 64;

}  // namespace

struct TUSBPipe::Impl {
    QString DeviceName;
    int PipeNumber = 0;
    std::array<uint8_t, 8> Endpoint{};
    std::atomic<int> NominalReadSize{0};
    std::atomic<int> InputTrigger{0};

    // Buffers shared by the GUI thread and the polling thread.
    mutable std::mutex BufferLock;
    QByteArray Input;
    int InputCount = 0;
    QByteArray Output;
    int OutputCount = 0;

    // The pipe file; reads and writes hold IoLock so that Close never pulls
    // the file away under them.
    std::mutex IoLock;
    std::unique_ptr<platform::UsbPipeFile> File;
    std::atomic<bool> Open{false};
};

TUSBPipe::TUSBPipe(QObject* Owner, const QString& DeviceName, const std::array<uint8_t, 8>& Endpoint,
                   int PipeNumber, int NominalReadSize)
    : QObject(Owner), D(std::make_unique<Impl>())
{
    D->DeviceName = DeviceName;
    D->Endpoint = Endpoint;
    D->PipeNumber = PipeNumber;
    D->NominalReadSize = NominalReadSize;
}

TUSBPipe::~TUSBPipe()
{
    Close();
}

const QString& TUSBPipe::DeviceName() const { return D->DeviceName; }
int TUSBPipe::PipeNumber() const { return D->PipeNumber; }

int TUSBPipe::InputBufferCount() const
{
    std::lock_guard g(D->BufferLock);
    return D->InputCount;
}

int TUSBPipe::OutputBufferCount() const
{
    std::lock_guard g(D->BufferLock);
    return D->OutputCount;
}

int TUSBPipe::InputTrigger() const { return D->InputTrigger; }
void TUSBPipe::SetInputTrigger(int Value) { D->InputTrigger = Value; }
bool TUSBPipe::IsInput() const { return (D->Endpoint[2] & 0x80) != 0; }
int TUSBPipe::MaxPacketSize() const { return D->Endpoint[4] | D->Endpoint[5] << 8; }
const std::array<uint8_t, 8>& TUSBPipe::EndpointDescriptor() const { return D->Endpoint; }
int TUSBPipe::NominalReadSize() const { return D->NominalReadSize; }
void TUSBPipe::SetNominalReadSize(int Value) { D->NominalReadSize = Value; }
bool TUSBPipe::IsOpen() const { return D->Open; }

bool TUSBPipe::Open()
{
    if (D->Open)
        return true;
    const QString path = platform::PipePath(D->DeviceName, D->PipeNumber);
    int error = 0;
    std::unique_ptr<platform::UsbPipeFile> file = platform::Usb().OpenPipe(path, error);
    if (!file) {
        Raise(OnOpenError, this, D->PipeNumber, error, path);
        return false;
    }
    {
        std::lock_guard g(D->IoLock);
        D->File = std::move(file);
    }
    D->Open = true;
    return true;
}

void TUSBPipe::Close()
{
    if (!D->Open.exchange(false))
        return;
    QThread::yieldCurrentThread();
    {
        std::lock_guard g(D->IoLock);
        D->File.reset();
    }
    {
        // Output that can no longer be written is dropped; a sender waiting
        // for it to go out learns that the pipe closed.
        std::lock_guard g(D->BufferLock);
        D->Output.clear();
        D->OutputCount = 0;
    }
    platform::WakeWaiters();
}

QByteArray TUSBPipe::TakeInput()
{
    std::lock_guard g(D->BufferLock);
    QByteArray taken;
    taken.swap(D->Input);
    D->InputCount = 0;
    return taken;
}

int TUSBPipe::QueueOutput(const QByteArray& Data, int Count)
{
    if (!IsOpen()) {
        platform::Dialogs().ShowMessage(QStringLiteral("Pipe %1 not open!").arg(D->PipeNumber));
        return -1;
    }
    // One pending output per pipe: wait until the polling thread has taken
    // the previous one, or the pipe closed (device removed or disconnected).
    platform::PumpUntil([this] { return OutputBufferCount() == 0 || !IsOpen(); });
    if (!IsOpen())
        return -1;
    const int count = std::clamp<int>(Count, 0, int(Data.size()));
    {
        std::lock_guard g(D->BufferLock);
        D->Output = QByteArray(Data.constData(), count);  // not shared with the caller's copy
        D->OutputCount = count;
    }
    platform::Usb().Wake();
    return count;
}

void TUSBPipe::Service()
{
    ServicePass();
}

bool TUSBPipe::ServicePass()
{
    return IsInput() ? ServiceInput() : ServiceOutput();
}

bool TUSBPipe::ServiceInput()
{
    const int packet = std::clamp(MaxPacketSize(), 1, ReadBufferSize);
    QByteArray got;
    bool notOpen = false, failed = false, limited = false;
    int error = 0;
    {
        std::lock_guard g(D->IoLock);
        if (!D->File) {
            notOpen = true;
        } else {
            char buffer[ReadBufferSize];
            int reads = 0;
            int last = 0;
            while (reads < ReadPassReads && got.size() <= ReadPassBytes) {
                last = D->File->Read(buffer, packet, error);
                ++reads;
                if (last < 0) {
                    failed = true;
                    break;
                }
                if (last == 0)
                    break;
                got.append(buffer, last);
            }
            limited = !failed && last > 0;
        }
    }
    if (failed && OnError)
        OnError(this, D->PipeNumber, error);
    if (got.isEmpty()) {
        if (notOpen && OnError)
            OnError(this, D->PipeNumber, platform::UsbErrorInvalidHandle);
        return false;
    }
    int waiting;
    {
        std::lock_guard g(D->BufferLock);
        D->Input.append(got.constData(), got.size());  // a copy of its own, shared with no thread
        D->InputCount += int(got.size());
        waiting = D->InputCount;
    }
    if (waiting >= D->InputTrigger && OnData)
        OnData(this, D->PipeNumber, waiting);
    return limited;
}

bool TUSBPipe::ServiceOutput()
{
    QByteArray chunk;
    {
        std::lock_guard g(D->BufferLock);
        if (D->OutputCount <= 0)
            return false;
        chunk = QByteArray(D->Output.constData(), std::min(D->OutputCount, WritePassBytes));
    }

    // Write in pieces of the endpoint's packet size.
    const int packet = MaxPacketSize() > 0 ? MaxPacketSize() : WritePassBytes;
    int error = 0;
    bool failed = false;
    {
        std::lock_guard g(D->IoLock);
        if (!D->File) {
            failed = true;
            error = platform::UsbErrorInvalidHandle;
        }
        for (qsizetype at = 0; !failed && at < chunk.size(); at += packet) {
            const int len = int(std::min<qsizetype>(packet, chunk.size() - at));
            failed = !D->File->Write(chunk.constData() + at, len, error);
        }
    }

    // The piece counts as gone whether or not the write succeeded.
    bool more;
    {
        std::lock_guard g(D->BufferLock);
        const int n = std::min(D->OutputCount, int(chunk.size()));
        D->Output.remove(0, n);
        D->OutputCount -= n;
        more = D->OutputCount > 0;
    }
    if (!more)
        platform::WakeWaiters();  // a sender may be waiting for the pipe to drain
    if (failed && OnError)
        OnError(this, D->PipeNumber, error);
    return more;
}
