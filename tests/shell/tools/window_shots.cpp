// Screenshots of the start-up windows for review, taken from the X server
// (run under xvfb-run): window_shots <folder>. The template window reads the
// database named by DOCKHOST_PG_HOST, _PORT, _USER, _PASSWORD, _DATABASE.

#include "platform/Wait.h"
#include "shell/AboutBox.h"
#include "shell/DBLogin.h"
#include "shell/DBSettings.h"
#include "shell/DebugWindow.h"
#include "shell/GlobalVars.h"
#include "shell/GuardedApplication.h"
#include "shell/ShellGlobals.h"
#include "shell/StartUp.h"
#include "shell/TempSel.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>

#include <cstdio>

namespace {

// The folder for the pictures, set from the first argument or the current folder.
QString Folder;

// Moves the window to 40,40 and shows and raises it. It pumps events for 400 ms so the window is
// drawn and placed, then grabs the frame rectangle, title bar included, from the root window (id
// 0). It prints whether the PNG was saved.
void Shot(QWidget* Window, const QString& Name)
{
    Window->move(40, 40);
    Window->show();
    Window->raise();
    platform::PumpFor(400);
    const QRect r = Window->frameGeometry();
    const QPixmap p = Window->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString path = Folder + "/" + Name + ".png";
    std::printf("%s %s\n", qPrintable(path), p.save(path) ? "saved" : "NOT saved");
}

}  // namespace

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    Folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(Folder);
    QObject owner;
    CreateGlobalVars(&owner);
    GlobalVars->GlobalOptions.FlashFileNameA = "/opt/quilant/flash/A/QN_A_0950.bin";
    GlobalVars->GlobalOptions.FlashFileNameGXA = "/opt/quilant/flash/GXA_0310.bin";

    DBSettings.ServerName = qEnvironmentVariable("DOCKHOST_PG_HOST");
    DBSettings.ServerPort = qEnvironmentVariable("DOCKHOST_PG_PORT");
    DBSettings.UserName = qEnvironmentVariable("DOCKHOST_PG_USER");
    DBSettings.Password = qEnvironmentVariable("DOCKHOST_PG_PASSWORD");
    DBSettings.DatabaseName = qEnvironmentVariable("DOCKHOST_PG_DATABASE");
    // The database counts as available only when the settings read from the environment are
    // configured.
    SQLServerAvailable = DatabaseConfigured(DBSettings);

    TfrmStartUp1 splash;
    Shot(&splash, "splash");
    splash.close();

    TAboutBox about;
    Shot(&about, "about");
    // Tab pages 1 and 2 are shot under the names about_system and about_files.
    about.pge_AboutInfo()->setCurrentIndex(1);
    Shot(&about, "about_system");
    about.pge_AboutInfo()->setCurrentIndex(2);
    Shot(&about, "about_files");
    about.close();

    TfrmTempSel templates;
    Shot(&templates, "template");
    templates.close();

    TfrmDBLogin login;
    login.show();
    login.edtUserID()->setText("tech");
    login.edtPW()->setText("secret");
    Shot(&login, "login");
    login.close();

    TfrmDebug debug;
    // The fixed size and sample lines give the debug window content to show in the picture.
    debug.resize(520, 260);
    debug.memDebug()->appendPlainText("USB->EVT 3\nUSB<-ACK\nTCP 127.0.0.2->GTR");
    Shot(&debug, "debug");
    return 0;
}
