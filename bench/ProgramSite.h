#pragma once
// What the benchmarks of the whole program set up before its windows are
// created: a scratch database of the test server, a program folder with the
// dock firmware and gas setup files, a registry file naming both, a dock
// table with N LIVE network docks on loopback addresses of this run, and
// docksim serving those docks as a process of its own. The program's
// windows are created in-process, as the program body creates them.

#include "dockhost/MainWindow.h"
#include "dockhost/ProgramBody.h"
#include "links/DockEnumerator.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DBSettings.h"
#include "shell/DockSetup.h"
#include "shell/DockTable.h"
#include "shell/GlobalOptions.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "support/DiscoveryPorts.h"
#include "support/DockTableFile.h"
#include "support/PgTestDatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace benchsupport {

// A dock firmware image of Version with the date text "Mar 03 2009".
inline QByteArray DockFlashImage(int Version)
{
    QByteArray b(131072, '\0');
    b[2000] = char(Version >> 8);
    b[2001] = char(Version & 0xFF);
    b[2002] = char(0x7A);
    b[2003] = char(0xA8);
    b.replace(2012, 12, QByteArray("Mar 03 2009\0", 12));
    return b;
}

struct ProgramSite {
    std::unique_ptr<testing_support::ScopedPgDatabase> Database;
    QTemporaryDir Folder;
    QProcess Sim;
    platform::RecordingDialogs Dialogs;
    std::unique_ptr<platform::ScopedDialogs> Installed;
    std::unique_ptr<TProgramWindows> Windows;
    QString Problem;

    // Everything but the windows, with Docks docks whose next instrument
    // comes CycleSeconds after the last one was taken out; SimArguments go
    // to docksim as well. False with Problem when a part failed.
    bool Prepare(int Docks, int CycleSeconds, const QStringList& SimArguments = {})
    {
        using namespace testing_support;
        Database = std::make_unique<ScopedPgDatabase>();
        if (!Database->Ready()) {
            Problem = Database->Error();
            return false;
        }
        Installed = std::make_unique<platform::ScopedDialogs>(&Dialogs);
        OnProgramEnd = [] {};
        SetProgramFolder(Folder.path() + QStringLiteral("/program"));
        const QString root = Folder.path();
        QDir(root).mkpath(QStringLiteral("program/DockFlash"));
        QDir(root).mkpath(QStringLiteral("program/Sounds"));
        QDir(root).mkpath(QStringLiteral("location"));
        QFile flash(root + QStringLiteral("/program/DockFlash/NORVALE_0610.bin"));
        if (!flash.open(QIODevice::WriteOnly) || flash.write(DockFlashImage(610)) != 131072) {
            Problem = QStringLiteral("cannot write the dock firmware file");
            return false;
        }
        flash.close();
        // The gas setup file beside the program, as installed.
        if (!QFile::copy(QStringLiteral(DH_GAS_SETUP_INI), root + QStringLiteral("/program/NorvaleGasSetup.ini"))) {
            Problem = QStringLiteral("cannot copy the gas setup file");
            return false;
        }
        qputenv("DOCKHOST_REGISTRY", QFile::encodeName(root + QStringLiteral("/registry.ini")));

        const PgServer& s = Database->Server();
        TRc4 cipher(QCryptographicHash::hash("ZTRAMFELD42", QCryptographicHash::Sha1));
        const QString password = QString::fromLatin1(cipher.Apply(s.Password.toLatin1()).toBase64());
        const bool written = WriteRegistryString(SQLServerKey, QStringLiteral("ServerName"), s.Host) &&
                             WriteRegistryString(SQLServerKey, QStringLiteral("DatabaseName"), s.Database) &&
                             WriteRegistryString(SQLServerKey, QStringLiteral("ServerPort"), QString::number(s.Port)) &&
                             WriteRegistryString(SQLServerKey, QStringLiteral("UserName"), s.User) &&
                             WriteRegistryString(SQLServerKey, QStringLiteral("Password"), password) &&
                             WriteRegistryString(VendalRegKey, QStringLiteral("dockhostLocation"),
                                                 root + QStringLiteral("/location/")) &&
                             WriteRegistryString(NorvaleRegKey, QStringLiteral("DiscoveryBroadcastAddress"),
                                                 TestDiscoveryAddress().toString());
        if (!written) {
            Problem = QStringLiteral("cannot write the registry file");
            return false;
        }

        // The docks on addresses of this run, so that a demo may run beside it.
        const quint32 pid = quint32(QCoreApplication::applicationPid());
        const QHostAddress first((127u << 24) | ((200u + pid % 50u) << 16) | ((pid / 50u % 250u) << 8) | 2u);
        const QString table = DockSetupDBPathFor(root + QStringLiteral("/location"));
        QString error;
        if (!CreateDockTableFile(table, 2, &error)) {
            Problem = error;
            return false;
        }
        {
            DockTableFile file(table);
            for (int k = 0; k < Docks; ++k)
                if (!file.AddDock(QStringLiteral("%1").arg(10001 + k, 5, 10, QLatin1Char('0')),
                                  QHostAddress(first.toIPv4Address() + quint32(k)).toString(), DockModes::Live)) {
                    Problem = file.Error();
                    return false;
                }
        }
        Sim.setProgram(QStringLiteral(DH_DOCKSIM));
        Sim.setArguments(QStringList{QStringLiteral("--docks"), QString::number(Docks),
                                     QStringLiteral("--first-address"), first.toString(),
                                     QStringLiteral("--no-discovery"), QStringLiteral("--cycle"),
                                     QString::number(CycleSeconds)} +
                         SimArguments);
        Sim.setProcessChannelMode(QProcess::MergedChannels);
        Sim.start();
        QByteArray said;
        const bool listening = platform::PumpUntil(
            [&] {
                said += Sim.readAll();
                return said.contains(QStringLiteral("dock %1 ").arg(Docks).toLatin1()) ||
                       Sim.state() == QProcess::NotRunning;
            },
            20000);
        if (!listening || Sim.state() != QProcess::Running) {
            Problem = QStringLiteral("docksim did not start its docks");
            return false;
        }
        return true;
    }

    // Creates the program's windows, whose start-up then runs in the event
    // loop; the discovery listens on ports of its own, so that only the
    // table's rows count.
    TfrmMain* CreateWindows()
    {
        TMainSetup setup;
        setup.PrinterInstalled = [] { return false; };
        Windows = std::make_unique<TProgramWindows>(std::move(setup));
        frmDockSetup->DockEnumerator1->SetListenPort(testing_support::FreeUdpPort());
        frmDockSetup->DockEnumerator1->SetBroadcastPort(testing_support::FreeUdpPort());
        return Windows->Main();
    }

    ~ProgramSite()
    {
        Windows.reset();
        if (Sim.state() != QProcess::NotRunning) {
            Sim.kill();
            Sim.waitForFinished(5000);
        }
        OnProgramEnd = nullptr;
    }
};

}  // namespace benchsupport
