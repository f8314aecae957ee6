// flashtool: uploads a chosen instrument firmware file through the PC's
// infrared port or a dock. No command line, no settings of its own.

#include "flashtool/FlashDebug.h"
#include "flashtool/FlashMain.h"
#include "flashtool/FlashTexts.h"
#include "platform/gui/MessageBoxDialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(flashtexts::ApplicationTitle);
    platform::MessageBoxDialogs dialogs(flashtexts::ApplicationTitle);
    platform::ScopedDialogs installed(&dialogs);

    flashtool::TfrmMain frmMain;
    auto* frmDebug = new flashtool::TfrmDebug(&frmMain);  // a tool window of the main window, owned by it
    frmMain.SetDebugForm(frmDebug);
    frmMain.show();
    return app.exec();
}
