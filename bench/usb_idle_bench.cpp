// A connected USB dock that has nothing to say costs no CPU: the polling
// thread sleeps on the bus until input, output or a close request wakes it.
// Measured as process CPU time over a wall-clock window with the device
// connected and idle (running and halted), reported per second of wall time.
// A second benchmark times one write-and-answer round trip over the pipes.

#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimUsbDockDevice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct ConnectedDock {
    platform::SimUsbBus Bus;
    std::shared_ptr<platform::SimUsbDevice> Dock;
    platform::ScopedDelay Settle{USBConnectSettle, 0};
    std::unique_ptr<TUSBDevice> Device;

    ConnectedDock()
    {
        platform::SetUsbBus(&Bus);
        Dock = sim::PlugUsbDock(Bus, "bench-dock");
        Device = std::make_unique<TUSBDevice>();
        Device->SetUseWindowsMsgs(true);
        Device->SetDeviceType(tpNorvale);
        Device->SetDeviceName("bench-dock");
        Device->Connect();
    }
    ~ConnectedDock()
    {
        Device.reset();
        platform::SetUsbBus(nullptr);
    }
};

// Arg 0: running (halted flag cleared, as after the first send); 1: halted;
// 2: baseline, the same window with no device at all.
void BM_ConnectedIdleDockCpu(benchmark::State& State)
{
    ConnectedDock d;
    if (!d.Device->IsConnected()) {
        State.SkipWithError("dock did not connect");
        return;
    }
    d.Device->USBHaltedFlag = State.range(0) == 1;
    if (State.range(0) == 2)
        d.Device.reset();
    platform::PumpFor(20);  // let the thread reach its wait

    double cpu = 0, wall = 0;
    const uint64_t ops0 = d.Bus.PipeOperations();
    for (auto _ : State) {
        const double c0 = ProcessCpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        platform::PumpFor(250);
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        cpu += ProcessCpuSeconds() - c0;
        wall += w;
        State.SetIterationTime(w);
    }
    State.counters["cpu_ms_per_s"] = wall > 0 ? cpu * 1000.0 / wall : 0;
    State.counters["cpu_percent"] = wall > 0 ? cpu * 100.0 / wall : 0;
    State.counters["pipe_ops_per_s"] = wall > 0 ? double(d.Bus.PipeOperations() - ops0) / wall : 0;
}
BENCHMARK(BM_ConnectedIdleDockCpu)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// One control command out on pipe 3 and its answer back on pipe 2.
void BM_PipeRoundTrip(benchmark::State& State)
{
    ConnectedDock d;
    if (!d.Device->IsConnected()) {
        State.SkipWithError("dock did not connect");
        return;
    }
    std::weak_ptr<platform::SimUsbDevice> dock = d.Dock;
    d.Dock->OnHostWrite = [dock](int Pipe, const QByteArray&) {
        if (auto dk = dock.lock(); dk && Pipe == sim::DockPipeControlOut)
            dk->PushInput(sim::DockPipeControlIn, "ACK");
    };
    bool answered = false;
    d.Device->OnPipeData = [&](QObject*, int Pipe, int) {
        if (TUSBPipe* p = d.Device->Pipes(Pipe))
            answered = !p->TakeInput().isEmpty();
    };
    d.Device->USBHaltedFlag = false;
    TUSBPipe* out = d.Device->Pipes(sim::DockPipeControlOut);
    const double c0 = ProcessCpuSeconds();
    for (auto _ : State) {
        answered = false;
        out->QueueOutput("ACK", 3);
        platform::PumpUntil([&] { return answered; }, 5000);
    }
    State.counters["cpu_us_per_trip"] =
        State.iterations() ? (ProcessCpuSeconds() - c0) * 1e6 / double(State.iterations()) : 0;
}
BENCHMARK(BM_PipeRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
