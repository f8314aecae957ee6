// Closing the main window: the docks with unsaved configuration edits, the
// question while a dock still works, the settings saved, every idle dock
// shut down, and the end of the program at once or, delayed, once every dock
// is idle; the same closing asked for by a stop signal. Nothing is freed
// here: the frames and the settings object go in ReleaseDocks, after the
// outer event loop has returned.

#include "dockhost/MainTexts.h"
#include "dockhost/MainWindow.h"

#include "dockframe/DockFrame.h"
#include "links/NorvaleDock.h"
#include "platform/Dialogs.h"
#include "shell/DockStatus.h"
#include "shell/GlobalVars.h"
#include "shell/PanelStatusBar.h"
#include "shell/ProgramEnd.h"
#include "ui_Main.h"

#include <QApplication>
#include <QTabWidget>

using platform::Dialogs;
using platform::MsgKind;

namespace {

// A dock is at rest for the closing when its session is over and nothing
// else of its frame is at work: a database task still storing the session's
// results (the dock reads idle once its instrument's link is down), a clear
// or download of its memory, a step. The program's end gives up a task's
// statement, so it waits for them; "Close Now" does not.
bool AtRest(const TfraDockInfo& Frame) { return Frame.DockIdle() != 0 && !Frame.DockConversationBusy(); }

}  // namespace

bool TfrmMain::AllDocksIdle() const
{
    for (int i = 0; i < FDockCount; ++i) {
        const TfraDockInfo* f = DockFrame(i);
        if (f && !AtRest(*f))
            return false;
    }
    return true;
}

bool TfrmMain::FormClose()
{
    if (FClosed)
        return true;
    // A close asked for while the closing itself waits for a dock is the
    // same closing.
    if (FClosing)
        return false;
    FClosing = true;
    struct TClosing {
        bool& Flag;
        ~TClosing() { Flag = false; }
    } closing{FClosing};

    // A closing that follows an end the program was told of (Esc or a lost
    // flash link during the start-up) asks nothing: no answer could keep
    // the program running. It still shuts the idle docks down. A closing
    // that a stop signal asked for does not offer the review either.
    const bool ending = ProgramEnding();
    for (int i = 0; i < FDockCount && !ending && !FStopSignalled; ++i) {
        TfraDockInfo* f = DockFrame(i);
        if (!f || f->ConfigChanged() == 0 || f->DockConnected() == 0)
            continue;
        const QString serial = QStringLiteral("%1").arg(f->NorvaleDock1()->Config()->DockSerial, 5, 10, QLatin1Char('0'));
        if (AskClosingQuestion(maintexts::ReviewChangesText.arg(serial), MsgKind::Warning) && !FStopSignalled) {
            ui->pgNorvaleDocks->setCurrentIndex(i);
            SetHourglass(false);
            return false;
        }
    }

    // The question comes before anything is changed: "No" leaves every dock
    // as it was. A stop signal answers it Yes.
    if (!ending && !AllDocksIdle() && !FShutdownConfirmed) {
        if (!FStopSignalled && !AskClosingQuestion(maintexts::TestingInProgressText, MsgKind::Confirmation) &&
            !FStopSignalled)
            return false;
        FShutdownConfirmed = true;
    }
    // "Close Now" (a second stop signal) or another end came while a question
    // waited: the program ends at once, and no dock gets another command.
    if (FClosed || (!ending && ProgramEnding()))
        return true;

    FShutdownBegun = true;
    SetHourglass(true);
    SetStatusColour(false);
    Status(maintexts::SavingIniText);
    Status(maintexts::SavingRegistryText);
    // Only settings that were loaded completely are written back; a start
    // that ended before (or during) their loading leaves the stored ones.
    if (FSettingsLoaded)
        SaveRegistryDefaults();
    Status(maintexts::AttemptingShutDownText);
    ui->CloseNow1->setEnabled(true);

    ShutDownIdleDocks(ending);
    if (FClosed || ProgramEnding()) {
        // The program ends: it was told to before, or "Close Now" or an
        // error ended it while a dock was told to stop.
        SetHourglass(false);
        FClosed = true;
        return true;
    }

    if (AllDocksIdle()) {
        SetHourglass(false);
        FClosed = true;
        EndProgram();
        return true;
    }

    SetStatusColour(true);
    Status(maintexts::ShutdownDelayedText);
    tmrShutdown.setInterval(platform::Ms(maindelays::ShutdownTick));
    tmrShutdown.start();
    return false;
}

void TfrmMain::ShutDownIdleDocks(bool EndingAlready)
{
    for (int j = 0; j < FDockCount; ++j) {
        TfraDockInfo* f = DockFrame(j);
        QWidget* sheet = DockTabSheet(j);
        if (!f || !sheet)
            continue;
        TNorvaleDock* dock = f->NorvaleDock1();
        // The sheet's own state: the window itself is disabled while it loads.
        if (f->DockConnected() == 0 || !AtRest(*f) || !sheet->isEnabledTo(this) || !dock->Enabled() ||
            f->DockShutDown() != 0)
            continue;
        Status(maintexts::AttemptingDockShutdownText.arg(j + 1).arg(FDockCount));
        if (f->IsNetworkDock() == 0 || f->NetLinkState() == 0) {
            bool busy = false;
            dock->SetPump(0, 0);
            dock->SetSlaveMode(false, busy);
            dock->SetEnabled(false);
        }
        f->SetDockShutDown(1);
        Status(maintexts::DockShutdownText.arg(j + 1).arg(FDockCount));
        if (FClosed || (!EndingAlready && ProgramEnding()))
            return;
    }
}

void TfrmMain::tmrShutdownTimer()
{
    tmrShutdown.stop();
    if (FClosed || ProgramEnding())
        return;
    SetHourglass(true);
    SetStatusColour(!ui->stbAction->Alert());
    Status(maintexts::ShutdownDelayedText);
    if (AllDocksIdle()) {
        close();
        return;
    }
    tmrShutdown.start();
}

void TfrmMain::CloseNow1Click()
{
    if (!ui->CloseNow1->isEnabled())
        return;
    // At once: no dock gets another command from the closing; the frames
    // and the settings are freed once the event loop has returned (their
    // tasks finish first).
    tmrShutdown.stop();
    FClosed = true;
    SetHourglass(false);
    hide();
    EndProgram();
}

bool TfrmMain::AskClosingQuestion(const QString& Text, MsgKind Kind)
{
    FAsking = true;
    const bool yes = Dialogs().AskYesNo(Text, Kind);
    FAsking = false;
    return yes;
}

void TfrmMain::StopSignalled(int Count)
{
    if (Count > 1) {
        // "Close Now", also when the first signal's closing has not got as
        // far as offering it.
        ui->CloseNow1->setEnabled(true);
        CloseNow1Click();
        return;
    }
    FStopSignalled = true;
    if (FClosing) {
        // The closing runs already and goes on by itself; when it waits for
        // an answer, the question is closed and the answer taken as the
        // signal's.
        if (QWidget* question = FAsking ? QApplication::activeModalWidget() : nullptr)
            question->close();
        return;
    }
    close();
}

void TfrmMain::ReleaseDocks()
{
    tmrShutdown.stop();
    tmrFormUpload.stop();
    // The listening frame is not counted in DockCount; it goes with the others.
    if (FListeningDockCount > 0 && size_t(FLiveDockCount) < FDockFrames.size()) {
        const size_t l = size_t(FLiveDockCount);
        delete FDockFrames[l].data();
        delete FDockTabSheets[l].data();
        delete FDockStatusFrames[l].data();
    }
    while (FDockCount > 0)
        DestroyOneDockFrame();
    DestroyGlobalVars();
}
