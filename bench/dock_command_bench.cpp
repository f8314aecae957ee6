// What the program itself spends on the dock protocol over TCP: one command
// answered by the simulated network dock on loopback, and a connected dock
// that has nothing to say. The simulated dock runs on a thread of its own, so
// the CPU time of the benchmark thread is the program's own share.
//
// Counters: cpu_us_per_command (thread CPU per command, microseconds) and,
// for the idle dock, cpu_ms_per_s (thread CPU per second of wall time).

#include "BenchSupport.h"
#include "links/NorvaleDock.h"
#include "platform/Delays.h"
#include "platform/Wait.h"
#include "sim/SimNetworkDock.h"

#include <QHostAddress>
#include <QThread>

#include <memory>

namespace {

using benchsupport::ThreadCpuSeconds;

// A simulated network dock on its own thread and loopback address, and a
// TNorvaleDock on this thread connected to it.
struct DockOnLoopback {
    QThread SimThread;
    sim::SimNetworkDock* Sim = nullptr;
    std::unique_ptr<TNorvaleDock> Dock;
    platform::ScopedDelay Pause{dockdelays::EnablePause, 10};

    DockOnLoopback()
    {
        SimThread.start();
        Sim = new sim::SimNetworkDock;
        Sim->moveToThread(&SimThread);
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        QHostAddress addr;
        for (quint32 k = 0; k < 200 && addr.isNull(); ++k) {
            const QHostAddress a((127u << 24) | ((192u + pid % 32u) << 16) | ((pid / 32u % 250u) << 8) | (2u + k));
            bool ok = false;
            QMetaObject::invokeMethod(Sim, [&] { ok = Sim->Start(a); }, Qt::BlockingQueuedConnection);
            if (ok)
                addr = a;
        }
        if (addr.isNull())
            return;
        Dock = std::make_unique<TNorvaleDock>();
        Dock->SetEthernetAddress(addr.toString());
        Dock->SetEnabled(true);
    }
    ~DockOnLoopback()
    {
        Dock.reset();
        QMetaObject::invokeMethod(Sim, [this] { delete Sim; }, Qt::BlockingQueuedConnection);
        SimThread.quit();
        SimThread.wait();
    }
    bool Ready() const { return Dock && Dock->Enabled(); }
};

// Arg 0: "ENQ" (bare "ACK"); 1: "ADC" (8 data bytes); 2: "REE" (248 data bytes).
void BM_CommandOnLoopback(benchmark::State& State)
{
    DockOnLoopback d;
    if (!d.Ready()) {
        State.SkipWithError("simulated dock not reachable");
        return;
    }
    TNorvaleDock& dock = *d.Dock;
    const double c0 = ThreadCpuSeconds();
    int failed = 0;
    for (auto _ : State) {
        bool ok = false;
        switch (State.range(0)) {
        case 0: ok = dock.Enquire(); break;
        case 1: ok = dock.ReadADC(); break;
        default: ok = dock.ReadConfig(); break;
        }
        failed += !ok;
    }
    const double n = double(State.iterations());
    State.counters["cpu_us_per_command"] = n > 0 ? (ThreadCpuSeconds() - c0) * 1e6 / n : 0;
    State.counters["failed"] = failed;
}
BENCHMARK(BM_CommandOnLoopback)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A connected dock with nothing to say, over a wall-clock window.
// Arg 0: connected dock; 1: baseline, the same window with no dock.
void BM_ConnectedIdleDock(benchmark::State& State)
{
    DockOnLoopback d;
    if (!d.Ready()) {
        State.SkipWithError("simulated dock not reachable");
        return;
    }
    if (State.range(0) == 1)
        d.Dock.reset();
    platform::PumpFor(20);
    const auto idle = benchsupport::MeasureIdleWindows(State, ThreadCpuSeconds);
    State.counters["cpu_ms_per_s"] = idle.MsPerSecond();
}
BENCHMARK(BM_ConnectedIdleDock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
