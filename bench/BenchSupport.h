#pragma once
// What the benchmark programs share: CPU clocks, the idle-window measurement
// and the main function with a QCoreApplication.

#include "platform/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace benchsupport {

inline double CpuSeconds(clockid_t Clock)
{
    timespec ts{};
    clock_gettime(Clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
// CPU time of the calling thread.
inline double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }
// CPU time of the whole process.
inline double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

struct TCpuPerWall {
    double Cpu = 0;   // seconds of CPU time
    double Wall = 0;  // seconds of wall time
    double MsPerSecond() const { return Wall > 0 ? Cpu * 1000.0 / Wall : 0; }
    double Percent() const { return Wall > 0 ? Cpu * 100.0 / Wall : 0; }
};

// Runs the event loop until Done (looked at every 20 ms) or TimeoutMs, as
// the program's own loop runs: not a wait of the program (platform::PumpUntil
// and PumpFor are), so it does not count in the nesting of the program's
// waits, and work the program sets aside while its waits run deep is handed
// on as under its own loop.
inline bool RunLoopUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    if (Done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (Done())
            loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return Done();
}

// The same for Ms, without looking at anything.
inline void RunLoopFor(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for WindowMs per iteration of State (reported as
// manual time) and adds up the CPU time CpuClock counts in those windows.
// Windows, when given, gets each window's CPU share in percent.
template <class Clock>
TCpuPerWall MeasureIdleWindows(benchmark::State& State, Clock CpuClock, int WindowMs = 250,
                               std::vector<double>* Windows = nullptr)
{
    TCpuPerWall r;
    for (auto _ : State) {
        const double c0 = CpuClock();
        const auto w0 = std::chrono::steady_clock::now();
        platform::PumpFor(WindowMs);
        const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        const double c = CpuClock() - c0;
        r.Cpu += c;
        r.Wall += w;
        if (Windows)
            Windows->push_back(w > 0 ? c * 100.0 / w : 0);
        State.SetIterationTime(w);
    }
    return r;
}

// Runs the benchmarks selected on the command line (an application object
// must exist).
inline int RunSelectedBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The body of a benchmark program's main: a QCoreApplication for the event
// loop, then the benchmarks selected on the command line.
inline int RunBenchmarks(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunSelectedBenchmarks(argc, argv);
}

}  // namespace benchsupport
