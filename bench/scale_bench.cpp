// dockhost at full load: N network docks serving instruments without pause.
//
// docksim serves N simulated network docks as a process of its own on
// loopback addresses of this run, each taking in an instrument a few seconds
// after the last one was taken out (--cycle); a dock table names them as N
// LIVE rows; a scratch database of the test server holds the schema; the
// program's windows are created in-process, as the program body creates them.
// For each N two runs, each in a process of its own (the program's windows
// exist once per process):
//
//   idle       docksim without sessions: the start-up time of the program
//              (main window created -> window enabled with every dock
//              started), idle_s.
//   sessions   docksim with sessions: the start-up time while the docks
//              already started run sessions (busy_s; ratio = busy_s /
//              idle_s), then, after a warm-up, a window of steady sessions:
//                arrived/min     instruments that arrived (docksim's report);
//                                a dock's next instrument comes only after
//                                the last one's session, so this is the rate
//                                the program let in
//                offered/min     the instruments N docks offer when the
//                                program keeps up with them: a dock's next
//                                instrument comes own_s + the removal pause
//                                + the cycle after the last one, so
//                                N x 60 / (own_s + pause + cycle)
//                own_s, med_s    the session's own length: the shortest
//                                session of the run (arrival -> release),
//                                what a session takes when nothing holds
//                                it up; and the median one
//                completed/min   sessions whose results reached the database
//                                (rows of the results table); share =
//                                completed / offered
//                waits           the most waits (PumpUntil/PumpFor) running
//                                inside each other on the GUI thread in the
//                                window; pumps the same counting PumpOnce
//                                as well; st_idle and st_busy the most waits
//                                inside each other during the two start-ups
//                conn/s, conn/w  database connections the program opened in
//                                the window per completed session and per
//                                dock frame (worker); st_conn those of the
//                                idle start-up
//                prog%, pg%, sim%  CPU of the program, of the database server
//                                (postmaster and its children) and of docksim
//                                in the window, in percent of one core
//                first, unsrv    docks whose first instrument arrived (one
//                                cycle interval after the dock connected, at
//                                most 0.1 s with --cycle 0: during the
//                                start-up), and those of them never served:
//                                the run waits after the window until each
//                                was released or given up by docksim
//
// Goals at 50 docks: completed >= 90 % of offered; start-up with sessions
// within 1.5 x the idle start-up; waits nest at most 3 deep; at most one
// connection opened per worker.
//
//   scale_bench [--docks 10,25,50] [--window 120] [--warmup 20] [--cycle 6]
//
// Needs the PostgreSQL server of the tests: start one with
//   eval "$(bash scripts/pg.sh start /tmp/dockhost-bench-pg)"
// and pings to loopback (ICMP sockets must be allowed, see the README).

#include "BenchSupport.h"
#include "ProgramSite.h"
#include "dockframe/DockFrame.h"
#include "dockhost/MainWindow.h"
#include "dockhost/ProgramBody.h"
#include "links/DockEnumerator.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "shell/DockSetup.h"
#include "shell/DockTable.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "sim/SimSessionCycle.h"
#include "support/DiscoveryPorts.h"
#include "support/DockTableFile.h"
#include "support/PgTestDatabase.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <memory>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration D) { return std::chrono::duration<double>(D).count(); }

// CPU seconds of a process from /proc (with its waited-for children when
// Children is set); 0 when it cannot be read.
double ProcessCpu(qint64 Pid, bool Children)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    // Fields after the name: state(3) ppid(4) ... utime(14) stime(15) cutime(16) cstime(17).
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 15)
        return 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    double t = fields[11].toDouble() + fields[12].toDouble();
    if (Children)
        t += fields[13].toDouble() + fields[14].toDouble();
    return t / tick;
}

qint64 ParentOf(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// CPU seconds of the database server: the postmaster with the backends it
// has reaped, and the backends running now.
double ServerCpu(qint64 Postmaster)
{
    if (Postmaster <= 0)
        return 0;
    double t = ProcessCpu(Postmaster, true);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (number && ParentOf(pid) == Postmaster)
            t += ProcessCpu(pid, false);
    }
    return t;
}

// One run: the site (see ProgramSite.h) with its database server's
// postmaster and docksim's session report; then the program.
struct Run : benchsupport::ProgramSite {
    int Docks = 10;
    int CycleSeconds = -1;  // no sessions
    QByteArray SimOutput;
    qint64 Postmaster = 0;
    // docksim's session report: the monotonic time of each arrival and
    // release, and the length of each session released (in nanoseconds).
    std::vector<qint64> Arrivals, Releases, Lengths;
    std::map<std::pair<int, qint64>, qint64> Open;  // (dock, serial) -> arrival
    // The docks whose first instrument arrived, and those whose first
    // instrument was released.
    std::set<int> FirstArrived, FirstReleased;
    // Receives docksim's output: goes before the site kills docksim, whose
    // last output then reaches nothing of this run.
    QObject Reader;

    void ReadSim()
    {
        SimOutput += Sim.readAll();
        static const QRegularExpression line(
            QStringLiteral("^session (arrived|released) dock=(\\d+) serial=(\\d+) t=(\\d+)$"));
        for (;;) {
            const int end = SimOutput.indexOf('\n');
            if (end < 0)
                break;
            const QString text = QString::fromLatin1(SimOutput.left(end));
            SimOutput.remove(0, end + 1);
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                continue;
            const std::pair<int, qint64> session{m.captured(2).toInt(), m.captured(3).toLongLong()};
            const qint64 t = m.captured(4).toLongLong();
            const bool first = session.second == qint64(sim::FirstCycleSerial(session.first));
            if (m.captured(1) == QLatin1String("arrived")) {
                Arrivals.push_back(t);
                Open[session] = t;
                if (first)
                    FirstArrived.insert(session.first);
                continue;
            }
            Releases.push_back(t);
            if (first)
                FirstReleased.insert(session.first);
            const auto arrival = Open.find(session);
            if (arrival != Open.end()) {
                Lengths.push_back(t - arrival->second);
                Open.erase(arrival);
            }
        }
    }

    bool Prepare()
    {
        if (!ProgramSite::Prepare(Docks, CycleSeconds < 0 ? 86400 : CycleSeconds, {QStringLiteral("--log-sessions")}))
            return false;
        Postmaster = ParentOf(Database->Scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
        QObject::connect(&Sim, &QProcess::readyRead, &Reader, [this] { ReadSim(); });
        return true;
    }

    // Creates the program's windows and waits until the start-up has ended;
    // its wall time in seconds, negative when it did not end.
    double Start()
    {
        const auto t0 = Clock::now();
        TfrmMain* main = CreateWindows();
        const bool started = benchsupport::RunLoopUntil([&] { return main->isEnabled() || ProgramEnding(); }, 900000);
        const double wall = Seconds(Clock::now() - t0);
        if (!started || ProgramEnding()) {
            Problem = QStringLiteral("the start-up did not end: ") + Dialogs.Messages().join(QStringLiteral(" | "));
            return -1;
        }
        return wall;
    }
};

// The counters at one moment of the steady window.
struct Snapshot {
    Clock::time_point When;
    qint64 Passed = 0, Failed = 0;
    long long Connections = 0;
    double ProgramCpu = 0, ServerCpu = 0, SimCpu = 0;
};

Snapshot Take(Run& R)
{
    Snapshot s;
    s.When = Clock::now();
    s.Passed = R.Database->Scalar(QStringLiteral("SELECT count(*) FROM results WHERE result = 'PASS'")).toLongLong();
    s.Failed = R.Database->Scalar(QStringLiteral("SELECT count(*) FROM results WHERE result <> 'PASS'")).toLongLong();
    s.Connections = TDBConnection::OpenedCount();
    s.ProgramCpu = ProcessCpu(QCoreApplication::applicationPid(), false);
    s.ServerCpu = ServerCpu(R.Postmaster);
    s.SimCpu = ProcessCpu(R.Sim.processId(), false);
    return s;
}

qint64 Ns(Clock::time_point T) { return std::chrono::duration_cast<std::chrono::nanoseconds>(T.time_since_epoch()).count(); }

int CountBetween(const std::vector<qint64>& Times, Clock::time_point From, Clock::time_point To)
{
    int n = 0;
    for (qint64 t : Times)
        if (t >= Ns(From) && t < Ns(To))
            ++n;
    return n;
}

// One run in this process; prints one line "result key=value ...".
int RunOne(int Docks, bool Sessions, int CycleSeconds, int WarmUp, int Window)
{
    Run run;
    run.Docks = Docks;
    run.CycleSeconds = Sessions ? CycleSeconds : -1;
    if (!run.Prepare()) {
        std::fprintf(stderr, "scale_bench: %s\n", qPrintable(run.Problem));
        return 2;
    }
    platform::ResetWaitNesting();
    const long long connBefore = TDBConnection::OpenedCount();
    const double startUp = run.Start();
    if (startUp < 0) {
        std::fprintf(stderr, "scale_bench: %s\n", qPrintable(run.Problem));
        return 2;
    }
    const platform::TWaitNesting atStart = platform::WaitNesting();
    std::map<QString, double> out;
    out["docks"] = Docks;
    out["sessions"] = Sessions ? 1 : 0;
    out["startup_s"] = startUp;
    out["ready"] = run.Windows->Main()->ReadyDockCount();
    out["startup_waits"] = atStart.DeepestWaits;
    out["startup_pumps"] = atStart.DeepestPumps;
    out["startup_conn"] = double(TDBConnection::OpenedCount() - connBefore);
    if (Sessions) {
        benchsupport::RunLoopFor(WarmUp * 1000);
        platform::ResetWaitNesting();
        const Snapshot a = Take(run);
        benchsupport::RunLoopFor(Window * 1000);
        const Snapshot b = Take(run);
        run.ReadSim();
        const platform::TWaitNesting n = platform::WaitNesting();
        const double wall = Seconds(b.When - a.When);
        const double perMin = 60.0 / wall;
        const double completed = double(b.Passed - a.Passed);
        out["window_s"] = wall;
        out["arrived_min"] = CountBetween(run.Arrivals, a.When, b.When) * perMin;
        // What the docks offer follows from the session's own length, not
        // from what arrived: a dock's next instrument comes only after the
        // program has released the last one.
        std::vector<qint64> lengths = run.Lengths;
        std::sort(lengths.begin(), lengths.end());
        if (!lengths.empty()) {
            const double own = double(lengths.front()) / 1e9;
            out["own_s"] = own;
            out["median_s"] = double(lengths[lengths.size() / 2]) / 1e9;
            out["offered_min"] = Docks * 60.0 / (own + sim::DefaultRemovalPauseMs / 1000.0 + CycleSeconds);
        }
        out["released_min"] = CountBetween(run.Releases, a.When, b.When) * perMin;
        out["completed_min"] = completed * perMin;
        out["failed_min"] = double(b.Failed - a.Failed) * perMin;
        out["waits_deepest"] = n.DeepestWaits;
        out["pumps_deepest"] = n.DeepestPumps;
        out["nested_share"] = n.WaitsStarted > 0 ? double(n.NestedWaitsStarted) / double(n.WaitsStarted) : 0;
        out["conn"] = double(b.Connections - a.Connections);
        out["conn_session"] = completed > 0 ? double(b.Connections - a.Connections) / completed : 0;
        out["conn_worker"] = double(b.Connections - a.Connections) / Docks;
        out["program_cpu"] = (b.ProgramCpu - a.ProgramCpu) * 100.0 / wall;
        out["server_cpu"] = (b.ServerCpu - a.ServerCpu) * 100.0 / wall;
        out["sim_cpu"] = (b.SimCpu - a.SimCpu) * 100.0 / wall;

        // Every dock's first instrument is served, or given up: docksim
        // takes an instrument out when no release came within the cycle's
        // session limit (looked at 10 s later).
        const qint64 givenUpNs = (qint64(sim::DefaultSessionLimitMs) + 10000) * 1000 * 1000;
        auto firstOpen = [&] {
            int open = 0;
            for (int dock : run.FirstArrived) {
                if (run.FirstReleased.count(dock))
                    continue;
                const auto arrival = run.Open.find({dock, qint64(sim::FirstCycleSerial(dock))});
                if (arrival != run.Open.end() && Ns(Clock::now()) - arrival->second < givenUpNs)
                    ++open;
            }
            return open;
        };
        benchsupport::RunLoopUntil([&] { return firstOpen() == 0; }, 400000);
        out["first_arrived"] = double(run.FirstArrived.size());
        out["first_unserved"] = double(run.FirstArrived.size() - run.FirstReleased.size());
    }
    std::printf("result");
    for (const auto& [k, v] : out)
        std::printf(" %s=%g", qPrintable(k), v);
    std::printf("\n");
    if (!run.Dialogs.Messages().isEmpty())
        std::fprintf(stderr, "messages: %s\n", qPrintable(run.Dialogs.Messages().join(QStringLiteral(" | "))));
    std::fflush(stdout);
    return 0;
}

std::map<QString, double> ParseResult(const QByteArray& Output)
{
    std::map<QString, double> r;
    for (const QByteArray& line : Output.split('\n')) {
        if (!line.startsWith("result "))
            continue;
        for (const QByteArray& kv : line.mid(7).split(' ')) {
            const int eq = kv.indexOf('=');
            if (eq > 0)
                r[QString::fromLatin1(kv.left(eq))] = kv.mid(eq + 1).toDouble();
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList args;
    for (int k = 1; k < argc; ++k)
        args << QString::fromLocal8Bit(argv[k]);
    auto value = [&](const QString& Name, const QString& Default) {
        const int i = args.indexOf(Name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : Default;
    };
    const int window = value(QStringLiteral("--window"), QStringLiteral("120")).toInt();
    const int warmUp = value(QStringLiteral("--warmup"), QStringLiteral("20")).toInt();
    const int cycle = value(QStringLiteral("--cycle"), QStringLiteral("6")).toInt();

    // A child: one run.
    const int one = args.indexOf(QStringLiteral("--one"));
    if (one >= 0 && one + 2 < args.size()) {
        QApplication app(argc, argv);
        return RunOne(args[one + 1].toInt(), args[one + 2] == QLatin1String("sessions"), cycle, warmUp, window);
    }

    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (const QString& n : value(QStringLiteral("--docks"), QStringLiteral("10,25,50")).split(QLatin1Char(',')))
        counts << n.toInt();
    std::printf("%5s %7s %7s %5s %8s %8s %8s %5s %6s %6s | %5s %5s %7s %7s | %6s %6s %7s | %6s %6s %6s | %5s %5s\n",
                "docks", "idle_s", "busy_s", "ratio", "arrived", "offered", "complete", "share", "own_s", "med_s",
                "waits", "pumps", "st_idle", "st_busy", "conn/s", "conn/w", "st_conn", "prog%", "pg%", "sim%", "first",
                "unsrv");
    int failures = 0;
    for (int n : counts) {
        std::map<QString, double> r[2];
        for (int mode = 0; mode < 2; ++mode) {
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({QStringLiteral("--one"), QString::number(n),
                                mode ? QStringLiteral("sessions") : QStringLiteral("idle"), QStringLiteral("--window"),
                                QString::number(window), QStringLiteral("--warmup"), QString::number(warmUp),
                                QStringLiteral("--cycle"), QString::number(cycle)});
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            child.waitForFinished(-1);
            const QByteArray output = child.readAllStandardOutput();
            r[mode] = ParseResult(output);
            if (child.exitCode() != 0 || r[mode].empty()) {
                std::fprintf(stderr, "scale_bench: the run of %d docks (%s) failed\n", n, mode ? "sessions" : "idle");
                ++failures;
            }
        }
        const double idle = r[0]["startup_s"];
        const double busy = r[1]["startup_s"];
        const double arrived = r[1]["arrived_min"];
        const double offered = r[1]["offered_min"];
        const double completed = r[1]["completed_min"];
        std::printf("%5d %7.1f %7.1f %5.2f %8.1f %8.1f %8.1f %4.0f%% %6.1f %6.1f | %5g %5g %7g %7g | %6.2f %6.2f %7g | "
                    "%6.1f %6.1f %6.1f | %5g %5g\n",
                    n, idle, busy, idle > 0 ? busy / idle : 0, arrived, offered, completed,
                    offered > 0 ? completed * 100 / offered : 0, r[1]["own_s"], r[1]["median_s"],
                    r[1]["waits_deepest"], r[1]["pumps_deepest"],
                    r[0]["startup_waits"], r[1]["startup_waits"], r[1]["conn_session"], r[1]["conn_worker"],
                    r[0]["startup_conn"], r[1]["program_cpu"], r[1]["server_cpu"], r[1]["sim_cpu"],
                    r[1]["first_arrived"], r[1]["first_unserved"]);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
