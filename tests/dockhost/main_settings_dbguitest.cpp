// The whole program with settings and table values that are wrong or
// unusual: interval settings out of the dock setup window's lists arm the
// timers as stored (a negative one as the default); an empty or relative location
// of a launched program offers, enables and starts nothing from the current
// folder; dock table addresses with leading zeros reach their dock (read as
// decimal); Esc that closes a message box during the start-up does not
// abandon it.

#include "MainRig.h"

#include "dockframe/ListeningMode.h"
#include "dockhost/MainTexts.h"
#include "platform/gui/MessageBoxDialogs.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <limits>

#include <arpa/inet.h>

using namespace main_testing;
using testing_support::Recorder;

namespace {

class MainSettingsTest : public MainProgramTest {
protected:
    // A fresh program (registry, folders, docks) for the next case of a table.
    void NewRig()
    {
        Rig.reset();  // the old program's end clears what the new one binds
        Rig = std::make_unique<MainRig>();
        Rig->UseDatabase(Db->Server());
        Recorder().Clear();
    }
};

// The current folder for the lifetime of the object.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const QString& Folder) : Previous(QDir::currentPath())
    {
        EXPECT_TRUE(QDir::setCurrent(Folder));
    }
    ~ScopedCurrentFolder() { QDir::setCurrent(Previous); }

private:
    QString Previous;
};

// A program that leaves a file "<Marker>" when it runs.
void PlantProgram(const QString& Path, const QString& Marker)
{
    QFile script(Path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(Marker).toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

struct IntervalCase {
    const char* Name;
    const char* Verify;
    const char* Listening;
    const char* Units;
    qint64 VerifyMs;  // the verification timer's period
    qint64 ListenMs;  // the wait before the next listening pass
};

constexpr qint64 Minute = 60000;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;

}  // namespace

TEST_F(MainSettingsTest, StoredIntervalsArmTheTimersAsStored)
{
    platform::ScopedDelay enable{listendelays::EnableWait, 3000};
    platform::ScopedDelay disable{listendelays::DisableWait, 3000};
    platform::ScopedDelay grace{listendelays::PingGrace, 200};
    platform::ScopedDelay first{framedelays::FirstListeningPass, 1};
    // Values outside the dock setup window's lists run as stored. 0 stands
    // for 30 (units: minutes); no number and a negative period keep 10; a
    // verification period longer than the timer holds arms the longest it
    // holds; a unit other than 1..3 waits 10 minutes.
    constexpr qint64 Longest = std::numeric_limits<int>::max();
    const IntervalCase cases[] = {
        {"one", "1", "1", "1", Minute, Minute},
        {"below the lists", "4", "4", "2", 4 * Minute, 4 * Hour},
        {"the lists' first", "5", "5", "3", 5 * Minute, 5 * Day},
        {"the lists' last", "60", "60", "1", 60 * Minute, 60 * Minute},
        {"above the lists", "61", "61", "2", 61 * Minute, 61 * Hour},
        {"zero", "0", "0", "0", 30 * Minute, 30 * Minute},
        {"negative", "-3", "-3", "-1", 10 * Minute, 10 * Minute},
        {"the largest", "2147483647", "2147483647", "3", Longest, 2147483647 * Day},
        {"no number", "abc", "abc", "abc", 10 * Minute, 10 * Minute},
        {"unit out of range", "7", "7", "4", 7 * Minute, 10 * Minute},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NewRig();
        MainRig::Write(NorvaleRegKey, QStringLiteral("NetworkVerifyInterval"), QString::fromLatin1(c.Verify));
        MainRig::Write(NorvaleRegKey, QStringLiteral("ListeningModeInterval"), QString::fromLatin1(c.Listening));
        MainRig::Write(NorvaleRegKey, QStringLiteral("ListeningModeUnits"), QString::fromLatin1(c.Units));
        Rig->CreateDockTable();
        Rig->AddNetworkDock(10001);
        Rig->AddNetworkDock(301, DockModes::Listening);
        Rig->Start();
        ASSERT_EQ(Rig->Main().ReadyDockCount(), 1);

        TfraDockInfo* live = Rig->Frame(0);
        ASSERT_TRUE(platform::PumpUntil([&] { return live->tmr_NetworkActivity.isActive(); }, 10000));
        EXPECT_EQ(live->tmr_NetworkActivity.interval(), c.VerifyMs);

        ASSERT_NE(Rig->Main().ListeningFrame(), nullptr);
        TListeningMode& mode = *Rig->Main().ListeningFrame()->ListeningMode();
        ASSERT_TRUE(platform::PumpUntil([&] { return mode.FirstListeningPass() == 0 && !mode.PassRunning(); },
                                        15000));
        const qint64 due = mode.NextPassDueInMs();
        EXPECT_LE(due, c.ListenMs);
        EXPECT_GT(due, c.ListenMs - Minute) << "the next pass is due in " << due << " ms";
        Rig.reset();
    }
}

TEST_F(MainSettingsTest, AnEmptyOrRelativeProgramLocationOffersEnablesAndStartsNothing)
{
    // Programs of the launched names in the current folder and below it.
    QTemporaryDir current;
    ASSERT_TRUE(QDir(current.path()).mkpath(QStringLiteral("tools")));
    const QString marker = current.filePath(QStringLiteral("ran"));
    for (const QString& folder : {current.path(), current.filePath(QStringLiteral("tools"))})
        for (const QString& name : {maintexts::AdministratorFile, maintexts::DatabaseManagerFile})
            PlantProgram(folder + QLatin1Char('/') + name, marker);
    ScopedCurrentFolder in(current.path());

    for (const QString& location : {QString(), QStringLiteral("./"), QStringLiteral("tools/")}) {
        SCOPED_TRACE(location.toStdString());
        NewRig();
        MainRig::Write(VendalRegKey, QStringLiteral("TLVProLocation"), location);
        // No database settings: the administration program would be offered.
        MainRig::Write(SQLServerKey, QStringLiteral("ServerName"), QString());

        Rig->Create();
        EXPECT_TRUE(Recorder().Questions().isEmpty()) << "nothing is offered";
        EXPECT_EQ(Recorder().Messages(),
                  QStringList({maintexts::NoDatabaseSettingsText.arg(QString(), QStringLiteral("Quilant Norvale"),
                                                                      Rig->Registry.Path())}));
        EXPECT_EQ(Rig->EndRequests, 1);
        EXPECT_FALSE(Rig->Main().LaunchAdministrator());
        EXPECT_FALSE(Rig->Main().TLVLaunch()->isEnabled()) << "no database manager to launch";

        Recorder().Clear();
        Rig->Main().TLVLaunchClick();
        const QString shown = location.isEmpty() ? QString() : location;
        EXPECT_EQ(Recorder().Messages(),
                  QStringList({shown + maintexts::DatabaseManagerFile +
                               QStringLiteral(" could not be found!  The software may have to be installed.")}));
        Rig->Main().close();
        Rig.reset();
    }
    platform::PumpFor(100);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "a program of the current folder ran";
}

TEST_F(MainSettingsTest, TableAddressesWithLeadingZerosReachTheirDockAsDecimal)
{
    // A dock on a loopback address whose octets are all two-digit numbers:
    // written with three digits each, every octet has a leading zero, and an
    // octal reading of the text names another address (or none).
    Rig->CreateDockTable();
    auto dock = std::make_unique<sim::SimNetworkDock>();
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    QHostAddress address;
    for (quint32 k = 0; k < 80 && address.isNull(); ++k) {
        const QHostAddress candidate((127u << 24) | ((10u + pid % 80u) << 16) | ((10u + (pid / 80u) % 80u) << 8) |
                                     (10u + k));
        if (dock->Start(candidate))
            address = candidate;
    }
    ASSERT_FALSE(address.isNull()) << "no free loopback address";
    const quint32 ip = address.toIPv4Address();
    const QString padded = QStringLiteral("%1.%2.%3.%4")
                               .arg(ip >> 24, 3, 10, QLatin1Char('0'))
                               .arg((ip >> 16) & 0xFF, 3, 10, QLatin1Char('0'))
                               .arg((ip >> 8) & 0xFF, 3, 10, QLatin1Char('0'))
                               .arg(ip & 0xFF, 3, 10, QLatin1Char('0'));
    in_addr octal{};
    ASSERT_TRUE(inet_aton(padded.toLatin1().constData(), &octal) == 0 || ntohl(octal.s_addr) != ip)
        << padded.toStdString() << " means the same address in octal";
    dock->Dock().ConfigImage = sim::dockimage::SessionConfigImage(10001);
    Rig->AddRow(QStringLiteral("10001"), padded, DockModes::Live, QStringLiteral("Bay Z"));
    Rig->Docks.push_back(std::move(dock));

    Rig->Start();

    ASSERT_EQ(Rig->Main().ReadyDockCount(), 1) << Recorder().Messages().join("\n").toStdString();
    EXPECT_TRUE(Rig->Commands(0).contains(QStringLiteral("REE"))) << "the dock was reached";
    EXPECT_EQ(Rig->Frame(0)->NorvaleDock1()->EthernetAddress(), address.toString());
    EXPECT_TRUE(Rig->Echo->AskedAddresses().contains(address.toString())) << "the echo went to the dock";
    EXPECT_EQ(Rig->Frame(0)->DockDescription(), QStringLiteral("Bay Z")) << "its row was found by its address";
}

TEST_F(MainSettingsTest, EscThatClosesAMessageBoxDoesNotAbandonTheStartUp)
{
    // The program's own message boxes; Esc goes to each box that shows.
    platform::MessageBoxDialogs boxes(QStringLiteral("Quilant Norvale"));
    platform::ScopedDialogs installed(&boxes);
    QStringList seen;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.size() > 5)
            return;
        seen << box->text();
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        PressEscape(target);
    });
    escape.start(5);

    // No dock table: "The Dock Setup Database is missing!" is shown first.
    Rig->AddUsbDock(20001);
    Rig->Start();
    escape.stop();

    ASSERT_EQ(seen.size(), 1) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("The Dock Setup Database is missing!")));
    EXPECT_EQ(Rig->EndRequests, 0);
    EXPECT_EQ(Rig->Main().ReadyDockCount(), 1) << "the start-up went on";
    EXPECT_NE(Rig->Main().stbAction()->PanelText(1), maintexts::EscapeText);
    EXPECT_TRUE(Rig->Main().isEnabled());

    // An Esc of the user's own still counts.
    const int before = Rig->Main().EscPresses();
    PressEscape(&Rig->Main());
    EXPECT_EQ(Rig->Main().EscPresses(), before + 1);
}
