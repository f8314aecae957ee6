// The main window's menu commands and the options' change notice.

#include "dockhost/MainTexts.h"
#include "dockhost/MainWindow.h"

#include "dockframe/DockFrame.h"
#include "platform/Dialogs.h"
#include "shell/AboutBox.h"
#include "shell/DBLogin.h"
#include "shell/DockSetup.h"
#include "shell/GlobalVars.h"
#include "shell/LaunchProgram.h"
#include "shell/Options.h"
#include "shell/PanelStatusBar.h"
#include "shell/PrintSetup.h"
#include "shell/ShellGlobals.h"
#include "shell/WebPages.h"
#include "ui_Main.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>

using platform::Dialogs;
using platform::MsgKind;

namespace {

bool IsShopMode(uint16_t Mode)
{
    return Mode == RunMode::Shop || Mode == RunMode::ShopBeta || Mode == RunMode::ShopDebug;
}

}  // namespace

bool TfrmMain::LoginGate(std::initializer_list<uint16_t> Allowed)
{
    const uint16_t mode = GlobalVars ? GlobalVars->GlobalOptions.SoftwareType : RunMode::Normal;
    if (IsShopMode(mode)) {
        AccessLevel = AccessLevels::Administrator;
        LoginResult = LoginVerdict::Accepted;
    } else if (FSetup.ShowLogin) {
        FSetup.ShowLogin();
    } else if (frmDBLogin) {
        frmDBLogin->exec();
    } else {
        LoginResult = LoginVerdict::NotChecked;
    }
    if (LoginResult == LoginVerdict::Accepted) {
        if (std::find(Allowed.begin(), Allowed.end(), AccessLevel) != Allowed.end())
            return true;
        Dialogs().ShowMessage(maintexts::NoRightsText, MsgKind::Warning);
    } else if (LoginResult == LoginVerdict::NotValid) {
        Dialogs().ShowMessage(maintexts::LoginNotValidText, MsgKind::Error);
    }
    return false;
}

void TfrmMain::Exit1Click() { close(); }

void TfrmMain::About1Click()
{
    if (AboutBox)
        AboutBox->show();
}

void TfrmMain::Options1Click()
{
    if (!LoginGate({AccessLevels::Administrator, AccessLevels::Technician, AccessLevels::Service}))
        return;
    if (frmOptions1)
        frmOptions1->show();
}

void TfrmMain::mnuNetworkDockSetup1Click()
{
    if (!LoginGate({AccessLevels::Administrator, AccessLevels::Service}))
        return;
    if (frmDockSetup)
        frmDockSetup->show();
    ui->stbAction->SetAlert(false);
}

void TfrmMain::TLVLaunchClick()
{
    LaunchProgram(maintexts::DatabaseManagerFile, GlobalVars ? GlobalVars->GlobalOptions.TLVProLocation : QString());
}

void TfrmMain::PrintSetup1Click()
{
    // The chosen printer becomes the one the certificates are printed on.
    std::optional<QString> chosen;
    if (FSetup.PrinterSetup) {
        chosen = FSetup.PrinterSetup(ProgramPrinterName());
    } else {
        QPrinter printer;
        if (const QString current = ProgramPrinterName(); !current.isEmpty())
            printer.setPrinterName(current);
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Print Setup"));
        if (dialog.exec() == QDialog::Accepted)
            chosen = printer.printerName();
    }
    if (chosen)
        SetProgramPrinterName(*chosen);
}

void TfrmMain::CheckForUpdate1Click() { OpenWebPage(QUrl(UpdateWebPage)); }

void TfrmMain::GlobalDockUpdate(QObject*, const QString& CalNow, const QString& SkipCal)
{
    for (int i = 0; i < FLiveDockCount; ++i)
        if (TfraDockInfo* f = DockFrame(i))
            f->UpdateScreenInfo(CalNow, SkipCal);
}
