// The start-up of dockhost with 50 network docks, and the program's cost
// once they run.
//
// docksim serves 50 simulated network docks as a process of its own on
// loopback addresses of this run; a dock table names them as 50 LIVE rows; a
// scratch database of the test server holds the schema; the program's
// windows are created in-process, as the program body creates them, and the
// pings go out as the program sends them (ICMP sockets must be allowed, see
// the README).
//
//   StartUp   wall time from the main window's creation (its FormCreate) to
//             the enabled window with every page and panel (counter wall_s),
//             beside the pauses the start-up itself prescribes (prescribed_s:
//             the 0.5 s before the loading, the 2.1 s discovery wait and each
//             dock's 0.5 s firmware check, one dock after the other); own_s =
//             wall_s - prescribed_s is the program's own share (goal: under
//             2 s). ready counts the docks started; rss_mb is the resident
//             memory once they run (goal: under 150 MB).
//   Idle      the program's CPU with the 50 docks connected and idle, as a
//             percentage of one core (cpu_percent; goal: under 1).
//   StartUpWithSessions
//             the same start-up while the docks already started run
//             sessions (docksim gives each dock a new instrument 6 s after
//             the last one was taken out): run in a process of its own
//             (wall_s, ready), beside the start-up with idle docks above
//             (vs_idle = wall_s / StartUp's wall_s; goal: at most 1.5).
//
// Needs the PostgreSQL server of the tests: start one with
//   eval "$(bash scripts/pg.sh start /tmp/dockhost-bench-pg)"
// (stop it with bash scripts/pg.sh stop /tmp/dockhost-bench-pg).

#include "BenchSupport.h"
#include "ProgramSite.h"
#include "dockframe/DockFrame.h"
#include "dockhost/MainWindow.h"
#include "dockhost/ProgramBody.h"
#include "links/DockEnumerator.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DBSettings.h"
#include "shell/DockSetup.h"
#include "shell/DockTable.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "support/DiscoveryPorts.h"
#include "support/DockTableFile.h"
#include "support/PgTestDatabase.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr int DockCount = 50;
// Seconds from an instrument's removal to the next arrival while sessions
// run; a day keeps the docks idle.
constexpr int SessionCycleSeconds = 6;
constexpr int IdleCycleSeconds = 86400;
int CycleSeconds = IdleCycleSeconds;
double IdleStartUpSeconds = 0;

// Resident memory of this process, in MB.
double ResidentMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The run's set-up (see ProgramSite.h); and the program once it has started.
struct StartUpRun : benchsupport::ProgramSite {
    double WallSeconds = 0;

    bool Prepare() { return ProgramSite::Prepare(DockCount, CycleSeconds); }

    bool Start()
    {
        const auto t0 = Clock::now();
        TfrmMain* main = CreateWindows();
        const bool started = benchsupport::RunLoopUntil([&] { return main->isEnabled() || ProgramEnding(); }, 300000);
        WallSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!started || ProgramEnding()) {
            Problem = QStringLiteral("the start-up did not end: ") + Dialogs.Messages().join(QStringLiteral(" | "));
            return false;
        }
        return true;
    }
};

std::unique_ptr<StartUpRun> Run;

void StartUp(benchmark::State& State)
{
    for (auto _ : State) {
        if (!Run->Start()) {
            State.SkipWithError(Run->Problem.toStdString().c_str());
            return;
        }
        State.SetIterationTime(Run->WallSeconds);
    }
    const double prescribed = platform::Ms(maindelays::FormUpload) / 1000.0 +
                              maindelays::DiscoverySteps * platform::Ms(maindelays::DiscoveryStep) / 1000.0 +
                              Run->Windows->Main()->ReadyDockCount() * platform::Ms(framedelays::FlashUploadCheck) /
                                  1000.0;
    IdleStartUpSeconds = Run->WallSeconds;
    State.counters["wall_s"] = Run->WallSeconds;
    State.counters["prescribed_s"] = prescribed;
    State.counters["own_s"] = Run->WallSeconds - prescribed;
    State.counters["ready"] = Run->Windows->Main()->ReadyDockCount();
    State.counters["pages"] = Run->Windows->Main()->pgNorvaleDocks()->count();
    State.counters["rss_mb"] = ResidentMB();
    if (!Run->Dialogs.Messages().isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(Run->Dialogs.Messages().join(QStringLiteral(" | "))));
}
BENCHMARK(StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void Idle(benchmark::State& State)
{
    if (!Run->Windows) {
        State.SkipWithError("no program started");
        return;
    }
    // Settle first: the docks' start-up traffic has ended.
    benchsupport::RunLoopFor(2000);
    const benchsupport::TCpuPerWall r =
        benchsupport::MeasureIdleWindows(State, benchsupport::ProcessCpuSeconds, 500);
    State.counters["cpu_percent"] = r.Percent();
    State.counters["rss_mb"] = ResidentMB();
}
BENCHMARK(Idle)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void StartUpWithSessions(benchmark::State& State)
{
    for (auto _ : State) {
        // The program's windows exist once per process: this start-up runs
        // in a child of its own (with docks on other addresses).
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--start-with-sessions")});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start();
        if (!child.waitForFinished(900000) || child.exitCode() != 0) {
            State.SkipWithError("the start-up with sessions failed");
            return;
        }
        double wall = 0, ready = 0;
        for (const QByteArray& kv : child.readAllStandardOutput().trimmed().split(' ')) {
            if (kv.startsWith("wall_s="))
                wall = kv.mid(7).toDouble();
            else if (kv.startsWith("ready="))
                ready = kv.mid(6).toDouble();
        }
        State.SetIterationTime(wall);
        State.counters["wall_s"] = wall;
        State.counters["ready"] = ready;
        if (IdleStartUpSeconds > 0)
            State.counters["vs_idle"] = wall / IdleStartUpSeconds;
    }
}
BENCHMARK(StartUpWithSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool child = argc > 1 && qstrcmp(argv[1], "--start-with-sessions") == 0;
    QApplication app(argc, argv);
    if (child) {
        // The child of StartUpWithSessions: one start-up while sessions run.
        CycleSeconds = SessionCycleSeconds;
        Run = std::make_unique<StartUpRun>();
        const bool ok = Run->Prepare() && Run->Start();
        if (ok)
            std::printf("wall_s=%g ready=%d\n", Run->WallSeconds, Run->Windows->Main()->ReadyDockCount());
        else
            std::fprintf(stderr, "startup_bench: %s\n", qPrintable(Run->Problem));
        Run.reset();
        return ok ? 0 : 2;
    }
    Run = std::make_unique<StartUpRun>();
    if (!Run->Prepare()) {
        std::fprintf(stderr, "startup_bench: %s\n", qPrintable(Run->Problem));
        Run.reset();
        return 2;
    }
    const int result = benchsupport::RunSelectedBenchmarks(argc, argv);
    Run.reset();
    return result;
}
