// The upload of a whole dock firmware image (131072 bytes, "ERS" to "RST")
// to the simulated single-gas dock on the simulated USB bus, whose reads of
// an input pipe block as on real hardware (read latency, ms).
//
// Goal: the upload time is bounded by the bytes moved, not by idle pipes.
// Output goes 64 bytes per polling pass; with reads done by the polling
// thread itself every pass also waits out the latency on each idle input
// pipe (about a minute at 15 ms), while with a read kept in flight per input
// pipe (what the libusb backend does) no pass waits on an idle pipe.
//
// Args: read latency in ms, reads in flight (1) or done by the polling thread
// (0), pauses (0: the upload's fixed pauses shortened to a millisecond or
// none, so that the figure shows the bytes' own time; 1: the upload's own
// pauses at their full length, the time an operator waits). Counters: kbytes_per_s of the
// image, passes_per_s (output writes of pipe 0 per second), ms (the upload's
// time). The dock acknowledges each block as the simulator does by default
// (in writes of 16 acknowledgements, 1 ms apart).

#include "BenchSupport.h"
#include "links/DeviceImages.h"
#include "links/NorvaleDock.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimUsbDock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Bytes whose values depend on their position (stand-ins, not device code).
QByteArray Pattern(int Size, int Seed)
{
    QByteArray b(Size, '\0');
    for (int k = 0; k < Size; ++k)
        b[k] = char((k * 31 + Seed * 7 + (k >> 8)) & 0xFF);
    return b;
}

bool WriteFile(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// A firmware image the dock accepts: version 6.20, the file-kind marker, a date.
QByteArray FirmwareImage()
{
    QByteArray b = Pattern(131072, 5);
    b[2000] = char(620 >> 8);
    b[2001] = char(620 & 0xFF);
    b[2002] = char(0x7A);
    b[2003] = char(0xA8);
    b.replace(2012, 12, QByteArray("May 05 2011", 12));
    return b;
}

struct UsbDockUpload {
    QTemporaryDir Dir;
    deviceimages::ScopedFolder Folder{Dir.path()};
    platform::SimUsbBus Bus;
    std::unique_ptr<sim::SimUsbDock> Sim;
    std::unique_ptr<TUSBDevice> Device;
    std::unique_ptr<TNorvaleDock> Dock;
    // Pauses of the upload that are not the bytes' own time, shortened
    // unless the upload keeps its own pauses.
    std::vector<std::unique_ptr<platform::ScopedDelay>> Shortened;

    UsbDockUpload(int LatencyMs, bool InFlight, bool OwnPauses)
    {
        if (!OwnPauses) {
            const std::pair<const platform::NamedDelay*, int> shorter[] = {
                {&USBConnectSettle, 0},
                {&TNorvaleDock::KernelPollPause, 1},
                {&TNorvaleDock::KernelSettlePause, 0},
                {&TNorvaleDock::KernelProgramPause, 0},
                {&TNorvaleDock::KernelRetryPause, 1},
                {&TNorvaleDock::KernelTailPollPause, 1},
                {&TNorvaleDock::KernelTailPause, 0},
                {&TNorvaleDock::FlashErasePause, 0},
                {&TNorvaleDock::FlashPollPause, 10},
            };
            for (const auto& [delay, ms] : shorter)
                Shortened.push_back(std::make_unique<platform::ScopedDelay>(*delay, ms));
        }
        Bus.SetReadLatency(LatencyMs);
        Bus.SetReadsInFlight(InFlight);
        platform::SetUsbBus(&Bus);
        WriteFile(QDir(Dir.path()).filePath(deviceimages::ImageFileName(deviceimages::TDeviceImage::Kernel)),
                  Pattern(deviceimages::ImageSize(deviceimages::TDeviceImage::Kernel), 12));
        WriteFile(QDir(Dir.path()).filePath("Dock620.bin"), FirmwareImage());
        Sim = std::make_unique<sim::SimUsbDock>(Bus, "bench-usb-dock");
        Device = std::make_unique<TUSBDevice>();
        Device->SetUseWindowsMsgs(true);
        Dock = std::make_unique<TNorvaleDock>();
        Dock->SetUSBDevice(Device.get());
        Dock->SetCommandTimeOut(5000);
        Dock->SetFlashFileName(QDir(Dir.path()).filePath("Dock620.bin"));
        Dock->SetEnabled(true);
    }
    ~UsbDockUpload()
    {
        Dock.reset();
        Device.reset();
        Sim.reset();
        platform::SetUsbBus(nullptr);
    }
};

void BM_DockFirmwareUploadOverUsb(benchmark::State& State)
{
    const int latency = int(State.range(0));
    const bool inFlight = State.range(1) != 0;
    const bool ownPauses = State.range(2) != 0;
    double seconds = 0;
    size_t writes = 0;
    for (auto _ : State) {
        UsbDockUpload u(latency, inFlight, ownPauses);
        if (!u.Dock->Enabled() || !u.Dock->Enquire() || !u.Dock->LoadKernel()) {
            State.SkipWithError("the simulated dock did not take the kernel");
            return;
        }
        const size_t before = u.Sim->Device().HostWrites(sim::DockPipeUserDataOut).size();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = u.Dock->ProgramFlash();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok || u.Sim->Dock().FirmwareReceived().size() != 131072) {
            State.SkipWithError("the upload failed");
            return;
        }
        State.SetIterationTime(s);
        seconds += s;
        writes += u.Sim->Device().HostWrites(sim::DockPipeUserDataOut).size() - before;
    }
    if (seconds > 0) {
        State.counters["kbytes_per_s"] = double(State.iterations()) * 128.0 / seconds;
        State.counters["passes_per_s"] = double(writes) / seconds;
        State.counters["ms"] = seconds * 1000.0 / double(State.iterations());
    }
}
// Each figure with shortened pauses is followed by the same upload with the
// upload's own pauses.
BENCHMARK(BM_DockFirmwareUploadOverUsb)
    ->ArgNames({"latency_ms", "in_flight", "pauses"})
    ->Args({15, 1, 0})
    ->Args({15, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({15, 0, 0})
    ->Args({15, 0, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
