// A connected USB dock that has nothing to say costs no CPU: the polling
// thread sleeps on the bus until input, output or a close request wakes it.
// Measured as process CPU time over a wall-clock window with the device
// connected and idle (running and halted), reported per second of wall time.
// A second benchmark times one write-and-answer round trip over the pipes.

#include "BenchSupport.h"
#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimUsbDockDevice.h"

#include <memory>

namespace {

using benchsupport::ProcessCpuSeconds;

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

    const uint64_t ops0 = d.Bus.PipeOperations();
    const auto idle = benchsupport::MeasureIdleWindows(State, ProcessCpuSeconds);
    State.counters["cpu_ms_per_s"] = idle.MsPerSecond();
    State.counters["cpu_percent"] = idle.Percent();
    State.counters["pipe_ops_per_s"] = idle.Wall > 0 ? double(d.Bus.PipeOperations() - ops0) / idle.Wall : 0;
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

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
