// docksim: simulated network docks for demos and manual runs.
// Starts N docks on 127.0.0.2, 127.0.0.3 ... on the ports of their kind
// (single-gas 5000/5001, multi-gas 5002/5003, vendal6 5004/5005) and runs
// until it is killed. Behind each dock's user-data channel sits a simulated
// instrument (single-gas or disposable, with the given firmware text).
//
//   docksim [--docks N] [--first-address 127.0.0.2] [--kind norvale|dvnorvale|vendal6]
//           [--instrument single|disposable] [--firmware 9.5]

#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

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
    cli.addOption(docks);
    cli.addOption(first);
    cli.addOption(kindOpt);
    cli.addOption(instrumentOpt);
    cli.addOption(firmwareOpt);
    cli.process(app);

    sim::SimDockKind kind;
    const QString kindName = cli.value(kindOpt).toLower();
    if (kindName == QLatin1String("norvale"))
        kind = sim::SimDockKind::Norvale;
    else if (kindName == QLatin1String("dvnorvale"))
        kind = sim::SimDockKind::DVNorvale;
    else if (kindName == QLatin1String("vendal6"))
        kind = sim::SimDockKind::HalvornVendal6;
    else {
        std::fprintf(stderr, "docksim: unknown dock kind %s\n", qPrintable(kindName));
        return 2;
    }
    const sim::SimDockPorts ports = sim::PortsOf(kind);
    const QString instrumentName = cli.value(instrumentOpt).toLower();
    if (instrumentName != QLatin1String("single") && instrumentName != QLatin1String("disposable")) {
        std::fprintf(stderr, "docksim: unknown instrument kind %s\n", qPrintable(instrumentName));
        return 2;
    }
    const int instrumentType = instrumentName == QLatin1String("single") ? 9 : 10;
    const QByteArray firmware = cli.value(firmwareOpt).toLatin1();

    bool ok = false;
    const int count = cli.value(docks).toInt(&ok);
    QHostAddress start(cli.value(first));
    if (!ok || count < 1 || count > 250 || start.protocol() != QAbstractSocket::IPv4Protocol ||
        !start.isLoopback()) {
        std::fprintf(stderr, "docksim: needs 1-250 docks and a 127.x.x.x first address\n");
        return 2;
    }

    std::vector<std::unique_ptr<sim::SimQuilant>> instruments;
    std::vector<std::unique_ptr<sim::SimNetworkDock>> running;
    for (int k = 0; k < count; ++k) {
        const QHostAddress addr(start.toIPv4Address() + quint32(k));
        if (!addr.isLoopback()) {
            std::fprintf(stderr, "docksim: %s is not a loopback address\n", qPrintable(addr.toString()));
            return 2;
        }
        auto dock = std::make_unique<sim::SimNetworkDock>();
        if (!dock->Start(addr, kind)) {
            std::fprintf(stderr, "docksim: cannot listen on %s ports %d/%d\n", qPrintable(addr.toString()),
                         ports.Control, ports.Data);
            return 1;
        }
        auto instrument = std::make_unique<sim::SimQuilant>();
        instrument->Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        instrument->SetKind(instrumentType, firmware);
        dock->Dock().AttachInstrument(&instrument->Endpoint());
        instruments.push_back(std::move(instrument));
        std::printf("dock %d listening on %s\n", k + 1, qPrintable(addr.toString()));
        running.push_back(std::move(dock));
    }
    std::fflush(stdout);
    return app.exec();
}
