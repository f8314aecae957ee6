#pragma once
// The listening frame placed as the main window places it, serving
// simulated network docks (serials 301, 302 ... each with an empty memory
// unless a test fills it): the dock table of the listening docks, a fake
// echo, shortened delays. Shared by the listening tests with and without a
// database.

#include "DockMemoryRig.h"

#include "dockframe/ListenDockStatus.h"
#include "dockframe/ListeningMode.h"
#include "links/Ping.h"
#include "shell/ProgramEnd.h"
#include "support/FakeEcho.h"

#include <QMap>

namespace listen_testing {

using namespace frame_testing;
using testing_support::FakeEcho;

// The dock table of the listening docks: serial and alias by address.
class ListenDockTable : public TDockTableSeam {
public:
    void GetDockDescription(const QString& Key, bool, QString& IP, QString& Serial, bool& UpdateName,
                            QString& Alias) override
    {
        IP = Key;
        Serial = Serials.value(Key);
        UpdateName = false;
        Alias = Aliases.value(Key);
    }
    bool UpdateDockInfo(const QString& Serial, const QString& Address, bool, QString&, bool& Changed, bool) override
    {
        Changed = Serials.value(Address) != Serial;
        Serials[Address] = Serial;
        return Changed;
    }
    QString FormatIPAddress(const std::array<uint8_t, 4>& A) override
    {
        return QStringLiteral("%1.%2.%3.%4").arg(A[0]).arg(A[1]).arg(A[2]).arg(A[3]);
    }
    QMap<QString, QString> Serials, Aliases;
};

// Three listening docks (serials 301, 302, 303, each with an empty memory)
// served by one listening frame placed as the main window places it.
class ListenRig {
public:
    explicit ListenRig(int Count = 3)
    {
        Vars = CreateGlobalVars(nullptr);
        TGlobalOptions& o = Vars->GlobalOptions;
        o.DockTimeout = 1;
        o.FormatSettings = QLocale::c();
        o.ListeningModeInterval = 1;
        o.ListeningModeUnits = 1;
        auto table = std::make_unique<ListenDockTable>();
        for (int i = 0; i < Count; ++i) {
            auto dock = std::make_unique<sim::SimNetworkDock>();
            const QHostAddress a = dock_testing::StartOnFreeLoopback(*dock);
            EXPECT_FALSE(a.isNull());
            EditDockConfig(dock->Dock(), [i](TDockConfigRecord& C) {
                C.DockSerial = uint32_t(301 + i);
                C.Options = 0;
                C.RecordCount = 0;
                C.FirstRecord = 0;
                C.NextRecord = 0;
                C.ProtocolVersion = 1;
                C.FirmwareVersion = 610;
            });
            Addresses << a.toString();
            table->Serials[a.toString()] = Serial(i);
            Docks.push_back(std::move(dock));
        }
        table->Aliases[Addresses.value(1)] = QStringLiteral("Stores");
        Vars->ListeningDocks = Addresses;
        flash_testing::WriteFile(QDir(FlashDir.path()).filePath(FlashFile),
                                 flash_testing::DockFlashImage(610, Docks.front()->Dock().FlashDate));
        MainBar.SetPanelCount(3);
        Sheet = new QWidget;
        Pages.addTab(Sheet, QStringLiteral("new"));
        Pages.setTabVisible(0, false);
        Frame = std::make_unique<TfraDockInfo>(Sheet);
        Frame->Seams().DockTable = std::move(table);
        Frame->SetSoundPlayer(std::make_unique<RecordingSound>());
        Echo = std::make_shared<FakeEcho>();
        Frame->Ping1()->SetEchoBackend(Echo);
    }
    ~ListenRig()
    {
        Frame.reset();
        Docks.clear();
        DestroyGlobalVars();
        ResetProgramEnd();
    }

    // The dock table's form of dock i's serial.
    static QString Serial(int i) { return QStringLiteral("%1").arg(301 + i, 5, 10, QLatin1Char('0')); }

    bool StartUp()
    {
        return Frame->ListeningModeStartUp(&Pages, Sheet, 0, &MainBar, &Status, FlashFile);
    }
    TListeningMode& Mode() { return *Frame->ListeningMode(); }
    bool Pass() { return Mode().ListeningModeDownload(Mode().FirstListeningPass() == 1); }
    TfraListenDockStatus* Panel(int i) { return Mode().Panel(i); }
    QStringList History(int i) { return Panel(i)->memDLDetails()->toPlainText().split('\n'); }
    int CountIn(int i, const QString& Suffix)
    {
        int n = 0;
        for (const QString& l : History(i))
            n += l.endsWith(Suffix) ? 1 : 0;
        return n;
    }
    sim::SimNorvaleDock& Dock(int i) { return Docks[size_t(i)]->Dock(); }
    QString FramePanel(int i) { return Frame->findChild<TPanelStatusBar*>("stbAction")->PanelText(i); }

    ShortDelays Delays;
    platform::ScopedDelay Enable{listendelays::EnableWait, 3000};
    platform::ScopedDelay Disable{listendelays::DisableWait, 3000};
    platform::ScopedDelay PingGrace{listendelays::PingGrace, 200};
    platform::ScopedDelay Minute{listendelays::Minute, 300};
    platform::ScopedDelay First{framedelays::FirstListeningPass, 1};
    PromptDialogs Dialogs;
    platform::ScopedDialogs DialogScope{&Dialogs};
    QTemporaryDir FlashDir;
    dockflashfiles::ScopedFolder FlashFolder{FlashDir.path()};
    QString FlashFile = QStringLiteral("Norvale610.bin");
    TGlobalVars* Vars = nullptr;
    std::vector<std::unique_ptr<sim::SimNetworkDock>> Docks;
    QStringList Addresses;
    std::shared_ptr<FakeEcho> Echo;
    QTabWidget Pages;
    QWidget* Sheet = nullptr;
    TfraDockStatus Status;
    TPanelStatusBar MainBar;
    std::unique_ptr<TfraDockInfo> Frame;
};

}  // namespace listen_testing
