// DockStartUp of the dock frame against the simulated dock: the busy waits,
// the protocol check, the dock serial prompt, name reconciliation, e-mail
// settings, a configuration that cannot be read, and the flags it leaves.

#include "FrameRig.h"

#include "dockframe/SensorFormat.h"
#include "shell/ShellGlobals.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QTimer>

#include <functional>

using namespace frame_testing;

namespace {

// Every distinct text a status bar panel was given while a start-up ran.
class PanelWatch {
public:
    PanelWatch(TPanelStatusBar& Bar, int Panel)
    {
        QObject::connect(&Bar, &TPanelStatusBar::PanelTextChanged, &Context, [this, Panel](int Index, const QString& T) {
            if (Index == Panel && (Texts.isEmpty() || Texts.last() != T))
                Texts << T;
        });
    }
    QObject Context;
    QStringList Texts;
};

QString DockName(const TDockConfigRecord& C) { return TfraDockInfo::ByteArrayToStr(C.DockName, 24); }

TDockConfigRecord SimConfig(FrameRig& Rig)
{
    const QByteArray& image = Rig.Dock().ConfigImage;
    return *dockconfig::DecodeConfigImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), size_t(image.size())));
}

TEST(FrameStartUp, StartsAnAnsweringNetworkDock)
{
    FrameRig rig;
    auto table = std::make_unique<FakeDockTable>();
    FakeDockTable* t = table.get();
    rig.Frame->Seams().DockTable = std::move(table);
    ASSERT_TRUE(rig.Start());
    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.LiveMode, 1);
    EXPECT_EQ(f.DockActive, 1);
    EXPECT_EQ(f.NetLinkState, 0);
    EXPECT_EQ(f.IsNetworkDock, 1);
    EXPECT_EQ(f.DockShutDown, 0);
    EXPECT_EQ(f.StartingUp, 0);  // the firmware check ended it
    EXPECT_EQ(f.DockIdle, 1);
    EXPECT_EQ(f.FlashLinkLost, 0);
    EXPECT_EQ(f.DockSerialNumber, 12345);
    EXPECT_EQ(f.DockSerialText, "12345");
    EXPECT_EQ(f.DockFirmwareText, "6.10");
    EXPECT_EQ(f.PingResult, 2);
    // The page reads the battery twice.
    EXPECT_EQ(rig.Dock().CommandNames().mid(0, 7), (QStringList{"GST", "SLV", "REE", "ADC", "ADC", "STC", "SLV"}));
    EXPECT_EQ(rig.Widget<TPanelStatusBar>("stbAction")->PanelText(1), "ETHERNET");
    EXPECT_TRUE(rig.MainBar.PanelText(1).startsWith("Dock 12345 Time Updated at ") ||
                rig.MainBar.PanelText(1) == "Waiting to StartUp...");
    EXPECT_EQ(rig.Pages.tabText(0), "Norvale Dock (12345)");
    EXPECT_TRUE(rig.Pages.isTabVisible(0));
    EXPECT_EQ(rig.Status.gbDockStatus()->title(), "Dock (12345)");
    EXPECT_EQ(rig.Widget<QComboBox>("cboDockCalInterval")->count(), 180);
    EXPECT_TRUE(rig.Lamp("ledACPower")->LedisOn());
    EXPECT_EQ(rig.Lamp("ledACPower")->Hint(), "Dock Power: AC Adaptor");
    EXPECT_EQ(t->Calls, (QStringList{"Get " + rig.Address.toString() + " 0", "Get 12345 1",
                                     "Update 12345 " + rig.Address.toString() + " 1  1"}));
    // A live network frame verifies its idle dock every NetworkVerifyInterval minutes.
    EXPECT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_EQ(rig.Frame->tmr_NetworkActivity.interval(), 10 * 60000);
    // The instrument link is up through the dock: the dock memory's check put it on line.
    EXPECT_EQ(rig.Frame->PelkoLink1()->BoundDock(), static_cast<TDockProtocol*>(rig.Frame->NorvaleDock1()));
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());

    // Started a second time (a restored dock), the interval list is not filled twice.
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Widget<QComboBox>("cboDockCalInterval")->count(), 180);
}

TEST(FrameStartUp, NetworkDockThatDidNotAnswerIsPreparedWithoutCommands)
{
    FrameRig rig;
    const bool ok = rig.Frame->DockStartUp(&rig.Pages, rig.Sheet, false, QString(), &rig.Status, &rig.MainBar, 3);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(rig.Dock().CommandNames().isEmpty());
    EXPECT_EQ(rig.Frame->NetLinkState(), 3);
    EXPECT_EQ(rig.Frame->DockActive(), 0);
    EXPECT_EQ(rig.Frame->DockIndex(), 3);
    EXPECT_TRUE(rig.Frame->tmr_NetworkActivity.isActive());
}

TEST(FrameStartUp, DockBusyForFortySecondsIsNotStarted)
{
    // A second of 100 ms: a pass of the countdown that a busy machine holds
    // up for a quarter of a second must not carry it past a mark.
    platform::ScopedDelay second{startupdelays::CountdownSecond, 100};
    FrameRig rig;
    rig.Session().BusyFor(60000);
    PanelWatch watch(rig.MainBar, 1);
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.Frame->StartingUp(), 0);
    EXPECT_EQ(rig.Frame->DockActive(), 0);
    // Asked at 40, 30, 20 and 10 seconds left, never in between.
    EXPECT_EQ(rig.Dock().CommandNames(), (QStringList{"GST", "GST", "GST", "GST"}));
    EXPECT_EQ(watch.Texts.value(0), "Initializing Dock, Please Wait...");
    // The countdown goes down second by second from 40 to 1 (a busy machine
    // may skip a second; the dock is asked at every mark all the same), and
    // its last second does not stay in the status bar.
    ASSERT_GE(watch.Texts.size(), 3);
    EXPECT_EQ(watch.Texts.last(), "");
    EXPECT_EQ(rig.MainBar.PanelText(1), "");
    int previous = 41;
    for (const QString& t : watch.Texts.mid(1, watch.Texts.size() - 2)) {
        const QString prefix = QStringLiteral("Dock Busy(Instr Cal), Waiting to Start (");
        ASSERT_TRUE(t.startsWith(prefix)) << t.toStdString();
        const int left = t.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toInt();
        EXPECT_LT(left, previous);
        previous = left;
    }
    EXPECT_GE(watch.Texts.size(), 12);
    EXPECT_FALSE(rig.Widget<TPanelStatusBar>("stbAction")->Alert());
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());
}

TEST(FrameStartUp, DockBusyAtFirstIsAskedAgainAtThirtySeconds)
{
    FrameRig rig;
    rig.Session().BusyAnswers(1);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Dock().CommandNames().mid(0, 3), (QStringList{"GST", "GST", "SLV"}));
    EXPECT_EQ(rig.Frame->DockActive(), 1);
}

TEST(FrameStartUp, DockThatStaysBusyForSlaveModeIsNotStarted)
{
    FrameRig rig;
    rig.Session().WhenCommand("SLV", [&] { rig.Session().BusyFor(60000); });
    PanelWatch watch(rig.MainBar, 1);
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.Frame->StartingUp(), 0);
    EXPECT_EQ(rig.Frame->DockActive(), 0);
    EXPECT_FALSE(rig.MainBar.Alert());
    // The countdown was shown; its last second does not stay.
    ASSERT_GE(watch.Texts.size(), 2);
    const QString last = watch.Texts.at(watch.Texts.size() - 2);
    EXPECT_TRUE(last.startsWith("Dock is Busy(Instrument Cal), Waiting to Enable ")) << last.toStdString();
    EXPECT_TRUE(last.endsWith(" sec(s)..."));
    EXPECT_EQ(rig.MainBar.PanelText(1), "");
    // No dock download, no firmware check.
    EXPECT_FALSE(rig.Frame->tmrFlashUpload.isActive());
}

struct ProtocolRow {
    const char* Name;
    uint8_t Protocol;
    uint16_t Firmware;
    uint16_t Mode;
    bool Started;
    bool Box;
};

// Tests are named by the row.
void PrintTo(const ProtocolRow& Row, std::ostream* Out) { *Out << Row.Name; }

class FrameStartUpProtocol : public ::testing::TestWithParam<ProtocolRow> {};

TEST_P(FrameStartUpProtocol, NewerProtocolIsRefusedFrom651OutsideShopMode)
{
    const ProtocolRow& row = GetParam();
    FrameRig rig;
    rig.Options().SoftwareType = row.Mode;
    rig.EditDockConfig([&](TDockConfigRecord& C) {
        C.ProtocolVersion = row.Protocol;
        C.FirmwareVersion = row.Firmware;
    });
    EXPECT_EQ(rig.Start(), row.Started);
    EXPECT_EQ(rig.Frame->DockActive(), row.Started ? 1 : 0);
    const QString box = QStringLiteral("The firmware in dock 12345 is incompatible with the Quilant Norvale PC software "
                                       "(Protocol Version mismatch [Dock: %1 PC: 1]).  Please visit %2 for an PC "
                                       "software upgrade or contact Kestrane Radizivurizoruv.")
                            .arg(row.Protocol)
                            .arg(DownloadWebAddress);
    EXPECT_EQ(testing_support::Recorder().Contains(box), row.Box);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameStartUpProtocol,
                         ::testing::Values(ProtocolRow{"P2At651Mode10", 2, 651, RunMode::Normal, false, true},
                                           ProtocolRow{"P2At651Mode100", 2, 651, RunMode::Shop, true, true},
                                           ProtocolRow{"P2At650Mode10", 2, 650, RunMode::Normal, true, false},
                                           ProtocolRow{"P1At700Mode10", 1, 700, RunMode::Normal, true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FrameStartUp, DockSerialZeroIsAskedFor)
{
    struct Case {
        const char* Answer;
        uint32_t Serial;
        bool Invalid;
    };
    for (const Case& c : {Case{"123456", 0, true}, Case{"777", 777, false}, Case{"abc", 0, false}}) {
        SCOPED_TRACE(c.Answer);
        testing_support::Recorder().Clear();
        PromptDialogs dialogs;
        platform::ScopedDialogs use(&dialogs);
        dialogs.QueueText(QString::fromLatin1(c.Answer));
        FrameRig rig;
        rig.EditDockConfig([](TDockConfigRecord& C) { C.DockSerial = 0; });
        ASSERT_TRUE(rig.Start());
        ASSERT_EQ(dialogs.Prompts.size(), 1u);
        EXPECT_EQ(dialogs.Prompts[0].Caption, "Dock Serial Number Out of Range");
        EXPECT_EQ(dialogs.Prompts[0].Text,
                  "Please enter the Dock Serial Number and then send the configuration to the Dock");
        EXPECT_EQ(dialogs.Prompts[0].Initial, "00000");
        EXPECT_EQ(dialogs.Contains("Invalid Dock Serial Number! Please restart the program to enter the correct "
                                   "serial number"),
                  c.Invalid);
        EXPECT_EQ(rig.Frame->State().DockSerialNumber, int32_t(c.Serial));
        EXPECT_EQ(rig.Frame->NorvaleDock1()->Config()->DockSerial, c.Serial);
        // The page shows the serial held in memory; it goes to the dock with "Set Config".
        EXPECT_EQ(rig.Frame->State().DockSerialText, FormatDockSerNum(c.Serial));
        EXPECT_EQ(rig.Frame->ConfigChanged(), c.Serial != 0 ? 1 : 0);
        EXPECT_FALSE(rig.Dock().CommandNames().contains("WEE"));
    }
}

struct NameRow {
    const char* Name;
    const char* Alias;
    bool UpdateName;
    const char* DockNameBefore;
    bool Written;
    const char* DockNameAfter;
    const char* Description;
    const char* Tab;
    const char* Group;
};

// Tests are named by the row.
void PrintTo(const NameRow& Row, std::ostream* Out) { *Out << Row.Name; }

class FrameStartUpName : public ::testing::TestWithParam<NameRow> {};

TEST_P(FrameStartUpName, ReconcilesTheDockTableAndTheDocksName)
{
    const NameRow& row = GetParam();
    FrameRig rig;
    auto table = std::make_unique<FakeDockTable>();
    table->Alias = QString::fromLatin1(row.Alias);
    table->UpdateDockName = row.UpdateName;
    rig.Frame->Seams().DockTable = std::move(table);
    auto config = std::make_unique<RecordingDockConfig>();
    RecordingDockConfig* cfg = config.get();
    rig.Frame->Seams().DockConfig = std::move(config);
    rig.EditDockConfig([&](TDockConfigRecord& C) {
        C.DockName.fill(0xEE);  // bytes after the name's zero stay as they were
        TfraDockInfo::StrToArray(C.DockName, QString::fromLatin1(row.DockNameBefore));
    });
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Dock().CommandNames().contains("WEE"), row.Written);
    EXPECT_EQ(cfg->Calls.count("Updated"), row.Written ? 1 : 0);
    EXPECT_EQ(DockName(SimConfig(rig)), QString::fromLatin1(row.DockNameAfter));
    EXPECT_EQ(rig.Frame->DockDescription(), QString::fromLatin1(row.Description));
    EXPECT_EQ(rig.Pages.tabText(0), QString::fromLatin1(row.Tab));
    EXPECT_EQ(rig.Status.gbDockStatus()->title(), QString::fromLatin1(row.Group));
    EXPECT_EQ(rig.Status.gbDockStatus()->toolTip(), QString::fromLatin1(row.Description));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameStartUpName,
    ::testing::Values(
        NameRow{"AliasWrittenToTheDock", "Line 3", true, "Old", true, "Line 3", "Line 3", "Line 3 (12345)",
                "Line 3 (12345)"},
        NameRow{"AliasKeptOffTheDock", "Line 3", false, "Old", false, "Old", "Line 3", "Line 3 (12345)",
                "Line 3 (12345)"},
        NameRow{"DocksNameBecomesTheDescription", "", false, "Old", false, "Old", "Old", "Old (12345)", "Old (12345)"},
        NameRow{"EmptyAliasClearsTheDocksName", "", true, "Old", true, "", "", "Norvale Dock (12345)", "Dock (12345)"},
        // The trimmed alias goes to the dock, cut at the trimmed length.
        NameRow{"PaddedAliasIsWrittenTrimmed", "  Line 3  ", true, "Old", true, "Line 3", "  Line 3  ",
                "  Line 3   (12345)", "Line 3 (12345)"},
        NameRow{"SameNameIsNotWritten", "Line 3", true, "Line 3", false, "Line 3", "Line 3", "Line 3 (12345)",
                "Line 3 (12345)"},
        NameRow{"LongAliasCutAt24", "A dock name of thirty-two chars!", true, "Old", true,
                "A dock name of thirty-tw", "A dock name of thirty-two chars!", "A dock name of thirty-two chars! (12345)",
                "A dock name of thirty-two char (12345)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FrameStartUp, EmailSettingsFollowTheOptions)
{
    {
        SCOPED_TRACE("option set on the dock, e-mail off in the options: cleared and written");
        FrameRig rig;
        rig.EditDockConfig([](TDockConfigRecord& C) { C.SetOptionBit(dockconfig::Enable_EmailingIndex, true); });
        ASSERT_TRUE(rig.Start());
        EXPECT_TRUE(rig.Dock().CommandNames().contains("WEE"));
        EXPECT_FALSE(SimConfig(rig).OptionBit(dockconfig::Enable_EmailingIndex));
    }
    {
        SCOPED_TRACE("both off: nothing written");
        FrameRig rig;
        ASSERT_TRUE(rig.Start());
        EXPECT_FALSE(rig.Dock().CommandNames().contains("WEE"));
    }
    {
        SCOPED_TRACE("e-mail on: server, recipient and text written");
        FrameRig rig;
        PanelWatch watch(rig.MainBar, 1);
        rig.Options().EmailEnabled = true;
        rig.Options().SMTPAddress = {10, 1, 2, 3};
        rig.Options().EmailRecipient = QStringLiteral("tech@example.com");
        rig.Options().EmailAddedText = QString(60, QLatin1Char('x'));
        rig.EditDockConfig([](TDockConfigRecord& C) { C.EmailAddress.fill('?'); });
        ASSERT_TRUE(rig.Start());
        const TDockConfigRecord c = SimConfig(rig);
        EXPECT_TRUE(c.OptionBit(dockconfig::Enable_EmailingIndex));
        EXPECT_EQ(c.SmtpServer, (std::array<uint8_t, 4>{10, 1, 2, 3}));
        EXPECT_EQ(TfraDockInfo::ByteArrayToStr(c.EmailAddress, 49), "tech@example.com");
        EXPECT_EQ(c.EmailAddress[16], 0);  // zeros after the shorter text
        EXPECT_EQ(c.EmailAddress[49], 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(c.EmailExtraText.data()), 50), QByteArray(50, 'x'));
        EXPECT_TRUE(watch.Texts.contains("Updating Email Settings on Dock 12345"));
    }
}

TEST(FrameStartUp, ConfigurationUnreadableOnceIsReadOnTheSecondAttempt)
{
    FrameRig rig;
    PanelWatch watch(rig.MainBar, 0);
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "REE");
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(watch.Texts.contains("Initializing Dock Retry 2"));
    // Two reads of the start-up, then the dock memory check reads the record
    // words afresh.
    EXPECT_EQ(rig.Dock().CommandNames().count("REE"), 3);
    EXPECT_EQ(rig.Frame->DockActive(), 1);
}

TEST(FrameStartUp, ConfigurationUnreadableTwiceFails)
{
    FrameRig rig;
    rig.Dock().ArmFault(sim::DockFault::Nak, 2, "REE");
    EXPECT_FALSE(rig.Start());
    EXPECT_EQ(rig.Dock().CommandNames().count("REE"), 2);
    // The dock stays enabled, so no error box; the frame counts as active.
    EXPECT_EQ(rig.Frame->DockActive(), 1);
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty());
}

TEST(FrameStartUp, UsbDockStartsWithItsOwnPowerAndPanels)
{
    FrameRig rig(DockKind::Usb);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.Frame->IsNetworkDock(), 0);
    EXPECT_EQ(rig.Widget<TPanelStatusBar>("stbAction")->PanelText(1), "USB");
    EXPECT_FALSE(rig.Frame->tmr_NetworkActivity.isActive());
    EXPECT_FALSE(rig.Lamp("ledACPower")->Hint().isEmpty());
    // Data arrived on the pipes.
    EXPECT_EQ(rig.Frame->DockConnected(), 1);
    EXPECT_TRUE(rig.Widget<TPanelStatusBar>("stbAction")->PanelText(2).startsWith("Data on USB CH "));
}

TEST(FrameStartUp, ShopModesShowTheAdvancedGroup)
{
    for (uint16_t mode : {RunMode::Normal, RunMode::Shop, RunMode::QC}) {
        SCOPED_TRACE(mode);
        FrameRig rig;
        rig.Options().SoftwareType = mode;
        ASSERT_TRUE(rig.Start());
        const bool shop = mode != RunMode::Normal;
        EXPECT_EQ(!rig.Widget("gbDockAdvanced")->isHidden(), shop);
        EXPECT_EQ(!rig.Widget("gbLCDDisplay")->isHidden(), !shop);
        EXPECT_EQ(!rig.Widget("tbrPumpSpeed")->isHidden(), shop);
        EXPECT_TRUE(rig.Widget("gbAccessPin")->isHidden());
    }
}

// The dock's commands of a start-up that no session interrupted: the busy
// question, slave mode, the configuration (the page reads the battery
// twice), the clock, the wait for slave mode, the dock memory check, the
// instrument link's slave mode and the firmware check.
const QStringList StartUpCommands{"GST", "SLV", "REE", "ADC", "ADC", "STC", "SLV", "REE", "SLV", "GFD"};

// When an instrument comes into the dock, against the start-up's
// conversation with the dock.
struct SeatedRow {
    const char* Name;
    DockKind Kind;
    const char* Command;  // it arrives as the dock takes this command; nullptr: before the dock connects
    int Occurrence;       // the how-manieth of those commands
    // Seated before the dock connects, the dock reports it as the channels
    // connect: this many of those reports (in range, linked) reach the
    // frame before its start-up begins, as when the start-up comes late on
    // a busy machine. 0: the start-up follows the enabling at once.
    int HeardBeforeStartUp = 0;
};

// Tests are named by the row.
void PrintTo(const SeatedRow& Row, std::ostream* Out) { *Out << Row.Name; }

class FrameStartUpSeated : public ::testing::TestWithParam<SeatedRow> {};

// Whenever the instrument came, its session runs once the dock runs: the
// start-up's conversation goes on undisturbed, then the instrument is
// connected, tested, stored and released, once.
TEST_P(FrameStartUpSeated, InstrumentGetsItsSessionOnceTheDockRuns)
{
    const SeatedRow& row = GetParam();
    FrameRig rig(row.Kind);
    rig.Session().SetScript(sim::BumpPassScript());
    int seen = 0;
    if (row.Command)
        rig.Session().WhenCommand(
            row.Command,
            [&] {
                if (++seen == row.Occurrence)
                    rig.Session().ArriveInstrument();
            },
            row.Occurrence);
    else
        rig.Session().ArriveInstrument();

    if (row.HeardBeforeStartUp > 0) {
        rig.CountReports();
        ASSERT_TRUE(rig.Frame->DockEnable());
        ASSERT_TRUE(rig.WaitReports(row.HeardBeforeStartUp));
        ASSERT_TRUE(rig.StartEnabled());
    } else {
        ASSERT_TRUE(rig.Start());
    }
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 20000)) << rig.Memo().join('\n').toStdString();
    EXPECT_EQ(rig.Session().Arrivals(), 1);
    EXPECT_EQ(rig.Session().TestsRun(), 1);
    ASSERT_TRUE(rig.WaitReleased());
    EXPECT_EQ(rig.Session().Releases(), 1);
    EXPECT_EQ(rig.Dock().CommandNames().mid(0, StartUpCommands.size()), StartUpCommands);
    const QStringList memo = rig.Memo();
    EXPECT_EQ(memo.value(0), "Infrared Device in Range") << memo.join('\n').toStdString();
    EXPECT_EQ(memo.value(1), "Infrared Connection Established");
    EXPECT_TRUE(memo.contains("Testing Completed"));
    EXPECT_EQ(rig.Writers->Log().filter("UpdateDatabase QN 004012345").size(), 1) << rig.Writers->Log().join('|').toStdString();
    EXPECT_TRUE(testing_support::Recorder().Messages().isEmpty())
        << testing_support::Recorder().Messages().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameStartUpSeated,
    ::testing::Values(SeatedRow{"SeatedBeforeTheNetworkDockConnects", DockKind::Network, nullptr, 0},
                      SeatedRow{"SeatedBeforeTheUsbDockConnects", DockKind::Usb, nullptr, 0},
                      SeatedRow{"ArrivesAtTheBusyQuestion", DockKind::Network, "GST", 1},
                      SeatedRow{"ArrivesAtSlaveMode", DockKind::Network, "SLV", 1},
                      SeatedRow{"ArrivesAtTheConfigurationRead", DockKind::Network, "REE", 1},
                      SeatedRow{"ArrivesAtTheBatteryRead", DockKind::Network, "ADC", 1},
                      SeatedRow{"ArrivesAtTheClock", DockKind::Network, "STC", 1},
                      SeatedRow{"ArrivesAtTheWaitForSlaveMode", DockKind::Network, "SLV", 2},
                      SeatedRow{"ArrivesAtTheDockMemoryCheck", DockKind::Network, "REE", 2},
                      SeatedRow{"ArrivesAtTheInstrumentLinksSlaveMode", DockKind::Network, "SLV", 3},
                      SeatedRow{"ArrivesAtTheFirmwareCheck", DockKind::Network, "GFD", 1},
                      SeatedRow{"ArrivesAtTheClockOfAUsbDock", DockKind::Usb, "STC", 1},
                      SeatedRow{"LinkedHeardBeforeTheNetworkDockStarts", DockKind::Network, nullptr, 0, 2},
                      SeatedRow{"LinkedHeardBeforeTheUsbDockStarts", DockKind::Usb, nullptr, 0, 2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Runs Action the first time the dock takes Command.
void OnFirst(FrameRig& Rig, const char* Command, std::function<void()> Action)
{
    Rig.Session().WhenCommand(Command, std::move(Action), 1);
}

TEST(FrameStartUp, InstrumentTakenOutDuringTheStartUpLeavesNothingToDo)
{
    FrameRig rig;
    OnFirst(rig, "GST", [&] { rig.Session().ArriveInstrument(); });
    OnFirst(rig, "STC", [&] { rig.Session().RemoveInstrument(); });
    ASSERT_TRUE(rig.Start());
    // Nothing ran for it and nothing waits: no arrival, no removal to show.
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_FALSE(rig.MemoHas("Infrared Device in Range"));
    for (const QString& line : rig.Memo())
        EXPECT_FALSE(line.startsWith("Device Removed at")) << line.toStdString();
    EXPECT_FALSE(rig.Frame->PelkoLink1()->Connected());
    EXPECT_EQ(rig.Frame->DockIdle(), 1);

    // The next instrument gets its session as usual.
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 20000)) << rig.Memo().join('\n').toStdString();
    EXPECT_EQ(rig.Session().TestsRun(), 1);
}

TEST(FrameStartUp, InstrumentTakenOutBeforeTheStartUpLeavesNothingToDo)
{
    FrameRig rig;
    rig.Session().ArriveInstrument();
    rig.CountReports();
    ASSERT_TRUE(rig.Frame->DockEnable());
    // In range and linked as the channels connect; then link lost and taken
    // out, all before the start-up begins.
    ASSERT_TRUE(rig.WaitReports(2));
    rig.Session().RemoveInstrument();
    ASSERT_TRUE(rig.WaitReports(4));
    ASSERT_TRUE(rig.StartEnabled());
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_FALSE(rig.MemoHas("Infrared Device in Range"));
    EXPECT_FALSE(rig.Frame->PelkoLink1()->Connected());
    EXPECT_EQ(rig.Frame->DockIdle(), 1);

    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 20000)) << rig.Memo().join('\n').toStdString();
    EXPECT_EQ(rig.Session().TestsRun(), 1);
}

// The arrival is shown, then its failure, with the fault lamp.
void ExpectFailedConnectionShownAfterTheArrival(FrameRig& Rig)
{
    ASSERT_TRUE(Rig.WaitMemo("Instrument Failed to Connect")) << Rig.Memo().join('\n').toStdString();
    EXPECT_EQ(Rig.Memo(), (QStringList{"Infrared Device in Range", "Instrument Failed to Connect"}));
    EXPECT_TRUE(Rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Instrument Failed to Connect");
    EXPECT_FALSE(Rig.Frame->PelkoLink1()->Connected());
}

TEST(FrameStartUp, FailedConnectionDuringTheStartUpIsShownAfterTheArrival)
{
    FrameRig rig;
    rig.Session().ArmFault(sim::SessionFault::FailToConnect, 1);
    OnFirst(rig, "GST", [&] { rig.Session().ArriveInstrument(); });
    ASSERT_TRUE(rig.Start());
    ExpectFailedConnectionShownAfterTheArrival(rig);
}

// Seated before the dock connects, the instrument fails to connect: both
// reports come before the frame is live, and are shown once it runs.
TEST(FrameStartUp, FailedConnectionBeforeTheFrameIsLiveIsShownAfterTheArrival)
{
    FrameRig rig;
    rig.Session().ArmFault(sim::SessionFault::FailToConnect, 1);
    rig.Session().ArriveInstrument();
    rig.CountReports();
    ASSERT_TRUE(rig.Frame->DockEnable());
    ASSERT_TRUE(rig.WaitReports(2));  // in range, failed to connect
    ASSERT_EQ(rig.Frame->LiveMode(), 0);
    ASSERT_TRUE(rig.StartEnabled());
    ExpectFailedConnectionShownAfterTheArrival(rig);
}

// The dock heard an instrument on its first connection, then went; the
// instrument was taken out while nobody heard the dock. The new connection
// forgets what the earlier one brought: nothing is served.
TEST(FrameStartUp, ANewConnectionForgetsTheArrivalAnEarlierOneHeld)
{
    FrameRig rig;
    rig.Session().ArriveInstrument();
    rig.CountReports();
    ASSERT_TRUE(rig.Frame->DockEnable());
    ASSERT_TRUE(rig.WaitReports(2));  // in range, linked
    rig.Frame->NorvaleDock1()->SetEnabled(false);
    ASSERT_TRUE(platform::PumpUntil([&] { return !rig.Net->HostConnected(); }, 10000));
    rig.Session().RemoveInstrument();
    ASSERT_TRUE(rig.Start());
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_FALSE(rig.MemoHas("Infrared Device in Range")) << rig.Memo().join('\n').toStdString();
    EXPECT_FALSE(rig.Frame->PelkoLink1()->Connected());
    EXPECT_EQ(rig.Frame->DockIdle(), 1);
    EXPECT_EQ(rig.Session().Arrivals(), 1);

    // The next instrument gets its session as usual.
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 20000)) << rig.Memo().join('\n').toStdString();
    EXPECT_EQ(rig.Session().TestsRun(), 1);
}

TEST(FrameStartUp, LinkLostDuringTheStartUpLeavesTheInstrumentInRangeOnly)
{
    FrameRig rig;
    OnFirst(rig, "GST", [&] { rig.Session().ArriveInstrument(); });
    // Linked first (the dock's report goes out a moment after the arrival's).
    OnFirst(rig, "STC", [&] {
        ASSERT_TRUE(platform::PumpUntil([&] { return rig.Session().IsLinked(); }, 10000));
        rig.Session().BreakLink();
    });
    ASSERT_TRUE(rig.Start());
    // The dock holds the instrument without a link: its arrival is shown,
    // and nothing is asked of it until the dock links it again.
    EXPECT_FALSE(rig.Frame->PelkoLink1()->Connected());
    ASSERT_TRUE(rig.WaitMemo("Infrared Device in Range"));
    EXPECT_FALSE(rig.MemoHas("Infrared Connection Established"));
    EXPECT_EQ(rig.Session().State(), sim::SimSessionState::InRange);
}

TEST(FrameStartUp, DebugLinesNameTheDockOnceItsSerialIsKnown)
{
    FakeDebugWindow debug;
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    const QStringList lines = debug.Lines();
    auto has = [&](const QString& Tail) {
        for (const QString& l : lines)
            if (l.endsWith(Tail))
                return true;
        return false;
    };
    EXPECT_TRUE(has(": Dock(N/A) Sent Data: GST"));
    EXPECT_TRUE(has(": Dock(N/A) Received Data: ACKI"));
    EXPECT_TRUE(has(": Dock(12345) Sent Data: SLV"));
    rig.Frame->DebugWindow1Click();
    EXPECT_EQ(debug.Shown, 1);
}

}  // namespace
