// docksim: simulated network docks for demos and manual runs.
// Starts N docks on 127.0.0.2, 127.0.0.3 ... on the ports of their kind
// (single-gas 5000/5001, multi-gas 5002/5003, vendal6 5004/5005) and runs
// until it is killed. Behind each dock's user-data channel sits a simulated
// instrument (single-gas or disposable, with the given firmware text).
//
// Dock n has the dock serial 10000 + n. Each dock answers the network
// discovery: it hears "ENQ" on its kind's discovery port at the loopback
// broadcast address 127.255.255.255 (--discovery-address) and answers from its
// own address with its kind's name and serial ("Norvale #10001");
// --no-discovery leaves that out.
//
// With --cycle each single-gas dock keeps serving instruments: one arrives,
// the host runs its session, the dock releases it, it is taken out, and the
// next one (the next serial number) arrives the given number of seconds
// later. Dock n gives its instruments the serials 4000001 + 10000 n,
// 4000002 + 10000 n, ...; each arrives holding an event log and two datalog
// sessions of its own, for the host to download.
//
// --log-sessions prints a line for each arrival and each release of a cycle,
// "session arrived|released dock=N serial=S t=NS", t being the system's
// monotonic clock in nanoseconds (benchmarks count sessions with it).
//
//   docksim [--docks N] [--first-address 127.0.0.2] [--kind norvale|dvnorvale|vendal6]
//           [--instrument single|disposable] [--firmware 9.5]
//           [--cycle SECONDS] [--script bump|calibration|failed-bump] [--step-ms 250]
//           [--discovery-address 127.255.255.255] [--no-discovery] [--log-sessions]

#include "sim/SimDiscoveryResponder.h"
#include "sim/SimDockConfig.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "sim/SimSessionCycle.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("docksim"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Simulated network docks on loopback addresses."));
    cli.addHelpOption();
    // -n and --docks are the same option; the default "1" is used when neither is given.
    QCommandLineOption docks({QStringLiteral("n"), QStringLiteral("docks")},
                             QStringLiteral("Number of docks (default 1)."), QStringLiteral("N"),
                             QStringLiteral("1"));
    QCommandLineOption first(QStringLiteral("first-address"),
                             QStringLiteral("Address of the first dock (default 127.0.0.2)."),
                             QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    QCommandLineOption kindOpt(QStringLiteral("kind"),
                               QStringLiteral("Dock kind: norvale (default), dvnorvale or vendal6."),
                               QStringLiteral("kind"), QStringLiteral("norvale"));
    QCommandLineOption instrumentOpt(QStringLiteral("instrument"),
                                     QStringLiteral("Instrument behind each dock: single (default) or disposable."),
                                     QStringLiteral("kind"), QStringLiteral("single"));
    QCommandLineOption firmwareOpt(QStringLiteral("firmware"),
                                   QStringLiteral("The instrument's firmware text (default 9.5)."),
                                   QStringLiteral("text"), QStringLiteral("9.5"));
    // No default value: isSet tells whether cycling is wanted at all, and cycleSecs stays -1
    // otherwise.
    QCommandLineOption cycleOpt(QStringLiteral("cycle"),
                                QStringLiteral("Repeat sessions: an instrument arrives this many seconds after "
                                               "the last one was taken out (single-gas docks)."),
                                QStringLiteral("seconds"));
    // --script and --step-ms are read only when --cycle is set.
    QCommandLineOption scriptOpt(QStringLiteral("script"),
                                 QStringLiteral("The dock's test in a cycle: bump (default), calibration or "
                                                "failed-bump."),
                                 QStringLiteral("name"), QStringLiteral("bump"));
    QCommandLineOption stepOpt(QStringLiteral("step-ms"),
                               QStringLiteral("Pause between the dock's test events in a cycle (default 250)."),
                               QStringLiteral("ms"), QStringLiteral("250"));
    QCommandLineOption discoveryOpt(QStringLiteral("discovery-address"),
                                    QStringLiteral("Loopback broadcast address the docks hear the discovery on "
                                                   "(default 127.255.255.255)."),
                                    QStringLiteral("address"), QStringLiteral("127.255.255.255"));
    QCommandLineOption noDiscoveryOpt(QStringLiteral("no-discovery"),
                                      QStringLiteral("The docks do not answer the network discovery."));
    QCommandLineOption logOpt(QStringLiteral("log-sessions"),
                              QStringLiteral("Print a line for each arrival and release of a cycle."));
    QCommandLineOption clearOpt(QStringLiteral("clear"),
                                QStringLiteral("How the docks read \"CLT n\": all (default, every stored record "
                                               "goes) or oldest (the n oldest records go)."),
                                QStringLiteral("how"), QStringLiteral("all"));
    cli.addOption(logOpt);
    cli.addOption(clearOpt);
    cli.addOption(docks);
    cli.addOption(discoveryOpt);
    cli.addOption(noDiscoveryOpt);
    cli.addOption(first);
    cli.addOption(kindOpt);
    cli.addOption(instrumentOpt);
    cli.addOption(firmwareOpt);
    cli.addOption(cycleOpt);
    cli.addOption(scriptOpt);
    cli.addOption(stepOpt);
    // process handles --help itself and ends the program on an unknown option or a missing value,
    // before any dock starts.
    cli.process(app);

    sim::SimDockKind kind;
    // Names are compared in lower case, so --kind VENDAL6 works too.
    const QString kindName = cli.value(kindOpt).toLower();
    if (kindName == QLatin1String("norvale"))
        kind = sim::SimDockKind::Norvale;
    else if (kindName == QLatin1String("dvnorvale"))
        kind = sim::SimDockKind::DVNorvale;
    else if (kindName == QLatin1String("vendal6"))
        kind = sim::SimDockKind::HalvornVendal6;
    else {
        std::fprintf(stderr, "docksim: unknown dock kind %s\n", qPrintable(kindName));
        // Exit code 2 marks a bad argument; 1 marks a dock that could not listen.
        return 2;
    }
    // ports serves only the error message of a dock that cannot listen.
    const sim::SimDockPorts ports = sim::PortsOf(kind);
    const QString instrumentName = cli.value(instrumentOpt).toLower();
    if (instrumentName != QLatin1String("single") && instrumentName != QLatin1String("disposable")) {
        std::fprintf(stderr, "docksim: unknown instrument kind %s\n", qPrintable(instrumentName));
        return 2;
    }
    const QString clearName = cli.value(clearOpt).toLower();
    if (clearName != QLatin1String("all") && clearName != QLatin1String("oldest")) {
        std::fprintf(stderr, "docksim: --clear takes all or oldest, not %s\n", qPrintable(clearName));
        return 2;
    }
    // all maps to TClearMode::All and oldest to Oldest; any other word has already been rejected.
    const auto clearMode = clearName == QLatin1String("all") ? sim::SimNorvaleDock::TClearMode::All
                                                             : sim::SimNorvaleDock::TClearMode::Oldest;
    // 9 and 10 are the type codes SetKind takes for a single-gas and a disposable instrument.
    const int instrumentType = instrumentName == QLatin1String("single") ? 9 : 10;
    // The firmware text is passed on as typed; the instrument's VFL reply sends it as it stands.
    const QByteArray firmware = cli.value(firmwareOpt).toLatin1();

    // -1 means no cycle; 0 is a valid interval, and each instrument then follows the last one's
    // removal at once.
    int cycleSecs = -1;
    sim::SimTestScript script;
    if (cli.isSet(cycleOpt)) {
        bool good = false;
        cycleSecs = cli.value(cycleOpt).toInt(&good);
        const int stepMs = cli.value(stepOpt).toInt(&good) ;
        // Cycling is only for single-gas (norvale) docks; 86400 s is one day and 60000 ms is one
        // minute.
        if (!good || cycleSecs < 0 || cycleSecs > 86400 || stepMs < 0 || stepMs > 60000 ||
            kind != sim::SimDockKind::Norvale) {
            std::fprintf(stderr, "docksim: --cycle needs 0-86400 seconds, 0-60000 ms steps and norvale docks\n");
            return 2;
        }
        const QString name = cli.value(scriptOpt).toLower();
        if (name == QLatin1String("bump"))
            script = sim::BumpPassScript();
        else if (name == QLatin1String("calibration"))
            script = sim::CalibrationPassScript();
        else if (name == QLatin1String("failed-bump"))
            script = sim::FailedBumpScript();
        else {
            std::fprintf(stderr, "docksim: unknown script %s\n", qPrintable(name));
            return 2;
        }
        // The step pause is set once here, before any dock exists, under the name of EventGap.
        platform::OverrideDelay(QString::fromLatin1(sim::EventGap.Name), stepMs);
    }

    bool ok = false;
    const int count = cli.value(docks).toInt(&ok);
    QHostAddress start(cli.value(first));
    if (!ok || count < 1 || count > 250 || start.protocol() != QAbstractSocket::IPv4Protocol ||
        !start.isLoopback()) {
        std::fprintf(stderr, "docksim: needs 1-250 docks and a 127.x.x.x first address\n");
        return 2;
    }

    // These own the instruments, docks and cycles until main returns; being destroyed in reverse
    // order, the cycles go before the docks and instruments they point at, and the docks go before
    // the instruments attached to them.
    std::vector<std::unique_ptr<sim::SimQuilant>> instruments;
    std::vector<std::unique_ptr<sim::SimNetworkDock>> running;
    std::vector<std::unique_ptr<sim::SimSessionCycle>> cycles;
    const QHostAddress discoveryAddress(cli.value(discoveryOpt));
    // The discovery address is checked only when discovery is on; the responder is still built
    // below, but with --no-discovery it is never started.
    if (!cli.isSet(noDiscoveryOpt) && (discoveryAddress.protocol() != QAbstractSocket::IPv4Protocol ||
                                       !discoveryAddress.isLoopback())) {
        std::fprintf(stderr, "docksim: the discovery address must be a 127.x.x.x address\n");
        return 2;
    }
    sim::SimDiscoveryResponder discovery(discoveryAddress);
    const QString kindText = kind == sim::SimDockKind::Norvale     ? QStringLiteral("Norvale")
                             : kind == sim::SimDockKind::DVNorvale ? QStringLiteral("DV Norvale")
                                                                   : QStringLiteral("Vendal6");
    for (int k = 0; k < count; ++k) {
        const QHostAddress addr(start.toIPv4Address() + quint32(k));
        if (!addr.isLoopback()) {
            std::fprintf(stderr, "docksim: %s is not a loopback address\n", qPrintable(addr.toString()));
            return 2;
        }
        auto dock = std::make_unique<sim::SimNetworkDock>();
        // A failed listen ends the program with 1; the docks already made are destroyed by their
        // owning vectors.
        if (!dock->Start(addr, kind)) {
            std::fprintf(stderr, "docksim: cannot listen on %s ports %d/%d\n", qPrintable(addr.toString()),
                         ports.Control, ports.Data);
            return 1;
        }
        dock->Dock().ClearMode = clearMode;
        auto instrument = std::make_unique<sim::SimQuilant>();
        // Behind a dock the instrument's bytes go unframed, and the instrument finds where each
        // request ends from the command lengths.
        instrument->Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        instrument->SetKind(instrumentType, firmware);
        // The dock relays its user-data channel to this endpoint; the instrument must live as long
        // as the dock, which the vector order above keeps.
        dock->Dock().AttachInstrument(&instrument->Endpoint());
        // Dock n (k = n - 1) gets serial 10000 + n, so the third dock is 10003.
        const uint32_t serial = 10001 + uint32_t(k);
        sim::dockimage::SetSerial(dock->Dock().ConfigImage, serial);
        // The serial is printed at width 5 with zero fill, which changes nothing for 10001-10250.
        discovery.AddDock({kindText, QStringLiteral("%1").arg(serial, 5, 10, QLatin1Char('0')), addr, {}});
        if (cycleSecs >= 0) {
            // A configuration ready for sessions, with the dock's serial.
            dock->Dock().ConfigImage = sim::dockimage::SessionConfigImage(serial);
            dock->Session().SetScript(script);
            // Dock 1 hands out 4010001, 4010002, ...; dock 2 starts at 4020001, leaving 10000
            // serials per dock before they overlap.
            auto cycle = std::make_unique<sim::SimSessionCycle>(dock->Session(), *instrument,
                                                                sim::FirstCycleSerial(k + 1));
            // The first instrument comes an interval after the host connected.
            cycle->Ready = [d = dock.get()] { return d->HostConnected(); };
            // Each arrival gets fresh logs from SampleLogs, stamped with that arrival's serial.
            cycle->FillLogs = true;
            if (cli.isSet(logOpt)) {
                auto log = [k](const char* What, uint32_t Serial) {
                    // steady_clock is monotonic, so t only grows even if the wall clock is
                    // changed; its epoch is unspecified, so t is only good for differences.
                    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
                    std::printf("session %s dock=%d serial=%u t=%lld\n", What, k + 1, Serial, (long long)ns);
                    // Flushed at once, so a reader on a pipe sees each line when it happens rather
                    // than when the buffer fills.
                    std::fflush(stdout);
                };
                QObject::connect(cycle.get(), &sim::SimSessionCycle::Arrived,
                                 [log](uint32_t Serial) { log("arrived", Serial); });
                QObject::connect(cycle.get(), &sim::SimSessionCycle::Released,
                                 [log](uint32_t Serial) { log("released", Serial); });
            }
            // Seconds become milliseconds: 86400 s gives 86400000, within int. Start tries the
            // first arrival at once, but Ready holds it back until a host is connected.
            cycle->Start(cycleSecs * 1000);
            cycles.push_back(std::move(cycle));
        }
        // Moving the unique_ptr leaves the SimQuilant where it is, so the endpoint pointer and the
        // cycle's reference stay valid.
        instruments.push_back(std::move(instrument));
        std::printf("dock %d (serial %05u) listening on %s\n", k + 1, serial, qPrintable(addr.toString()));
        running.push_back(std::move(dock));
    }
    // Discovery starts only after every dock has been added; a failure to start it is reported but
    // not fatal, and the docks still run.
    if (!cli.isSet(noDiscoveryOpt)) {
        QString why;
        if (discovery.Start(&why))
            std::printf("discovery answers on %s\n", qPrintable(discoveryAddress.toString()));
        else
            std::fprintf(stderr, "docksim: no discovery answers: %s\n", qPrintable(why));
    }
    std::fflush(stdout);
    // The event loop then serves the docks, the cycles and discovery.
    return app.exec();
}
