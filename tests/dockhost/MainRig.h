#pragma once
// The whole program in-process, as the program body builds it: every window
// created once in order, a registry file of its own, a program folder with a
// dock firmware file, a dockhostLocation with (optionally) a dock table, the
// test's PostgreSQL database, simulated network docks on loopback addresses
// of their own (and simulated USB docks), a fake echo backend that answers
// the pings, and short delays. Ending the program is recorded, not done:
// the test then frees the windows as the program body would.

#include "dockframe/DockFrame.h"
#include "dockframe/FrameStartUp.h"
#include "dockhost/MainWindow.h"
#include "dockhost/ProgramBody.h"
#include "links/DockEnumerator.h"
#include "links/Icmp.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "shell/ChildProgram.h"
#include "shell/DBSettings.h"
#include "shell/DockSetup.h"
#include "shell/DockTable.h"
#include "shell/ErrorLog.h"
#include "shell/GlobalOptions.h"
#include "shell/GlobalVars.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Rc4.h"
#include "shell/RegistryStrings.h"
#include "shell/ShellGlobals.h"
#include "sim/SimDockConfig.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimUsbDock.h"
#include "support/DiscoveryPorts.h"
#include "support/DockTableFile.h"
#include "support/FakeEcho.h"
#include "support/PgTestDatabase.h"
#include "support/SqlScript.h"
#include "support/TestEnv.h"

#include "links/FlashImages.h"
#include "links/SimDockFixture.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace main_testing {

using testing_support::FakeEcho;

// A listening start-up that records its call (the listening frame itself is
// built elsewhere).
class RecordingListening : public TListeningStartUpSeam {
public:
    bool Available() const override { return true; }
    void ListeningModeStartUp(TfraDockInfo& Frame, QTabWidget*, QWidget*, int Index, TPanelStatusBar*,
                              TfraDockStatus*, const QString& Flash) override
    {
        Frames.push_back(&Frame);
        Indexes.push_back(Index);
        FlashFiles << Flash;
    }
    std::vector<TfraDockInfo*> Frames;
    std::vector<int> Indexes;
    QStringList FlashFiles;
};

// A program without a listening frame: the main window creates none.
class NoListening : public TListeningStartUpSeam {
public:
    bool Available() const override { return false; }
    void ListeningModeStartUp(TfraDockInfo&, QTabWidget*, QWidget*, int, TPanelStatusBar*, TfraDockStatus*,
                              const QString&) override
    {
        ADD_FAILURE() << "no listening frame to start";
    }
};

// The stored form of a database password: RC4 under the SHA-1 of the pass
// phrase, in Base64 (what the administration program writes).
inline QString EncipherPassword(const QString& Plain, const QByteArray& PassPhrase = "ZTRAMFELD42")
{
    TRc4 cipher(QCryptographicHash::hash(PassPhrase, QCryptographicHash::Sha1));
    return QString::fromLatin1(cipher.Apply(Plain.toLatin1()).toBase64());
}

// Runs Action on the first modal window that shows (a modal exec keeps
// running the event loop, so the check runs while it is open).
inline void WhenModalShows(const std::function<void(QWidget*)>& Action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, Action] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            Action(w);
        }
    });
    timer->start();
}

using testing_support::PollUntil;

// An Esc press as the keyboard gives it (each with its own time stamp).
inline void PressEscape(QWidget* Target)
{
    static quint64 stamp = 1000;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    press.setTimestamp(++stamp);
    QCoreApplication::sendEvent(Target, &press);
}

struct ShortMainDelays {
    platform::ScopedDelay FormUpload{maindelays::FormUpload, 1};
    platform::ScopedDelay Discovery{maindelays::DiscoveryStep, 2};
    platform::ScopedDelay EnableRetry{maindelays::EnableRetryPause, 5};
    platform::ScopedDelay ShutdownTick{maindelays::ShutdownTick, 20};
    platform::ScopedDelay FlashCheck{framedelays::FlashUploadCheck, 1};
    platform::ScopedDelay Second{startupdelays::CountdownSecond, 10};
    platform::ScopedDelay Retry{startupdelays::RetryPause, 5};
    platform::ScopedDelay Enable{dockdelays::EnablePause, 5};
    platform::ScopedDelay StartUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay Settle{USBConnectSettle, 0};
};

class MainRig {
public:
    MainRig()
    {
        ResetProgramEnd();
        OnProgramEnd = [this] { ++EndRequests; };
        Echo = std::make_shared<FakeEcho>();
        SetDefaultEchoBackend(Echo);
        SetErrorLogFolders({LogDir.path() + QStringLiteral("/")});
        SetProgramFolder(ProgramDir.path());
        platform::SetUsbBus(&Bus);
        // The program folder with the dock firmware file the simulated docks run.
        QDir(ProgramDir.path()).mkpath(QStringLiteral("DockFlash"));
        QDir(ProgramDir.path()).mkpath(QStringLiteral("Sounds"));
        flash_testing::WriteFile(ProgramDir.filePath(QStringLiteral("DockFlash/NORVALE_0610.bin")),
                                 flash_testing::DockFlashImage(610, "Mar 03 2009"));
        // The gas setup file beside the program, as installed.
        QFile::copy(testing_support::SourcePath(QStringLiteral("resources/NorvaleGasSetup.ini")),
                    ProgramDir.filePath(QStringLiteral("NorvaleGasSetup.ini")));
        Write(VendalRegKey, QStringLiteral("dockhostLocation"), LocationDir.path());
        Write(VendalRegKey, QStringLiteral("TLVProLocation"), ToolDir.path() + QStringLiteral("/"));
        Write(NorvaleRegKey, QStringLiteral("DockTimeout"), QStringLiteral("1"));
        Write(NorvaleRegKey, QString::fromLatin1(DiscoveryBroadcastValue),
              testing_support::TestDiscoveryAddress().toString());
    }

    ~MainRig()
    {
        Windows.reset();
        Docks.clear();
        UsbDocks.clear();
        platform::SetUsbBus(nullptr);
        SetDefaultEchoBackend(nullptr);
        SetErrorLogFolders(DefaultErrorLogFolders());
        SetProgramFolder(QString());
        OnProgramEnd = nullptr;
        ResetProgramEnd();
        DBSettings = TDBSettings{};
        SQLServerAvailable = false;
        DockSetupDBAvailable = false;
        DockSetupDBPath.clear();
        NewDocksFound = false;
        DatabaseVersion = 0;
        RequiredProgramVersion = 0;
        LoginResult = LoginVerdict::NotChecked;
        AccessLevel = AccessLevels::User;
    }

    static void Write(const QString& Key, const QString& Name, const QString& Value)
    {
        ASSERT_TRUE(WriteRegistryString(Key, Name, Value)) << Name.toStdString();
    }

    // The database settings of a test server in the registry, the password
    // enciphered.
    static void UseDatabase(const testing_support::PgServer& Server)
    {
        Write(SQLServerKey, QStringLiteral("ServerName"), Server.Host);
        Write(SQLServerKey, QStringLiteral("DatabaseName"), Server.Database);
        Write(SQLServerKey, QStringLiteral("ServerPort"), QString::number(Server.Port));
        Write(SQLServerKey, QStringLiteral("UserName"), Server.User);
        Write(SQLServerKey, QStringLiteral("Password"), EncipherPassword(Server.Password));
    }

    QString TablePath() const { return DockSetupDBPathFor(LocationDir.path()); }

    void CreateDockTable(int Version = 2)
    {
        QString error;
        ASSERT_TRUE(testing_support::CreateDockTableFile(TablePath(), Version, &error)) << error.toStdString();
        Table = std::make_unique<testing_support::DockTableFile>(TablePath());
        ASSERT_TRUE(Table->Ready()) << Table->Error().toStdString();
    }

    void AddRow(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias = QString())
    {
        ASSERT_TRUE(Table) << "no dock table";
        ASSERT_TRUE(Table->AddDock(Serial, Address, Mode, Alias)) << Table->Error().toStdString();
    }

    // A simulated network dock with a configuration ready for sessions and
    // the given serial, and its dock table row.
    sim::SimNetworkDock& AddNetworkDock(uint32_t Serial, const QString& Mode = DockModes::Live,
                                        const QString& Alias = QString())
    {
        auto dock = std::make_unique<sim::SimNetworkDock>();
        const QHostAddress address = dock_testing::StartOnFreeLoopback(*dock);
        EXPECT_FALSE(address.isNull()) << "no free loopback address";
        dock->Dock().ConfigImage = sim::dockimage::SessionConfigImage(Serial);
        AddRow(QStringLiteral("%1").arg(Serial, 5, 10, QLatin1Char('0')), address.toString(), Mode, Alias);
        Docks.push_back(std::move(dock));
        return *Docks.back();
    }

    sim::SimUsbDock& AddUsbDock(uint32_t Serial)
    {
        const QString path = QStringLiteral("sim-main-usb-%1").arg(UsbDocks.size() + 1);
        auto dock = std::make_unique<sim::SimUsbDock>(Bus, path);
        dock->Dock().ConfigImage = sim::dockimage::SessionConfigImage(Serial);
        UsbDocks.push_back(std::move(dock));
        return *UsbDocks.back();
    }

    // Creates the windows (the main window's creation runs its checks).
    void Create()
    {
        TMainSetup setup;
        setup.PrinterInstalled = [] { return false; };
        setup.ShowLogin = [this] {
            ++LoginsShown;
            LoginResult = LoginAnswer;
            AccessLevel = LoginLevel;
        };
        setup.PrinterSetup = [this](const QString& Current) -> std::optional<QString> {
            ++PrinterSetups;
            PrinterSetupOpenedOn << Current;
            return PrinterChoice;
        };
        if (Listening)
            setup.Listening = std::move(Listening);
        Windows = std::make_unique<TProgramWindows>(std::move(setup));
        // Discovery on ports of this test's own.
        frmDockSetup->DockEnumerator1->SetListenPort(testing_support::FreeUdpPort());
        frmDockSetup->DockEnumerator1->SetBroadcastPort(testing_support::FreeUdpPort());
        QObject::connect(Main().stbAction(), &TPanelStatusBar::PanelTextChanged,
                         [this](int Panel, const QString& Text) {
                             (Panel == 0 ? Panel0 : Panel1) << Text;
                             if (OnStatus)
                                 OnStatus(Panel, Text);
                         });
    }

    // Runs Action when panel 0 of the main status bar shows Text.
    void When(const QString& Text, const std::function<void()>& Action)
    {
        OnStatus = [Text, Action](int Panel, const QString& Shown) {
            if (Panel == 0 && Shown == Text)
                Action();
        };
    }

    // Create, then wait until the start-up enabled the window or ended the program.
    void Start(int Ms = 60000)
    {
        Create();
        ASSERT_TRUE(platform::PumpUntil([&] { return Main().isEnabled() || EndRequests > 0; }, Ms))
            << "the start-up did not end";
    }

    TfrmMain& Main() { return *Windows->Main(); }
    TfraDockInfo* Frame(int Index) { return Main().DockFrame(Index); }
    QStringList Commands(int Dock) { return Docks.at(size_t(Dock))->Dock().CommandNames(); }
    QStringList UsbCommands(int Dock) { return UsbDocks.at(size_t(Dock))->Dock().CommandNames(); }
    QString Address(int Dock) { return Docks.at(size_t(Dock))->Address().toString(); }
    TGlobalOptions& Options() { return GlobalVars->GlobalOptions; }

    // The main window's tab texts, by index, with visibility.
    QStringList TabTexts();
    // The status panels shown in the status box, from the top.
    QStringList PanelOrder();

    ShortMainDelays Delays;
    testing_support::ScopedRegistryFile Registry;
    QTemporaryDir ProgramDir;
    QTemporaryDir LocationDir;
    QTemporaryDir ToolDir;
    QTemporaryDir LogDir;
    std::shared_ptr<FakeEcho> Echo;
    platform::SimUsbBus Bus;
    std::vector<std::unique_ptr<sim::SimNetworkDock>> Docks;
    std::vector<std::unique_ptr<sim::SimUsbDock>> UsbDocks;
    std::unique_ptr<testing_support::DockTableFile> Table;
    std::unique_ptr<TListeningStartUpSeam> Listening;  // handed to the main window by Create
    std::unique_ptr<TProgramWindows> Windows;
    int EndRequests = 0;
    QStringList Panel0;
    QStringList Panel1;
    std::function<void(int Panel, const QString& Text)> OnStatus;
    uint8_t LoginAnswer = LoginVerdict::NotChecked;
    uint16_t LoginLevel = AccessLevels::User;
    int LoginsShown = 0;
    int PrinterSetups = 0;
    // What the printer setup answers (nothing: cancelled), and the printer
    // it was opened on each time.
    std::optional<QString> PrinterChoice;
    QStringList PrinterSetupOpenedOn;
};

inline QStringList MainRig::TabTexts()
{
    QStringList texts;
    QTabWidget* pages = Main().pgNorvaleDocks();
    for (int i = 0; i < pages->count(); ++i)
        texts << (pages->isTabVisible(i) ? pages->tabText(i) : QStringLiteral("(hidden)"));
    return texts;
}

inline QStringList MainRig::PanelOrder()
{
    QStringList names;
    QWidget* list = Main().DockStatusBox()->widget();
    QLayout* layout = list->layout();
    for (int k = 0; k < layout->count(); ++k)
        if (QWidget* w = layout->itemAt(k)->widget(); w && !w->isHidden())
            names << w->objectName();
    return names;
}

inline QByteArray FileBytes(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A test of the whole program against its own database (skipped, or failed
// under CI, without a server).
class MainProgramTest : public testing_support::PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Rig = std::make_unique<MainRig>();
        Rig->UseDatabase(Db->Server());
    }
    void TearDown() override { Rig.reset(); }

    // The program started with these live docks, each connected; the
    // recorded texts and messages of the start-up are cleared.
    void StartWithDocks(std::initializer_list<uint32_t> Serials)
    {
        Rig->CreateDockTable();
        for (uint32_t serial : Serials)
            Rig->AddNetworkDock(serial);
        Rig->Start();
        ASSERT_EQ(Rig->Main().ReadyDockCount(), int(Serials.size()));
        for (int i = 0; i < int(Serials.size()); ++i)
            ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Frame(i)->DockConnected() == 1; }, 5000));
        testing_support::Recorder().Clear();
        Rig->Panel0.clear();
    }

    std::unique_ptr<MainRig> Rig;
};

}  // namespace main_testing
