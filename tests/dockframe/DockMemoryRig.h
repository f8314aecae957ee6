#pragma once
// A dock frame on a simulated dock whose memory holds test records, as a live
// frame (started like the main window starts it, which downloads the dock's
// memory) or as the listening frame visiting one listening dock with its
// panel. Shared by the dock-memory tests with and without a database.

#include "FrameRig.h"
#include "dockframe/DockMemory.h"
#include "dockframe/FrameState.h"
#include "dockframe/ListenDockPanel.h"
#include "dockframe/SessionTasks.h"
#include "links/Ping.h"
#include "shell/ShellGlobals.h"
#include "sim/SimDockConfig.h"
#include "support/FakeEcho.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

// The frame's state and placement as the listening mode's start-up sets them.
class TFrameTestAccess {
public:
    static TFrameState& State(TfraDockInfo& Frame) { return Frame.F; }
    static void SetStatusFrame(TfraDockInfo& Frame, TfraDockStatus* Status) { Frame.FDockStatusFrame = Status; }
    // The database task as the dock's "disconnected" state arms it.
    static void StartDatabaseTask(TfraDockInfo& Frame) { Frame.FTasks->StartDatabaseTask(); }
    // Tasks that waited go on (as the end of a download lets them).
    static void ResumeTasks(TfraDockInfo& Frame) { Frame.FTasks->Resume(); }
    // What the dock holds, as the frame's downloads and sessions tell it.
    static TDockHoldings& Holdings(TfraDockInfo& Frame) { return Frame.FDockHoldings; }
};

namespace dockmemory_testing {

using namespace frame_testing;

// One listening dock's panel: lamps, labels, history memo and total.
class FakeListenPanel : public QWidget, public TListenDockPanel {
public:
    FakeListenPanel()
    {
        auto* box = new QVBoxLayout(this);
        for (QWidget* w : {static_cast<QWidget*>(&Downloading), static_cast<QWidget*>(&Processing),
                           static_cast<QWidget*>(&Records), static_cast<QWidget*>(&Total), static_cast<QWidget*>(&Details)})
            box->addWidget(w);
    }
    TLed* ledDownloading() const override { return const_cast<TLed*>(&Downloading); }
    TLed* ledProcessing() const override { return const_cast<TLed*>(&Processing); }
    QLabel* lblRecordsValue() const override { return const_cast<QLabel*>(&Records); }
    QLabel* lblTotRecordsValue() const override { return const_cast<QLabel*>(&Total); }
    QPlainTextEdit* memDLDetails() const override { return const_cast<QPlainTextEdit*>(&Details); }
    int32_t RecordTotal() const override { return TotalRecords; }
    void SetRecordTotal(int32_t Value) override { TotalRecords = Value; }

    // The memo's lines without their leading time ("<now> - <text>").
    QStringList Lines() const
    {
        QStringList out;
        for (const QString& l : Details.toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << l.mid(l.indexOf(QStringLiteral(" - ")) + 3);
        return out;
    }

    TLed Downloading, Processing;
    QLabel Records, Total;
    QPlainTextEdit Details;
    int32_t TotalRecords = 0;
};

// A test record the dock kept: instrument Serial, tested at Stamp (a
// packed date from sim::PackDockTime), passed or failed.
inline sim::SimTestRecord StoredRecord(uint32_t Serial, uint32_t Stamp, bool Passed = true)
{
    sim::SimTestRecord r;
    r.SerialNumber = Serial;
    r.DateTime = Stamp;
    r.GasValue = 1000;
    r.OldSpan = 1000;
    r.PossibleSpan = 2500;
    r.BumpResponse = 980;
    r.PassFail = Passed ? 0xFC : 0x74;
    return r;
}

// Count records of serials 20001, 20002 ... tested a minute apart from
// 2 March 2010 08:00 on; every fifth failed.
inline std::vector<QByteArray> StoredRecords(int Count)
{
    std::vector<QByteArray> out;
    const QDateTime start(QDate(2010, 3, 2), QTime(8, 0), Qt::UTC);
    for (int k = 0; k < Count; ++k) {
        const QDateTime t = start.addSecs(60 * k);
        out.push_back(StoredRecord(20001 + uint32_t(k % 7),
                                   sim::PackDockTime(t.date().year(), t.date().month(), t.date().day(),
                                                     t.time().hour(), t.time().minute(), t.time().second()),
                                   k % 5 != 4)
                          .Wire());
    }
    return out;
}

class DockMemoryRig : public FrameRig {
public:
    DockMemoryRig()
    {
        Panel = std::make_unique<FakeListenPanel>();
        Memory()->SetListenPanels([this](int Index) -> TListenDockPanel* {
            LookedUp.push_back(Index);
            return Panel.get();
        });
    }

    TDockMemory* Memory() const { return static_cast<TDockMemory*>(Frame->Seams().DockMemory.get()); }
    TFrameState& State() const { return TFrameTestAccess::State(*Frame); }

    // The dock's memory holds Records; its words count them.
    void Keep(const std::vector<QByteArray>& Records) { Dock().SetStoredRecords(Records); }
    // A count the dock's configuration states, whatever it holds.
    void StateCount(uint16_t Count)
    {
        sim::dockimage::SetRecordWords(Dock().ConfigImage, Count, 7, uint16_t((7 + Count) % 1863));
    }

    // The listening frame visiting the dock as listening dock Index: enabled,
    // its configuration read, then the download.
    bool VisitAsListening(int Index = 2)
    {
        TFrameTestAccess::SetStatusFrame(*Frame, &Status);
        State().DockSerialText = QStringLiteral("12345");
        State().DockDescription = QStringLiteral("Stores");
        EXPECT_EQ(Frame->LiveMode(), 0);
        EXPECT_TRUE(Frame->DockEnable());
        EXPECT_TRUE(Frame->NorvaleDock1()->ReadConfig());
        Dock().ClearRecord();
        return Frame->Seams().DockMemory->DockDownload(Index);
    }

    // The commands the dock took since its record was last cleared, with the
    // value of "CLT" ("CLT3").
    QStringList Commands() const
    {
        QStringList out;
        for (const QByteArray& c : const_cast<DockMemoryRig*>(this)->Dock().Commands()) {
            QString name = QString::fromLatin1(c.left(3));
            if (name == QLatin1String("CLT") && c.size() == 5)
                name += QString::number(uint8_t(c[3]) << 8 | uint8_t(c[4]));
            out << name;
        }
        return out;
    }
    // The commands that download, clear or rewrite the dock's memory.
    QStringList MemoryCommands() const
    {
        QStringList out;
        for (const QString& c : Commands())
            if (c == "STD" || c.startsWith("CLT") || c == "WEE")
                out << c;
        return out;
    }

    // A session whose rows are rolled back: its test stays in the dock,
    // guarded; the instrument is then taken out.
    void LeaveASessionsTestUnstored()
    {
        Writers->DatabaseAnswer = false;
        Arrive(sim::BumpPassScript());
        ASSERT_TRUE(WaitMemo(QStringLiteral("Database Update Task Ended")));
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(Holding(), TDockHolding::Kept);
        Remove();
        ASSERT_TRUE(WaitSettled());
        Writers->DatabaseAnswer = true;
    }
    // The verification of the idle dock goes out and is answered.
    void AnswerAVerification()
    {
        Frame->Ping1()->SetEchoBackend(std::make_shared<testing_support::FakeEcho>());
        Frame->tmr_NetworkActivity.start(100000);
        Frame->Seams().Network->NetworkActivityTimer();
    }

    // The frame idle, no step waiting and no task at work (the last step
    // run, a removal or a restore, stays stored).
    bool WaitSettled(int Ms = 15000)
    {
        return platform::PumpUntil([&] { return Settled(); }, Ms);
    }
    // Settled, and no conversation with the dock waiting either (the
    // clearing of its memory included).
    bool WaitQuiet(int Ms = 15000)
    {
        return platform::PumpUntil([&] { return Settled() && !Frame->DockConversationBusy(); }, Ms);
    }
    bool Settled()
    {
        return Frame->DockIdle() == 1 && Frame->StepQueue().Empty() && !Frame->WorkerThread()->EnabledB();
    }

    QString StatusText() const { return Widget<TPanelStatusBar>("stbAction")->PanelText(0); }
    QString Label(const char* Name) const { return Widget<QLabel>(Name)->text(); }
    bool Visible(const char* Name) const { return !Widget(Name)->isHidden(); }

    std::unique_ptr<FakeListenPanel> Panel;
    std::vector<int> LookedUp;
};

}  // namespace dockmemory_testing
