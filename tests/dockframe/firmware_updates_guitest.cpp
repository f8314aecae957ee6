// The frame's firmware concern against the simulated dock and instrument:
// the dock firmware decision after start-up (versions, date texts, an
// unreadable dock date, the answer), the files it refuses, whole dock uploads
// over TCP and USB with each failure, one question for two docks, and the
// instrument upgrade of a docking session (progress, results, a missing
// loader).

#include "FrameRig.h"

#include "dockframe/DockStep.h"
#include "dockframe/FirmwareUpdates.h"
#include "links/DeviceImages.h"
#include "support/LogSamples.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

using namespace frame_testing;
using flash_testing::DockFlashImage;
using flash_testing::WriteFile;
using platform::ScopedDelay;
using testing_support::Recorder;

namespace {

const QString Gap = QStringLiteral("\r\n\r\n");
const QString CheckedStatus = QStringLiteral("Last Action: Dock Flash Version Checked...");

// The dock component's upload pauses, shortened.
struct UploadDelays {
    ScopedDelay d1{TNorvaleDock::KernelPollPause, 1};
    ScopedDelay d2{TNorvaleDock::KernelSettlePause, 5};
    ScopedDelay d3{TNorvaleDock::KernelProgramPause, 5};
    ScopedDelay d4{TNorvaleDock::KernelRetryPause, 5};
    ScopedDelay d5{TNorvaleDock::KernelTailPollPause, 2};
    ScopedDelay d6{TNorvaleDock::KernelTailPause, 5};
    ScopedDelay d7{TNorvaleDock::FlashErasePause, 5};
    // The acknowledgements are waited for 200 of these: long enough for a
    // busy machine, reached only where acknowledgements are missing.
    ScopedDelay d8{TNorvaleDock::FlashPollPause, 50};
    ScopedDelay d9{TNorvaleDock::ResetExtraTime, 600};
    ScopedDelay d10{quilant::FlashStepTimeOut, 3000};
};

// A frame on a simulated dock with a chosen firmware, a dock firmware file
// of a chosen version and date, the device code files, and a record of the
// program ends the frame asks for.
class FirmwareRig : public FrameRig {
public:
    explicit FirmwareRig(DockKind Kind = DockKind::Network) : FrameRig(Kind)
    {
        Kernel = flash_testing::WriteImage(CodeDir.path(), deviceimages::TDeviceImage::Kernel, 12);
        TcpKernel = flash_testing::WriteImage(CodeDir.path(), deviceimages::TDeviceImage::TcpKernel, 11);
        Frame->OnEndProgram = [this](QObject* Sender) {
            EXPECT_EQ(Sender, Frame.get());
            ++Ends;
        };
        // The dock's acknowledgement bytes that the frame's dock has not yet
        // counted stay under 100: a busy machine that reads late would
        // otherwise take them as one long piece, which the dock component
        // drops as no acknowledgement.
        Dock().AckPace = [this](int Sent) { return Sent - Frame->NorvaleDock1()->FlashAckCount() < 100; };
    }

    void SetDockFirmware(int Version, const QByteArray& Date)
    {
        EditDockConfig([Version](TDockConfigRecord& C) { C.FirmwareVersion = uint16_t(Version); });
        // Docks below 6.00 send the short configuration record.
        Dock().ConfigReplyLength = Version < 600 ? TNorvaleDock::ConfigShortSize : TNorvaleDock::ConfigImageSize;
        if (Date.isEmpty())
            Dock().ArmFault(sim::DockFault::Nak, 1, "GFD");  // the date cannot be read
        else
            Dock().FlashDate = Date;
    }
    QByteArray SetFile(int Version, const QByteArray& Date)
    {
        DockFlashFile = QStringLiteral("Norvale%1.bin").arg(Version);
        Image = DockFlashImage(Version, Date);
        EXPECT_TRUE(WriteFile(QDir(FlashDir.path()).filePath(DockFlashFile), Image));
        return Image;
    }

    // Starts the dock and waits until the firmware check (and any upload) ended.
    bool StartAndCheck()
    {
        const bool started = Start();
        return started && platform::PumpUntil([&] { return Frame->StartingUp() == 0; }, 60000);
    }

    // The dock's commands from the check's "GFD" on (none without one).
    QStringList CheckCommands()
    {
        const QStringList all = Dock().CommandNames();
        const qsizetype gfd = all.indexOf(QStringLiteral("GFD"));
        return gfd >= 0 ? all.mid(gfd) : QStringList();
    }
    QString StatusText() const { return Widget<TPanelStatusBar>("stbAction")->PanelText(0); }
    QString LabelText(const char* Name) const { return Widget<QLabel>(Name)->text(); }

    UploadDelays Upload;
    QTemporaryDir CodeDir;
    deviceimages::ScopedFolder Code{CodeDir.path()};
    QByteArray Kernel, TcpKernel, Image;
    int Ends = 0;
};

QString Question(const QString& To, const QString& ToDate, const QString& From, const QString& FromDate)
{
    return QStringLiteral("The Dock 12345 flash must be upgraded to %1 (%2) from %3 (%4) to function with this "
                          "version of Quilant Norvale!")
               .arg(To, ToDate, From, FromDate) +
           Gap + QStringLiteral("Do you want to upgrade the flash on all docks?");
}

// --- the decision after start-up -----------------------------------------------------------

enum class Outcome { Checked, AskedThenEnded, TooOld };

struct DecisionRow {
    const char* Name;
    int DockVersion;
    QByteArray DockDate;  // empty: "GFD" refused
    int FileVersion;
    QByteArray FileDate;
    Outcome Want;
};

class DockFlashDecision : public ::testing::TestWithParam<DecisionRow> {};

TEST_P(DockFlashDecision, AfterStartUp)
{
    const DecisionRow& row = GetParam();
    FirmwareRig rig;
    rig.SetDockFirmware(row.DockVersion, row.DockDate);
    rig.SetFile(row.FileVersion, row.FileDate);
    // Every question is answered No.
    ASSERT_TRUE(rig.StartAndCheck());

    const TFrameState& f = rig.Frame->State();
    const QString dockText = dockflashfiles::VersionText(row.DockVersion);
    const QString fileText = dockflashfiles::VersionText(row.FileVersion);
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_EQ(f.FlashUploaded, 0);
    EXPECT_EQ(f.FlashUploadFailed, 0);
    EXPECT_EQ(rig.LabelText("lblDockCurrentFlashValue"), dockText);
    EXPECT_EQ(rig.LabelText("lblDockNewFlashValue"), fileText);
    EXPECT_EQ(rig.LabelText("lblDockNewFlashDateValue"), QString::fromLatin1(row.FileDate));
    EXPECT_FALSE(rig.Dock().CommandNames().contains("LDK"));

    switch (row.Want) {
    case Outcome::Checked:
        EXPECT_TRUE(Recorder().Questions().isEmpty());
        EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
        EXPECT_EQ(rig.CheckCommands(), QStringList{"GFD"});
        EXPECT_EQ(f.DockIdle, 1);
        EXPECT_EQ(f.FlashLinkLost, 0);
        EXPECT_EQ(f.FlashUploading, 0);
        EXPECT_EQ(rig.Ends, 0);
        EXPECT_TRUE(rig.Frame->NorvaleDock1()->Enabled());
        EXPECT_EQ(rig.StatusText(), CheckedStatus);
        EXPECT_TRUE(rig.Widget("gDockFlashUpload")->isHidden());
        EXPECT_TRUE(rig.Widget("pgeDockInfo")->isEnabled());
        break;
    case Outcome::AskedThenEnded: {
        const QString dockDate = row.DockDate.isEmpty() ? QStringLiteral("N/A") : QString::fromLatin1(row.DockDate);
        EXPECT_EQ(Recorder().Questions(),
                  QStringList{Question(fileText, QString::fromLatin1(row.FileDate), dockText, dockDate)});
        EXPECT_TRUE(Recorder().Messages().isEmpty());
        // Pump off, master mode, dock disabled; the program ends.
        EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "PSS", "MST"}));
        EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
        EXPECT_EQ(f.FlashLinkLost, 1);
        EXPECT_EQ(rig.Ends, 1);
        EXPECT_TRUE(rig.Options().AskDockFlashUpgrade);  // only Yes counts for the other docks
        // The upload page was shown for the question.
        EXPECT_FALSE(rig.Widget("gDockFlashUpload")->isHidden());
        EXPECT_EQ(rig.Widget("gDockFlashUpload")->geometry(), QRect(160, 128, 369, 161));
        EXPECT_TRUE(rig.Widget("gbDockMainInfo")->isHidden());
        EXPECT_TRUE(rig.Widget("gbDockActions")->isHidden());
        EXPECT_EQ(rig.Widget<QPushButton>("cmd_Advanced")->text(), "Advanced >>");
        break;
    }
    case Outcome::TooOld:
        EXPECT_TRUE(Recorder().Questions().isEmpty());
        EXPECT_EQ(Recorder().Messages(),
                  QStringList{QStringLiteral("The current Quilant Norvale Dock firmware is %1.  The firmware must be "
                                             "upgraded to version %2.")
                                      .arg(dockText, fileText) +
                              Gap + "Please use the Quilant Norvale Flash Upload Utility to upload the new Flash!"});
        EXPECT_FALSE(rig.Dock().CommandNames().contains("GFD"));
        EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
        EXPECT_EQ(f.FlashLinkLost, 1);
        EXPECT_EQ(rig.Ends, 1);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DockFlashDecision,
    ::testing::Values(
        DecisionRow{"SameVersionSameDate", 610, "Mar 03 2009", 610, "Mar 03 2009", Outcome::Checked},
        DecisionRow{"V107SameVersionSameDate", 107, "Mar 03 2009", 107, "Mar 03 2009", Outcome::Checked},
        DecisionRow{"V107NewerFile", 107, "Mar 03 2009", 612, "Apr 21 2010", Outcome::AskedThenEnded},
        DecisionRow{"NewerFileWithEarlierDate", 610, "Mar 03 2009", 612, "Jan 01 2001", Outcome::AskedThenEnded},
        DecisionRow{"OlderFileWithLaterDate", 612, "Mar 03 2009", 610, "Dec 31 2099", Outcome::Checked},
        DecisionRow{"SameVersionLaterDate", 610, "Mar 03 2009", 610, "Mar 04 2009", Outcome::AskedThenEnded},
        DecisionRow{"SameVersionEarlierDate", 610, "Mar 03 2009", 610, "Mar 02 2009", Outcome::Checked},
        // Character order, not the calendar: "Apr 01 2010" sorts before "Mar 03 2009".
        DecisionRow{"SameVersionCharacterOrder", 610, "Mar 03 2009", 610, "Apr 01 2010", Outcome::Checked},
        // An unreadable dock date is "N/A": 'O' sorts after 'N', 'M' before it.
        DecisionRow{"DateUnreadableFileSortsAfter", 610, "", 610, "Oct 01 2010", Outcome::AskedThenEnded},
        DecisionRow{"DateUnreadableFileSortsBefore", 610, "", 610, "May 05 2011", Outcome::Checked},
        DecisionRow{"DateUnreadableNewerFile", 610, "", 612, "Apr 21 2010", Outcome::AskedThenEnded},
        DecisionRow{"V106NewerFile", 106, "Mar 03 2009", 612, "Apr 21 2010", Outcome::TooOld},
        DecisionRow{"V106OlderFile", 106, "Mar 03 2009", 100, "Jan 01 2001", Outcome::TooOld},
        DecisionRow{"V100SameFile", 100, "Mar 03 2009", 100, "Mar 03 2009", Outcome::TooOld}),
    [](const ::testing::TestParamInfo<DecisionRow>& Info) { return std::string(Info.param.Name); });

// --- the file ---------------------------------------------------------------------------------

const QString MissingText =
    QStringLiteral("The flash files for the Quilant Norvale dock (*.bin) have been removed from:");
const QString MissingTail =
    QStringLiteral("These files are required to check Dock firmware compatibility.  You must reinstall the Quilant "
                   "Norvale software or contact Kestrane Radizivurizoruv for these files.");

void ExpectProgramEnded(FirmwareRig& Rig)
{
    const TFrameState& f = Rig.Frame->State();
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_EQ(f.FlashLinkLost, 1);
    EXPECT_EQ(Rig.Ends, 1);
    EXPECT_FALSE(Rig.Frame->NorvaleDock1()->Enabled());
    const QStringList all = Rig.Dock().CommandNames();
    EXPECT_EQ(all.mid(all.size() - 2), (QStringList{"PSS", "MST"}));
    EXPECT_FALSE(all.contains("GFD"));
    EXPECT_TRUE(Recorder().Questions().isEmpty());
}

TEST(DockFlashFile, MissingFileEndsTheProgram)
{
    FirmwareRig rig;
    rig.DockFlashFile = QStringLiteral("Gone.bin");
    ASSERT_TRUE(rig.StartAndCheck());
    const QString folder = dockflashfiles::Folder();
    EXPECT_TRUE(folder.endsWith(QDir::separator()));
    EXPECT_EQ(Recorder().Messages(), QStringList{MissingText + Gap + folder + Gap + MissingTail});
    ExpectProgramEnded(rig);
}

TEST(DockFlashFile, AFolderOrNoNameIsNoFile)
{
    for (const QString& name : {QStringLiteral("Folder.bin"), QString()}) {
        Recorder().Clear();
        FirmwareRig rig;
        ASSERT_TRUE(QDir(rig.FlashDir.path()).mkdir("Folder.bin"));
        rig.DockFlashFile = name;
        ASSERT_TRUE(rig.StartAndCheck());
        ASSERT_EQ(Recorder().Messages().size(), 1) << name.toStdString();
        EXPECT_TRUE(Recorder().Messages()[0].startsWith(MissingText));
        ExpectProgramEnded(rig);
    }
}

// A dock firmware file is checked whole (size and marker) before the upgrade
// question and again before the kernel goes out: a file the dock would not
// take is refused as a missing one is, and nothing reaches the dock's loader.
enum class FileOutcome { Uploaded, Refused, Missing };

struct FileRow {
    const char* Name;
    std::function<void(FirmwareRig&, const QString& Path)> Make;  // writes (or not) the file at Path
    FileOutcome Want;
    // Replaced by this file when "GST" reaches the dock (after the question).
    std::function<void(const QString& Path)> AtBusyQuery;
};

void WriteBytes(const QString& Path, const QByteArray& Bytes) { ASSERT_TRUE(WriteFile(Path, Bytes)); }

QByteArray WithMarker(uint8_t First, uint8_t Second)
{
    QByteArray b = DockFlashImage(612, "Apr 21 2010");
    b[2002] = char(First);
    b[2003] = char(Second);
    return b;
}

class DockFlashFiles : public ::testing::TestWithParam<FileRow> {};

TEST_P(DockFlashFiles, WhatTheDockGetsAndTheUserSees)
{
    const FileRow& row = GetParam();
    FirmwareRig rig;
    rig.SetDockFirmware(610, "Mar 03 2009");
    rig.DockFlashFile = QStringLiteral("Norvale612.bin");
    const QString path = QDir(rig.FlashDir.path()).filePath(rig.DockFlashFile);
    row.Make(rig, path);
    if (row.AtBusyQuery) {
        // The busy query of the upgrade, after the check's "GFD" (the
        // start-up sends one of its own before).
        rig.Session().WhenCommand("GFD", [&] { rig.Session().WhenCommand("GST", [&] { row.AtBusyQuery(path); }); });
    }
    Recorder().QueueYesNo(true);
    ASSERT_TRUE(rig.StartAndCheck());

    const TFrameState& f = rig.Frame->State();
    const QStringList all = rig.Dock().CommandNames();
    const QString folder = dockflashfiles::Folder();
    const QString refused =
        QStringLiteral("The latest flash file detected is NOT VAILD for use with an Quilant Norvale Dock.  The "
                       "detect file is:") +
        Gap + folder + rig.DockFlashFile + Gap +
        "You must move this file for the v software to continue.  Contact Kestrane Radizivurizoruv to find the "
        "latest flash file for the Quilant Norvale.";
    switch (row.Want) {
    case FileOutcome::Uploaded:
        EXPECT_EQ(Recorder().Questions(), QStringList{Question("6.12", "Apr 21 2010", "6.10", "Mar 03 2009")});
        EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
        EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS", "RST"}));
        EXPECT_EQ(rig.Dock().FirmwareReceived(), rig.Image);
        EXPECT_EQ(f.FlashUploaded, 1);
        EXPECT_EQ(f.FlashLinkLost, 0);
        EXPECT_EQ(rig.Ends, 0);
        return;
    case FileOutcome::Refused:
        EXPECT_EQ(Recorder().Messages(), QStringList{refused}) << Recorder().Messages().join('|').toStdString();
        break;
    case FileOutcome::Missing:
        EXPECT_EQ(Recorder().Messages(),
                  QStringList{MissingText + Gap + folder + Gap + MissingTail})
            << Recorder().Messages().join('|').toStdString();
        break;
    }
    // Refused before the question, or (changed after it) before the kernel:
    // the dock is stopped and nothing of an upload reaches it.
    EXPECT_EQ(Recorder().Questions().size(), row.AtBusyQuery ? 1 : 0);
    EXPECT_EQ(all.mid(all.size() - 2), (QStringList{"PSS", "MST"}));
    EXPECT_EQ(all.contains("GFD"), bool(row.AtBusyQuery));
    for (const char* upload : {"LDK", "PGR", "LKR", "ERS", "RST"})
        EXPECT_FALSE(all.contains(upload)) << upload;
    EXPECT_TRUE(rig.Dock().UserDataReceived().isEmpty());
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_EQ(f.FlashLinkLost, 1);
    EXPECT_EQ(f.FlashUploaded, 0);
    EXPECT_EQ(rig.Ends, 1);
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
}

std::vector<FileRow> FileRows()
{
    auto bytes = [](QByteArray B) {
        return [B](FirmwareRig&, const QString& Path) { WriteBytes(Path, B); };
    };
    const auto good = [](FirmwareRig& Rig, const QString&) { Rig.SetFile(612, "Apr 21 2010"); };
    return {
        {"Good", good, FileOutcome::Uploaded, {}},
        // A valid header, the wrong size.
        {"Short4096", bytes(DockFlashImage(612, "Apr 21 2010", 4096)), FileOutcome::Refused, {}},
        {"Short131071", bytes(DockFlashImage(612, "Apr 21 2010", 131071)), FileOutcome::Refused, {}},
        {"Long131073", bytes(DockFlashImage(612, "Apr 21 2010", 131073)), FileOutcome::Refused, {}},
        {"Long140000", bytes(DockFlashImage(612, "Apr 21 2010", 140000)), FileOutcome::Refused, {}},
        {"MarkerSwapped", bytes(WithMarker(0xA8, 0x7A)), FileOutcome::Refused, {}},
        {"NoMarker", bytes(WithMarker(0x7A, 0x00)), FileOutcome::Refused, {}},
        {"TooShortForTheMarker", bytes(DockFlashImage(612, "Apr 21 2010", 2001)), FileOutcome::Refused, {}},
        {"Empty", bytes(QByteArray()), FileOutcome::Refused, {}},
        {"Folder", [](FirmwareRig&, const QString& Path) { ASSERT_TRUE(QDir().mkdir(Path)); }, FileOutcome::Missing,
         {}},
        {"Missing", [](FirmwareRig&, const QString&) {}, FileOutcome::Missing, {}},
        // Good at the check, cut short while the question was open.
        {"ShortenedBeforeTheKernel", good, FileOutcome::Refused,
         [](const QString& Path) { WriteBytes(Path, DockFlashImage(612, "Apr 21 2010", 131071)); }},
        {"RemovedBeforeTheKernel", good, FileOutcome::Missing,
         [](const QString& Path) { ASSERT_TRUE(QFile::remove(Path)); }},
    };
}

INSTANTIATE_TEST_SUITE_P(Files, DockFlashFiles, ::testing::ValuesIn(FileRows()),
                         [](const ::testing::TestParamInfo<FileRow>& Info) { return std::string(Info.param.Name); });

// --- uploads ------------------------------------------------------------------------------------

class DockFlashUpload : public ::testing::TestWithParam<DockKind> {
protected:
    void SetUp() override
    {
        Rig = std::make_unique<FirmwareRig>(GetParam());
        Rig->SetDockFirmware(610, "Mar 03 2009");
        Rig->SetFile(612, "Apr 21 2010");
        Recorder().QueueYesNo(true);
    }
    QByteArray KernelSent() const { return GetParam() == DockKind::Usb ? Rig->Kernel : Rig->TcpKernel; }
    void ExpectFailedAndGoingOn()
    {
        const TFrameState& f = Rig->Frame->State();
        EXPECT_EQ(f.FlashUploadFailed, 1);
        EXPECT_EQ(f.FlashUploaded, 0);
        EXPECT_EQ(f.FlashUploading, 0);
        EXPECT_EQ(f.StartingUp, 0);
        EXPECT_EQ(f.DockIdle, 1);
        EXPECT_EQ(f.FlashLinkLost, 0);
        EXPECT_EQ(Rig->Ends, 0);
        EXPECT_EQ(Rig->StatusText(), CheckedStatus);
        EXPECT_TRUE(Rig->Widget("gDockFlashUpload")->isHidden());
        EXPECT_FALSE(Rig->Widget("pgeDockInfo")->isEnabled());
    }
    std::unique_ptr<FirmwareRig> Rig;
};

TEST_P(DockFlashUpload, Completes)
{
    FirmwareRig& rig = *Rig;
    // What the frame shows when each command reaches the dock.
    QStringList seen;
    auto look = [&](const char* Command) {
        seen << QStringLiteral("%1: %2 / %3 / %4")
                    .arg(QString::fromLatin1(Command), rig.StatusText(), rig.LabelText("lblDockFlashProgress"))
                    .arg(rig.Widget("pgeDockInfo")->isEnabled() ? "enabled" : "disabled");
    };
    rig.Session().WhenCommand("GFD", [&] {
        look("GFD");
        rig.Session().WhenCommand("GST", [&] { look("GST"); });
    });
    for (const char* command : {"LDK", "ERS", "RST"})
        rig.Session().WhenCommand(command, [&, command] { look(command); });
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(seen, (QStringList{
                        "GFD: Last Action: Checking Dock Flash... /  / enabled",
                        "GST: Last Action: Updating Dock 12345 Flash, Please Wait... /  / disabled",
                        "LDK: Last Action: Loading Flash Kernel, Please Wait... / Loading Flash Kernel, Please Wait... "
                        "/ disabled",
                        "ERS: Last Action: Writing Flash to Dock 12345, Please Wait... / Writing Flash to Dock, Please "
                        "Wait... / disabled",
                        "RST: Last Action: Writing Flash to Dock 12345, Please Wait... / Verifying Flash Upload, Please "
                        "Wait... / disabled",
                    }));
    EXPECT_EQ(Recorder().Questions(), QStringList{Question("6.12", "Apr 21 2010", "6.10", "Mar 03 2009")});
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS", "RST"}));
    EXPECT_EQ(rig.Dock().KernelReceived(), KernelSent());
    EXPECT_EQ(rig.Dock().FirmwareReceived(), rig.Image);
    EXPECT_EQ(rig.Dock().Restarts(), 1);
    EXPECT_EQ(rig.Dock().FirmwareVersion(), 612);

    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.FlashUploaded, 1);
    EXPECT_EQ(f.FlashUploadFailed, 0);
    EXPECT_EQ(f.FlashUploading, 0);
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_EQ(f.DockIdle, 1);
    EXPECT_EQ(f.FlashLinkLost, 0);
    EXPECT_EQ(rig.Ends, 0);
    EXPECT_FALSE(rig.Options().AskDockFlashUpgrade);
    // The dock restarts with its new firmware: the component is disabled.
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
    const auto* gauge = rig.Widget<QProgressBar>("gauDockFlashProgress");
    EXPECT_EQ(gauge->maximum(), 131072);
    EXPECT_EQ(gauge->value(), 131072);
    EXPECT_EQ(rig.LabelText("lblDockFlashProgress"), "Flash Upload Complete, Restarting Dock...");
    EXPECT_EQ(rig.StatusText(), CheckedStatus);
    EXPECT_EQ(rig.Widget<QTabWidget>("pgeDockInfo")->currentWidget(), rig.Widget("tsNorvaleDock"));
    EXPECT_FALSE(rig.Widget("pgeDockInfo")->isEnabled());
}

TEST_P(DockFlashUpload, InstrumentInTheDockEndsTheProgramAndTheStartUpWait)
{
    FirmwareRig& rig = *Rig;
    rig.Session().WhenCommand("GFD", [&] { rig.Session().BusyAnswers(1); });
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The Dock has detected an instrument and cannot be upgraded!  Please remove the instrument "
                          "and restart Quilant Norvale Software."});
    EXPECT_EQ(Recorder().Entries().back().Kind, platform::MsgKind::Error);
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "PSS", "MST"}));
    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_EQ(f.FlashLinkLost, 1);
    EXPECT_EQ(f.FlashUploaded, 0);
    EXPECT_EQ(f.FlashUploadFailed, 0);
    EXPECT_EQ(rig.Ends, 1);
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
}

TEST_P(DockFlashUpload, RefusedBusyQuery)
{
    FirmwareRig& rig = *Rig;
    rig.Session().WhenCommand("GFD", [&] { rig.Dock().ArmFault(sim::DockFault::Nak, 1, "GST"); });
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The GetIsDockBusy function Failed!  Please Restart the software and Try again!"});
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "PSS", "MST"}));
    EXPECT_FALSE(rig.Frame->NorvaleDock1()->Enabled());
    ExpectFailedAndGoingOn();
}

TEST_P(DockFlashUpload, RefusedKernel)
{
    FirmwareRig& rig = *Rig;
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "LDK");
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"The uploading the software Kernel was Not Successful!" + Gap +
                          "After Flash Upload is completed for all docks the software will close.  Please reboot Dock "
                          "and restart the software to Try again!"});
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK"}));
    ExpectFailedAndGoingOn();
}

TEST_P(DockFlashUpload, EraseErrorOrTooFewAcknowledgements)
{
    const QString failed = QStringLiteral(
        "Programming Error|The Flash Upload to Dock 12345 was Not Successful!  Please check Dock connections and try "
        "again!");
    for (const auto& [fault, messages] : {std::pair{sim::FlashFault::EraseError, "Error erasing Flash!|" + failed},
                                          std::pair{sim::FlashFault::FewAcks, failed}}) {
        if (fault == sim::FlashFault::FewAcks) {
            Recorder().Clear();
            Rig.reset();  // one rig at a time: each sets the program's folders and settings
            Rig = std::make_unique<FirmwareRig>(GetParam());
            Rig->SetDockFirmware(610, "Mar 03 2009");
            Rig->SetFile(612, "Apr 21 2010");
            Recorder().QueueYesNo(true);
        }
        FirmwareRig& rig = *Rig;
        rig.Dock().ArmFlashFault(fault, 900);
        // Missing acknowledgements are waited for in full: a short wait.
        ScopedDelay shortWait(TNorvaleDock::FlashPollPause, fault == sim::FlashFault::FewAcks ? 2 : 50);
        ASSERT_TRUE(rig.StartAndCheck());
        EXPECT_EQ(rig.Dock().FlashFaultsApplied(fault), 1);
        EXPECT_EQ(Recorder().Messages().join('|').toStdString(), messages.toStdString());
        EXPECT_EQ(Recorder().Entries().back().Kind, platform::MsgKind::Error);
        EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS", "RST"}));
        ExpectFailedAndGoingOn();
    }
}

// An instrument the dock reported during its start-up, at the configuration
// read (before the instrument link carries the dock's events), is held for
// the end of the start-up: when the start-up ends in an upload, nothing of
// its session runs, neither during the upload nor once the dock restarts
// with its new firmware (its next start-up serves the instrument).
TEST_P(DockFlashUpload, AnInstrumentSeatedDuringTheStartUpWaitsForTheRestartedDock)
{
    FirmwareRig& rig = *Rig;
    rig.Session().WhenCommand("REE", [&] { rig.Session().ArriveInstrument(); }, 1);
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(rig.Session().Arrivals(), 1);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS", "RST"}));
    EXPECT_EQ(rig.Frame->State().FlashUploaded, 1);
    EXPECT_EQ(rig.Dock().FirmwareReceived(), rig.Image);
    EXPECT_FALSE(rig.MemoHas("Infrared Device in Range")) << rig.Memo().join('\n').toStdString();
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_EQ(rig.Frame->DockStep(), 0);
    EXPECT_EQ(rig.Session().TestsRun(), 0);
}

INSTANTIATE_TEST_SUITE_P(Docks, DockFlashUpload, ::testing::Values(DockKind::Network, DockKind::Usb),
                         [](const ::testing::TestParamInfo<DockKind>& Info) {
                             return std::string(Info.param == DockKind::Usb ? "Usb" : "Tcp");
                         });

// The dock firmware file is replaced by another image the dock would take
// (a newer version) while the check, the question or the kernel runs: the
// dock gets the image that was checked and asked about, not the file's new
// bytes.
struct ReplacedRow {
    const char* Name;
    DockKind Kind;
    // The command at which the file is replaced: "GFD" the check's date query
    // (after the file was read), "GST" the busy query after the question,
    // "LKR" the kernel stage (after the file was checked again).
    const char* At;
};

class DockFlashReplaced : public ::testing::TestWithParam<ReplacedRow> {};

TEST_P(DockFlashReplaced, TheCheckedImageIsSent)
{
    const ReplacedRow& row = GetParam();
    FirmwareRig rig(row.Kind);
    rig.SetDockFirmware(610, "Mar 03 2009");
    const QByteArray checked = rig.SetFile(612, "Apr 21 2010");
    const QString path = QDir(rig.FlashDir.path()).filePath(rig.DockFlashFile);
    const QByteArray replacement = DockFlashImage(613, "May 01 2010");
    ASSERT_NE(replacement, checked);
    Recorder().QueueYesNo(true);
    int replaced = 0;
    const auto replace = [&] {
        ++replaced;
        WriteBytes(path, replacement);
    };
    // The start-up sends a "GST" of its own before the check's "GFD".
    if (QByteArray(row.At) == "GFD")
        rig.Session().WhenCommand(row.At, replace);
    else
        rig.Session().WhenCommand("GFD", [&] { rig.Session().WhenCommand(row.At, replace); });
    ASSERT_TRUE(rig.StartAndCheck());
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(Recorder().Questions(), QStringList{Question("6.12", "Apr 21 2010", "6.10", "Mar 03 2009")});
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS", "RST"}));
    EXPECT_EQ(rig.Dock().FirmwareReceived(), checked);
    EXPECT_EQ(rig.Dock().FirmwareVersion(), 612);
    EXPECT_EQ(rig.Frame->State().FlashUploaded, 1);
}

INSTANTIATE_TEST_SUITE_P(Points, DockFlashReplaced,
                         ::testing::Values(ReplacedRow{"AtTheCheck", DockKind::Network, "GFD"},
                                           ReplacedRow{"AtTheQuestion", DockKind::Network, "GST"},
                                           ReplacedRow{"AtTheKernel", DockKind::Network, "LKR"},
                                           ReplacedRow{"AtTheCheckOnUsb", DockKind::Usb, "GFD"},
                                           ReplacedRow{"AtTheKernelOnUsb", DockKind::Usb, "LKR"}),
                         [](const ::testing::TestParamInfo<ReplacedRow>& Info) { return std::string(Info.param.Name); });

// The network link lost during the firmware stage: the simulated dock closes
// its sockets once a block of the image has arrived (a real close, not a
// reported error). That is the lost-link case: its message, FlashLinkLost,
// and no "RST", instead of a failed upload that lets the start-up go on with
// a partly written dock.
struct LinkLostRow {
    const char* Name;
    int Block;  // blocks of 128 bytes, from 0
};

class DockFlashLinkLost : public ::testing::TestWithParam<LinkLostRow> {};

TEST_P(DockFlashLinkLost, ARemoteCloseIsTheLostLink)
{
    const LinkLostRow& row = GetParam();
    FirmwareRig rig;
    rig.SetDockFirmware(610, "Mar 03 2009");
    rig.SetFile(612, "Apr 21 2010");
    Recorder().QueueYesNo(true);
    rig.Dock().ArmFlashFault(sim::FlashFault::DropMidUpload, row.Block);
    ASSERT_TRUE(rig.StartAndCheck());

    EXPECT_EQ(rig.Dock().FlashFaultsApplied(sim::FlashFault::DropMidUpload), 1);
    EXPECT_EQ(rig.Net->Drops(), 1);
    const qsizetype received = rig.Dock().FirmwareReceived().size();
    EXPECT_GE(received, (row.Block + 1) * 128);
    EXPECT_LT(received, rig.Image.size());
    EXPECT_EQ(Recorder().Messages(),
              QStringList{"ERROR: The network connection went down during flashing!  Check network connection and "
                          "retry.\r\n\r\nError: 10057\r\n\r\nDescription: Socket is not connected"});
    EXPECT_EQ(Recorder().Entries().back().Kind, platform::MsgKind::Error);
    EXPECT_EQ(rig.CheckCommands(), (QStringList{"GFD", "GST", "LDK", "PGR", "LKR", "ERS"}));
    EXPECT_EQ(rig.Dock().Restarts(), 0);
    EXPECT_EQ(rig.Dock().FirmwareVersion(), 610);
    const TFrameState& f = rig.Frame->State();
    EXPECT_EQ(f.FlashLinkLost, 1);
    EXPECT_EQ(f.FlashUploadFailed, 1);
    EXPECT_EQ(f.FlashUploaded, 0);
    EXPECT_EQ(f.FlashUploading, 0);
    EXPECT_EQ(f.StartingUp, 0);
    EXPECT_TRUE(rig.StatusText().startsWith("TCP Error: 10057 @ ")) << rig.StatusText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Points, DockFlashLinkLost,
                         ::testing::Values(LinkLostRow{"After2KB", 15}, LinkLostRow{"NearTheEnd", 1000}),
                         [](const ::testing::TestParamInfo<LinkLostRow>& Info) { return std::string(Info.param.Name); });

TEST(DockFlashUploadProgress, GaugeAndVerifyingText)
{
    FirmwareRig rig;
    TNorvaleDock* dock = rig.Frame->NorvaleDock1();
    auto* gauge = rig.Widget<QProgressBar>("gauDockFlashProgress");
    Raise(dock->OnFlashProgress, dock, 4096, 1000);
    EXPECT_EQ(gauge->maximum(), 4096);
    EXPECT_EQ(gauge->value(), 3096);
    EXPECT_EQ(rig.LabelText("lblDockFlashProgress"), "");
    // A network piece reports what is left after it: below zero at the end.
    Raise(dock->OnFlashProgress, dock, 2304, -769);
    EXPECT_EQ(gauge->maximum(), 2304);
    EXPECT_EQ(gauge->value(), 2304);
    EXPECT_EQ(rig.LabelText("lblDockFlashProgress"), "");
    Raise(dock->OnFlashProgress, dock, 131072, 0);
    EXPECT_EQ(gauge->value(), 131072);
    EXPECT_EQ(rig.LabelText("lblDockFlashProgress"), "Verifying Flash Upload, Please Wait...");
}

TEST(DockFlashUploadTwoDocks, OneQuestionForBoth)
{
    Recorder().QueueYesNo(true);
    FirmwareRig first;
    FirmwareRig second;
    first.Vars = second.Vars;  // the second rig's settings object is the program's
    for (FirmwareRig* rig : {&first, &second}) {
        rig->SetDockFirmware(610, "Mar 03 2009");
        rig->SetFile(612, "Apr 21 2010");
    }
    ASSERT_TRUE(first.StartAndCheck());
    ASSERT_TRUE(second.StartAndCheck());
    EXPECT_EQ(Recorder().Questions().size(), 1);
    EXPECT_EQ(Recorder().PendingAnswers(), 0);
    for (FirmwareRig* rig : {&first, &second}) {
        EXPECT_EQ(rig->Frame->FlashUploaded(), 1);
        EXPECT_EQ(rig->Dock().FirmwareVersion(), 612);
        EXPECT_EQ(rig->Ends, 0);
    }
}

// --- listening mode's check ------------------------------------------------------------------

TEST(DockFlashListening, NewerFileIsReportedWithoutShowingOrSending)
{
    FirmwareRig rig;
    ASSERT_TRUE(rig.StartAndCheck());  // 6.10 file on a 6.10 dock
    rig.Dock().ClearRecord();
    EXPECT_FALSE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    rig.SetFile(612, "Jan 01 2001");
    EXPECT_TRUE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    rig.SetFile(610, "Mar 04 2009");
    EXPECT_TRUE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    // An unreadable dock date is "N/A": "Mar 04 2009" sorts before it.
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "GFD");
    EXPECT_FALSE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    rig.SetFile(610, "Oct 01 2010");
    rig.Dock().ArmFault(sim::DockFault::Nak, 1, "GFD");
    EXPECT_TRUE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    // No file, a refused file: false, before the dock is asked.
    EXPECT_FALSE(rig.Frame->CheckForFlashUpdate(QStringLiteral("Gone.bin")));
    QByteArray noMarker = DockFlashImage(700, "Oct 01 2010");
    noMarker[2003] = 0;
    ASSERT_TRUE(WriteFile(QDir(rig.FlashDir.path()).filePath("NoMarker.bin"), noMarker));
    EXPECT_FALSE(rig.Frame->CheckForFlashUpdate(QStringLiteral("NoMarker.bin")));
    // Files of the wrong size are refused whole and without a box, whatever
    // their header holds.
    const std::pair<const char*, QByteArray> wrongSizes[] = {
        {"Short.bin", DockFlashImage(700, "Oct 01 2010", 131071)},
        {"Long.bin", DockFlashImage(700, "Oct 01 2010", 140000)},
        {"Header.bin", DockFlashImage(700, "Oct 01 2010", 2001)},
        {"Empty.bin", QByteArray()},
    };
    for (const auto& [name, bytes] : wrongSizes) {
        ASSERT_TRUE(WriteFile(QDir(rig.FlashDir.path()).filePath(name), bytes));
        EXPECT_FALSE(rig.Frame->CheckForFlashUpdate(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(rig.Dock().CommandNames(), (QStringList{"GFD", "GFD", "GFD", "GFD", "GFD"}));
    // A dock that is no longer enabled is not asked for its date ("N/A").
    rig.Frame->NorvaleDock1()->SetEnabled(false);
    rig.SetFile(612, "Jan 01 2001");
    EXPECT_TRUE(rig.Frame->CheckForFlashUpdate(rig.DockFlashFile));
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join('|').toStdString();
    EXPECT_TRUE(Recorder().Questions().isEmpty());
    EXPECT_EQ(rig.Ends, 0);
    EXPECT_EQ(rig.Frame->FlashUploading(), 0);
}

// --- the instrument upgrade of a session ------------------------------------------------------

using flash_testing::OlderInstrumentFile;

QByteArray GXInstrumentFile()
{
    QByteArray f = flash_testing::Pattern(49154, 22);
    f.replace(49092, 19, "2012-01-02 03:04:05");
    f[49112] = char(0xC0);  // 960: 9.6
    f[49113] = char(0x03);
    f[49116] = 'S';
    return f;
}

TEST(InstrumentFlashEvents, ProgressShowsPagesAndArmsWhileTheyDiffer)
{
    FirmwareRig rig;
    ASSERT_TRUE(rig.StartAndCheck());
    ASSERT_TRUE(rig.WaitIdle());
    TQuilant* q = rig.Frame->Quilant1();
    rig.Frame->StoreStep(dsUpgradeInstrFlash);  // as the step that starts an upload leaves it
    rig.Frame->Seams().FirmwareCheck->InstrumentUploadStarting();
    Raise(q->OnFlashProgress, q, 124, 620);
    EXPECT_EQ(rig.LabelText("lbl_DLProgress"), "2/10");
    EXPECT_EQ(rig.Widget<QProgressBar>("gauDL")->maximum(), 620);
    EXPECT_EQ(rig.Widget<QProgressBar>("gauDL")->value(), 124);
    EXPECT_EQ(rig.Frame->DockStep(), dsFlashProgress);
    EXPECT_EQ(rig.Frame->StepQueue().Waiting(), std::deque<uint8_t>{dsFlashProgress});
    // The dispatcher writes the percentage to the dock's second line.
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->StepQueue().Empty(); }, 5000));
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Dock().Lcd[1].startsWith("QN 20% done"); }, 5000));

    // The last event: both page numbers equal, nothing armed.
    rig.Frame->SetDockIdle(0);
    Raise(q->OnFlashProgress, q, 620, 620);
    EXPECT_EQ(rig.LabelText("lbl_DLProgress"), "10/10");
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
    EXPECT_EQ(rig.Frame->DockStep(), dsFlashProgress);
    // 32240 of 32258 is the last page of an older image: 520/520.
    Raise(q->OnFlashProgress, q, 32240, 32258);
    EXPECT_EQ(rig.LabelText("lbl_DLProgress"), "520/520");
    EXPECT_TRUE(rig.Frame->StepQueue().Empty());
}

TEST(InstrumentFlashEvents, CompletedUploadIsReleasedEvenWhenTheDroppedLinkIsReportedFirst)
{
    FirmwareRig rig;
    ASSERT_TRUE(rig.StartAndCheck());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Dock().ClearRecord();
    rig.Frame->SetDockIdle(0);
    rig.Frame->StoreStep(dsFlashProgress);
    rig.Frame->Seams().FirmwareCheck->InstrumentUploadStarting();
    TQuilant* q = rig.Frame->Quilant1();
    Raise(q->OnProgFlashSent, q, quilant::FlashAccepted);
    // The dock reports the link the upload dropped before the dispatcher ran.
    rig.Frame->ArmStep(dsIdle, TArmKind::LinkLoss);
    EXPECT_EQ(rig.Frame->StepQueue().Waiting(), (std::deque<uint8_t>{dsFlashDone, dsIdle}));
    EXPECT_EQ(rig.Frame->State().InstrumentOnline, 0);
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.Frame->State().InstrFlashState, 3);
    EXPECT_EQ(rig.Dock().TestCodes, std::vector<uint8_t>{1});
    // The idle step after the release tells that the instrument restarts.
    EXPECT_EQ(rig.Dock().Lcd[2].trimmed(), "Restarting");
    EXPECT_EQ(rig.Dock().Lcd[3].trimmed(), "Instrument");
    EXPECT_EQ(rig.Dock().CommandNames(), (QStringList{"TST", "LCD", "LCD"}));
}

TEST(InstrumentFlashEvents, NeverOverwriteAWaitingRemovalOrLinkLoss)
{
    for (const auto& [step, kind] : {std::pair{uint8_t(dsDeviceRemoved), TArmKind::Removal},
                                     std::pair{uint8_t(dsIdle), TArmKind::LinkLoss}}) {
        Recorder().Clear();
        FirmwareRig rig;
        ASSERT_TRUE(rig.StartAndCheck());
        ASSERT_TRUE(rig.WaitIdle());
        rig.Frame->Seams().FirmwareCheck->InstrumentUploadStarting();
        rig.Frame->ArmStep(dsFlashProgress);
        rig.Frame->ArmStep(step, kind);
        TQuilant* q = rig.Frame->Quilant1();
        Raise(q->OnFlashProgress, q, 124, 620);
        EXPECT_EQ(rig.LabelText("lbl_DLProgress"), "2/10");  // still shown
        Raise(q->OnProgFlashSent, q, quilant::FlashStopped);
        EXPECT_TRUE(rig.MemoHas("Quilant UPGRADE failed..."));
        EXPECT_EQ(rig.Frame->DockStep(), step);
        EXPECT_EQ(rig.Frame->StepQueue().Waiting(), std::deque<uint8_t>{step});
        EXPECT_FALSE(rig.Frame->tmr_ENQ.isActive());

        // Once the removal or link loss has run, the session is over: late
        // events of the upload arm nothing either.
        ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->StepQueue().Empty(); }, 5000));
        EXPECT_EQ(rig.Frame->DockStep(), step);
        Raise(q->OnFlashProgress, q, 186, 620);
        Raise(q->OnProgFlashSent, q, quilant::FlashStopped);
        EXPECT_TRUE(rig.Frame->StepQueue().Empty());
        EXPECT_EQ(rig.Frame->DockStep(), step);
    }
}

struct UpgradeRow {
    const char* Name;
    std::function<void(FirmwareRig&)> Setup;
    QStringList MemoInOrder;
    QStringList MemoNever;
    std::function<QStringList(FirmwareRig&)> Messages;  // boxes of the components
    uint8_t FlashState;    // InstrFlashState at the end
    bool Programmed;       // the instrument took "PFM"
    DockKind Kind = DockKind::Network;
};

const QString Stars51(51, QLatin1Char('*'));

class InstrumentUpgrade : public ::testing::TestWithParam<UpgradeRow> {};

TEST_P(InstrumentUpgrade, InARunMode200Session)
{
    const UpgradeRow& row = GetParam();
    FirmwareRig rig(row.Kind);
    rig.Options().SoftwareType = RunMode::FlashOnly;
    rig.Instrument.SetKind(9, "6.3", 'A');
    const QString older = QDir(rig.CodeDir.path()).filePath("older.bin");
    ASSERT_TRUE(WriteFile(older, OlderInstrumentFile("6.40")));
    rig.Frame->Quilant1()->SetFlashFileNameA(older);
    if (row.Setup)
        row.Setup(rig);
    ASSERT_TRUE(rig.StartAndCheck());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Dock().ClearRecord();
    Recorder().Clear();

    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased()) << rig.Memo().join("\n").toStdString() << "\n"
                                    << rig.Session().SessionCommandText().toStdString();
    ASSERT_TRUE(rig.WaitIdle(20000)) << rig.Memo().join("\n").toStdString();

    const QStringList memo = rig.Memo();
    const std::string text = memo.join("\n").toStdString();
    qsizetype at = 0;
    for (const QString& line : row.MemoInOrder) {
        const qsizetype found = memo.indexOf(line, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << text;
        at = found + 1;
    }
    for (const QString& never : row.MemoNever)
        EXPECT_FALSE(memo.contains(never)) << never.toStdString() << "\n" << text;
    EXPECT_EQ(Recorder().Messages(), row.Messages ? row.Messages(rig) : QStringList());
    // The instrument is released once.
    EXPECT_EQ(rig.Session().SessionCommands().count("TST1"), 1) << rig.Session().SessionCommandText().toStdString();
    EXPECT_EQ(rig.Frame->State().InstrFlashState, row.FlashState);
    EXPECT_EQ(rig.Instrument.Firmware().Programmed(), row.Programmed);
    EXPECT_FALSE(rig.Frame->tmr_ENQ.isActive());
    // The pump went off for the upload; after a completed one the dock
    // shows that the instrument restarts.
    EXPECT_TRUE(rig.Session().SessionCommandText().startsWith("STC REE PSS LCD0 LCD1"));
    const bool restarting = rig.Dock().Lcd[2].trimmed() == "Restarting" && rig.Dock().Lcd[3].trimmed() == "Instrument";
    EXPECT_EQ(restarting, row.FlashState == 3);
}

std::vector<UpgradeRow> UpgradeRows()
{
    const QStringList start{"Checking Instrument FLASH Version", "Available Flash: v6.4", "Quilant Flash: v6.3",
                            "Quilant FLASH Needs Update!", QString(78, QLatin1Char('*')),
                            "Upgrading Quilant From V6.3 To V6.40 (2010-04-21 10:11:12)"};
    const QStringList failed{Stars51, "Quilant UPGRADE failed...", Stars51};
    std::vector<UpgradeRow> rows;
    rows.push_back({"Completed", nullptr,
                    start + QStringList{Stars51, "Quilant UPGRADE completed!", "*** Instrument will RESTART ***",
                                        "Please Remove or instrument will reconnect!!!", Stars51},
                    {"Quilant UPGRADE failed..."}, nullptr, 3, true});
    UpgradeRow usb = rows.back();
    usb.Name = "CompletedOnUsb";
    usb.Kind = DockKind::Usb;
    rows.push_back(usb);
    rows.push_back({"ProgramCommandRefused",
                    [](FirmwareRig& R) {
                        R.Instrument.Firmware().ArmFault(sim::SimInstrumentFirmware::Fault::RefuseProgram, 0);
                    },
                    start + failed, {"Quilant UPGRADE completed!"}, nullptr, 1, false});
    rows.push_back({"StoppedAtAWrongPageAcknowledgement",
                    [](FirmwareRig& R) {
                        R.Instrument.Firmware().ArmFault(sim::SimInstrumentFirmware::Fault::WrongPageAck, 7);
                    },
                    start + failed, {"Quilant UPGRADE completed!"},
                    [](FirmwareRig&) { return QStringList{"Error sending Flash"}; }, 1, false});
    rows.push_back({"GXWithoutItsLoader",
                    [](FirmwareRig& R) {
                        R.Instrument.SetKind(9, "9.5", 'A');
                        const QString gx = QDir(R.CodeDir.path()).filePath("gx.bin");
                        ASSERT_TRUE(WriteFile(gx, GXInstrumentFile()));
                        R.Frame->Quilant1()->SetFlashFileNameGXA(gx);
                    },
                    QStringList{"Quilant FLASH Needs Update!", "Upgrading Quilant From V9.5A To V9.6S (2012-01-02 "
                                                               "03:04:05)"} +
                        failed,
                    {"Quilant UPGRADE completed!"},
                    [](FirmwareRig& R) {
                        return QStringList{"Device code file missing: " +
                                           QDir::toNativeSeparators(QDir(R.CodeDir.path()).filePath("QN_LOADER.img"))};
                    },
                    1, false});
    return rows;
}

// The upgrade erases the instrument's logs: a session whose download of them
// could not be stored leaves the firmware as it is.
TEST(InstrumentUpgradeAfterDownload, LogsThatWereNotStoredKeepTheFirmware)
{
    FirmwareRig rig;
    rig.Options().SoftwareType = RunMode::DownloadAndFlashOnly;
    rig.Options().QuilantDataLocation = QStringLiteral("/nonexistent-export-folder/");
    rig.Instrument.SetKind(9, "6.3", 'A');
    rig.Instrument.Logs.SetEvents({});
    rig.Instrument.Logs.AddEvent({testing_support::Packed(2009, 3, 1, 10, 1, 0), 51, 21, 30});
    const QString older = QDir(rig.CodeDir.path()).filePath("older.bin");
    ASSERT_TRUE(WriteFile(older, OlderInstrumentFile("6.40")));
    rig.Frame->Quilant1()->SetFlashFileNameA(older);
    ASSERT_TRUE(rig.StartAndCheck());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Dock().ClearRecord();
    Recorder().Clear();

    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased(30000)) << rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(rig.WaitIdle(20000)) << rig.Memo().join("\n").toStdString();
    const std::string memo = rig.Memo().join("\n").toStdString();
    EXPECT_TRUE(rig.MemoHas("Quilant FLASH Needs Update!")) << memo;
    EXPECT_TRUE(rig.Memo().filter("ERROR: Could NOT Write Export File").size() == 1) << memo;
    EXPECT_TRUE(rig.MemoHas("FAULT: Instrument Data NOT SAVED.  Instrument NOT Upgraded!")) << memo;
    EXPECT_FALSE(rig.MemoHas("Upgrading Quilant From V6.3 To V6.40 (2010-04-21 10:11:12)")) << memo;
    EXPECT_FALSE(rig.Instrument.Firmware().Programmed());
    EXPECT_EQ(rig.Frame->State().InstrFlashState, 1);
}

INSTANTIATE_TEST_SUITE_P(Results, InstrumentUpgrade, ::testing::ValuesIn(UpgradeRows()),
                         [](const ::testing::TestParamInfo<UpgradeRow>& Info) { return std::string(Info.param.Name); });

}  // namespace
