// docksim: simulated single-gas network docks for demos and manual runs.
// Starts N docks on 127.0.0.2, 127.0.0.3 ... (control port 5000, user data
// 5001 each) and runs until it is killed.
//
//   docksim [--docks N] [--first-address 127.0.0.2]

#include "sim/SimNetworkDock.h"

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
    cli.addOption(docks);
    cli.addOption(first);
    cli.process(app);

    bool ok = false;
    const int count = cli.value(docks).toInt(&ok);
    QHostAddress start(cli.value(first));
    if (!ok || count < 1 || count > 250 || start.protocol() != QAbstractSocket::IPv4Protocol ||
        !start.isLoopback()) {
        std::fprintf(stderr, "docksim: needs 1-250 docks and a 127.x.x.x first address\n");
        return 2;
    }

    std::vector<std::unique_ptr<sim::SimNetworkDock>> running;
    for (int k = 0; k < count; ++k) {
        const QHostAddress addr(start.toIPv4Address() + quint32(k));
        if (!addr.isLoopback()) {
            std::fprintf(stderr, "docksim: %s is not a loopback address\n", qPrintable(addr.toString()));
            return 2;
        }
        auto dock = std::make_unique<sim::SimNetworkDock>();
        if (!dock->Start(addr)) {
            std::fprintf(stderr, "docksim: cannot listen on %s ports %d/%d\n", qPrintable(addr.toString()),
                         sim::SimNetworkDock::ControlPort, sim::SimNetworkDock::DataPort);
            return 1;
        }
        std::printf("dock %d listening on %s\n", k + 1, qPrintable(addr.toString()));
        running.push_back(std::move(dock));
    }
    std::fflush(stdout);
    return app.exec();
}
