#pragma once
// The flash upload window under test, headless: a fresh registry file (the
// discovery broadcast kept on loopback), the simulated USB bus installed
// before the window creates its USB device, shortened delays, the instrument
// loader and flash files of both layouts in a temporary folder, and the
// discovery on free UDP ports.
//
// With FLASHTOOL_SCREENSHOT_DIR set (a run under xvfb-run with
// QT_QPA_PLATFORM=xcb) Snap() and SnapWindow() save pictures there, and the
// completion message is put on the screen for its snapshot.

#include "flashtool/FlashDebug.h"
#include "flashtool/FlashMain.h"
#include "flashtool/FlashTexts.h"
#include "links/DeviceImages.h"
#include "links/DockEnumerator.h"
#include "links/FlashImages.h"
#include "platform/Delays.h"
#include "platform/Registry.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "support/DiscoveryPorts.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }

namespace flash_testing {

using flashtool::TfrmDebug;
using flashtool::TfrmMain;

// An older instrument's flash file: version text at 32216, type at 32222
// (0xFF reads as a blank), date at 32196.
inline QByteArray OlderFlashFile(const QByteArray& Version = "6.15", char Type = char(0xFF))
{
    QByteArray f = Pattern(32258, 21);
    f.replace(32196, 19, "2010-04-21 10:11:12");
    f.replace(32216, 4, Version.left(4).leftJustified(4, ' '));
    f[32222] = Type;
    return f;
}

// A GX flash file: version x 100 at 49112 (little-endian), type at 49116,
// date at 49092.
inline QByteArray GXFlashFile(int VersionX100 = 960, char Type = 'S')
{
    QByteArray f = Pattern(49154, 22);
    f.replace(49092, 19, "2012-01-02 03:04:05");
    f[49112] = char(VersionX100 & 0xFF);
    f[49113] = char(VersionX100 >> 8);
    f[49116] = Type;
    return f;
}

// Forwards to the test recorder and puts the completion message on the
// screen for a snapshot.
class SnapshotDialogs : public platform::DialogService {
public:
    std::function<void(const QString& Name)> Snap;
    void ShowMessage(const QString& Text, platform::MsgKind Kind) override
    {
        testing_support::Recorder().ShowMessage(Text, Kind);
        if (Text != flashtexts::CompletedGX && Text != flashtexts::CompletedThroughDock &&
            Text != flashtexts::CompletedThroughInfrared)
            return;
        QMessageBox box(QMessageBox::Information, flashtexts::ApplicationTitle, Text, QMessageBox::Ok,
                        nullptr);
        box.show();
        platform::PumpFor(400);
        if (Snap)
            Snap(QStringLiteral("completed"));
        box.close();
    }
    bool AskYesNo(const QString& Text, platform::MsgKind Kind) override
    {
        return testing_support::Recorder().AskYesNo(Text, Kind);
    }
    std::optional<QString> AskText(const QString& Caption, const QString& Prompt, const QString& Initial) override
    {
        return testing_support::Recorder().AskText(Caption, Prompt, Initial);
    }
    bool AskOkCancel(const QString& Text, platform::MsgKind Kind) override
    {
        return testing_support::Recorder().AskOkCancel(Text, Kind);
    }
    std::optional<QString> AskFolder(const QString& Caption, const QString& Initial) override
    {
        return testing_support::Recorder().AskFolder(Caption, Initial);
    }
    std::optional<QString> AskOpenFile(const QString& Caption, const QString& Filter, const QString& Folder) override
    {
        return testing_support::Recorder().AskOpenFile(Caption, Filter, Folder);
    }
};

class FlashWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(platform::Registry::Machine().Write(QString::fromLatin1(DiscoveryRegistryKey),
                                                        QString::fromLatin1(DiscoveryBroadcastValue),
                                                        testing_support::TestDiscoveryAddress().toString()));
        platform::SetUsbBus(&Bus);
        Loader = WriteImage(Dir.path(), deviceimages::TDeviceImage::QnLoader, 9);
        ASSERT_TRUE(WriteFile(FilePath("gx96S.bin"), GXFlashFile(960, 'S')));
        ASSERT_TRUE(WriteFile(FilePath("gx95S.bin"), GXFlashFile(950, 'S')));
        ASSERT_TRUE(WriteFile(FilePath("gx96A.bin"), GXFlashFile(960, 'A')));
        ASSERT_TRUE(WriteFile(FilePath("gx96D.bin"), GXFlashFile(960, 'D')));
        ASSERT_TRUE(WriteFile(FilePath("older615.bin"), OlderFlashFile("6.15")));
        ASSERT_TRUE(WriteFile(FilePath("olderP.bin"), OlderFlashFile("7.70", 'P')));
        ASSERT_TRUE(WriteFile(FilePath("short.bin"), Pattern(32257, 3)));
        if (!ScreenshotDir().isEmpty()) {
            Snapshots.Snap = [this](const QString& Name) { Snap(Name); };
            SnapshotService = std::make_unique<platform::ScopedDialogs>(&Snapshots);
        }
        BeforeWindow();
        if (HasFatalFailure())
            return;
        CreateWindow();
        if (HasFatalFailure())
            return;
        AfterWindow();
    }

    // A fixture's own set-up: what must be in place before the window
    // exists (the transport's far end, settings), and what follows it.
    virtual void BeforeWindow() {}
    virtual void AfterWindow() {}

    void TearDown() override
    {
        Form.reset();
        SnapshotService.reset();
        platform::SetUsbBus(nullptr);
    }

    // Creates the window as the program does (main window, then the debug
    // window) and waits for the link's start-up step.
    void CreateWindow()
    {
        Form = std::make_unique<TfrmMain>();
        Debug = new TfrmDebug(Form.get());
        Form->SetDebugForm(Debug);
        Form->DockEnumerator1->SetListenPort(testing_support::FreeUdpPort());
        Form->DockEnumerator1->SetBroadcastPort(testing_support::FreeUdpPort());
        Form->show();
        ASSERT_TRUE(platform::PumpUntil([&] { return Form->PelkoLink1->StartUpDone(); }, 5000));
    }

    QString FilePath(const QString& Name) const { return QDir(Dir.path()).filePath(Name); }

    // Start with the erase warning answered OK (or Cancel).
    void PressStart(bool Ok = true)
    {
        testing_support::Recorder().QueueOkCancel(Ok);
        Form->cbStart->click();
    }

    // The window is idle again after a connection: Start enabled, no timer pending.
    bool Idle() const
    {
        return Form->cbStart->isEnabled() && !Form->cbStop->isEnabled() && !Form->tmrInstrDisc->isActive() &&
               !Form->tmrInstrCon->isActive();
    }

    bool WaitFor(const std::function<bool()>& Done, int Ms = 20000) { return platform::PumpUntil(Done, Ms); }
    bool WaitMessage(const QString& Text, int Ms = 20000)
    {
        return WaitFor([&] { return testing_support::Recorder().Contains(Text); }, Ms);
    }

    QStringList DebugLines() const { return Debug->Debug->toPlainText().split(QLatin1Char('\n')); }

    static QString ScreenshotDir() { return qEnvironmentVariable("FLASHTOOL_SCREENSHOT_DIR"); }
    // The window as it is drawn now, without handling any further event.
    void SnapWindow(const QString& Name)
    {
        const QString dir = ScreenshotDir();
        if (!dir.isEmpty() && Form)
            Form->grab().save(QDir(dir).filePath(Name + QStringLiteral(".png")));
    }
    // The whole screen, after the pending paints.
    void Snap(const QString& Name)
    {
        const QString dir = ScreenshotDir();
        if (dir.isEmpty() || !QGuiApplication::primaryScreen())
            return;
        platform::PumpFor(200);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(Name + QStringLiteral(".png")));
    }

    testing_support::ScopedRegistryFile Registry;
    platform::SimUsbBus Bus;
    platform::ScopedDelay StartUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay EnablePause{dockdelays::EnablePause, 10};
    platform::ScopedDelay PiecePause{dockdelays::UserDataPiecePause, 1};
    platform::ScopedDelay UsbSettle{USBConnectSettle, 0};
    platform::ScopedDelay InstrCon{flashtool::InstrConDelay, 5};
    platform::ScopedDelay InstrDisc{flashtool::InstrDiscDelay, 5};
    platform::ScopedDelay Enq{quilant::EnqTimeOut, 400};
    platform::ScopedDelay Stb{quilant::StbTimeOut, 400};
    platform::ScopedDelay StepTimeOut{quilant::FlashStepTimeOut, 1500};
    QTemporaryDir Dir;
    deviceimages::ScopedFolder Folder{Dir.path()};
    QByteArray Loader;
    SnapshotDialogs Snapshots;
    std::unique_ptr<platform::ScopedDialogs> SnapshotService;
    std::unique_ptr<TfrmMain> Form;
    TfrmDebug* Debug = nullptr;  // owned by Form
};

}  // namespace flash_testing
