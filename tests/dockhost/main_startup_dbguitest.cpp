// The start-up of the whole program against the real PostgreSQL server and
// simulated docks on loopback, as a table of situations: no dock table, USB
// and network docks with a silent one, listening docks only, a dock that
// refuses its first enable, Esc during the loading, Esc or a lost flash
// link with a busy started dock, a dock flash uploaded at its start-up, new
// docks found by the discovery, a discovery that cannot start, the status
// box for more than five docks, the QC template "CANCEL", no database
// settings (with and without the administration program), a settings file
// that cannot be read, a database that
// cannot be reached and a schema that is too old. Each checks the texts, the order of
// the pages and panels, and what the simulated docks received.

#include "MainRig.h"

#include "dockhost/MainTexts.h"
#include "support/FileModesHold.h"
#include "shell/DBChecks.h"
#include "shell/DockStatus.h"
#include "shell/Led.h"
#include "shell/TempSel.h"
#include "links/Events.h"
#include "links/DockEnumerator.h"
#include "sim/SimDiscoveryResponder.h"
#include "ui_DockFrame.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QGroupBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QUdpSocket>

#include <cerrno>
#include <cstring>

using namespace main_testing;
using testing_support::Recorder;

namespace {

class MainStartUpTest : public MainProgramTest {
protected:
    // The menu command's caption as the menu shows it (without the "&" of
    // its access key).
    static QString SetupCaption() { return QStringLiteral("Network/Alias Dock Setup..."); }
    // The messages of the run, each with its kind.
    static QStringList MessagesOfKind(platform::MsgKind Kind)
    {
        QStringList texts;
        for (const auto& e : Recorder().Entries())
            if (e.What == platform::RecordingDialogs::Entry::Message && e.Kind == Kind)
                texts << e.Text;
        return texts;
    }
    // Two live docks in the table.
    void TwoDocks()
    {
        Rig->CreateDockTable();
        Rig->AddNetworkDock(10001);
        Rig->AddNetworkDock(10002);
    }
};

TEST_F(MainStartUpTest, NoDockTableGivesItsMessageThenNoDocksAndAnEnabledEmptyWindow)
{
    Rig->Start();

    EXPECT_EQ(Recorder().Messages(),
              QStringList({maintexts::DockTableMissingText.arg(Rig->TablePath()),
                           maintexts::NoDocksText.arg(SetupCaption())}));
    EXPECT_EQ(MessagesOfKind(platform::MsgKind::Error).size(), 1);
    EXPECT_EQ(MessagesOfKind(platform::MsgKind::Warning).size(), 1);
    EXPECT_EQ(Rig->Panel0,
              QStringList({maintexts::ScanningText, DockSetupUpdateFailedText, maintexts::UpdatingListText,
                           maintexts::InitializingDefinedText.arg(0), maintexts::NoDocksStatus}));
    EXPECT_TRUE(Rig->Main().isEnabled());
    EXPECT_FALSE(Rig->Main().mnuNetworkDockSetup1()->isEnabled());
    EXPECT_FALSE(DockSetupDBAvailable);
    EXPECT_EQ(Rig->Main().DockCount(), 0);
    EXPECT_EQ(Rig->Main().pgNorvaleDocks()->count(), 0);
    EXPECT_EQ(Rig->EndRequests, 0);
    EXPECT_EQ(Rig->Main().windowTitle(), maintexts::WindowCaption + QLatin1Char(' ') + ShortVersion);
    EXPECT_FALSE(ShortVersion.isEmpty());
}

TEST_F(MainStartUpTest, UsbDocksComeFirstThenLiveRowsAndASilentDockIsShownOffLine)
{
    Rig->CreateDockTable();
    Rig->AddUsbDock(20001);
    // Network docks follow in serial order: 00041 before 00042.
    Rig->AddNetworkDock(41, DockModes::Live, QStringLiteral("Bay 1"));
    sim::SimNetworkDock& silent = Rig->AddNetworkDock(42, DockModes::Live, QStringLiteral("Loading bay"));
    Rig->Echo->SetSilent(Rig->Address(1));

    Rig->Start();
    TfrmMain& m = Rig->Main();

    ASSERT_EQ(m.LiveDockCount(), 3);
    ASSERT_EQ(m.DockCount(), 3);
    EXPECT_EQ(m.ReadyDockCount(), 2);
    EXPECT_EQ(m.FailedDockCount(), 1);
    // USB docks take the lowest indexes, network docks follow in table order.
    ASSERT_NE(Rig->Frame(0)->USBDevice1(), nullptr);
    EXPECT_EQ(Rig->Frame(0)->USBDevice1()->DeviceName(), QStringLiteral("sim-main-usb-1"));
    EXPECT_EQ(Rig->Frame(1)->USBDevice1(), nullptr);
    EXPECT_EQ(Rig->Frame(1)->NorvaleDock1()->EthernetAddress(), Rig->Address(0));
    EXPECT_EQ(Rig->Frame(2)->NorvaleDock1()->EthernetAddress(), Rig->Address(1));
    EXPECT_EQ(Rig->Frame(0)->objectName(), QStringLiteral("DockFrame0"));
    EXPECT_EQ(m.DockStatusFrame(2)->objectName(), QStringLiteral("DockStatusFrame2"));

    // Only the network docks are pinged.
    EXPECT_EQ(Rig->Echo->AskedAddresses(), QStringList({Rig->Address(0), Rig->Address(1)}));

    // The started docks went into slave mode; the silent one was never reached.
    EXPECT_TRUE(Rig->UsbCommands(0).contains(QStringLiteral("SLV"))) << Rig->UsbCommands(0).join(' ').toStdString();
    EXPECT_TRUE(Rig->Commands(0).contains(QStringLiteral("SLV"))) << Rig->Commands(0).join(' ').toStdString();
    EXPECT_EQ(silent.Connections(), 0);
    EXPECT_TRUE(Rig->Commands(1).isEmpty());

    // The silent dock's off-line page.
    TfraDockInfo* off = Rig->Frame(2);
    const QString caption = QStringLiteral("Dock(OffLine) 00042");
    EXPECT_EQ(m.pgNorvaleDocks()->tabText(2), caption);
    EXPECT_TRUE(m.pgNorvaleDocks()->isTabVisible(2));
    EXPECT_TRUE(m.DockTabSheet(2)->isEnabled());
    EXPECT_EQ(off->ui()->pgeDockInfo->tabText(off->ui()->pgeDockInfo->indexOf(off->ui()->tsNorvaleDock)), caption);
    EXPECT_EQ(off->DockDescription(), QStringLiteral("Loading bay"));
    EXPECT_TRUE(off->ui()->cmd_TestIPAddress->isEnabled());
    EXPECT_TRUE(off->ui()->gbDockActions->isEnabled());
    EXPECT_FALSE(off->ui()->cmd_Ethernet->isEnabled());
    EXPECT_FALSE(off->ui()->cbGetConfig->isEnabled());
    EXPECT_TRUE(off->ui()->stbAction->PanelText(2).startsWith(QStringLiteral("Initial Network Verification FAILED at ")));
    EXPECT_EQ(off->DockIdle(), 1);
    EXPECT_EQ(off->DockShutDown(), 1);
    TfraDockStatus* offPanel = m.DockStatusFrame(2);
    EXPECT_EQ(offPanel->gbDockStatus()->title(), caption);
    TLed* lamp = offPanel->ledDockConnectiontStatus();
    EXPECT_EQ(lamp->LedOnColor(), lampcolor::Red);
    EXPECT_TRUE(lamp->LedisOn());
    EXPECT_TRUE(lamp->Blinking());
    EXPECT_EQ(lamp->Hint(), maintexts::IPAddressHint.arg(Rig->Address(1)) + QStringLiteral(" (OffLine)"));
    EXPECT_EQ(m.DockStatusFrame(0)->ledDockConnectiontStatus()->Hint(), maintexts::LocalUsbHint);
    EXPECT_EQ(m.DockStatusFrame(1)->ledDockConnectiontStatus()->Hint(), maintexts::IPAddressHint.arg(Rig->Address(0)));
    EXPECT_TRUE(Rig->Frame(1)->ui()->stbAction->PanelText(2).startsWith(QStringLiteral("Network Verification at ")));

    // Pages and panels in index order; the first page shown.
    EXPECT_EQ(Rig->PanelOrder(),
              QStringList({"DockStatusFrame0", "DockStatusFrame1", "DockStatusFrame2"}));
    EXPECT_EQ(m.pgNorvaleDocks()->count(), 3);
    EXPECT_EQ(m.pgNorvaleDocks()->currentIndex(), 0);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(m.pgNorvaleDocks()->isTabVisible(i)) << i;

    // The texts of the loading, in order (the ping and enable texts in between).
    const QStringList expected{maintexts::ScanningText,
                               maintexts::UpdatingListText,
                               maintexts::InitializingDefinedText.arg(3),
                               maintexts::CreatingFrameText.arg(1).arg(3),
                               maintexts::CreatingFrameText.arg(2).arg(3),
                               maintexts::CreatingFrameText.arg(3).arg(3),
                               maintexts::DocksFoundText.arg(3),
                               maintexts::EnablingText.arg(1).arg(3),
                               maintexts::WaitingForPingText.arg(Rig->Address(0)),
                               maintexts::EnablingText.arg(2).arg(3),
                               maintexts::WaitingForPingText.arg(Rig->Address(1)),
                               QStringLiteral("2") + maintexts::ReadyText};
    int at = 0;
    for (const QString& text : Rig->Panel0)
        if (at < expected.size() && text == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing from panel 0: " << expected.value(at).toStdString() << "\nseen: "
                                   << Rig->Panel0.join(" | ").toStdString();
    EXPECT_EQ(Rig->Panel0.last(), QStringLiteral("2") + maintexts::ReadyText);
    EXPECT_FALSE(Rig->Panel0.contains(maintexts::EnablingText.arg(3).arg(3))) << "the silent dock is not enabled";
    EXPECT_EQ(m.stbAction()->PanelText(1), maintexts::DatabaseNameText.arg(Db->Server().Database));
    EXPECT_TRUE(m.stbAction()->toolTip().startsWith(maintexts::DatabaseNameText.arg(Db->Server().Database) +
                                                    QStringLiteral("\r\nServer: ")));

    const QStringList errors = MessagesOfKind(platform::MsgKind::Error);
    ASSERT_EQ(errors.size(), 1) << Recorder().Messages().join("\n").toStdString();
    EXPECT_EQ(errors.first(), maintexts::SomeDocksFailedText.arg(1));
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("1 Dock(s) Failed to Initialize!\n\r\n\r")));
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(Rig->EndRequests, 0);
}

TEST_F(MainStartUpTest, ListeningDocksOnlyGiveTheListeningFrameAtIndexZeroAndItsTimer)
{
    Rig->CreateDockTable();
    Rig->AddRow("00301", "127.0.0.250", DockModes::Listening);
    Rig->AddRow("00302", "127.0.0.251", DockModes::Listening);
    auto listening = std::make_unique<RecordingListening>();
    RecordingListening* seen = listening.get();
    Rig->Listening = std::move(listening);

    Rig->Start();
    TfrmMain& m = Rig->Main();

    EXPECT_EQ(m.LiveDockCount(), 0);
    EXPECT_EQ(m.ListeningDockCount(), 2);
    EXPECT_EQ(m.DockCount(), 0) << "the listening frame is not counted";
    ASSERT_NE(m.ListeningFrame(), nullptr);
    EXPECT_EQ(m.ListeningFrame(), m.DockFrame(0));
    ASSERT_EQ(seen->Indexes, std::vector<int>({0}));
    EXPECT_EQ(seen->Frames.front(), m.ListeningFrame());
    EXPECT_EQ(seen->FlashFiles, QStringList({QStringLiteral("NORVALE_0610.bin")}));
    EXPECT_TRUE(m.ListeningFrame()->tmr_ListeningMode.isActive());
    EXPECT_EQ(*ListeningDockList, QStringList({"127.0.0.250", "127.0.0.251"}));
    EXPECT_EQ(m.stbAction()->PanelText(0), QStringLiteral("2 Dock(s) set for \"Listening\" Mode on StartUp..."));
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("\n").toStdString();
    EXPECT_TRUE(m.isEnabled());
}

TEST_F(MainStartUpTest, WithoutTheListeningFrameListeningDocksAreOnlyCountedInTheTexts)
{
    Rig->CreateDockTable();
    Rig->AddNetworkDock(10001);
    Rig->AddRow("00301", "127.0.0.250", DockModes::Listening);
    Rig->Listening = std::make_unique<NoListening>();

    Rig->Start();
    TfrmMain& m = Rig->Main();

    EXPECT_EQ(m.ListeningDockCount(), 1);
    EXPECT_EQ(m.ListeningFrame(), nullptr);
    EXPECT_EQ(m.pgNorvaleDocks()->count(), 1);
    EXPECT_EQ(m.stbAction()->PanelText(0),
              QStringLiteral("1 \"Live\"/1 \"Listening\" Quilant Norvale Dock(s) Ready on StartUp..."));
}

TEST_F(MainStartUpTest, ADockRefusingItsFirstEnableIsEnabledAtTheSecondAttemptAfterAPause)
{
    Rig->CreateDockTable();
    sim::SimNetworkDock& dock = Rig->AddNetworkDock(10001);
    const QHostAddress address = dock.Address();
    dock.Stop();  // the first connection is refused
    int pauses = 0;
    platform::ScopedDelay pause(maindelays::EnableRetryPause, 5);
    Rig->When(maintexts::EnablingAttemptText.arg(1).arg(1).arg(2).arg(2), [&] {
        pauses = pause.Taken();
        ASSERT_TRUE(dock.Start(address, sim::SimDockKind::Norvale));
    });

    Rig->Start();

    EXPECT_EQ(Rig->Main().ReadyDockCount(), 1);
    EXPECT_EQ(pause.Taken(), pauses + 1) << "one pause before the second attempt";
    EXPECT_TRUE(Rig->Panel0.contains(maintexts::EnablingText.arg(1).arg(1)));
    EXPECT_TRUE(Rig->Panel0.contains(maintexts::EnablingAttemptText.arg(1).arg(1).arg(2).arg(2)));
    EXPECT_TRUE(Rig->Commands(0).contains(QStringLiteral("SLV")));
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("\n").toStdString();
}

TEST_F(MainStartUpTest, ADockRefusingBothEnablesHasNoThirdAttemptAndIsShownOffLine)
{
    Rig->CreateDockTable();
    sim::SimNetworkDock& dock = Rig->AddNetworkDock(10007);
    dock.Stop();

    Rig->Start();
    TfrmMain& m = Rig->Main();

    EXPECT_EQ(m.ReadyDockCount(), 0);
    EXPECT_EQ(m.FailedDockCount(), 1);
    EXPECT_EQ(Rig->Panel0.count(maintexts::EnablingAttemptText.arg(1).arg(1).arg(2).arg(2)), 1);
    for (const QString& t : Rig->Panel0)
        EXPECT_FALSE(t.contains(QStringLiteral("(Attempt 3/"))) << t.toStdString();
    EXPECT_EQ(m.pgNorvaleDocks()->tabText(0), QStringLiteral("Dock(OffLine) 10007"));
    EXPECT_TRUE(Recorder().Messages().contains(maintexts::AllDocksFailedText.arg(1)))
        << Recorder().Messages().join("\n").toStdString();
}

TEST_F(MainStartUpTest, EscWhileFramesAreCreatedEndsTheStartUpBeforeAnyDockIsReached)
{
    TwoDocks();
    Rig->When(maintexts::CreatingFrameText.arg(1).arg(2), [&] { PressEscape(&Rig->Main()); });

    Rig->Start();

    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(Rig->Main().stbAction()->PanelText(1), maintexts::EscapeText);
    EXPECT_EQ(Rig->Main().DockCount(), 1) << "no frame after the press";
    EXPECT_FALSE(Rig->Panel0.contains(maintexts::CreatingFrameText.arg(2).arg(2)));
    EXPECT_EQ(Rig->Docks[0]->Connections(), 0);
    EXPECT_EQ(Rig->Docks[1]->Connections(), 0);
    EXPECT_FALSE(Rig->Main().isEnabled());
}

TEST_F(MainStartUpTest, EscWhileDocksAreEnabledClosesTheWindowWhichShutsTheStartedDockDown)
{
    TwoDocks();
    Rig->When(maintexts::EnablingText.arg(1).arg(2), [&] { PressEscape(&Rig->Main()); });
    // The started dock may still be looking for an instrument: exit anyway.
    Recorder().SetDefaultYesNo(true);

    Rig->Start();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 10000));

    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_LE(Recorder().Questions().size(), 1);
    EXPECT_EQ(Rig->Main().stbAction()->PanelText(1), maintexts::EscapeText);
    const QStringList first = Rig->Commands(0);
    ASSERT_TRUE(first.contains(QStringLiteral("SLV"))) << first.join(' ').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("PSS"))) << first.join(' ').toStdString();
    EXPECT_EQ(first.last(), QStringLiteral("MST")) << first.join(' ').toStdString();
    EXPECT_EQ(Rig->Frame(0)->DockShutDown(), 1);
    EXPECT_EQ(Rig->Docks[1]->Connections(), 0) << "nothing further is started";
}

// A dock's firmware check that ends the program the way the frame does (its
// OnEndProgram, which the main window binds) and leaves the dock starting up.
class EndingFirmwareCheck : public TFirmwareCheckSeam {
public:
    explicit EndingFirmwareCheck(TfraDockInfo& Frame) : Frame(Frame) {}
    void FlashUploadTimer() override
    {
        Frame.tmrFlashUpload.stop();
        Raise(Frame.OnEndProgram, &Frame);
    }
    bool CheckForFlashUpdate(const QString&) override { return false; }
    void NorvaleDock1FlashProgress(int, int) override {}
    void Quilant1FlashProgress(int, int) override {}
    void Quilant1ProgFlashSent(int) override {}
    void InstrumentUploadStarting() override {}
    void InstrumentRemoved() override {}
    TfraDockInfo& Frame;
};

TEST_F(MainStartUpTest, TheWaitForADockStartingUpEndsWhenItsFirmwareCheckEndsTheProgram)
{
    TwoDocks();
    Rig->When(maintexts::EnablingText.arg(1).arg(2), [&] {
        Rig->Frame(0)->Seams().FirmwareCheck = std::make_unique<EndingFirmwareCheck>(*Rig->Frame(0));
    });

    Rig->Start();

    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(Rig->Frame(0)->StartingUp(), 1) << "the dock never ended its start-up";
    EXPECT_FALSE(Rig->Panel0.contains(maintexts::EnablingText.arg(2).arg(2))) << "no further start-up step";
    EXPECT_EQ(Rig->Docks[1]->Connections(), 0);
}

// A dock's firmware check that loses the flash link as the frame does when
// an instrument sits in the dock at the upgrade: the dock stopped, the flag
// set, the start-up wait released and the program told to end.
class LostLinkFirmwareCheck : public EndingFirmwareCheck {
public:
    using EndingFirmwareCheck::EndingFirmwareCheck;
    void FlashUploadTimer() override
    {
        Frame.tmrFlashUpload.stop();
        Frame.NorvaleDock1()->SetEnabled(false);
        Frame.SetFlashLinkLost(1);
        Frame.SetStartingUp(0);
        Raise(Frame.OnEndProgram, &Frame);
    }
};

// Esc, or a lost flash link, while the third of four docks is enabled and
// the first already tests: the program ends without a question ("No" would
// have kept a half-started program running), the idle started dock is shut
// down, the busy one gets no command and the fourth is never reached.
TEST_F(MainStartUpTest, EscOrALostFlashLinkWithABusyStartedDockEndsTheProgramWithoutAQuestion)
{
    for (const bool lostLink : {false, true}) {
        SCOPED_TRACE(lostLink ? "lost flash link" : "Esc");
        if (lostLink) {
            Rig.reset();  // the first run's rig restores the globals first
            Rig = std::make_unique<MainRig>();
            Rig->UseDatabase(Db->Server());
            Recorder().Clear();
        }
        Rig->CreateDockTable();
        for (uint32_t serial : {10001u, 10002u, 10003u, 10004u})
            Rig->AddNetworkDock(serial);
        Rig->When(maintexts::EnablingText.arg(3).arg(4), [&] {
            Rig->Frame(0)->SetDockIdle(0);  // an instrument arrived
            if (lostLink)
                Rig->Frame(2)->Seams().FirmwareCheck = std::make_unique<LostLinkFirmwareCheck>(*Rig->Frame(2));
            else
                PressEscape(&Rig->Main());
        });
        Recorder().SetDefaultYesNo(false);

        Rig->Start();
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 10000));

        EXPECT_EQ(Rig->EndRequests, 1);
        EXPECT_TRUE(Recorder().Questions().isEmpty()) << Recorder().Questions().join("\n").toStdString();
        EXPECT_EQ(Rig->Main().stbAction()->PanelText(1), maintexts::EscapeText);
        EXPECT_FALSE(Rig->Commands(0).contains(QStringLiteral("PSS"))) << Rig->Commands(0).join(' ').toStdString();
        EXPECT_FALSE(Rig->Commands(0).contains(QStringLiteral("MST")));
        const QStringList idle = Rig->Commands(1);
        ASSERT_TRUE(idle.contains(QStringLiteral("PSS"))) << idle.join(' ').toStdString();
        EXPECT_EQ(idle.last(), QStringLiteral("MST"));
        EXPECT_EQ(Rig->Docks[3]->Connections(), 0) << "nothing further is started";
        EXPECT_FALSE(Rig->Main().isEnabled());
        EXPECT_FALSE(Rig->Panel0.contains(maintexts::EnablingText.arg(4).arg(4)));
    }
}

// A dock whose firmware was uploaded at its start-up: the report's
// information, then the end; no failure message, and the start-up goes no
// further than the report.
class UploadedFirmwareCheck : public EndingFirmwareCheck {
public:
    using EndingFirmwareCheck::EndingFirmwareCheck;
    void FlashUploadTimer() override
    {
        Frame.tmrFlashUpload.stop();
        Frame.SetFlashUploaded(1);
        Frame.SetStartingUp(0);
    }
};

TEST_F(MainStartUpTest, ADockFlashUploadedAtItsStartUpEndsTheProgramAfterTheReport)
{
    TwoDocks();
    Rig->When(maintexts::EnablingText.arg(1).arg(2), [&] {
        Rig->Frame(0)->Seams().FirmwareCheck = std::make_unique<UploadedFirmwareCheck>(*Rig->Frame(0));
    });

    Rig->Start();

    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(Recorder().Messages(), QStringList({maintexts::FlashUploadedText}));
    EXPECT_EQ(MessagesOfKind(platform::MsgKind::Information), QStringList({maintexts::FlashUploadedText}));
    EXPECT_EQ(Rig->Main().ReadyDockCount(), 2);
    EXPECT_EQ(Rig->Panel0.last(), QStringLiteral("2") + maintexts::ReadyText);
    EXPECT_NE(Rig->Main().stbAction()->PanelText(1), maintexts::DatabaseNameText.arg(Db->Server().Database))
        << "no step after the report";
    EXPECT_FALSE(Rig->Main().isEnabled());
}

// A discovery reply of a dock the table does not know adds a row during the
// start-up's wait: with no dock to load, and after the docks are loaded.
// Either way the information names the dock setup command, which then runs.
TEST_F(MainStartUpTest, NewDocksFoundByTheDiscoveryOpenTheDockSetup)
{
    struct Case {
        const char* Name;
        int LiveDocks;
        QString Message;
        QString Status;
    };
    const Case cases[] = {
        {"no dock to load", 0, maintexts::NewDocksNoneConnectedText.arg(SetupCaption()),
         maintexts::NewDocksAvailableStatus},
        {"one dock loaded", 1, maintexts::NewDocksDetectedText.arg(SetupCaption()), maintexts::NewDocksDetectedStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Rig.reset();  // the previous rig restores the globals first
        Rig = std::make_unique<MainRig>();
        Rig->UseDatabase(Db->Server());
        Recorder().Clear();
        MainRig::Write(NorvaleRegKey, QStringLiteral("SoftwareType"), QStringLiteral("100"));  // no login
        Rig->CreateDockTable();
        for (int i = 0; i < c.LiveDocks; ++i)
            Rig->AddNetworkDock(uint32_t(10001 + i));

        Rig->Create();
        TDockEnumerator& e = *frmDockSetup->DockEnumerator1;
        sim::SimDiscoveryResponder responder(testing_support::TestDiscoveryAddress());
        sim::SimDiscoveryDock unknown;
        unknown.KindText = QStringLiteral("Norvale");
        unknown.Serial = QStringLiteral("00777");
        unknown.Address = sim::SimDockAddress(203);
        unknown.Ports = {e.BroadcastPort(), e.ListenPort()};
        responder.AddDock(unknown);
        QString why;
        ASSERT_TRUE(responder.Start(&why)) << why.toStdString();
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Main().isEnabled() || Rig->EndRequests > 0; }, 60000));

        EXPECT_TRUE(NewDocksFound);
        EXPECT_EQ(Recorder().Messages(), QStringList({c.Message})) << Recorder().Messages().join("\n").toStdString();
        EXPECT_EQ(MessagesOfKind(platform::MsgKind::Information).size(), 1);
        EXPECT_TRUE(Rig->Panel0.contains(c.Status)) << Rig->Panel0.join(" | ").toStdString();
        EXPECT_TRUE(frmDockSetup->isVisible()) << "the dock setup command ran";
        EXPECT_EQ(Rig->Main().ReadyDockCount(), c.LiveDocks);
        EXPECT_TRUE(Rig->Main().isEnabled());
        EXPECT_EQ(Rig->EndRequests, 0);
        frmDockSetup->close();
    }
}

TEST_F(MainStartUpTest, ADiscoveryThatCannotStartShowsDockDetectionFailed)
{
    Rig->CreateDockTable();
    Rig->Create();
    // Another program holds the port the answers come to.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, frmDockSetup->DockEnumerator1->ListenPort(),
                            QAbstractSocket::DontShareAddress));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->Main().isEnabled() || Rig->EndRequests > 0; }, 60000));

    EXPECT_TRUE(Rig->Panel1.contains(maintexts::DetectionFailedText)) << Rig->Panel1.join(" | ").toStdString();
    EXPECT_EQ(Rig->Main().stbAction()->PanelText(1), maintexts::DetectionFailedText);
    EXPECT_FALSE(Recorder().Messages().contains(QString::fromLatin1(DockDetectionFailedText)))
        << "the main window's status, not the discovery's own box";
    EXPECT_EQ(Recorder().Messages(), QStringList({maintexts::NoDocksText.arg(SetupCaption())}));
}

// The status box: 337 pixels for up to five docks, the window height less 83
// for six or more (listening docks count too), also after a resize.
TEST_F(MainStartUpTest, TheStatusBoxGrowsWithTheWindowForMoreThanFiveDocks)
{
    struct Case {
        int Listening;
        bool Grows;
    };
    for (const Case& c : {Case{5, false}, Case{6, true}}) {
        SCOPED_TRACE(c.Listening);
        Rig.reset();  // the previous rig restores the globals first
        Rig = std::make_unique<MainRig>();
        Rig->UseDatabase(Db->Server());
        Rig->CreateDockTable();
        for (int i = 0; i < c.Listening; ++i)
            Rig->AddRow(QStringLiteral("%1").arg(301 + i, 5, 10, QLatin1Char('0')),
                        QStringLiteral("127.0.0.%1").arg(240 + i), DockModes::Listening);
        Rig->Listening = std::make_unique<RecordingListening>();

        Rig->Start();
        TfrmMain& m = Rig->Main();
        ASSERT_EQ(m.ListeningDockCount(), c.Listening);
        EXPECT_EQ(m.DockStatusBox()->height(), c.Grows ? m.height() - 83 : 337);
        m.show();  // a hidden window gets its resize only when shown
        m.resize(m.width() + 40, m.height() + 120);
        EXPECT_EQ(m.DockStatusBox()->height(), c.Grows ? m.height() - 83 : 337);
    }
}

TEST_F(MainStartUpTest, TheQCTemplateCancelClosesTheWindowBeforeAnyDockIsLoaded)
{
    QTemporaryDir qc;
    MainRig::Write(NorvaleRegKey, QStringLiteral("SoftwareType"), QStringLiteral("999"));
    MainRig::Write(NorvaleQCRegKey, QStringLiteral("QCDir"), qc.path());
    ASSERT_TRUE(Db->Exec("INSERT INTO templates (templatename, apply_qn) VALUES ('Annual', true), ('CANCEL', true)"));
    Rig->CreateDockTable();
    Rig->AddNetworkDock(10001);
    WhenModalShows([](QWidget* Window) {
        auto* t = dynamic_cast<TfrmTempSel*>(Window);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Templates()->item(1, 1)->text(), QStringLiteral("CANCEL"));
        t->dbgTemplates()->selectRow(1);
        t->cbOKClick();
    });

    Rig->Start();

    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_EQ(GlobalVars->GlobalOptions.TemplateName, QStringLiteral("CANCEL"));
    EXPECT_FALSE(Rig->Panel0.contains(maintexts::ScanningText));
    EXPECT_EQ(Rig->Docks[0]->Connections(), 0);
    EXPECT_EQ(Rig->Main().DockCount(), 0);
    EXPECT_TRUE(Rig->Main().windowTitle().endsWith(QStringLiteral(" (QC)")));
}

TEST_F(MainStartUpTest, ClosingTheQCTemplateWindowKeepsTheGenericTemplateAndTheDocksLoad)
{
    QTemporaryDir qc;
    MainRig::Write(NorvaleRegKey, QStringLiteral("SoftwareType"), QStringLiteral("999"));
    MainRig::Write(NorvaleQCRegKey, QStringLiteral("QCDir"), qc.path());
    ASSERT_TRUE(Db->Exec("INSERT INTO templates (templatename, apply_qn) VALUES ('Annual', true)"));
    Rig->CreateDockTable();
    Rig->AddNetworkDock(10001);
    WhenModalShows([](QWidget* Window) { Window->close(); });

    Rig->Start();

    EXPECT_EQ(Rig->EndRequests, 0);
    EXPECT_EQ(Rig->Main().ReadyDockCount(), 1);
    EXPECT_TRUE(Rig->Main().windowTitle().startsWith(
        maintexts::WindowCaption + QStringLiteral(" (QC) - [ Template: Generic(No Change) ]")))
        << Rig->Main().windowTitle().toStdString();
}

// Without the (Windows-only) administration program the message says where
// the settings live and how to write them, and the program ends as a failed
// start.
TEST_F(MainStartUpTest, WithoutDatabaseSettingsOrAdministrationProgramTheProgramEnds)
{
    MainRig::Write(SQLServerKey, QStringLiteral("ServerName"), QString());
    const QByteArray before = FileBytes(Rig->Registry.Path());

    Rig->Create();
    platform::PumpFor(30);

    EXPECT_EQ(Recorder().Messages(), QStringList({maintexts::NoDatabaseSettingsText.arg(
                                         QString(), QStringLiteral("Quilant Norvale"), Rig->Registry.Path())}));
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages()[0].contains(Rig->Registry.Path()));
    EXPECT_TRUE(Recorder().Messages()[0].contains(QStringLiteral("DOCKHOST_REGISTRY")));
    EXPECT_FALSE(Recorder().Messages()[0].contains(QStringLiteral("Tallyvane")));
    EXPECT_EQ(ProgramExitCode(), 1);
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_FALSE(Rig->Main().tmrFormUpload.isActive());
    EXPECT_FALSE(SQLServerAvailable);
    EXPECT_NE(frmTempSel, nullptr) << "the other windows are still created";
    Rig->Main().close();
    Rig->Windows.reset();
    EXPECT_EQ(FileBytes(Rig->Registry.Path()), before) << "nothing was loaded, so nothing is saved";
}

// A settings file that is there but cannot be read is named as such, with
// the system's reason, not as settings that were never written; the program
// ends as a failed start and leaves the file as it was.
TEST_F(MainStartUpTest, ASettingsFileThatCannotBeReadIsNamedAsSuchAndTheProgramEnds)
{
    const struct {
        const char* What;
        bool Folder;  // a folder at the file's path, else the file without read permission
        int Error;
    } cases[] = {{"a folder at its path", true, EISDIR}, {"a file it may not read", false, EACCES}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Rig.reset();
        Recorder().Clear();
        Rig = std::make_unique<MainRig>();
        Rig->UseDatabase(Db->Server());
        const QString path = Rig->Registry.Path();
        const QByteArray settings = FileBytes(path);
        if (c.Folder) {
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        }
        {
            testing_support::ScopedFileModesHold modes;
            ASSERT_TRUE(modes.Ok());
            Rig->Create();
        }

        EXPECT_EQ(Recorder().Messages(), QStringList({maintexts::UnreadableSettingsText.arg(
                                             path, QString::fromLocal8Bit(std::strerror(c.Error)),
                                             QStringLiteral("Quilant Norvale"))}));
        EXPECT_EQ(MessagesOfKind(platform::MsgKind::Error).size(), 1);
        EXPECT_EQ(ProgramExitCode(), 1);
        EXPECT_EQ(Rig->EndRequests, 1);
        EXPECT_FALSE(SQLServerAvailable);
        EXPECT_FALSE(Rig->Main().tmrFormUpload.isActive());
        Rig->Main().close();
        Rig->Windows.reset();
        if (c.Folder) {
            EXPECT_TRUE(QFileInfo(path).isDir());
            EXPECT_TRUE(QDir(path).isEmpty());
        } else {
            // The mode bits (the "user" flags say what this process may do).
            const auto userFlags = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
            EXPECT_EQ(QFileInfo(path).permissions() & ~userFlags, QFileDevice::Permissions());
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            EXPECT_EQ(FileBytes(path), settings);
        }
    }
}

TEST_F(MainStartUpTest, TheAdministrationProgramIsLaunchedAndTheRegistryLeftAsItWas)
{
    MainRig::Write(SQLServerKey, QStringLiteral("ServerName"), QString());
    const QString marker = Rig->ToolDir.filePath(QStringLiteral("launched"));
    {
        QFile script(Rig->ToolDir.filePath(maintexts::AdministratorFile));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Recorder().QueueYesNo(true);
    const QByteArray before = FileBytes(Rig->Registry.Path());

    Rig->Create();
    EXPECT_EQ(Recorder().Questions(),
              QStringList({maintexts::LaunchAdministratorQuestion.arg(QString(), QStringLiteral("Quilant Norvale"))}));
    EXPECT_TRUE(Rig->Main().LaunchAdministrator());
    EXPECT_TRUE(Rig->Main().isEnabled());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 10000));
    EXPECT_TRUE(PollUntil([&] { return QFileInfo::exists(marker); }, 10000)) << "launched";
    EXPECT_FALSE(Rig->Main().SettingsLoaded());
    Rig->Windows.reset();
    EXPECT_EQ(FileBytes(Rig->Registry.Path()), before);
}

TEST_F(MainStartUpTest, NoToTheAdministrationProgramEndsTheProgram)
{
    MainRig::Write(SQLServerKey, QStringLiteral("ServerName"), QString());
    QFile script(Rig->ToolDir.filePath(maintexts::AdministratorFile));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.close();
    Recorder().QueueYesNo(false);

    Rig->Create();

    EXPECT_EQ(Recorder().Questions().size(), 1);
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_FALSE(Rig->Main().LaunchAdministrator());
    EXPECT_FALSE(Rig->Main().tmrFormUpload.isActive());
}

// A database that cannot be reached at the start: the box keeps its first
// line and says where the connection went and why it failed (never the
// password); the program ends as a failed start, before any settings are
// loaded.
TEST_F(MainStartUpTest, ADatabaseThatCannotBeReachedIsShownWithItsReasonAndEndsAsAFailedStart)
{
    const auto& server = Db->Server();
    const QString wrong = QStringLiteral("not-the-Pa55word");
    MainRig::Write(SQLServerKey, QStringLiteral("Password"), EncipherPassword(wrong));

    Rig->Create();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 10000));

    ASSERT_EQ(Recorder().Messages().size(), 1);
    const QString shown = Recorder().Messages()[0];
    EXPECT_EQ(Recorder().Entries().front().Kind, platform::MsgKind::Error);
    EXPECT_TRUE(shown.startsWith(DBConnectionFailedHeadline +
                                 QStringLiteral("\n\nServer: %1  Port: %2  Database: %3\nReason: ")
                                     .arg(server.Host)
                                     .arg(server.Port)
                                     .arg(server.Database)))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("password authentication failed"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(wrong));
    EXPECT_FALSE(shown.contains(server.Password));
    EXPECT_EQ(ProgramExitCode(), 1);
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_FALSE(SQLServerAvailable);
    EXPECT_FALSE(Rig->Main().tmrFormUpload.isActive());
}

TEST_F(MainStartUpTest, ASchemaOlderThanTwentyIsRefusedAndTheProgramEnds)
{
    ASSERT_TRUE(Db->Exec("UPDATE db_version SET db_version = 19"));

    Rig->Create();
    platform::PumpFor(30);

    EXPECT_EQ(Recorder().Messages(), QStringList({DatabaseTooOldText(19, 20)}));
    EXPECT_EQ(Rig->EndRequests, 1);
    EXPECT_FALSE(Rig->Main().tmrFormUpload.isActive());
    EXPECT_EQ(Rig->Main().DockCount(), 0);
}

TEST_F(MainStartUpTest, ASessionFolderThatCannotBeMadeIsLoggedClosesAndLeavesTheRegistry)
{
    // The stored session folder does not exist, and the default one cannot
    // be made: a file holds its name.
    MainRig::Write(VendalRegKey, QStringLiteral("QuilantDataLocation"), Rig->ToolDir.filePath(QStringLiteral("gone/")));
    QFile block(Rig->ProgramDir.filePath(QStringLiteral("QuilantData")));
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    Rig->CreateDockTable();
    Rig->AddNetworkDock(10001);
    const QByteArray before = FileBytes(Rig->Registry.Path());

    Rig->Create();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig->EndRequests > 0; }, 10000));

    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages().first().contains(QStringLiteral("Cannot create Session Download Directory")));
    EXPECT_EQ(QDir(Rig->LogDir.path()).entryList({QStringLiteral("RadadaD_Error_Log*.log")}).size(), 1);
    EXPECT_FALSE(Rig->Main().SettingsLoaded());
    EXPECT_EQ(Rig->Docks[0]->Connections(), 0);
    Rig->Windows.reset();
    EXPECT_EQ(FileBytes(Rig->Registry.Path()), before) << "settings that were not loaded are not saved";
}

}  // namespace
