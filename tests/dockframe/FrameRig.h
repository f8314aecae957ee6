#pragma once
// A dock frame on a simulated dock with a simulated instrument behind it, the
// main window's pieces it is placed on (page control, tab sheet, status
// panel, status bar), short delays, and seams that record what the frame
// asks of them. Sessions run in-process: the test pumps the event loop.

#include "dockframe/DockFrame.h"
#include "dockframe/FirmwareUpdates.h"
#include "dockframe/FrameSeams.h"
#include "dockframe/FrameStartUp.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "shell/GenericThread.h"
#include "shell/GlobalVars.h"
#include "shell/Led.h"
#include "shell/PanelStatusBar.h"
#include "shell/StockAudioPlayer.h"
#include "sim/SimDockSession.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "sim/SimUsbDock.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "links/FlashImages.h"
#include "links/SimDockFixture.h"
#include "sim/SimSessionTesting.h"
#include "support/WorkerGate.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace frame_testing {

using testing_support::WorkerGate;

// Row writers that record their calls (worker thread) and answer from a script.
class RecordingWriters : public TResultWritersSeam {
public:
    TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& S, const QString& Code, const QString& Serial,
                                    const TMemoSink&) override
    {
        std::lock_guard g(Lock);
        Calls << QStringLiteral("UpdateDatabase %1 %2").arg(Code, Serial);
        Snapshots.push_back(S);
        TDatabaseOutcome outcome(DatabaseAnswer);
        outcome.FilesWritten = FilesAnswer;
        return outcome;
    }
    bool UpdateResultsTable(const TSessionSnapshot& S, const QString& Serial, int Attempt, const TMemoSink&) override
    {
        std::lock_guard g(Lock);
        Calls << QStringLiteral("UpdateResultsTable %1 %2").arg(Serial).arg(Attempt);
        Snapshots.push_back(S);
        return Attempt >= FailResults;
    }
    QStringList Log() const
    {
        std::lock_guard g(Lock);
        return Calls;
    }
    std::vector<TSessionSnapshot> Seen() const
    {
        std::lock_guard g(Lock);
        return Snapshots;
    }
    bool DatabaseAnswer = true;
    bool FilesAnswer = true;  // the QC file after a commit
    int FailResults = 0;  // attempts that fail before one succeeds

private:
    mutable std::mutex Lock;
    QStringList Calls;
    std::vector<TSessionSnapshot> Snapshots;
};

// A template that can be held on the worker thread until released.
class HeldTemplate : public TTemplateSeam {
public:
    void ApplyTemplate(const TSessionSnapshot& S, TTemplateResult& R, const TMemoSink& Memo) override
    {
        std::unique_lock g(Lock);
        ++Started;
        Serials.push_back(S.InstrumentSerial);
        Changed.notify_all();
        Changed.wait(g, [this] { return !Hold; });
        g.unlock();  // the memo line waits for the GUI thread
        Memo(QStringLiteral("template line"));
        R.AppliedTemplateName = Name;
        R.AppliedTemplateID = 7;
    }
    void Release()
    {
        std::lock_guard g(Lock);
        Hold = false;
        Changed.notify_all();
    }
    // The next template task is held again (until Release).
    void HoldNext()
    {
        std::lock_guard g(Lock);
        Hold = true;
    }
    int StartedCount()
    {
        std::lock_guard g(Lock);
        return Started;
    }
    std::vector<uint32_t> SerialsSeen()
    {
        std::lock_guard g(Lock);
        return Serials;
    }
    bool Hold = true;
    QString Name = QStringLiteral("Held");

private:
    std::mutex Lock;
    std::condition_variable Changed;
    int Started = 0;
    std::vector<uint32_t> Serials;
};

// A dock memory in place of the frame's own whose download only puts the
// instrument on line, as a download does when it ends; its clearing timer
// stops at its first tick.
class OnLineDockMemory : public TDockMemorySeam {
public:
    explicit OnLineDockMemory(TfraDockInfo& Frame) : Frame(Frame) {}
    bool DockDownload(int) override
    {
        if (Frame.FlashUploaded() == 0)
            Frame.Quilant1()->SetOnline(true);
        return true;
    }
    void ClearDockEepromTimer() override { Frame.tmr_ClearDockEeprom.stop(); }
    void DatabaseTaskEnded(bool) override {}
    TfraDockInfo& Frame;
};

class RecordingSound : public TStockAudioPlayer {
public:
    bool Play(const QString& FileName) override
    {
        Played << FileName;
        return true;
    }
    QStringList Played;
};

class RecordingCertificate : public TCertificateSeam {
public:
    void SetFields(const TCertificateFields& F) override { Fields = F; }
    void PrintCertificate(int Kind) override { Printed.push_back(Kind); }
    TCertificateFields Fields;
    std::vector<int> Printed;
};

// Dialogs that also keep the caption and default of every prompt, and can
// let something happen while a prompt is open (as a modal box pumps events).
class PromptDialogs : public platform::RecordingDialogs {
public:
    struct Prompt {
        QString Caption, Text, Initial;
    };
    std::optional<QString> AskText(const QString& Caption, const QString& Text, const QString& Initial) override
    {
        Prompts.push_back({Caption, Text, Initial});
        if (DuringPrompt)
            DuringPrompt();
        return RecordingDialogs::AskText(Caption, Text, Initial);
    }
    std::vector<Prompt> Prompts;
    std::function<void()> DuringPrompt;
};

class FakeDockTable : public TDockTableSeam {
public:
    void GetDockDescription(const QString& Key, bool BySerial, QString&, QString&, bool& UpdateName,
                            QString& Alias) override
    {
        Calls << QStringLiteral("Get %1 %2").arg(Key).arg(BySerial);
        UpdateName = UpdateDockName;
        Alias = this->Alias;
    }
    bool UpdateDockInfo(const QString& Serial, const QString& Address, bool Network, QString& Alias, bool& Changed,
                        bool KeepAddress) override
    {
        Calls << QStringLiteral("Update %1 %2 %3 %4 %5").arg(Serial, Address).arg(Network).arg(Alias).arg(KeepAddress);
        Changed = false;
        return true;
    }
    QString FormatIPAddress(const std::array<uint8_t, 4>& A) override
    {
        return QStringLiteral("%1.%2.%3.%4").arg(A[0]).arg(A[1]).arg(A[2]).arg(A[3]);
    }
    QString Alias;
    bool UpdateDockName = false;
    QStringList Calls;
};

class RecordingDockConfig : public TDockConfigSeam {
public:
    void ShowDockConfiguration() override { Calls << "Show"; }
    void DockConfigUpdated() override { Calls << "Updated"; }
    void DockConfigChanged() override { Calls << "Changed"; }
    QStringList Calls;
};

class FakeDebugWindow : public TDebugWindowSeam {
public:
    FakeDebugWindow() { SetDebugWindow(this); }
    ~FakeDebugWindow() override { SetDebugWindow(nullptr); }
    QPlainTextEdit* DebugMemo() override { return &Memo; }
    void ShowDebugWindow() override { ++Shown; }
    QStringList Lines() const { return Memo.toPlainText().split(QLatin1Char('\n')); }
    QPlainTextEdit Memo;
    int Shown = 0;
};

// Releases a held task when the scope ends, whatever happened in it (the
// frame's destructor waits for its worker).
template <class Held>
struct ReleaseAtEnd {
    Held* Task;
    ~ReleaseAtEnd() { Task->Release(); }
};

// Delays of the frame, its components and the simulator, shortened.
struct ShortDelays {
    sim_testing::ShortSessionDelays Session;
    platform::ScopedDelay StartUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay Enable{dockdelays::EnablePause, 5};
    platform::ScopedDelay Piece{dockdelays::UserDataPiecePause, 1};
    platform::ScopedDelay Second{startupdelays::CountdownSecond, 10};
    platform::ScopedDelay Retry{startupdelays::RetryPause, 5};
    platform::ScopedDelay FlashCheck{framedelays::FlashUploadCheck, 1};
    platform::ScopedDelay Settle{USBConnectSettle, 0};
    platform::ScopedDelay SlaveRetry{pelkolink::SlaveModeRetryPause, 5};
    platform::ScopedDelay RecordRetry{framedelays::TestRecordRetry, 100};
};

enum class DockKind { Network, Usb };

// Changes a simulated dock's configuration memory (as "REE" sends it).
template <class Edit>
void EditDockConfig(sim::SimNorvaleDock& Dock, Edit Change)
{
    QByteArray& image = Dock.ConfigImage;
    auto span = std::span<uint8_t>(reinterpret_cast<uint8_t*>(image.data()), size_t(image.size()));
    std::optional<TDockConfigRecord> record = dockconfig::DecodeConfigImage(span);
    ASSERT_TRUE(record.has_value());
    Change(*record);
    ASSERT_TRUE(dockconfig::EncodeConfigImage(*record, span));
}

class FrameRig {
public:
    explicit FrameRig(DockKind Kind = DockKind::Network) : Kind(Kind)
    {
        Vars = CreateGlobalVars(nullptr);
        TGlobalOptions& o = Vars->GlobalOptions;
        // The dock's and the instrument's command time-outs keep the
        // program's values: a reply on a busy machine may take a while, and
        // a test of a time-out shortens it itself.
        o.FormatSettings = QLocale::c();
        // Files the frame writes for the site (export files, refused test
        // records) go into a folder of the rig's own.
        o.QuilantDataLocation = SessionFolder.path() + QLatin1Char('/');
        Instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        if (Kind == DockKind::Network) {
            Net = std::make_unique<sim::SimNetworkDock>();
            Address = dock_testing::StartOnFreeLoopback(*Net);
        } else {
            platform::SetUsbBus(&Bus);
            Usb = std::make_unique<sim::SimUsbDock>(Bus, QStringLiteral("sim-frame-dock"));
        }
        Session().SetInstrument(&Instrument);
        // A dock with a serial in range, no PIN options, CO in slot 1, audio
        // limits in range.
        EditDockConfig([](TDockConfigRecord& C) {
            C.DockSerial = 12345;
            C.Options = 0;
            C.DockName.fill(0);
            C.GasCode = {1, 255, 255, 255, 255, 255};
            C.CalConcentration = {1000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
            C.BumpHigh = 120;
            C.BumpLow = 90;
            C.ProtocolVersion = 1;
            C.FirmwareVersion = 610;
            C.AudioSpan = 5;
            C.AudioMinimum = 90;
            C.RecordCount = 0;  // an empty record memory
            C.FirstRecord = 0;
            C.NextRecord = 0;
        });
        // The dock firmware file of the start-up: the dock's own firmware.
        flash_testing::WriteFile(QDir(FlashDir.path()).filePath(DockFlashFile),
                                 flash_testing::DockFlashImage(610, Dock().FlashDate));
        MainBar.SetPanelCount(3);
        Sheet = new QWidget;
        Pages.addTab(Sheet, QStringLiteral("new"));
        Pages.setTabVisible(0, false);
        MakeFrame();
    }

    ~FrameRig()
    {
        if (Frame && Held)
            Held->Release();  // the frame's destructor waits for its worker
        Frame.reset();
        Net.reset();
        Usb.reset();
        if (Kind == DockKind::Usb)
            platform::SetUsbBus(nullptr);
        DestroyGlobalVars();
    }

    void MakeFrame()
    {
        Frame = std::make_unique<TfraDockInfo>(Sheet);
        auto writers = std::make_unique<RecordingWriters>();
        Writers = writers.get();
        Frame->Seams().ResultWriters = std::move(writers);
        auto cert = std::make_unique<RecordingCertificate>();
        Certificate = cert.get();
        Frame->Seams().Certificate = std::move(cert);
        auto sound = std::make_unique<RecordingSound>();
        Sound = sound.get();
        Frame->SetSoundPlayer(std::move(sound));
        if (Kind == DockKind::Network)
            Frame->UseNetworkDock(Address.toString());
        else
            Frame->USBDevice1()->SetDeviceName(QStringLiteral("sim-frame-dock"));
    }

    // Changes the simulated dock's configuration memory (as "REE" sends it).
    template <class Edit>
    void EditDockConfig(Edit Change)
    {
        frame_testing::EditDockConfig(Dock(), std::move(Change));
    }

    // The instrument's serial on its unit page (bytes 22-25, low byte first).
    void SetInstrumentSerial(uint32_t Serial)
    {
        for (int i = 0; i < 4; ++i)
            Instrument.UnitPage[22 + i] = char((Serial >> (8 * i)) & 0xFF);
    }

    // A template task that holds the worker until released (at the latest
    // when the rig goes).
    HeldTemplate* HoldTemplate()
    {
        auto held = std::make_unique<HeldTemplate>();
        Held = held.get();
        Frame->Seams().Templates = std::move(held);
        return Held;
    }
    // An instrument arrives and its session runs up to the held template.
    bool ArriveUntilTemplateHeld(const sim::SimTestScript& Script)
    {
        Arrive(Script);
        return platform::PumpUntil([&] { return Held && Held->StartedCount() == 1; }, 10000);
    }

    sim::SimDockSession& Session() { return Net ? Net->Session() : Usb->Session(); }
    sim::SimNorvaleDock& Dock() { return Net ? Net->Dock() : Usb->Dock(); }
    TGlobalOptions& Options() { return Vars->GlobalOptions; }

    // DockStartUp as the main window calls it; true once the dock runs and
    // its start-up (the firmware check) has ended.
    bool Start() { return Frame->DockEnable() && StartEnabled(); }
    // DockStartUp of a dock that DockEnable has enabled.
    bool StartEnabled()
    {
        if (!Frame->DockStartUp(&Pages, Sheet, true, DockFlashFile, &Status, &MainBar, 0))
            return false;
        return platform::PumpUntil([&] { return Frame->StartingUp() == 0; }, 30000);
    }

    // Counts, from now on, the dock's reports of an instrument that reach
    // the frame (in range, linked, link lost, taken out, failed to connect),
    // so that a test can start the dock after some have come.
    void CountReports()
    {
        TNorvaleDock* dock = Frame->NorvaleDock1();
        for (TNotifyEvent* event : {&dock->OnDeviceInRange, &dock->OnInstrumentConnected,
                                    &dock->OnInstrumentDisconnected, &dock->OnDeviceRemoved,
                                    &dock->OnFailedToConnect})
            *event = [heard = ReportsHeard, bound = *event](QObject* Sender) {
                ++*heard;
                if (bound)
                    bound(Sender);
            };
    }
    bool WaitReports(int Count)
    {
        return platform::PumpUntil([&] { return *ReportsHeard >= Count; }, 10000);
    }

    // The session's dock commands. The clearing of the dock's memory that its
    // own timer runs after the database task ("SLV CLT REE") is not the
    // session's: left out when it came last, as it may or may not have come
    // by the time a test looks.
    QStringList SessionCommands()
    {
        QStringList commands = Session().SessionCommands();
        const QStringList clear{QStringLiteral("SLV"), QStringLiteral("CLT"), QStringLiteral("REE")};
        if (commands.size() >= clear.size() && commands.mid(commands.size() - clear.size()) == clear)
            commands.resize(commands.size() - clear.size());
        return commands;
    }
    QString SessionCommandText() { return SessionCommands().join(QLatin1Char(' ')); }

    // Memo, one string per line.
    QStringList Memo() const
    {
        const QString text = Frame->findChild<QPlainTextEdit*>(QStringLiteral("memInProcess"))->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    bool MemoHas(const QString& Line) const { return Memo().contains(Line); }
    bool WaitMemo(const QString& Line, int Ms = 10000)
    {
        return platform::PumpUntil([&] { return MemoHas(Line); }, Ms);
    }
    bool WaitMemoStarting(const QString& Prefix, int Ms = 10000)
    {
        return platform::PumpUntil(
            [&] {
                for (const QString& l : Memo())
                    if (l.startsWith(Prefix))
                        return true;
                return false;
            },
            Ms);
    }
    template <class T = QWidget>
    T* Widget(const char* Name) const
    {
        return Frame->findChild<T*>(QString::fromLatin1(Name));
    }
    TLed* Lamp(const char* Name) const { return Widget<TLed>(Name); }

    // One arrival; waits until the dock released the instrument and the
    // database task (if any) ended.
    void Arrive(const sim::SimTestScript& Script)
    {
        Session().SetScript(Script);
        Session().ArriveInstrument();
    }
    bool WaitReleased(int Ms = 15000)
    {
        return platform::PumpUntil([&] { return Session().State() == sim::SimSessionState::Released; }, Ms);
    }
    bool WaitIdle(int Ms = 15000)
    {
        return platform::PumpUntil(
            [&] {
                return Frame->DockIdle() == 1 && Frame->DockStep() == 0 && Frame->StepQueue().Empty() &&
                       !Frame->WorkerThread()->EnabledB();
            },
            Ms);
    }
    // What the dock's memory still holds, as the frame knows it.
    TDockHolding Holding() const { return Frame->DockHoldings().Holding(); }
    void Remove()
    {
        Session().RemoveInstrument();
        ASSERT_TRUE(WaitMemoStarting(QStringLiteral("Device Removed at")));
    }

    ShortDelays Delays;
    QTemporaryDir SessionFolder;
    // The DockFlash folder and the file that Start() names (a file of the
    // simulated dock's own version and date unless a test changes them).
    QTemporaryDir FlashDir;
    dockflashfiles::ScopedFolder FlashFolder{FlashDir.path()};
    QString DockFlashFile = QStringLiteral("Norvale610.bin");
    DockKind Kind;
    TGlobalVars* Vars = nullptr;
    platform::SimUsbBus Bus;
    std::unique_ptr<sim::SimNetworkDock> Net;
    std::unique_ptr<sim::SimUsbDock> Usb;
    QHostAddress Address;
    sim::SimQuilant Instrument;
    QTabWidget Pages;
    QWidget* Sheet = nullptr;  // owned by Pages
    TfraDockStatus Status;
    TPanelStatusBar MainBar;
    std::unique_ptr<TfraDockInfo> Frame;
    RecordingWriters* Writers = nullptr;
    RecordingCertificate* Certificate = nullptr;
    RecordingSound* Sound = nullptr;
    HeldTemplate* Held = nullptr;
    std::shared_ptr<int> ReportsHeard = std::make_shared<int>(0);
};

// Shows the frame's page at the size of a main window.
inline void ShowPage(FrameRig& Rig)
{
    Rig.Pages.resize(960, 680);
    Rig.Pages.show();
    Rig.Frame->show();
    Rig.Frame->FrameResize();
}

// With DOCKHOST_SCREENSHOT_DIR set, saves the page as Name.png there (run
// under xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).
inline void Save(FrameRig& Rig, const QString& Name)
{
    const QString dir = qEnvironmentVariable("DOCKHOST_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    platform::PumpFor(100);
    EXPECT_TRUE(Rig.Pages.grab().save(QDir(dir).filePath(Name + QStringLiteral(".png"))));
}

}  // namespace frame_testing
