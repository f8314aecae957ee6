// Idle dock frames cost next to nothing: 50 frames started on connected
// simulated network docks (each on its own loopback address), then program
// CPU time over wall-clock windows while every dock is idle, beside the same
// windows with no frame at all. Goal: under 1% of one core for 50 frames.
// Reported per second of wall time (the simulated docks run in this process
// too, so their share is included).

#include "BenchSupport.h"
#include "dockframe/DockFrame.h"
#include "dockframe/FrameStartUp.h"
#include "links/DockProtocol.h"
#include "links/PelkoLink.h"
#include "platform/Delays.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "shell/GlobalVars.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "sim/SimNetworkDock.h"

#include <QApplication>
#include <QHostAddress>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using benchsupport::ProcessCpuSeconds;

// The simulated dock and the frame serving it, with the main window's pieces.
struct DockAndFrame {
    std::unique_ptr<sim::SimNetworkDock> Dock;
    std::unique_ptr<TfraDockInfo> Frame;
    std::unique_ptr<TfraDockStatus> Status;
};

QHostAddress StartDock(sim::SimNetworkDock& Dock, quint32& Next)
{
    for (int k = 0; k < 500; ++k) {
        const QHostAddress addr(Next++);
        if (Dock.Start(addr))
            return addr;
    }
    return QHostAddress();
}

void BM_IdleFramesCpu(benchmark::State& State)
{
    const int count = int(State.range(0));
    platform::RecordingDialogs dialogs;  // nothing may block
    platform::ScopedDialogs useDialogs(&dialogs);
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enable{dockdelays::EnablePause, 5};
    platform::ScopedDelay second{startupdelays::CountdownSecond, 10};
    platform::ScopedDelay check{framedelays::FlashUploadCheck, 1};
    TGlobalVars* vars = CreateGlobalVars(nullptr);
    vars->GlobalOptions.DockTimeout = 2;

    QTabWidget pages;
    TPanelStatusBar bar;
    bar.SetPanelCount(3);
    std::vector<DockAndFrame> docks;
    quint32 next = (127u << 24) | (201u << 16) | (uint32_t(QCoreApplication::applicationPid() % 200) << 8) | 2u;
    for (int i = 0; i < count; ++i) {
        DockAndFrame d;
        d.Dock = std::make_unique<sim::SimNetworkDock>();
        const QHostAddress addr = StartDock(*d.Dock, next);
        if (addr.isNull()) {
            State.SkipWithError("no free loopback address");
            break;
        }
        // A serial of its own (wire bytes 0-3, big-endian).
        const uint32_t serial = 10000u + uint32_t(i);
        for (int b = 0; b < 4; ++b)
            d.Dock->Dock().ConfigImage[b] = char((serial >> (8 * (3 - b))) & 0xFF);
        auto* sheet = new QWidget;
        pages.addTab(sheet, QString::number(i));
        d.Frame = std::make_unique<TfraDockInfo>(sheet);
        d.Status = std::make_unique<TfraDockStatus>();
        d.Frame->UseNetworkDock(addr.toString());
        if (!d.Frame->DockEnable() ||
            !d.Frame->DockStartUp(&pages, sheet, true, QString(), d.Status.get(), &bar, i)) {
            State.SkipWithError("a frame did not start");
            break;
        }
        docks.push_back(std::move(d));
    }
    platform::PumpUntil(
        [&] {
            for (const DockAndFrame& d : docks)
                if (d.Frame->StartingUp() != 0 || d.Frame->DockIdle() != 1)
                    return false;
            return true;
        },
        20000);
    platform::PumpFor(3000);  // the start-up settles

    // Each iteration is one half-second window; the median window shows the
    // steady idle cost, the mean includes any one-off work that fell into a window.
    std::vector<double> windows;
    const auto idle = benchsupport::MeasureIdleWindows(State, ProcessCpuSeconds, 500, &windows);
    std::sort(windows.begin(), windows.end());
    State.counters["frames"] = double(docks.size());
    State.counters["cpu_ms_per_s"] = idle.MsPerSecond();
    State.counters["cpu_percent"] = idle.Percent();
    State.counters["median_window_percent"] = windows.empty() ? 0 : windows[windows.size() / 2];
    State.counters["blinking_lamps"] = TLed::BlinkingLamps();

    docks.clear();
    DestroyGlobalVars();
}
BENCHMARK(BM_IdleFramesCpu)->Arg(0)->Arg(50)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the frames are widgets
    return benchsupport::RunSelectedBenchmarks(argc, argv);
}
